#include "texto_limite.h"

#include <QTextBoundaryFinder>

namespace textoLimite {

namespace {

// Where the longest start of `texto` of at most `maximo` code points ends, between whole characters.
qsizetype corteEntero(const QString& texto, qsizetype maximo) {
    if (maximo <= 0) return 0;
    QTextBoundaryFinder limites(QTextBoundaryFinder::Grapheme, texto);
    qsizetype corte = 0, puntos = 0;
    for (qsizetype b = limites.toNextBoundary(); b > 0; b = limites.toNextBoundary()) {
        puntos += largo(QStringView(texto).sliced(corte, b - corte));
        if (puntos > maximo) break;
        corte = b;
    }
    return corte;
}

} // namespace

qsizetype largo(QStringView texto) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < texto.size(); ++i, ++n)
        if (texto[i].isHighSurrogate() && i + 1 < texto.size() && texto[i + 1].isLowSurrogate()) ++i;
    return n;
}

QString cortar(const QString& texto, qsizetype maximo) {
    if (largo(texto) <= maximo) return texto;
    return texto.left(corteEntero(texto, maximo));
}

QString primerCaracter(const QString& texto) {
    QTextBoundaryFinder limites(QTextBoundaryFinder::Grapheme, texto);
    const qsizetype fin = limites.toNextBoundary();
    return fin > 0 ? texto.first(fin) : QString();
}

Recorte limitar(const QString& antes, const QString& despues, qsizetype maximo) {
    if (largo(despues) <= maximo) return {despues, 0, false};
    // What the edit put in lies between the longest common start and end of the two texts.
    const qsizetype na = antes.size(), nd = despues.size();
    qsizetype inicio = 0;
    while (inicio < na && inicio < nd && antes[inicio] == despues[inicio])
        ++inicio;
    qsizetype fin = 0;
    while (fin < na - inicio && fin < nd - inicio && antes[na - 1 - fin] == despues[nd - 1 - fin])
        ++fin;
    // A pair whose one half changed belongs wholly to the edit.
    if (inicio > 0 && despues[inicio - 1].isHighSurrogate()) --inicio;
    if (fin > 0 && despues[nd - fin].isLowSurrogate()) --fin;
    const QString puesto = despues.sliced(inicio, nd - fin - inicio);
    const qsizetype resto =
        maximo - largo(QStringView(despues).first(inicio)) - largo(QStringView(despues).last(fin));
    const qsizetype corte = corteEntero(puesto, resto);
    return {despues.first(inicio) + puesto.first(corte) + despues.last(fin), inicio + corte, true};
}

} // namespace textoLimite

void LimiteTexto::setMaximo(int maximo) {
    if (maximo == _maximo) return;
    _maximo = maximo;
    emit maximoCambiado();
    emit changed();
}

QValidator::State LimiteTexto::validate(QString& texto, int& cursor) const {
    const textoLimite::Recorte r = textoLimite::limitar(_anterior, texto, _maximo);
    if (r.cortado) {
        texto = r.texto;
        cursor = int(r.cursor);
    }
    _anterior = texto;
    // Always acceptable: a cut text is still one the field may hold and accept with Enter.
    return Acceptable;
}

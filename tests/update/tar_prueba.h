#pragma once
// Tar archives written byte by byte, so that a test can hold entries no honest tool would write.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstring>

namespace prueba {

struct EntradaTar {
    QByteArray nombre;
    char tipo = '0';
    QByteArray datos;
    QByteArray enlace;
    int modo = 0644;
    qint64 tamCabecera = -1; // the size the header states, when it is not that of `datos`
    QByteArray prefijo;      // the ustar prefix field
    bool magiaGnu = false;   // "ustar  " as GNU tar writes it, instead of POSIX "ustar\0" "00"
};

inline QByteArray cabeceraTar(const EntradaTar& e, qint64 tam) {
    QByteArray h(512, '\0');
    auto poner = [&h](int desde, const QByteArray& v, int largo) {
        std::memcpy(h.data() + desde, v.constData(), static_cast<size_t>(qMin<qsizetype>(v.size(), largo)));
    };
    auto octal = [](qint64 v, int ancho) { return QByteArray::number(v, 8).rightJustified(ancho - 1, '0'); };
    poner(0, e.nombre, 100);
    poner(100, octal(e.modo, 8), 7);
    poner(108, octal(0, 8), 7);
    poner(116, octal(0, 8), 7);
    poner(124, octal(tam, 12), 11);
    poner(136, octal(0, 12), 11);
    h[156] = e.tipo;
    poner(157, e.enlace, 100);
    if (e.magiaGnu) {
        poner(257, "ustar  ", 8);
    } else {
        poner(257, "ustar", 6);
        poner(263, "00", 2);
    }
    poner(345, e.prefijo, 155);
    std::memset(h.data() + 148, ' ', 8);
    unsigned suma = 0;
    for (char c : h)
        suma += static_cast<unsigned char>(c);
    poner(148, QByteArray::number(suma, 8).rightJustified(6, '0') + '\0', 7);
    return h;
}

inline QByteArray tar(const QList<EntradaTar>& entradas, bool final = true) {
    QByteArray r;
    for (const auto& e : entradas) {
        r += cabeceraTar(e, e.tamCabecera >= 0 ? e.tamCabecera : e.datos.size());
        r += e.datos;
        r += QByteArray((512 - e.datos.size() % 512) % 512, '\0');
    }
    if (final) r += QByteArray(1024, '\0');
    return r;
}

// The body of a pax extended header: "<length> <key>=<value>\n" for each record, the length counting
// itself.
inline QByteArray pax(const QList<QPair<QByteArray, QByteArray>>& registros) {
    QByteArray r;
    for (const auto& [clave, valor] : registros) {
        const QByteArray resto = " " + clave + "=" + valor + "\n";
        qsizetype largo = resto.size() + 1;
        while (QByteArray::number(largo).size() + resto.size() != largo)
            ++largo;
        r += QByteArray::number(largo) + resto;
    }
    return r;
}

// A good update tree: its folders, the identity file and an executable that records its arguments in
// the file named by ZELVO_REGISTRO, then stays up for ZELVO_VIDA seconds (0 by default).
inline QList<EntradaTar> arbolBueno(const QByteArray& marca = "nueva") {
    const QByteArray ejecutable = "#!/bin/sh\necho \"" + marca +
                                  " $*\" >> \"${ZELVO_REGISTRO:-/dev/null}\"\nsleep \"${ZELVO_VIDA:-0}\"\n";
    return {{"Zelvo/", '5', {}, {}, 0755},
            {"Zelvo/bin/", '5', {}, {}, 0755},
            {"Zelvo/bin/zelvo", '0', ejecutable, {}, 0755},
            {"Zelvo/share/", '5', {}, {}, 0755},
            {"Zelvo/share/zelvo/", '5', {}, {}, 0755},
            {"Zelvo/share/zelvo/identidad", '0', "app.qn.zelvo.zelvo\n", {}, 0644}};
}

} // namespace prueba

#include "registro_esquema.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

bool escribirSiCambia(const QString& ruta, const QByteArray& contenido) {
    QFile actual(ruta);
    if (actual.open(QIODevice::ReadOnly) && actual.readAll() == contenido) return true;
    QSaveFile f(ruta);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(contenido);
    return f.commit();
}

// Sets `clave` in the [Default Applications] group, creating the group when missing.
QByteArray conAsociacion(const QByteArray& original, const QByteArray& clave, const QByteArray& valor) {
    QList<QByteArray> lineas = original.split('\n');
    if (!lineas.isEmpty() && lineas.last().isEmpty()) lineas.removeLast();
    const QByteArray grupo = "[Default Applications]";
    qsizetype inicio = -1;
    for (qsizetype k = 0; k < lineas.size(); ++k) {
        if (lineas[k].trimmed() == grupo) {
            inicio = k;
            break;
        }
    }
    const QByteArray nueva = clave + '=' + valor;
    if (inicio < 0) {
        if (!lineas.isEmpty()) lineas.append(QByteArray());
        lineas.append(grupo);
        lineas.append(nueva);
    } else {
        qsizetype fin = inicio + 1;
        bool puesta = false;
        for (; fin < lineas.size() && !lineas[fin].trimmed().startsWith('['); ++fin) {
            const QByteArray l = lineas[fin].trimmed();
            if (l.startsWith(clave + '=') || l.startsWith(clave + ' ')) {
                lineas[fin] = nueva;
                puesta = true;
            }
        }
        if (!puesta) lineas.insert(inicio + 1, nueva);
    }
    return lineas.join('\n') + '\n';
}

} // namespace

QString execDeEntrada(const QString& ejecutable) {
    // Inside double quotes, " ` $ and \ take a backslash; then the string escape doubles every
    // backslash again, and % is written %%.
    QString citado;
    for (const QChar c : ejecutable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') citado += u'\\';
        citado += c;
    }
    citado.replace(u'\\', QStringLiteral("\\\\"));
    citado.replace(u'%', QStringLiteral("%%"));
    return u'"' + citado + QStringLiteral("\" %u");
}

bool registrarEsquema(const QString& ejecutable, const QString& carpetaDatos, const QString& carpetaConfig) {
    const QString aplicaciones = carpetaDatos + QStringLiteral("/applications");
    if (!QDir().mkpath(aplicaciones) || !QDir().mkpath(carpetaConfig)) return false;

    const QByteArray entrada = "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Zelvo\n"
                               "Comment=Sus archivos en la nube de Zelvo\n"
                               "Exec=" +
                               execDeEntrada(ejecutable).toUtf8() +
                               "\n"
                               "Icon=zelvo\n"
                               "Terminal=false\n"
                               "Categories=Network;FileTransfer;\n"
                               "MimeType=x-scheme-handler/zelvo;\n"
                               "StartupWMClass=zelvo\n";
    if (!escribirSiCambia(aplicaciones + u'/' + QLatin1String(kEntradaEscritorio), entrada)) return false;

    const QString mimeapps = carpetaConfig + QStringLiteral("/mimeapps.list");
    QByteArray original;
    if (QFile f(mimeapps); f.open(QIODevice::ReadOnly)) original = f.readAll();
    return escribirSiCambia(mimeapps, conAsociacion(original, "x-scheme-handler/zelvo", kEntradaEscritorio));
}

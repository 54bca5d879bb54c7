#include "registro_esquema.h"

#include "sync/archivo_durable.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

bool escribirSiCambia(const QString& ruta, const QByteArray& contenido) {
    // Read only as a regular file: this runs at every start, and a pipe would hold it there.
    if (leerArchivoNormal(ruta) == contenido) return true;
    QSaveFile f(ruta);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(contenido);
    return f.commit();
}

// Sets `clave` in the [Default Applications] group, creating the group when missing.
QByteArray conAsociacion(const QByteArray& original, const QByteArray& clave, const QByteArray& valor) {
    QList<QByteArray> lineas = original.split('\n');
    // Text that ends in a line break splits into a last empty piece; dropping it keeps the final
    // join from adding a blank line on each pass. Empty text leaves an empty list.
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
        // Stops at the next group header, so the same key under another group is left alone.
        for (; fin < lineas.size() && !lineas[fin].trimmed().startsWith('['); ++fin) {
            const QByteArray l = lineas[fin].trimmed();
            // Requiring '=' or a space after the key keeps longer keys that merely begin with it
            // from matching. Repeated entries are all rewritten to the same value.
            if (l.startsWith(clave + '=') || l.startsWith(clave + ' ')) {
                lineas[fin] = nueva;
                puesta = true;
            }
        }
        // Placed right below the header rather than at fin, which would put it after any blank
        // line that separates the next group.
        if (!puesta) lineas.insert(inicio + 1, nueva);
    }
    return lineas.join('\n') + '\n';
}

QImage aLado(const QImage& marca, int lado) {
    if (marca.width() == lado && marca.height() == lado) return marca;
    // Ignores the proportions so that the result is exactly lado by lado, as the icon folder's
    // name promises; a mark that is not square gets stretched.
    return marca.scaled(lado, lado, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// hicolor/<N>x<N>/apps/<id>.png under the user's icons folder, for each size.
bool instalarIconos(const QString& carpetaDatos, const QImage& marca) {
    if (marca.isNull()) return false;
    for (const int lado : kLadosIcono) {
        const QString carpeta = carpetaDatos + QStringLiteral("/icons/hicolor/%1x%1/apps").arg(lado);
        // Encoded in memory first, so that the bytes can be compared with the file already on
        // disk.
        QByteArray png;
        QBuffer salida(&png);
        salida.open(QIODevice::WriteOnly);
        if (!QDir().mkpath(carpeta) || !aLado(marca, lado).save(&salida, "PNG")) return false;
        if (!escribirSiCambia(carpeta + u'/' + QLatin1String(kIdAplicacion) + QStringLiteral(".png"), png))
            return false;
    }
    return true;
}

} // namespace

QIcon iconoDeMarca(const QImage& marca) {
    QIcon icono;
    for (const int lado : kLadosIcono)
        icono.addPixmap(QPixmap::fromImage(aLado(marca, lado)));
    return icono;
}

QString execDeEntrada(const QString& ejecutable) {
    // Two layers, read back in the opposite order: the argument in double quotes, where " ` $ and \
    // take a backslash and % is doubled; then the escapes of the value itself, which double every
    // backslash again and spell out the line breaks and tabs that would otherwise end the line.
    QString citado;
    for (const QChar c : ejecutable) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') citado += u'\\';
        if (c == u'%') citado += u'%';
        citado += c;
    }
    // One backslash in the path is two in citado and four here. A path /opt/a$b becomes /opt/a\$b
    // in citado and /opt/a\\$b in valor.
    QString valor;
    for (const QChar c : citado) {
        if (c == u'\\')
            valor += QStringLiteral("\\\\");
        else if (c == u'\n')
            valor += QStringLiteral("\\n");
        else if (c == u'\t')
            valor += QStringLiteral("\\t");
        else if (c == u'\r')
            valor += QStringLiteral("\\r");
        else
            valor += c;
    }
    // %u stays outside the quotes and is not doubled, because it is the field code that the
    // desktop replaces with the address.
    return u'"' + valor + QStringLiteral("\" %u");
}

bool registrarEsquema(const QString& ejecutable, const QString& carpetaDatos, const QString& carpetaConfig,
                      const QImage& marca) {
    const QString aplicaciones = carpetaDatos + QStringLiteral("/applications");
    if (!QDir().mkpath(aplicaciones) || !QDir().mkpath(carpetaConfig)) return false;
    // Without its icon the client is still started for its addresses, so the rest goes on.
    const bool iconos = instalarIconos(carpetaDatos, marca);

    const QByteArray entrada = "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=Zelvo\n"
                               "Comment=Sus archivos en la nube de Zelvo\n"
                               "Exec=" +
                               execDeEntrada(ejecutable).toUtf8() +
                               "\n"
                               "Icon=" +
                               QByteArray(kIdAplicacion) +
                               "\n"
                               "Terminal=false\n"
                               "Categories=Network;FileTransfer;\n"
                               "MimeType=x-scheme-handler/zelvo;\n"
                               "StartupWMClass=zelvo\n";
    if (!escribirSiCambia(aplicaciones + u'/' + QLatin1String(kEntradaEscritorio), entrada)) return false;

    const QString mimeapps = carpetaConfig + QStringLiteral("/mimeapps.list");
    // The person's own associations: what cannot be read whole as a file (unreadable, a pipe) is left as
    // it is, since writing our line alone would drop every other one.
    QByteArray original;
    if (QFileInfo::exists(mimeapps) || QFileInfo(mimeapps).isSymLink()) {
        const auto leido = leerArchivoNormal(mimeapps);
        if (!leido) return false;
        original = *leido;
    }
    return escribirSiCambia(mimeapps,
                            conAsociacion(original, "x-scheme-handler/zelvo", kEntradaEscritorio)) &&
           iconos;
}

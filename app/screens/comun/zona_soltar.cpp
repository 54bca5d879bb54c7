#include "zona_soltar.h"

QStringList rutasLocales(const QList<QUrl>& urls) {
    QStringList rutas;
    for (const QUrl& url : urls) {
        if (!url.isValid() || url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) continue;
        // Qt turns a host into a network share ("//host/..."), which is no local path on Linux.
        const QString anfitrion = url.host();
        if (!anfitrion.isEmpty() && anfitrion.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
            continue;
        // Taken from the decoded path rather than toLocalFile(), which would keep "localhost" as a host.
        const QString ruta = url.path(QUrl::FullyDecoded);
        if (ruta.startsWith(QLatin1Char('/'))) rutas << ruta;
    }
    return rutas;
}

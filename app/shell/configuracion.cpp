/*
 * Checks a service address in three steps, first that it parses as http or https with a host, then
 * that nothing follows the server, then that plain http stays on this machine, and returns the
 * text for the first step that fails.
 */
#include "configuracion.h"

#include <QHostAddress>
#include <QUrl>

namespace {
bool esLoopback(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // Only literal addresses parse here; a name other than localhost gives a null address and
    // counts as remote, with no lookup.
    const QHostAddress direccion(host);
    return !direccion.isNull() && direccion.isLoopback();
}
} // namespace

std::optional<QString> problemaDeBase(const QString& base) {
    const QUrl url(base, QUrl::StrictMode);
    const QString esquema = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (esquema != QLatin1String("https") && esquema != QLatin1String("http")))
        return QStringLiteral("La dirección del servicio no es válida: %1").arg(base);
    if (!url.userInfo().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) ||
        url.hasQuery() || url.hasFragment())
        return QStringLiteral("La dirección del servicio debe ser solo esquema y servidor: %1").arg(base);
    if (esquema == QLatin1String("http") && !esLoopback(url.host()))
        return QStringLiteral("La dirección del servicio debe usar https fuera de este equipo: %1").arg(base);
    return std::nullopt;
}

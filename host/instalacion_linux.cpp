/*
 * Works out whether an executable belongs to an installation tree of this client in the user's own
 * space, and gives that tree's root. The Linux check goes from the shape of the path to its
 * resolved location, owner and identity file, and the first mismatch yields nothing. The macOS
 * check looks at the path text alone.
 */
#include "instalacion_linux.h"

#include "update/archivo_tar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <unistd.h>

namespace {

bool dentroDe(const QString& ruta, const QString& carpeta) {
    if (carpeta.isEmpty()) return false;
    const QString c = carpeta.endsWith(QLatin1Char('/')) ? carpeta.chopped(1) : carpeta;
    // The added slash stops "/optional" from counting as inside "/opt".
    return ruta == c || ruta.startsWith(c + QLatin1Char('/'));
}

QString canonica(const QString& ruta) {
    const QString c = QFileInfo(ruta).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so the cleaned text stands in.
    return c.isEmpty() ? QDir::cleanPath(ruta) : c;
}

} // namespace

std::optional<QString> appDeLinux(const QString& ruta, const EntornoInstalacion& entorno) {
    // For "/home/u/apps/Zelvo/bin/zelvo" the capture is "/home/u/apps/Zelvo".
    static const QRegularExpression patron(QStringLiteral("^(.+/Zelvo)/bin/[^/]+$"));
    const auto m = patron.match(ruta);
    if (!m.hasMatch()) return std::nullopt;
    const QString arbol = m.captured(1);
    // Compared as resolved paths, so a link cannot carry the tree into or out of a place.
    const QString real = canonica(arbol);
    if (real != arbol) return std::nullopt;
    for (const QString& fuera : {QStringLiteral("/media"), QStringLiteral("/run/media"),
                                 QStringLiteral("/opt"), QStringLiteral("/usr"), canonica(entorno.temporal)})
        if (dentroDe(real, fuera)) return std::nullopt;
    const QString hogar = canonica(entorno.hogar);
    // A home of "/" would contain the whole system, so it is refused.
    if (hogar.isEmpty() || hogar == QLatin1String("/") || !dentroDe(real, hogar) || real == hogar)
        return std::nullopt;
    const QFileInfo info(real);
    if (!info.isDir() || info.ownerId() != entorno.usuario) return std::nullopt;
    QFile identidad(real + QStringLiteral("/share/zelvo/identidad"));
    if (QFileInfo(identidad.fileName()).isSymLink() || !identidad.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 256 bytes, and trimming lets the file end with a newline.
    if (identidad.read(256).trimmed() != identidadCliente) return std::nullopt;
    return real;
}

std::optional<QString> appDeMac(const QString& ruta) {
    static const QRegularExpression patron(QStringLiteral("^(.+/Zelvo\\.app)/Contents/MacOS/[^/]+$"));
    const auto m = patron.match(ruta);
    if (!m.hasMatch()) return std::nullopt;
    const QString bundle = m.captured(1);
    // macOS may run a downloaded app from a temporary translocated path, which is not where the
    // app is kept.
    if (bundle.contains(QLatin1String("/AppTranslocation/"))) return std::nullopt;
    if (bundle.startsWith(QLatin1String("/Volumes/"))) return std::nullopt;
    return bundle;
}

QString InstalacionLinux::ejecutable() const {
    // Links are resolved here because appDeLinux refuses a tree reached through one.
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

std::optional<QString> InstalacionLinux::appDe(const QString& ruta) const {
    return appDeLinux(ruta, {QDir::homePath(), QDir::tempPath(), ::getuid()});
}

qint64 InstalacionLinux::pid() const {
    return QCoreApplication::applicationPid();
}

bool InstalacionLinux::iniciarSeparado(const QString& programa, const QStringList& argumentos) {
    // The new process outlives this one; true means that it started, not that it succeeded.
    return QProcess::startDetached(programa, argumentos);
}

/*
 * Registers a folder with Linux file managers and announces status changes on the session bus.
 * Decorating runs from the folder itself to its sidebar entries and then its icons, each built on
 * the same encoded address. File edits read the current content first and add only what is absent,
 * so decorating again leaves no second entry. Failures stay silent: a step that cannot be done is
 * skipped and the caller gets no error.
 */
#include "finder_linux.h"

#include "sync/archivo_durable.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace {

QString carpetaDatos() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/app.qn.zelvo");
}

// QSaveFile writes to a temporary file and renames it on commit, so a reader sees the old content
// or the new, never half. A failed write makes commit return false, which is why write's own
// result is not checked.
bool reemplazar(const QString& ruta, const QByteArray& contenido) {
    if (!QDir().mkpath(QFileInfo(ruta).absolutePath())) return false;
    QSaveFile archivo(ruta);
    if (!archivo.open(QIODevice::WriteOnly)) return false;
    archivo.write(contenido);
    return archivo.commit();
}

// The content of the person's file at `ruta`, empty when there is none; nothing when something else
// stands there (a pipe would hold the window until someone wrote to it): then it is left alone.
std::optional<QByteArray> leer(const QString& ruta) {
    if (!QFileInfo::exists(ruta) && !QFileInfo(ruta).isSymLink()) return QByteArray();
    return leerArchivoNormal(ruta);
}

// The brand mark in the data folder, where icon references can point at it for good.
QString marcaInstalada() {
    const QString ruta = carpetaDatos() + QStringLiteral("/marca.png");
    QFile origen(QStringLiteral(":/Zelvo/assets/marca.png"));
    if (!origen.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = origen.readAll();
    if (leer(ruta) != bytes && !reemplazar(ruta, bytes)) return {};
    return ruta;
}

void marcadorGtk(const QString& uri) {
    const QString ruta = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/gtk-3.0/bookmarks");
    const auto leido = leer(ruta);
    if (!leido) return;
    QByteArray contenido = *leido;
    for (const QByteArray& linea : contenido.split('\n'))
        if (linea.split(' ').first() == uri.toUtf8()) return;
    // Without this, a last line lacking its newline would fuse with the new address.
    if (!contenido.isEmpty() && !contenido.endsWith('\n')) contenido += '\n';
    contenido += uri.toUtf8() + '\n';
    reemplazar(ruta, contenido);
}

void lugarKde(const QString& uri, const QString& titulo) {
    const QString ruta = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/user-places.xbel");
    // Only where KDE keeps places already: a new file would hide its default places.
    const auto leido = leer(ruta);
    if (!leido) return;
    QByteArray contenido = *leido;
    const qsizetype fin = contenido.lastIndexOf("</xbel>");
    // A missing file reads as empty and has no closing tag, so it ends here and is not created.
    if (fin < 0) return;
    // Escaped before the search as well as for writing: a folder "R&D" is stored as "R&amp;D" and
    // would otherwise not be found again.
    const QByteArray href = "href=\"" + uri.toHtmlEscaped().toUtf8() + '"';
    if (contenido.contains(href)) return;
    const QByteArray marcador =
        " <bookmark " + href + ">\n  <title>" + titulo.toHtmlEscaped().toUtf8() + "</title>\n </bookmark>\n";
    contenido.insert(fin, marcador);
    reemplazar(ruta, contenido);
}

} // namespace

QString AvisoFinderLinux::archivoEstado() const {
    return carpetaDatos() + QStringLiteral("/finder.json");
}

QCoro::Task<> AvisoFinderLinux::avisar() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.send(QDBusMessage::createSignal(QStringLiteral("/app/qn/zelvo/finder"),
                                            QStringLiteral("app.qn.zelvo.finder"),
                                            QStringLiteral("Cambiado")));
    co_return;
}

QCoro::Task<> DecoradorLinux::decorar(QString ruta) {
    try {
        if (!QDir().mkpath(ruta)) co_return;
        const QString absoluta = QFileInfo(ruta).absoluteFilePath();
        // Full encoding turns a space into %20, which keeps the address one word in the bookmarks
        // file.
        const QString uri = QUrl::fromLocalFile(absoluta).toString(QUrl::FullyEncoded);
        marcadorGtk(uri);
        lugarKde(uri, QFileInfo(absoluta).fileName());

        const QString marca = marcaInstalada();
        if (marca.isEmpty()) co_return;
        // A folder icon the person set is theirs: only a missing .directory is written.
        const QString directorio = absoluta + QStringLiteral("/.directory");
        if (!QFileInfo::exists(directorio))
            reemplazar(directorio, "[Desktop Entry]\nIcon=" + marca.toUtf8() + '\n');
        const QStringList args{QStringLiteral("set"),
                               QStringLiteral("-t"),
                               QStringLiteral("string"),
                               uri,
                               QStringLiteral("metadata::custom-icon"),
                               QUrl::fromLocalFile(marca).toString(QUrl::FullyEncoded)};
        // Comes last because ejecutar throws when gio is not found or does not start; the catch
        // drops that, with the earlier steps already done.
        co_await _ejecutor.ejecutar(QStringLiteral("gio"), args);
    } catch (...) {
    }
}

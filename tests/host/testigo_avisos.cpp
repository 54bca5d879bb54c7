// A stand-in notification server for tests of the real program: it owns org.freedesktop.Notifications
// on the session bus and appends one line per notification to the file it is given ("app|icon|title|
// text|desktop-entry"), each line written whole. With --vigia it is a tray's watcher instead
// (org.kde.StatusNotifierWatcher, a host always there) and writes "item|SERVICE" for each item that
// registers. Usage: testigo_avisos [--vigia] FILE; runs until it is ended.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QFile>
#include <QVariantMap>
#include <cstdio>

namespace {
// Answers desktop notification calls. QtDBus exports the public slots under the interface named in
// Q_CLASSINFO, so slot names and parameter types are the wire contract.
class Servidor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit Servidor(QString ruta) : _ruta(std::move(ruta)) {}

public slots:
    // The unnamed parameters must stay: QtDBus matches a call by its signature, here
    // susssasa{sv}i, and a shorter slot would not be found.
    uint Notify(const QString& app, uint, const QString& icono, const QString& titulo, const QString& texto,
                const QStringList&, const QVariantMap& pistas, int) {
        // Opened for each call and closed on return, before the reply goes out, so a caller that
        // has its answer finds the line already in the file.
        QFile f(_ruta);
        if (f.open(QIODevice::Append)) {
            // A missing desktop-entry hint leaves the last field empty: "app|icon|title|text|".
            const QString linea = QStringList{app, icono, titulo, texto,
                                              pistas.value(QStringLiteral("desktop-entry")).toString()}
                                      .join(QLatin1Char('|'));
            f.write(linea.toUtf8() + '\n');
        }
        // Ids start at 1, since the notification specification reserves 0. The id to replace is
        // ignored, so a replacement gets a new id and its own line.
        return ++_n;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

private:
    QString _ruta;
    uint _n = 0;
};

// Plays the tray's watcher. Its properties and signals matter as much as its slots, so main
// exports it with ExportAllContents, where Servidor needs only its slots.
class Vigia : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ anfitrion)
    Q_PROPERTY(int ProtocolVersion READ version)
public:
    explicit Vigia(QString ruta) : _ruta(std::move(ruta)) {}
    QStringList items() const { return _items; }
    // True from the start, without waiting for RegisterStatusNotifierHost, so that an item which
    // checks for a host finds one.
    bool anfitrion() const { return true; }
    int version() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& servicio) {
        // Entries are never removed or compared: a service that registers twice is listed twice
        // and writes two lines.
        _items << servicio;
        QFile f(_ruta);
        if (f.open(QIODevice::Append)) f.write("item|" + servicio.toUtf8() + '\n');
        emit StatusNotifierItemRegistered(servicio);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& servicio);
    void StatusNotifierHostRegistered();

private:
    QString _ruta;
    QStringList _items;
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bool vigia = argc == 3 && qstrcmp(argv[1], "--vigia") == 0;
    if (argc != 2 && !vigia) {
        std::fprintf(stderr, "uso: testigo_avisos [--vigia] ARCHIVO\n");
        return 2;
    }
    // The file is the last argument in both forms: argv[1] when argc is 2, argv[2] after --vigia.
    const QString ruta = QString::fromLocal8Bit(argv[argc - 1]);
    Servidor servidor(ruta);
    Vigia vigilante(ruta);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name, because clients may call as soon as the name
    // appears. If another process already owns the name, registerService returns false and the
    // program exits with 1.
    const bool registrado = vigia ? bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &vigilante,
                                                       QDBusConnection::ExportAllContents) &&
                                        bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))
                                  : bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                                       &servidor, QDBusConnection::ExportAllSlots) &&
                                        bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    if (!registrado) {
        std::fprintf(stderr, "testigo_avisos: el bus no dio el nombre\n");
        return 1;
    }
    return QCoreApplication::exec();
}

#include "testigo_avisos.moc"

// A stand-in notification server for tests of the real program: it owns org.freedesktop.Notifications
// on the session bus and appends one line per notification to the file it is given ("app|icon|title|
// text|desktop-entry"), each line written whole. Usage: testigo_avisos FILE; runs until it is ended.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QVariantMap>
#include <cstdio>

namespace {
class Servidor : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit Servidor(QString ruta) : _ruta(std::move(ruta)) {}

public slots:
    uint Notify(const QString& app, uint, const QString& icono, const QString& titulo, const QString& texto,
                const QStringList&, const QVariantMap& pistas, int) {
        QFile f(_ruta);
        if (f.open(QIODevice::Append)) {
            const QString linea = QStringList{app, icono, titulo, texto,
                                              pistas.value(QStringLiteral("desktop-entry")).toString()}
                                      .join(QLatin1Char('|'));
            f.write(linea.toUtf8() + '\n');
        }
        return ++_n;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

private:
    QString _ruta;
    uint _n = 0;
};
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "uso: testigo_avisos ARCHIVO\n");
        return 2;
    }
    Servidor servidor(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &servidor,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "testigo_avisos: el bus no dio el nombre\n");
        return 1;
    }
    return QCoreApplication::exec();
}

#include "testigo_avisos.moc"

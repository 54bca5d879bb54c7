// The file and folder pickers on a throwaway session bus and X display (run through con_escritorio.sh):
// through a stand-in portal on that bus, and through Qt's dialog where no portal runs. Also the
// clipboard.
#include "comun/esperar.h"
#include "portapapeles_linux.h"
#include "selector_linux.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

using namespace prueba;

namespace {

const QString kNombrePortal = QStringLiteral("org.freedesktop.portal.Desktop");

// The file chooser of a desktop portal, on a connection of its own so that calls really cross the bus.
class PortalFalso : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    struct Llamada {
        QString ventana, titulo, pedido;
        QVariantMap opciones;
    };
    QList<Llamada> llamadas;
    // What the next call is answered with, sent before the call's own reply, as a portal that answers
    // at once may do; none leaves the request open.
    std::optional<std::pair<uint, QStringList>> respuesta;
    bool rechazar = false; // answers the call with an error, as a portal without this interface

    QDBusConnection bus{QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"))};

    PortalFalso() {
        bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                           QDBusConnection::ExportAllSlots);
    }
    bool ocupar() { return bus.registerService(kNombrePortal); }
    void soltar() { bus.unregisterService(kNombrePortal); }

    static void responder(QDBusConnection& desde, const QString& pedido, uint codigo,
                          const QStringList& uris) {
        QDBusMessage senal = QDBusMessage::createSignal(
            pedido, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        senal << codigo << QVariantMap{{QStringLiteral("uris"), uris}};
        desde.send(senal);
    }

public slots:
    QDBusObjectPath OpenFile(const QString& ventana, const QString& titulo, const QVariantMap& opciones) {
        QString remitente = message().service().mid(1);
        remitente.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString pedido = QStringLiteral("/org/freedesktop/portal/desktop/request/") + remitente +
                               QLatin1Char('/') + opciones.value(QStringLiteral("handle_token")).toString();
        llamadas << Llamada{ventana, titulo, pedido, opciones};
        if (rechazar) {
            sendErrorReply(QDBusError::UnknownInterface, QStringLiteral("sin selector"));
            return {};
        }
        if (respuesta) responder(bus, pedido, respuesta->first, respuesta->second);
        return QDBusObjectPath(pedido);
    }
};

QFileDialog* dialogoAbierto() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

} // namespace

class TstSelectorLinux : public QObject {
    Q_OBJECT

    PortalFalso portal;
    QWindow ventana;
    SelectorLinux selector{[this]() -> QWindow* { return &ventana; }};

    // The Qt dialog a picker opened, once it shows.
    QFileDialog* esperarDialogo() {
        QFileDialog* d = nullptr;
        if (!QTest::qWaitFor([&] { return (d = dialogoAbierto()) != nullptr; }, 20000)) return nullptr;
        return d;
    }

private slots:
    void initTestCase() {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(portal.bus.isConnected());
        ventana.create();
    }
    void cleanup() {
        portal.soltar();
        portal.llamadas.clear();
        portal.respuesta.reset();
        portal.rechazar = false;
    }

    // Without a portal on the bus the pickers fall back to Qt's dialog, tied to the main window.
    void sinPortalDialogo() {
        QTemporaryDir dir;
        // Both start in the home folder, wherever the process runs.
        const QString trabajo = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        auto archivos = selector.elegirArchivos(QStringLiteral("Subir archivos"));
        QFileDialog* d = esperarDialogo();
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QStringLiteral("Subir archivos"));
        QCOMPARE(d->fileMode(), QFileDialog::ExistingFiles);
        QCOMPARE(d->directory().absolutePath(), QDir::homePath());
        QVERIFY(d->windowHandle());
        QCOMPARE(d->windowHandle()->transientParent(), &ventana);
        d->reject();
        QCOMPARE(esperar(std::move(archivos)), QStringList());

        auto carpeta = selector.elegirCarpeta(QStringLiteral("Carpeta de sincronización"));
        d = esperarDialogo();
        QVERIFY(d);
        QCOMPARE(d->fileMode(), QFileDialog::Directory);
        QCOMPARE(d->directory().absolutePath(), QDir::homePath());
        QVERIFY(QDir::setCurrent(trabajo));
        d->setDirectory(dir.path());
        static_cast<QDialog*>(d)->accept();
        QCOMPARE(esperar(std::move(carpeta)), std::optional<QString>(dir.path()));
        QVERIFY(portal.llamadas.isEmpty());
    }

    // A portal that cannot open a file chooser leaves the choice to Qt's dialog.
    void portalSinSelector() {
        QVERIFY(portal.ocupar());
        portal.rechazar = true;
        auto archivos = selector.elegirArchivos(QStringLiteral("Subir archivos"));
        QFileDialog* d = esperarDialogo();
        QVERIFY(d);
        d->reject();
        QCOMPARE(esperar(std::move(archivos)), QStringList());
        QCOMPARE(portal.llamadas.size(), 1);
    }

    void portalResponde_data() {
        QTest::addColumn<bool>("carpeta");
        QTest::addColumn<uint>("codigo");
        QTest::addColumn<QStringList>("uris");
        QTest::addColumn<QStringList>("rutas");
        QTest::newRow("varios archivos")
            << false << 0u
            << QStringList{"file:///tmp/p/a%20b.txt", "file:///tmp/p/%C3%B1and%C3%BA.pdf",
                           "https://ejemplo.org/x.txt", "file:///tmp/p/a%5Cb.txt"}
            << QStringList{"/tmp/p/a b.txt", QStringLiteral("/tmp/p/ñandú.pdf"), "/tmp/p/a\\b.txt"};
        QTest::newRow("archivos cancelado") << false << 1u << QStringList() << QStringList();
        QTest::newRow("archivos, otro fin") << false << 2u << QStringList{"file:///tmp/p/x"} << QStringList();
        QTest::newRow("carpeta") << true << 0u << QStringList{"file:///tmp/p/mi%20carpeta"}
                                 << QStringList{"/tmp/p/mi carpeta"};
        QTest::newRow("carpeta cancelada") << true << 1u << QStringList() << QStringList();
        QTest::newRow("carpeta no local") << true << 0u << QStringList{"sftp://anfitrion/x"} << QStringList();
    }
    // What the portal is asked and what its answer gives.
    void portalResponde() {
        QFETCH(bool, carpeta);
        QFETCH(uint, codigo);
        QFETCH(QStringList, uris);
        QFETCH(QStringList, rutas);
        QVERIFY(portal.ocupar());
        portal.respuesta = std::make_pair(codigo, uris);
        const QString titulo = QStringLiteral("Elegir · «ñ»");
        if (carpeta) {
            const auto elegida = esperar(selector.elegirCarpeta(titulo));
            QCOMPARE(elegida, rutas.isEmpty() ? std::nullopt : std::optional<QString>(rutas.first()));
        } else {
            QCOMPARE(esperar(selector.elegirArchivos(titulo)), rutas);
        }
        QCOMPARE(portal.llamadas.size(), 1);
        const auto& llamada = portal.llamadas.first();
        QCOMPARE(llamada.titulo, titulo);
        // On Wayland the dialog is not tied to the window: Qt exports no handle for the portal.
        QCOMPARE(llamada.ventana, QGuiApplication::platformName() == QLatin1String("wayland")
                                      ? QString()
                                      : QStringLiteral("x11:") + QString::number(ventana.winId(), 16));
        QCOMPARE(llamada.opciones.value(QStringLiteral("multiple")).toBool(), !carpeta);
        QCOMPARE(llamada.opciones.value(QStringLiteral("directory")).toBool(), carpeta);
        QCOMPARE(llamada.opciones.value(QStringLiteral("modal")).toBool(), true);
        QVERIFY(!llamada.opciones.value(QStringLiteral("handle_token")).toString().isEmpty());
        QVERIFY(!dialogoAbierto());
    }

    // Only the portal's own answer counts: another program on the bus cannot pick the files.
    void respuestaAjenaIgnorada() {
        QVERIFY(portal.ocupar());
        auto archivos = selector.elegirArchivos(QStringLiteral("Subir archivos"));
        QVERIFY(QTest::qWaitFor([&] { return !portal.llamadas.isEmpty(); }, 20000));
        const QString pedido = portal.llamadas.first().pedido;
        QDBusConnection otro =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("otro"));
        PortalFalso::responder(otro, pedido, 0, {QStringLiteral("file:///etc/passwd")});
        // A round trip through the bus: the forged answer has been passed on before the real one.
        QVERIFY(otro.interface()->isServiceRegistered(kNombrePortal).value());
        PortalFalso::responder(portal.bus, pedido, 0, {QStringLiteral("file:///tmp/p/bueno.txt")});
        QCOMPARE(esperar(std::move(archivos)), QStringList{QStringLiteral("/tmp/p/bueno.txt")});
        QDBusConnection::disconnectFromBus(QStringLiteral("otro"));
    }

    // A portal that goes away with the request open ends the picker instead of leaving it waiting.
    void portalSeVa() {
        QVERIFY(portal.ocupar());
        auto carpeta = selector.elegirCarpeta(QStringLiteral("Carpeta"));
        QVERIFY(QTest::qWaitFor([&] { return !portal.llamadas.isEmpty(); }, 20000));
        portal.soltar();
        QCOMPARE(esperar(std::move(carpeta)), std::nullopt);
    }

    void portapapeles() {
        PortapapelesLinux p;
        const QString texto = QStringLiteral("https://zelvo.example/s/ñ?a=1&b=2");
        p.copiar(texto);
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), texto);
    }
};

QTEST_MAIN(TstSelectorLinux)
#include "tst_selector_linux.moc"

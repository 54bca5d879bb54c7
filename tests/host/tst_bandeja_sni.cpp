// The tray as a StatusNotifierItem, against a stand-in org.kde.StatusNotifierWatcher and a stand-in
// tray on their own connections of a throwaway session bus (run through con_escritorio.sh on X11 and
// con_wayland.sh on Wayland): registration and the watcher coming and going, the item's properties,
// the menu as the tray reads it over com.canonical.dbusmenu, clicks on its items, activation.
#include "bandeja_sni.h"
#include "escritorio_linux.h"
#include "shell/bandeja_menu.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>
#include <functional>

namespace {
const QString kVigia = QStringLiteral("org.kde.StatusNotifierWatcher");

class Vigia : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hayAnfitrion)
    Q_PROPERTY(int ProtocolVersion READ version)
public:
    QStringList registrados, remitentes;
    bool anfitrion = true;

    explicit Vigia(const QString& conexion)
        : _bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, conexion)) {}
    ~Vigia() override {
        _bus.unregisterService(kVigia);
        QDBusConnection::disconnectFromBus(_bus.name());
    }
    bool iniciar() {
        return _bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                   QDBusConnection::ExportAllContents) &&
               _bus.registerService(kVigia);
    }
    void ponerAnfitrion(bool hay) {
        anfitrion = hay;
        if (hay)
            emit StatusNotifierHostRegistered();
        else
            emit StatusNotifierHostUnregistered();
    }
    QStringList items() const { return registrados; }
    bool hayAnfitrion() const { return anfitrion; }
    int version() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& servicio) {
        registrados << servicio;
        remitentes << message().service();
        emit StatusNotifierItemRegistered(servicio);
    }
    void RegisterStatusNotifierHost(const QString&) {}

signals:
    void StatusNotifierItemRegistered(const QString& servicio);
    void StatusNotifierItemUnregistered(const QString& servicio);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QDBusConnection _bus;
};

// The tray's side: reads the item and its menu, and clicks, as a tray does.
class Lector : public QObject {
    Q_OBJECT
public:
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("lector"));
    QString servicio;
    QList<uint> revisiones;

    QDBusMessage llamar(const QString& ruta, const QString& interfaz, const QString& metodo,
                        const QVariantList& argumentos) {
        QDBusMessage m = QDBusMessage::createMethodCall(servicio, ruta, interfaz, metodo);
        m.setArguments(argumentos);
        // The item answers on this thread: wait with the event loop running.
        return bus.call(m, QDBus::BlockWithGui, 20000);
    }
    QVariantMap propiedades() {
        const QDBusMessage r =
            llamar(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                   QStringLiteral("GetAll"), {QStringLiteral("org.kde.StatusNotifierItem")});
        return r.type() == QDBusMessage::ReplyMessage ? qdbus_cast<QVariantMap>(r.arguments().value(0))
                                                      : QVariantMap();
    }
    NodoMenuSni menu(uint* revision = nullptr) {
        const QDBusMessage r = llamar(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                      QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().size() != 2) return {};
        if (revision) *revision = r.arguments().at(0).toUInt();
        return qdbus_cast<NodoMenuSni>(r.arguments().at(1));
    }
    bool evento(int id, const QString& evento) {
        return llamar(QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                      QStringLiteral("Event"), {id, evento, QVariant::fromValue(QDBusVariant(QString())), 0u})
                   .type() == QDBusMessage::ReplyMessage;
    }
    bool activar() {
        return llamar(QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                      QStringLiteral("Activate"), {10, 10})
                   .type() == QDBusMessage::ReplyMessage;
    }
    bool vivo(const QString& nombre) { return bus.interface()->isServiceRegistered(nombre); }

public slots:
    void disposicion(uint revision, int) { revisiones << revision; }
};

EstadoMenu estado(std::optional<QString> sync, std::optional<QString> version, QString host) {
    EstadoMenu e;
    e.estadoSincronizador = std::move(sync);
    e.versionNovedad = std::move(version);
    e.host = std::move(host);
    return e;
}
} // namespace

Q_DECLARE_METATYPE(EstadoMenu)

class TstBandejaSni : public QObject {
    Q_OBJECT

    bool x11 = false;
    BandejaLinux bandeja;
    QStringList pulsadas;
    Lector lector;
    std::unique_ptr<Vigia> vigia;

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || qEnvironmentVariableIsEmpty("HOME"))
            QSKIP("runs through con_escritorio.sh or con_wayland.sh");
        x11 = QGuiApplication::platformName() == QLatin1String("xcb");
        QVERIFY(x11 || QGuiApplication::platformName() == QLatin1String("wayland"));
        registrarTiposSni();
        QVERIFY(lector.bus.isConnected());
        bandeja.alPulsarItem = [this](const QString& clave) { pulsadas << clave; };
        bandeja.ponerIcono(QStringLiteral(":/Zelvo/assets/marca.png"), QStringLiteral("Zelvo"));
        bandeja.ponerMenu(menuBandeja(estado(std::nullopt, std::nullopt, QStringLiteral("zelvo.test"))));
        lector.servicio = bandeja.elemento().servicio();
    }

    // No watcher: no tray to count on (the window's close is then announced); on X11 the XEmbed icon
    // waits for a tray of that kind.
    void sinVigia() {
        QVERIFY(!bandeja.elemento().registrado());
        QVERIFY(!bandeja.disponible());
        QCOMPARE(bandeja.icono().isVisible(), x11);
        // The item is on the bus all the same, for a watcher that starts later.
        QVERIFY(lector.vivo(lector.servicio));
    }

    // A watcher that starts later gets the item by itself, from the item's own connection; the tray
    // is there while the watcher says a host shows items; one icon, never two.
    void llegaElVigia() {
        vigia = std::make_unique<Vigia>(QStringLiteral("vigia-1"));
        QVERIFY(vigia->iniciar());
        QTRY_VERIFY_WITH_TIMEOUT(bandeja.elemento().registrado(), 20000);
        QCOMPARE(vigia->registrados, QStringList{lector.servicio});
        QCOMPARE(vigia->remitentes, QStringList{QDBusConnection::sessionBus().baseService()});
        QTRY_VERIFY_WITH_TIMEOUT(bandeja.disponible(), 20000);
        QVERIFY(!bandeja.icono().isVisible());

        vigia->ponerAnfitrion(false);
        QTRY_VERIFY_WITH_TIMEOUT(!bandeja.disponible(), 20000);
        vigia->ponerAnfitrion(true);
        QTRY_VERIFY_WITH_TIMEOUT(bandeja.disponible(), 20000);
    }

    void propiedades() {
        const QVariantMap p = lector.propiedades();
        QCOMPARE(p.value(QStringLiteral("Id")).toString(), QStringLiteral("app.qn.zelvo.zelvo"));
        QCOMPARE(p.value(QStringLiteral("Title")).toString(), QStringLiteral("Zelvo"));
        QCOMPARE(p.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
        QCOMPARE(p.value(QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
        QCOMPARE(p.value(QStringLiteral("IconName")).toString(), QStringLiteral("app.qn.zelvo.zelvo"));
        QCOMPARE(p.value(QStringLiteral("ItemIsMenu")).toBool(), true);
        QCOMPARE(qdbus_cast<QDBusObjectPath>(p.value(QStringLiteral("Menu"))).path(),
                 QStringLiteral("/MenuBar"));
        const auto ayuda = qdbus_cast<AyudaSni>(p.value(QStringLiteral("ToolTip")));
        QCOMPARE(ayuda.titulo, QStringLiteral("Zelvo"));
        // The brand mark at the sizes trays draw, as ARGB in network order: its corner is clear, its
        // middle opaque.
        const auto imagenes = qdbus_cast<ImagenesSni>(p.value(QStringLiteral("IconPixmap")));
        QList<int> lados;
        for (const ImagenSni& i : imagenes) {
            QCOMPARE(i.ancho, i.alto);
            QCOMPARE(i.datos.size(), qsizetype(i.ancho) * i.alto * 4);
            lados << i.ancho;
        }
        QCOMPARE(lados, (QList<int>{16, 22, 24, 32, 48, 64}));
        const ImagenSni& g = imagenes.last();
        const auto alfa = [&](int x, int y) { return static_cast<uchar>(g.datos.at((y * g.ancho + x) * 4)); };
        QCOMPARE(alfa(0, 0), uchar(0));
        QCOMPARE(alfa(32, 32), uchar(255));
    }

    // The menu the tray reads is the tray menu, item for item, and follows each rebuild.
    void menu_data() {
        QTest::addColumn<EstadoMenu>("e");
        QTest::newRow("apagada") << estado(std::nullopt, std::nullopt, QStringLiteral("zelvo.test"));
        QTest::newRow("sincronizando y novedad")
            << estado(QStringLiteral("Revisando…"), QStringLiteral("1.4.0"), QStringLiteral("zelvo.test"));
        QTest::newRow("guion bajo") << estado(QStringLiteral("al_día"), std::nullopt,
                                              QStringLiteral("mi_nube.test"));
        EstadoMenu pausa = estado(QStringLiteral("En pausa"), std::nullopt, QStringLiteral("zelvo.test"));
        pausa.enPausa = true;
        QTest::newRow("en pausa") << pausa;
    }
    void menu() {
        QFETCH(EstadoMenu, e);
        QVERIFY(lector.bus.connect(lector.servicio, QStringLiteral("/MenuBar"),
                                   QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("LayoutUpdated"),
                                   &lector, SLOT(disposicion(uint, int))));
        lector.revisiones.clear();
        const QList<ItemMenu> items = menuBandeja(e);
        bandeja.ponerMenu(items);
        uint revision = 0;
        const NodoMenuSni raiz = lector.menu(&revision);
        QTRY_COMPARE_WITH_TIMEOUT(lector.revisiones, QList<uint>{revision}, 20000);
        QCOMPARE(raiz.id, 0);
        QCOMPARE(raiz.propiedades.value(QStringLiteral("children-display")).toString(),
                 QStringLiteral("submenu"));
        // Item for item, a submenu's items as its node's children.
        const std::function<void(const QList<ItemMenu>&, const QList<NodoMenuSni>&)> comparar =
            [&](const QList<ItemMenu>& esperados, const QList<NodoMenuSni>& nodos) {
                QCOMPARE(nodos.size(), esperados.size());
                for (qsizetype k = 0; k < esperados.size(); ++k) {
                    const ItemMenu& i = esperados[k];
                    const QVariantMap& p = nodos[k].propiedades;
                    if (i.separador) {
                        QCOMPARE(p.value(QStringLiteral("type")).toString(), QStringLiteral("separator"));
                        QVERIFY(nodos[k].hijos.isEmpty());
                        continue;
                    }
                    QVERIFY(!p.contains(QStringLiteral("type")));
                    // dbusmenu reads one underscore as the access key's mark.
                    QCOMPARE(p.value(QStringLiteral("label"))
                                 .toString()
                                 .replace(QLatin1String("__"), QLatin1String("_")),
                             i.etiqueta);
                    QCOMPARE(p.value(QStringLiteral("label")).toString().count(QLatin1Char('_')),
                             i.etiqueta.count(QLatin1Char('_')) * 2);
                    QCOMPARE(p.value(QStringLiteral("enabled"), true).toBool(),
                             !i.desactivado && i.clave.has_value());
                    QCOMPARE(p.value(QStringLiteral("children-display")).toString(),
                             i.submenu.isEmpty() ? QString() : QStringLiteral("submenu"));
                    comparar(i.submenu, nodos[k].hijos);
                }
            };
        comparar(items, raiz.hijos);
        lector.bus.disconnect(lector.servicio, QStringLiteral("/MenuBar"),
                              QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("LayoutUpdated"),
                              &lector, SLOT(disposicion(uint, int)));
    }

    // A click in the tray's menu runs the item's command by its key; an item that cannot be chosen, an
    // event other than a click, and an item of a menu since rebuilt do nothing.
    void clics() {
        const QList<ItemMenu> items = menuBandeja(
            estado(QStringLiteral("Al día"), QStringLiteral("1.4.0"), QStringLiteral("zelvo.test")));
        bandeja.ponerMenu(items);
        const NodoMenuSni viejo = lector.menu();
        bandeja.ponerMenu(items);
        const NodoMenuSni raiz = lector.menu();
        QCOMPARE(raiz.hijos.size(), items.size());
        QStringList esperadas;
        pulsadas.clear();
        for (qsizetype k = 0; k < items.size(); ++k) {
            QVERIFY(lector.evento(raiz.hijos[k].id, QStringLiteral("hovered")));
            QVERIFY(lector.evento(viejo.hijos[k].id, QStringLiteral("clicked")));
            QVERIFY(lector.evento(raiz.hijos[k].id, QStringLiteral("clicked")));
            if (items[k].submenu.isEmpty() && items[k].clave && !items[k].desactivado)
                esperadas << *items[k].clave;
            // A submenu's own node opens it; its items run their commands.
            for (qsizetype j = 0; j < items[k].submenu.size(); ++j) {
                QVERIFY(lector.evento(raiz.hijos[k].hijos[j].id, QStringLiteral("clicked")));
                esperadas << *items[k].submenu[j].clave;
            }
        }
        QCOMPARE(esperadas, (QStringList{"pausar_1h", "pausar_24h", "pausar", "actualizar", "abrir",
                                         "carpeta", "sync", "web", "salir"}));
        // In order and each once: the stale and the hovered ones, sent before each click, ran nothing.
        QTRY_COMPARE_WITH_TIMEOUT(pulsadas, esperadas, 20000);

        // The information line, never clickable.
        pulsadas.clear();
        QVERIFY(lector.evento(raiz.hijos[0].id, QStringLiteral("clicked")));
        QVERIFY(lector.evento(raiz.hijos[2].id, QStringLiteral("clicked")));
        QVERIFY(lector.evento(raiz.hijos[3].id, QStringLiteral("clicked")));
        QTRY_COMPARE_WITH_TIMEOUT(pulsadas, QStringList{"actualizar"}, 20000);
    }

    // Activating the item does what a click on the tray icon does on X11: the menu opens there (at the
    // place the tray names); on Wayland, where a client cannot place a menu, the window opens.
    void activar() {
        pulsadas.clear();
        QVERIFY(lector.activar());
        if (x11) {
            QTRY_VERIFY_WITH_TIMEOUT(bandeja.menu().isVisible(), 20000);
            bandeja.menu().hide();
            QVERIFY(pulsadas.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(pulsadas, QStringList{"abrir"}, 20000);
            QVERIFY(!bandeja.menu().isVisible());
        }
    }

    // The desktop's shell restarts its watcher: the item is gone from the tray meanwhile (on X11 the
    // XEmbed icon stands in) and registers again with the new one.
    void vigiaReinicia() {
        vigia.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!bandeja.elemento().registrado(), 20000);
        QVERIFY(!bandeja.disponible());
        QCOMPARE(bandeja.icono().isVisible(), x11);
        vigia = std::make_unique<Vigia>(QStringLiteral("vigia-2"));
        QVERIFY(vigia->iniciar());
        QTRY_VERIFY_WITH_TIMEOUT(bandeja.elemento().registrado(), 20000);
        QCOMPARE(vigia->registrados, QStringList{lector.servicio});
        QTRY_VERIFY_WITH_TIMEOUT(bandeja.disponible(), 20000);
        QVERIFY(!bandeja.icono().isVisible());
    }

    // Quitting takes the item off the bus: the watcher drops it.
    void quitar() {
        bandeja.quitar();
        QVERIFY(!bandeja.elemento().registrado());
        QTRY_VERIFY_WITH_TIMEOUT(!lector.vivo(lector.servicio), 20000);
        QVERIFY(!bandeja.icono().isVisible());
    }

    void cleanupTestCase() { vigia.reset(); }
};

QTEST_MAIN(TstBandejaSni)
#include "tst_bandeja_sni.moc"

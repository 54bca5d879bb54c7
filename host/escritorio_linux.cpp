#include "escritorio_linux.h"

#include "platform/tiempos.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmapCache>
#include <QQmlEngine>
#include <QStandardPaths>
#include <malloc.h>

bool esInicioOculto(const QStringList& argumentos) {
    // The first entry is the program's own path, so mid(1) leaves it out; an empty list gives
    // false.
    return argumentos.mid(1).contains(QStringLiteral("--oculta"));
}

bool escritorioReduceMovimiento() {
    return PreguntaMovimiento().respuesta();
}

PreguntaMovimiento::PreguntaMovimiento(QObject* parent) : QObject(parent) {
    const QString programa = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (programa.isEmpty()) {
        _respuesta = false;
        return;
    }
    connect(&_proceso, &QProcess::finished, this, [this] {
        if (!_respuesta) _leer();
    });
    connect(&_proceso, &QProcess::errorOccurred, this, [this](QProcess::ProcessError) {
        if (!_respuesta) _respuesta = false;
    });
    _proceso.setStandardInputFile(QProcess::nullDevice());
    _proceso.start(programa, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("enable-animations")});
}

void PreguntaMovimiento::_leer() {
    _respuesta = _proceso.exitStatus() == QProcess::NormalExit && _proceso.exitCode() == 0 &&
                 _proceso.readAllStandardOutput().trimmed() == "false";
}

bool PreguntaMovimiento::respuesta() {
    // waitForFinished delivers `finished` itself, whose handler reads the answer.
    if (!_respuesta && (_proceso.state() == QProcess::NotRunning || !_proceso.waitForFinished(1000))) {
        _respuesta = false;
        _proceso.kill();
    }
    if (!_respuesta) _leer();
    return *_respuesta;
}

namespace {
bool esX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}
} // namespace

BandejaLinux::BandejaLinux(QObject* parent, QDBusConnection bus)
    : QObject(parent), _elemento(std::move(bus)) {
    _icono.setContextMenu(&_menu);
    // A left click opens the menu too; the right one opens it by itself.
    connect(&_icono, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason razon) {
        if (razon == QSystemTrayIcon::Trigger) _menu.popup(QCursor::pos());
    });
    _elemento.alPulsarItem = [this](const QString& clave) {
        if (alPulsarItem) alPulsarItem(clave);
    };
    // Trays of items open the menu themselves on a click (the item says it is a menu). One that asks
    // the item instead gets the menu at the place it names on X11; a Wayland client cannot place a menu
    // of its own on the screen, so there the click does the menu's first command and opens the window.
    _elemento.alActivar = [this](QPoint donde) {
        if (esX11())
            _menu.popup(donde);
        else if (alPulsarItem)
            alPulsarItem(QStringLiteral("abrir"));
    };
    _elemento.alPedirMenu = [this](QPoint donde) {
        if (esX11()) _menu.popup(donde);
    };
    connect(&_elemento, &ElementoEstado::registroCambiado, this, &BandejaLinux::_elegir);
}

void BandejaLinux::ponerIcono(const QString& recurso, const QString& tooltip) {
    _icono.setIcon(QIcon(recurso));
    _icono.setToolTip(tooltip);
    _elemento.ponerIcono(QStringLiteral("app.qn.zelvo.zelvo"), QImage(recurso), tooltip);
    _mostrada = true;
    _elemento.mostrar();
    _elegir();
}

void BandejaLinux::_elegir() {
    _icono.setVisible(_mostrada && esX11() && !_elemento.registrado());
}

void BandejaLinux::ponerMenu(const QList<ItemMenu>& items) {
    // clear() leaves the submenus alive as children of the menu.
    for (QMenu* sub : _menu.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly))
        sub->deleteLater();
    _menu.clear();
    _llenar(_menu, items);
    _elemento.ponerMenu(items);
}

void BandejaLinux::_llenar(QMenu& menu, const QList<ItemMenu>& items) {
    for (const ItemMenu& item : items) {
        if (item.separador) {
            menu.addSeparator();
            continue;
        }
        if (!item.submenu.isEmpty()) {
            // Owned by the menu: cleared with it.
            QMenu* sub = menu.addMenu(item.etiqueta);
            sub->setEnabled(!item.desactivado);
            _llenar(*sub, item.submenu);
            continue;
        }
        QAction* accion = menu.addAction(item.etiqueta);
        accion->setEnabled(!item.desactivado);
        if (item.clave) {
            const QString clave = *item.clave;
            connect(accion, &QAction::triggered, this, [this, clave] {
                if (alPulsarItem) alPulsarItem(clave);
            });
        }
    }
}

void BandejaLinux::quitar() {
    _mostrada = false;
    _icono.hide();
    _elemento.quitar();
}

bool BandejaLinux::disponible() const {
    if (_elemento.registrado()) return _elemento.hayAnfitrion();
    return esX11() && QSystemTrayIcon::isSystemTrayAvailable();
}

VentanaLinux::VentanaLinux(bool oculta, QObject* parent) : QObject(parent), _oculta(oculta) {
    _finOculta.setSingleShot(true);
    connect(&_finOculta, &QTimer::timeout, this, [this] { _oculta = false; });
    _liberar.setSingleShot(true);
    connect(&_liberar, &QTimer::timeout, this, [] { malloc_trim(0); });
}

void VentanaLinux::_armarFinOculta() {
    if (!_oculta || _finArmado) return;
    _finArmado = true;
    _finOculta.start(Tiempos::i().finOculta);
}

void VentanaLinux::adjuntar(QQuickWindow* ventana) {
    _ventana = ventana;
    _ventana->installEventFilter(this);
    // A hidden window keeps neither its graphics context nor its scene graph.
    _ventana->setPersistentGraphics(false);
    _ventana->setPersistentSceneGraph(false);
    if (_oculta) {
        _ventana->hide();
        _armarFinOculta();
    }
}

void VentanaLinux::mostrar() {
    // The app's first request to show is where the window would have loaded: the hidden start's
    // 3 s count from there, scene or not.
    _armarFinOculta();
    if (_oculta) return;
    if (!_ventana && crearEscena) std::exchange(crearEscena, nullptr)();
    if (!_ventana) return;
    _liberar.stop();
    _ventana->show();
    _ventana->raise();
}

void VentanaLinux::_alOcultarse() {
    if (!_ventana || _ventana->isVisible()) return;
    _ventana->releaseResources();
    QPixmapCache::clear();
    if (QQmlEngine* motor = qmlEngine(_ventana)) motor->trimComponentCache();
    // Once the render loop has let go of the scene graph, glibc's free lists go back to the system.
    _liberar.start(Tiempos::i().liberarOculta);
}

void VentanaLinux::ocultar() {
    if (_ventana) _ventana->hide();
}

void VentanaLinux::enfocar() {
    const QString ficha = std::exchange(_ficha, QString());
    if (!_ventana || _oculta) return;
    // A Wayland compositor activates a window only for a token it issued; Qt's plugin hands over the one
    // in XDG_ACTIVATION_TOKEN when asked to activate, so a later start's token goes there for that
    // call, and not on to the programs the client starts.
    const bool conFicha = !ficha.isEmpty() && QGuiApplication::platformName() == QLatin1String("wayland");
    if (conFicha) qputenv("XDG_ACTIVATION_TOKEN", ficha.toLatin1());
    _ventana->requestActivate();
    if (conFicha) qunsetenv("XDG_ACTIVATION_TOKEN");
}

bool VentanaLinux::visible() const {
    return _ventana && _ventana->isVisible();
}

void VentanaLinux::destruir() {
    if (!_ventana) return;
    // The filter goes first: with _prevenir set it would catch this close and hand it to alCerrar
    // instead.
    _ventana->removeEventFilter(this);
    _ventana->close();
    _ventana->destroy();
}

bool VentanaLinux::eventFilter(QObject* objeto, QEvent* evento) {
    if (objeto == _ventana && evento->type() == QEvent::Close && _prevenir) {
        evento->ignore();
        if (alCerrar) alCerrar();
        return true;
    }
    // Ctrl+Q quits from anywhere in the window, a focused text field included.
    if (objeto == _ventana && evento->type() == QEvent::KeyPress && alPedirSalida) {
        const auto* tecla = static_cast<QKeyEvent*>(evento);
        if (tecla->key() == Qt::Key_Q && (tecla->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier &&
            !tecla->isAutoRepeat()) {
            alPedirSalida();
            return true;
        }
    }
    // Anything that shows the window during the hidden start puts it away again.
    if (objeto == _ventana && evento->type() == QEvent::Show && _oculta) {
        QMetaObject::invokeMethod(_ventana, &QWindow::hide, Qt::QueuedConnection);
    }
    // After the window's own handling of the hide, which stops its render loop.
    if (objeto == _ventana && evento->type() == QEvent::Hide)
        QMetaObject::invokeMethod(this, &VentanaLinux::_alOcultarse, Qt::QueuedConnection);
    return QObject::eventFilter(objeto, evento);
}

QCoro::Task<bool> abrirEnEscritorio(QUrl url) {
    const QString programa = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (programa.isEmpty()) co_return false;
    // Without a parent: one still running when the client quits is left to finish, not killed.
    auto* p = new QProcess;
    p->setProgram(programa);
    p->setArguments({QString::fromLatin1(url.toEncoded())});
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    if (!co_await qCoro(*p).start(QIODevice::ReadOnly)) {
        p->deleteLater();
        co_return false;
    }
    if (p->state() != QProcess::NotRunning) co_await qCoro(*p).waitForFinished(Tiempos::i().abridor);
    if (p->state() != QProcess::NotRunning) {
        // Still waiting for the browser: opened as far as can be told. It goes once it ends.
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
        co_return true;
    }
    const bool bien = p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    p->deleteLater();
    co_return bien;
}

QCoro::Task<bool> AbridorLinux::abrir(QUrl url) {
    co_return co_await abrirEnEscritorio(std::move(url));
}

NotificadorLinux::NotificadorLinux(QDBusConnection bus, QObject* parent)
    : QObject(parent), _bus(std::move(bus)) {}

void NotificadorLinux::notificar(const QString& titulo, const QString& texto) {
    _enviar(titulo, texto, {});
}

void NotificadorLinux::notificar(const QString& titulo, const QString& texto,
                                 std::function<void()> alPulsar) {
    _enviar(titulo, texto, std::move(alPulsar));
}

void NotificadorLinux::_enviar(const QString& titulo, const QString& texto, std::function<void()> alPulsar) {
    const QString servicio = QStringLiteral("org.freedesktop.Notifications");
    const QString ruta = QStringLiteral("/org/freedesktop/Notifications");
    QDBusMessage llamada = QDBusMessage::createMethodCall(servicio, ruta, servicio, QStringLiteral("Notify"));
    const QString id = QStringLiteral("app.qn.zelvo.zelvo");
    QStringList acciones;
    if (alPulsar) {
        // Only the server's own service may report clicks: a signal from anyone else is not heard.
        if (!_escuchando) {
            _escuchando = true;
            _bus.connect(servicio, ruta, servicio, QStringLiteral("ActionInvoked"), this,
                         SLOT(_accion(uint, QString)));
            _bus.connect(servicio, ruta, servicio, QStringLiteral("NotificationClosed"), this,
                         SLOT(_cerrada(uint, uint)));
        }
        acciones << QStringLiteral("default") << QStringLiteral("Abrir Zelvo");
    }
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's own).
    llamada << QStringLiteral("Zelvo") << 0u << id << titulo << texto << acciones
            << QVariantMap{{QStringLiteral("desktop-entry"), id}} << -1;
    if (!alPulsar) {
        // The answer (the notification's id, or an error without a server) is of no use here.
        _bus.asyncCall(llamada);
        return;
    }
    auto* espera = new QDBusPendingCallWatcher(_bus.asyncCall(llamada), this);
    connect(espera, &QDBusPendingCallWatcher::finished, this,
            [this, alPulsar = std::move(alPulsar)](QDBusPendingCallWatcher* w) mutable {
                const QDBusPendingReply<uint> respuesta = *w;
                if (respuesta.isValid()) _alPulsar.insert(respuesta.value(), std::move(alPulsar));
                w->deleteLater();
            });
}

void NotificadorLinux::_accion(uint id, const QString& clave) {
    if (clave != QLatin1String("default")) return;
    const auto alPulsar = _alPulsar.take(id);
    if (alPulsar) alPulsar();
}

void NotificadorLinux::_cerrada(uint id, uint) {
    _alPulsar.remove(id);
}

void ProcesoLinux::salir(int estado) {
    // Asks the event loop to end with this code; the call itself returns and the caller carries
    // on.
    QCoreApplication::exit(estado);
}

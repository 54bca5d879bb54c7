#include "escritorio_linux.h"

#include "platform/tiempos.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QKeyEvent>
#include <QPixmapCache>
#include <QQmlEngine>
#include <QStandardPaths>
#include <malloc.h>

bool esInicioOculto(const QStringList& argumentos) {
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

BandejaLinux::BandejaLinux(QObject* parent) : QObject(parent) {
    _icono.setContextMenu(&_menu);
    // A left click opens the menu too; the right one opens it by itself.
    connect(&_icono, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason razon) {
        if (razon == QSystemTrayIcon::Trigger) _menu.popup(QCursor::pos());
    });
}

void BandejaLinux::ponerIcono(const QString& recurso, const QString& tooltip) {
    _icono.setIcon(QIcon(recurso));
    _icono.setToolTip(tooltip);
    _icono.show();
}

void BandejaLinux::ponerMenu(const QList<ItemMenu>& items) {
    _menu.clear();
    for (const ItemMenu& item : items) {
        if (item.separador) {
            _menu.addSeparator();
            continue;
        }
        QAction* accion = _menu.addAction(item.etiqueta);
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
    _icono.hide();
}

bool BandejaLinux::disponible() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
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
    if (_ventana && !_oculta) _ventana->requestActivate();
}

bool VentanaLinux::visible() const {
    return _ventana && _ventana->isVisible();
}

void VentanaLinux::destruir() {
    if (!_ventana) return;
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

bool abrirEnEscritorio(const QUrl& url) {
    const QString programa = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (programa.isEmpty()) return false;
    QProcess p;
    p.setProgram(programa);
    p.setArguments({QString::fromLatin1(url.toEncoded())});
    p.setStandardInputFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    return p.startDetached();
}

bool AbridorLinux::abrir(const QUrl& url) {
    return abrirEnEscritorio(url);
}

NotificadorLinux::NotificadorLinux(QDBusConnection bus) : _bus(std::move(bus)) {}

void NotificadorLinux::notificar(const QString& titulo, const QString& texto) {
    QDBusMessage llamada = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QString id = QStringLiteral("app.qn.zelvo.zelvo");
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the server's own).
    llamada << QStringLiteral("Zelvo") << 0u << id << titulo << texto << QStringList()
            << QVariantMap{{QStringLiteral("desktop-entry"), id}} << -1;
    // The answer (the notification's id, or an error without a server) is of no use here.
    _bus.asyncCall(llamada);
}

void ProcesoLinux::salir(int estado) {
    QCoreApplication::exit(estado);
}

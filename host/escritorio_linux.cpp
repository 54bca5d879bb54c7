#include "escritorio_linux.h"

#include "platform/tiempos.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QKeyEvent>
#include <QProcess>
#include <QStandardPaths>

bool esInicioOculto(const QStringList& argumentos) {
    return argumentos.mid(1).contains(QStringLiteral("--oculta"));
}

bool escritorioReduceMovimiento() {
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty()) return false;
    QProcess p;
    p.start(QStringLiteral("gsettings"),
            {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
             QStringLiteral("enable-animations")});
    if (!p.waitForFinished(1000) || p.exitCode() != 0) return false;
    return p.readAllStandardOutput().trimmed() == "false";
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
}

void VentanaLinux::adjuntar(QQuickWindow* ventana) {
    _ventana = ventana;
    _ventana->installEventFilter(this);
    if (_oculta) {
        _ventana->hide();
        _finOculta.start(Tiempos::i().finOculta);
    }
}

void VentanaLinux::mostrar() {
    if (!_ventana || _oculta) return;
    _ventana->show();
    _ventana->raise();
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

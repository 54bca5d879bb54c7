#include "escritorio_linux.h"

#include "platform/tiempos.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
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
    // Anything that shows the window during the hidden start puts it away again.
    if (objeto == _ventana && evento->type() == QEvent::Show && _oculta) {
        QMetaObject::invokeMethod(_ventana, &QWindow::hide, Qt::QueuedConnection);
    }
    return QObject::eventFilter(objeto, evento);
}

bool AbridorLinux::abrir(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void ProcesoLinux::salir(int estado) {
    QCoreApplication::exit(estado);
}

#pragma once

#include "platform/escritorio.h"

#include <QDBusConnection>
#include <QMenu>
#include <QPointer>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>

// True when one argument is exactly "--oculta" (the relaunch after an automatic update).
bool esInicioOculto(const QStringList& argumentos);

// Whether the desktop asks for fewer animations (GNOME's enable-animations set to false).
bool escritorioReduceMovimiento();

class BandejaLinux : public QObject, public ServicioBandeja {
    Q_OBJECT
public:
    explicit BandejaLinux(QObject* parent = nullptr);
    void ponerIcono(const QString& recurso, const QString& tooltip) override;
    void ponerMenu(const QList<ItemMenu>& items) override;
    void quitar() override;
    bool disponible() const override;

    QMenu& menu() { return _menu; }
    QSystemTrayIcon& icono() { return _icono; }

private:
    QSystemTrayIcon _icono;
    QMenu _menu;
};

// The main window. While `oculta` (a start with --oculta, for 3 s after the window loads) every
// request to show it leaves it off screen.
class VentanaLinux : public QObject, public GestorVentana {
    Q_OBJECT
public:
    explicit VentanaLinux(bool oculta, QObject* parent = nullptr);
    // The window of the app's root, once it is created.
    void adjuntar(QQuickWindow* ventana);
    QQuickWindow* ventana() const { return _ventana; }
    bool oculta() const { return _oculta; }

    void prevenirCierre(bool prevenir) override { _prevenir = prevenir; }
    void mostrar() override;
    void ocultar() override;
    void enfocar() override;
    bool visible() const override;
    void destruir() override;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    QPointer<QQuickWindow> _ventana;
    bool _oculta;
    bool _prevenir = false;
    QTimer _finOculta;
};

// Opens an address with the desktop's default handler (xdg-open), which gets no terminal: what it and
// the browser print would otherwise land on the client's, and a sign-in address carries its state and
// challenge. xdg-open's exit is awaited, not blocked on: false when it cannot be started or ends with a
// failure (3 when it finds no program for the address); true when it ends well or is still running after
// Tiempos::abridor, as it may be while it waits for the browser.
QCoro::Task<bool> abrirEnEscritorio(QUrl url);

class AbridorLinux : public AbridorUrl {
public:
    QCoro::Task<bool> abrir(QUrl url) override;
};

// Notifications through org.freedesktop.Notifications on the session bus, sent without waiting for
// an answer.
class NotificadorLinux : public Notificador {
public:
    explicit NotificadorLinux(QDBusConnection bus = QDBusConnection::sessionBus());
    void notificar(const QString& titulo, const QString& texto) override;

private:
    QDBusConnection _bus;
};

class ProcesoLinux : public Proceso {
public:
    void salir(int estado) override;
};

#pragma once

#include "bandeja_sni.h"
#include "platform/escritorio.h"

#include <QDBusConnection>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTimer>
#include <optional>

// True when one argument is exactly "--oculta" (the relaunch after an automatic update).
bool esInicioOculto(const QStringList& argumentos);

// Whether the desktop asks for fewer animations (GNOME's enable-animations set to false).
bool escritorioReduceMovimiento();

// The same question asked in the background: gsettings runs while the client starts.
class PreguntaMovimiento : public QObject {
    Q_OBJECT
public:
    explicit PreguntaMovimiento(QObject* parent = nullptr);
    // Waits (at most 1 s) when the answer has not come yet.
    bool respuesta();

private:
    void _leer();
    QProcess _proceso;
    std::optional<bool> _respuesta;
};

// The tray: a StatusNotifierItem where the desktop runs a watcher for them, else (on X11) an icon in
// the XEmbed tray. A click opens the menu on both.
class BandejaLinux : public QObject, public ServicioBandeja {
    Q_OBJECT
public:
    explicit BandejaLinux(QObject* parent = nullptr, QDBusConnection bus = QDBusConnection::sessionBus());
    void ponerIcono(const QString& recurso, const QString& tooltip) override;
    void ponerMenu(const QList<ItemMenu>& items) override;
    void quitar() override;
    bool disponible() const override;

    QMenu& menu() { return _menu; }
    QSystemTrayIcon& icono() { return _icono; }
    ElementoEstado& elemento() { return _elemento; }

private:
    void _llenar(QMenu& menu, const QList<ItemMenu>& items);
    // The XEmbed icon only on X11, and only while no watcher took the item: one icon, never two.
    void _elegir();

    QSystemTrayIcon _icono;
    QMenu _menu;
    ElementoEstado _elemento;
    bool _mostrada = false;
};

// The main window. While `oculta` (a start with --oculta, for 3 s after the window loads) every
// request to show it leaves it off screen. The scene (crearEscena) is built on the first request that
// really shows it.
class VentanaLinux : public QObject, public GestorVentana {
    Q_OBJECT
public:
    explicit VentanaLinux(bool oculta, QObject* parent = nullptr);
    // The window of the app's root, once it is created.
    void adjuntar(QQuickWindow* ventana);
    QQuickWindow* ventana() const { return _ventana; }
    bool oculta() const { return _oculta; }
    // The activation token a later start brought: the next enfocar() hands it to the compositor.
    void ponerFicha(const QString& ficha) { _ficha = ficha; }

    void prevenirCierre(bool prevenir) override { _prevenir = prevenir; }
    void mostrar() override;
    void ocultar() override;
    void enfocar() override;
    bool visible() const override;
    void destruir() override;

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void _armarFinOculta();
    // What only a shown window needs goes: graphics, scene graph, caches, then freed memory.
    void _alOcultarse();

    QPointer<QQuickWindow> _ventana;
    bool _oculta;
    bool _finArmado = false;
    bool _prevenir = false;
    QString _ficha;
    QTimer _finOculta;
    QTimer _liberar;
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
// A click ("default" action) on one given with `alPulsar` runs it.
class NotificadorLinux : public QObject, public Notificador {
    Q_OBJECT
public:
    explicit NotificadorLinux(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    void notificar(const QString& titulo, const QString& texto) override;
    void notificar(const QString& titulo, const QString& texto, std::function<void()> alPulsar) override;

private slots:
    void _accion(uint id, const QString& clave);
    void _cerrada(uint id, uint razon);

private:
    void _enviar(const QString& titulo, const QString& texto, std::function<void()> alPulsar);

    QDBusConnection _bus;
    bool _escuchando = false;
    QHash<uint, std::function<void()>> _alPulsar;
};

class ProcesoLinux : public Proceso {
public:
    void salir(int estado) override;
};

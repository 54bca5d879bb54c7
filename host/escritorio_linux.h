#pragma once

#include "platform/escritorio.h"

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

    QMenu& menu() { return _menu; }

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

class AbridorLinux : public AbridorUrl {
public:
    bool abrir(const QUrl& url) override;
};

class ProcesoLinux : public Proceso {
public:
    void salir(int estado) override;
};

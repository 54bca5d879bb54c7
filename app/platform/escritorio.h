#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>

// One line of the tray menu; a separator has no key and no label.
struct ItemMenu {
    std::optional<QString> clave;
    QString etiqueta;
    bool desactivado = false;
    bool separador = false;
    // A submenu's items; a host that cannot show one offers the item itself, whose key then stands
    // for the whole.
    QList<ItemMenu> submenu;

    bool operator==(const ItemMenu&) const = default;
};

// The icon in the desktop's tray and its menu.
class ServicioBandeja {
public:
    virtual ~ServicioBandeja() = default;
    virtual void ponerIcono(const QString& recurso, const QString& tooltip) = 0;
    // Replaces the whole menu.
    virtual void ponerMenu(const QList<ItemMenu>& items) = 0;
    virtual void quitar() = 0;
    // False while the desktop has no tray host (a stock GNOME session): the icon is then nowhere to be
    // seen. It shows up by itself once a host appears.
    virtual bool disponible() const = 0;
    // Set by the app: runs with the key of a clicked item.
    std::function<void(const QString&)> alPulsarItem;
};

// The main window as the desktop manages it.
class GestorVentana {
public:
    virtual ~GestorVentana() = default;
    // While set, the close button only reports through alCerrar; the window stays.
    virtual void prevenirCierre(bool prevenir) = 0;
    virtual void mostrar() = 0;
    virtual void ocultar() = 0;
    virtual void enfocar() = 0;
    virtual bool visible() const = 0;
    virtual void destruir() = 0;
    std::function<void()> alCerrar;
    // Set by the app: the window's own quit shortcut (Ctrl+Q) was used.
    std::function<void()> alPedirSalida;
    // Set by the app: builds the window's scene. Taken (and cleared) by the first mostrar() that would
    // really show the window, so that a window never shown costs nothing.
    std::function<void()> crearEscena;
};

// A passing message from the desktop, outside the window. Never fails: without a notification
// service nothing is shown.
class Notificador {
public:
    virtual ~Notificador() = default;
    virtual void notificar(const QString& titulo, const QString& texto) = 0;
    // The same, and `alPulsar` runs on the event loop when the person clicks it. Where clicks are not
    // reported it is a plain notification.
    virtual void notificar(const QString& titulo, const QString& texto, std::function<void()> alPulsar) {
        Q_UNUSED(alPulsar)
        notificar(titulo, texto);
    }
};

// Opens web addresses and file locations with the desktop's default handler. False when the handler
// could not be started or said that it failed; the answer may take a few seconds, the window goes on.
class AbridorUrl {
public:
    virtual ~AbridorUrl() = default;
    virtual QCoro::Task<bool> abrir(QUrl url) = 0;
};

class Proceso {
public:
    virtual ~Proceso() = default;
    virtual void salir(int estado) = 0;
};

// The desktop's own file and folder pickers (through the desktop portal where one runs). A cancelled
// picker gives an empty list or no folder; neither is a failure.
class SelectorArchivos {
public:
    virtual ~SelectorArchivos() = default;
    // Local paths of the files chosen, several at once.
    virtual QCoro::Task<QStringList> elegirArchivos(QString titulo) = 0;
    virtual QCoro::Task<std::optional<QString>> elegirCarpeta(QString titulo) = 0;
};

// The system clipboard, plain text only.
class Portapapeles {
public:
    virtual ~Portapapeles() = default;
    virtual void copiar(const QString& texto) = 0;
};

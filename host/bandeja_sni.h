#pragma once

#include "platform/escritorio.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <functional>

// The tray as desktops without an X11 tray show it (KDE, GNOME with its indicator extension, the bars
// of wlroots desktops): a StatusNotifierItem on the session bus, registered with the desktop's
// org.kde.StatusNotifierWatcher, with its menu over com.canonical.dbusmenu built from the same menu
// items as any tray's.

// One picture of the icon: width, height and ARGB32 pixels in network byte order, (iiay).
struct ImagenSni {
    int ancho = 0;
    int alto = 0;
    QByteArray datos;
};
using ImagenesSni = QList<ImagenSni>;
// The tooltip, (sa(iiay)ss): icon name, pictures, title, text.
struct AyudaSni {
    QString icono;
    ImagenesSni imagenes;
    QString titulo;
    QString texto;
};
// One node of the menu's layout, (ia{sv}av): id, properties, children (each a variant holding a node).
struct NodoMenuSni {
    int id = 0;
    QVariantMap propiedades;
    QList<NodoMenuSni> hijos;
};
// An item's properties, (ia{sv}).
struct PropiedadesSni {
    int id = 0;
    QVariantMap propiedades;
};
using ListaPropiedadesSni = QList<PropiedadesSni>;
// One event of EventGroup, (isvu).
struct EventoSni {
    int id = 0;
    QString evento;
    QDBusVariant datos;
    uint tiempo = 0;
};
using EventosSni = QList<EventoSni>;

QDBusArgument& operator<<(QDBusArgument& a, const ImagenSni& v);
const QDBusArgument& operator>>(const QDBusArgument& a, ImagenSni& v);
QDBusArgument& operator<<(QDBusArgument& a, const AyudaSni& v);
const QDBusArgument& operator>>(const QDBusArgument& a, AyudaSni& v);
QDBusArgument& operator<<(QDBusArgument& a, const NodoMenuSni& v);
const QDBusArgument& operator>>(const QDBusArgument& a, NodoMenuSni& v);
QDBusArgument& operator<<(QDBusArgument& a, const PropiedadesSni& v);
const QDBusArgument& operator>>(const QDBusArgument& a, PropiedadesSni& v);
QDBusArgument& operator<<(QDBusArgument& a, const EventoSni& v);
const QDBusArgument& operator>>(const QDBusArgument& a, EventoSni& v);

Q_DECLARE_METATYPE(ImagenSni)
Q_DECLARE_METATYPE(AyudaSni)
Q_DECLARE_METATYPE(NodoMenuSni)
Q_DECLARE_METATYPE(PropiedadesSni)
Q_DECLARE_METATYPE(EventoSni)

// Registers the types above with QtDBus (once; tests that read the item call it too).
void registrarTiposSni();

// The pictures of `imagen` at the sizes trays draw.
ImagenesSni imagenesSni(const QImage& imagen);

// The menu items as the layout's children, a submenu's items as its node's children: ids from `primerId`
// on, one per item, depth first. A label's underscores are doubled (a single one marks the access key).
QList<NodoMenuSni> nodosMenu(const QList<ItemMenu>& items, int primerId);

class ElementoEstado : public QObject {
    Q_OBJECT
public:
    explicit ElementoEstado(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~ElementoEstado() override;

    // The item's icon: `nombre` from the icon theme, and `imagen` for trays that draw pictures.
    void ponerIcono(const QString& nombre, const QImage& imagen, const QString& tooltip);
    void ponerMenu(const QList<ItemMenu>& items);
    // Puts the item on the bus and registers it with the watcher, now and whenever a watcher starts.
    void mostrar();
    void quitar();

    // A watcher took the item.
    bool registrado() const { return _registrado; }
    // ... and says a tray shows items.
    bool hayAnfitrion() const { return _registrado && _anfitrion; }
    QString servicio() const { return _servicio; }

    // A menu item was chosen, by its key.
    std::function<void(const QString&)> alPulsarItem;
    // The tray asked for the item's main action, or for its menu, at a place on screen (a place that
    // means something only on X11).
    std::function<void(QPoint)> alActivar;
    std::function<void(QPoint)> alPedirMenu;

signals:
    void registroCambiado();

private slots:
    void _leerAnfitrion();

private:
    friend class _ObjetoSni;
    friend class _ObjetoMenuSni;
    void _registrar();
    void _pulsar(int id);
    void _ponerRegistrado(bool registrado);

    QDBusConnection _bus;
    QString _servicio;
    QObject* _sni = nullptr;
    QObject* _menuDbus = nullptr;
    QDBusServiceWatcher _vigia;
    bool _visible = false;
    bool _registrado = false;
    bool _anfitrion = false;

    QString _nombreIcono;
    ImagenesSni _imagenes;
    QString _ayuda;
    QList<NodoMenuSni> _nodos;
    QHash<int, QString> _claves; // id of an enabled item of the current menu → its key
    int _siguienteId = 1;
    uint _revision = 1;
};

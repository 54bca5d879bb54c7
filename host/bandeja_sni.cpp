/*
 * Puts a tray icon and its menu on the D-Bus session bus as two exported objects, one for the item
 * and one for the menu, both reading their answers straight from the ElementoEstado that owns
 * them. ponerIcono and ponerMenu first store the new state and then emit a change signal, upon
 * which a tray calls back for the details. mostrar exports the objects before it registers the
 * item with the watcher, and the replies set the flags behind registroCambiado. Clicks come back
 * as item ids, are turned into keys and reach the callbacks from a zero timer.
 */
#include "bandeja_sni.h"

#include <QCoreApplication>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>
#include <QtEndian>

namespace {
const QString kVigia = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kRutaVigia = QStringLiteral("/StatusNotifierWatcher");
const QString kRutaSni = QStringLiteral("/StatusNotifierItem");
// The Menu property hands this path to trays and mostrar exports the menu object at it, so both
// must use the same constant.
const QString kRutaMenu = QStringLiteral("/MenuBar");
const QString kId = QStringLiteral("app.qn.zelvo.zelvo");

// An empty list of names means every property, as dbusmenu callers expect; a name the item lacks
// is left out without an error.
QVariantMap filtrar(const QVariantMap& propiedades, const QStringList& nombres) {
    if (nombres.isEmpty()) return propiedades;
    QVariantMap r;
    for (const QString& n : nombres)
        if (propiedades.contains(n)) r.insert(n, propiedades.value(n));
    return r;
}
} // namespace

// The order of the fields here is the D-Bus signature itself, so each pair of operators must write
// and read the same fields in the same order.
QDBusArgument& operator<<(QDBusArgument& a, const ImagenSni& v) {
    a.beginStructure();
    a << v.ancho << v.alto << v.datos;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, ImagenSni& v) {
    a.beginStructure();
    a >> v.ancho >> v.alto >> v.datos;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const AyudaSni& v) {
    a.beginStructure();
    a << v.icono << v.imagenes << v.titulo << v.texto;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, AyudaSni& v) {
    a.beginStructure();
    a >> v.icono >> v.imagenes >> v.titulo >> v.texto;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const NodoMenuSni& v) {
    a.beginStructure();
    a << v.id << v.propiedades;
    // Each child travels inside a variant because a D-Bus signature cannot describe a type that
    // contains itself.
    a.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const NodoMenuSni& h : v.hijos)
        a << QDBusVariant(QVariant::fromValue(h));
    a.endArray();
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, NodoMenuSni& v) {
    a.beginStructure();
    a >> v.id >> v.propiedades;
    a.beginArray();
    // The target may already hold children, and the loop below only appends.
    v.hijos.clear();
    while (!a.atEnd()) {
        QDBusVariant h;
        a >> h;
        // The variant holds a child still in marshalled form; the cast runs this same operator on
        // it, and so descends one level per call.
        v.hijos << qdbus_cast<NodoMenuSni>(h.variant());
    }
    a.endArray();
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const PropiedadesSni& v) {
    a.beginStructure();
    a << v.id << v.propiedades;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, PropiedadesSni& v) {
    a.beginStructure();
    a >> v.id >> v.propiedades;
    a.endStructure();
    return a;
}
QDBusArgument& operator<<(QDBusArgument& a, const EventoSni& v) {
    a.beginStructure();
    a << v.id << v.evento << v.datos << v.tiempo;
    a.endStructure();
    return a;
}
const QDBusArgument& operator>>(const QDBusArgument& a, EventoSni& v) {
    a.beginStructure();
    a >> v.id >> v.evento >> v.datos >> v.tiempo;
    a.endStructure();
    return a;
}

void registrarTiposSni() {
    // The initialiser of a local static runs once, even with several callers, so each tray item
    // can call this freely.
    static const bool hecho = [] {
        qDBusRegisterMetaType<ImagenSni>();
        qDBusRegisterMetaType<ImagenesSni>();
        qDBusRegisterMetaType<AyudaSni>();
        qDBusRegisterMetaType<NodoMenuSni>();
        qDBusRegisterMetaType<PropiedadesSni>();
        qDBusRegisterMetaType<ListaPropiedadesSni>();
        qDBusRegisterMetaType<EventoSni>();
        qDBusRegisterMetaType<EventosSni>();
        qDBusRegisterMetaType<QList<int>>();
        return true;
    }();
    Q_UNUSED(hecho)
}

// A null image gives an empty list, which leaves trays with the icon name alone.
ImagenesSni imagenesSni(const QImage& imagen) {
    ImagenesSni r;
    if (imagen.isNull()) return r;
    for (const int lado : {16, 22, 24, 32, 48, 64}) {
        // The side is a bound, not the exact size, since the proportions are kept: a 64x32 image
        // at side 16 becomes 16x8, with 16 * 8 * 4 = 512 bytes of data. The fixed format
        // guarantees the four bytes per pixel that the loop below reads.
        const QImage i = imagen.scaled(lado, lado, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32);
        ImagenSni s{i.width(), i.height(), QByteArray()};
        // The loop writes through a raw pointer with no bounds check, so the buffer must have its
        // full size first.
        s.datos.resize(qsizetype(i.width()) * i.height() * 4);
        auto* destino = reinterpret_cast<quint32*>(s.datos.data());
        for (int y = 0; y < i.height(); ++y) {
            const auto* fila = reinterpret_cast<const quint32*>(i.constScanLine(y));
            // A pixel is one native integer, 0xAARRGGBB; in big-endian order its bytes go out as
            // A, R, G, B on any machine.
            for (int x = 0; x < i.width(); ++x)
                *destino++ = qToBigEndian(fila[x]);
        }
        r << s;
    }
    return r;
}

namespace {

// The counter is shared by reference through the recursion, so ids run depth first without gaps.
// From 1, the items A, B (with submenu C, D) and E get A=1, B=2, C=3, D=4, E=5.
QList<NodoMenuSni> nodosDesde(const QList<ItemMenu>& items, int& id) {
    QList<NodoMenuSni> r;
    for (const ItemMenu& item : items) {
        NodoMenuSni n;
        // Separators take an id and a node too, which keeps nodes and items at equal positions for
        // clavesDesde.
        n.id = id++;
        if (item.separador) {
            n.propiedades.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            // A copy, because replace edits in place and the item is const: "a_b" is sent as
            // "a__b".
            QString etiqueta = item.etiqueta;
            n.propiedades.insert(QStringLiteral("label"),
                                 etiqueta.replace(QLatin1Char('_'), QLatin1String("__")));
            // The submenu is tested before the key, so an item with both only opens its children.
            if (!item.submenu.isEmpty()) {
                n.propiedades.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
                if (item.desactivado) n.propiedades.insert(QStringLiteral("enabled"), false);
                n.hijos = nodosDesde(item.submenu, id);
            } else if (item.desactivado || !item.clave) {
                // A line without a command is there to be read, never clicked.
                n.propiedades.insert(QStringLiteral("enabled"), false);
            }
        }
        r << n;
    }
    return r;
}

// The ids of the items that run a command, walked as `nodosDesde` numbers them.
void clavesDesde(const QList<ItemMenu>& items, const QList<NodoMenuSni>& nodos, QHash<int, QString>& claves) {
    // Items and nodes are walked by the same index, so `nodos` must have been built from these
    // very `items`.
    for (qsizetype k = 0; k < items.size(); ++k) {
        const ItemMenu& item = items[k];
        // Skipping a disabled submenu skips its whole branch: an enabled item inside it gets no
        // key, and a click on it does nothing.
        if (item.separador || item.desactivado) continue;
        if (!item.submenu.isEmpty())
            clavesDesde(item.submenu, nodos[k].hijos, claves);
        else if (item.clave)
            claves.insert(nodos[k].id, *item.clave);
    }
}

// Counts nodes at every depth, which equals the number of ids nodosDesde used for them.
int cuantos(const QList<NodoMenuSni>& nodos) {
    int n = 0;
    for (const NodoMenuSni& nodo : nodos)
        n += 1 + cuantos(nodo.hijos);
    return n;
}

// Depth-first search; nullptr when the id is not there. The pointer leads into the list given, so
// it must not be kept once that list is replaced.
const NodoMenuSni* buscarEn(const QList<NodoMenuSni>& nodos, int id) {
    for (const NodoMenuSni& n : nodos) {
        if (n.id == id) return &n;
        if (const NodoMenuSni* h = buscarEn(n.hijos, id)) return h;
    }
    return nullptr;
}

// `n` as GetLayout gives it: the properties asked for, children down to `profundidad` levels (-1: all).
NodoMenuSni comoSePide(const NodoMenuSni& n, int profundidad, const QStringList& nombres) {
    // With depth 1 the direct children come with empty child lists. From -1 the depth goes on to
    // -2, -3 and never meets 0, so the whole branch is copied.
    NodoMenuSni r{n.id, filtrar(n.propiedades, nombres), {}};
    if (profundidad != 0)
        for (const NodoMenuSni& h : n.hijos)
            r.hijos << comoSePide(h, profundidad - 1, nombres);
    return r;
}

} // namespace

QList<NodoMenuSni> nodosMenu(const QList<ItemMenu>& items, int primerId) {
    // nodosDesde advances its counter, so it works on a copy; a caller finds the next free id by
    // adding cuantos to `primerId`.
    int id = primerId;
    return nodosDesde(items, id);
}

// org.kde.StatusNotifierItem at /StatusNotifierItem.
class _ObjetoSni : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(ImagenesSni IconPixmap READ iconPixmap)
    Q_PROPERTY(QString IconThemePath READ iconThemePath)
    Q_PROPERTY(QString OverlayIconName READ vacio)
    Q_PROPERTY(ImagenesSni OverlayIconPixmap READ sinImagenes)
    Q_PROPERTY(QString AttentionIconName READ vacio)
    Q_PROPERTY(ImagenesSni AttentionIconPixmap READ sinImagenes)
    Q_PROPERTY(QString AttentionMovieName READ vacio)
    Q_PROPERTY(AyudaSni ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    // The parent is also the source of the data: properties read its fields at each request, so
    // there is no second copy to keep in step.
    explicit _ObjetoSni(ElementoEstado* e) : QObject(e), _e(e) {}
    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return kId; }
    QString title() const { return QStringLiteral("Zelvo"); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const { return _e->_nombreIcono; }
    ImagenesSni iconPixmap() const { return _e->_imagenes; }
    QString iconThemePath() const { return QString(); }
    QString vacio() const { return QString(); }
    ImagenesSni sinImagenes() const { return {}; }
    // The tooltip text goes in the title field, and the longer text stays empty.
    AyudaSni toolTip() const { return AyudaSni{_e->_nombreIcono, {}, _e->_ayuda, QString()}; }
    // A click on the item opens its menu, as on every tray of the client.
    bool itemIsMenu() const { return true; }
    QDBusObjectPath menu() const { return QDBusObjectPath(kRutaMenu); }

public slots:
    // After the answer has gone: what they do may open a menu or a window.
    void Activate(int x, int y) {
        // The element is the timer's context, so a call still waiting is dropped if the element is
        // destroyed first. The callback is tested when the timer fires, since it may be unset.
        QTimer::singleShot(0, _e, [e = _e, x, y] {
            if (e->alActivar) e->alActivar(QPoint(x, y));
        });
    }
    void ContextMenu(int x, int y) {
        QTimer::singleShot(0, _e, [e = _e, x, y] {
            if (e->alPedirMenu) e->alPedirMenu(QPoint(x, y));
        });
    }
    // Middle clicks and scrolling are accepted and ignored, so a tray that sends them gets a
    // normal answer.
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString&) {}

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    ElementoEstado* _e;
};

// com.canonical.dbusmenu at /MenuBar: the items under the root (id 0), a submenu's under its item.
class _ObjetoMenuSni : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit _ObjetoMenuSni(ElementoEstado* e) : QObject(e), _e(e) {}
    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

    // Parent 0 is the root: trays are told that the whole layout changed, not one branch.
    void cambiado(uint revision) { emit LayoutUpdated(revision, 0); }

public slots:
    // QtDBus sends the return value first and then each non-const reference parameter, so the
    // reply is the revision followed by the layout.
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, NodoMenuSni& layout) {
        if (parentId == 0) {
            // The root is not kept in _nodos, whose ids start at 1; it is made here for each
            // request.
            const NodoMenuSni raiz{
                0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}, _e->_nodos};
            layout = comoSePide(raiz, recursionDepth, propertyNames);
        } else if (const NodoMenuSni* n = buscar(parentId)) {
            layout = comoSePide(*n, recursionDepth, propertyNames);
        } else {
            // Once an error reply is sent, QtDBus ignores the return value and `layout`.
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such item"));
        }
        return _e->_revision;
    }

    // Ids not found among the current nodes are left out of the answer.
    ListaPropiedadesSni GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
        ListaPropiedadesSni r;
        for (const int id : ids)
            if (const NodoMenuSni* n = buscar(id))
                r << PropiedadesSni{id, filtrar(n->propiedades, propertyNames)};
        return r;
    }

    QDBusVariant GetProperty(int id, const QString& name) {
        const NodoMenuSni* n = buscar(id);
        if (!n || !n->propiedades.contains(name)) {
            sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property"));
            return QDBusVariant(QVariant(0));
        }
        return QDBusVariant(n->propiedades.value(name));
    }

    void Event(int id, const QString& eventId, const QDBusVariant&, uint) {
        if (eventId == QLatin1String("clicked")) _e->_pulsar(id);
    }

    // Returns the ids that were not found. A known item without a key, such as a disabled one, is
    // no error: its click is simply ignored.
    QList<int> EventGroup(const EventosSni& events) {
        QList<int> errores;
        for (const EventoSni& ev : events) {
            if (!buscar(ev.id))
                errores << ev.id;
            else if (ev.evento == QLatin1String("clicked"))
                _e->_pulsar(ev.id);
        }
        return errores;
    }

    // The menu is rebuilt whenever what it shows changes: nothing to bring up to date before it opens.
    bool AboutToShow(int) { return false; }
    // Two lists go back: the items needing an update, here none, and the unknown ids. The root is
    // let through by hand because buscar does not know id 0.
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
        idErrors.clear();
        for (const int id : ids)
            if (id != 0 && !buscar(id)) idErrors << id;
        return {};
    }

signals:
    void LayoutUpdated(uint revision, int parent);

private:
    const NodoMenuSni* buscar(int id) const { return buscarEn(_e->_nodos, id); }

    ElementoEstado* _e;
};

ElementoEstado::ElementoEstado(QDBusConnection bus, QObject* parent)
    : QObject(parent), _bus(std::move(bus)), _vigia(kVigia, _bus, QDBusServiceWatcher::WatchForOwnerChange) {
    registrarTiposSni();
    static int instancias = 0;
    // The counter keeps two items of one process apart: in process 4321 they end in -4321-1 and
    // -4321-2.
    _servicio = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                    .arg(QCoreApplication::applicationPid())
                    .arg(++instancias);
    _sni = new _ObjetoSni(this);
    _menuDbus = new _ObjetoMenuSni(this);
    // A watcher that starts (or starts again, with the desktop's shell) gets the item once more.
    connect(&_vigia, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& nuevo) {
                // An empty new owner means the watcher left the bus, and the registration went
                // with it.
                if (nuevo.isEmpty())
                    _ponerRegistrado(false);
                else if (_visible)
                    _registrar();
            });
    // Both signals lead to a fresh read of the watcher's property, so one host leaving while
    // another remains still gives the right answer. The string-based SLOT needs _leerAnfitrion to
    // stay declared as a slot.
    _bus.connect(kVigia, kRutaVigia, kVigia, QStringLiteral("StatusNotifierHostRegistered"), this,
                 SLOT(_leerAnfitrion()));
    _bus.connect(kVigia, kRutaVigia, kVigia, QStringLiteral("StatusNotifierHostUnregistered"), this,
                 SLOT(_leerAnfitrion()));
}

ElementoEstado::~ElementoEstado() {
    quitar();
}

void ElementoEstado::ponerIcono(const QString& nombre, const QImage& imagen, const QString& tooltip) {
    // The fields are set before the signals go out, because a tray answers a signal by reading the
    // properties again.
    _nombreIcono = nombre;
    _imagenes = imagenesSni(imagen);
    _ayuda = tooltip;
    auto* sni = static_cast<_ObjetoSni*>(_sni);
    emit sni->NewIcon();
    emit sni->NewToolTip();
}

void ElementoEstado::ponerMenu(const QList<ItemMenu>& items) {
    // Fresh ids each time: a click on a menu that a tray still shows from before finds no item, rather
    // than another item at the same place.
    _nodos = nodosMenu(items, _siguienteId);
    // A first menu of five nodes uses ids 1 to 5, so the next one starts at 6.
    _siguienteId += cuantos(_nodos);
    // Dropping the old keys is what makes a late click on the former menu have no effect.
    _claves.clear();
    clavesDesde(items, _nodos, _claves);
    // Comes last: a tray answers this by calling GetLayout, which must already see the new nodes
    // and revision.
    static_cast<_ObjetoMenuSni*>(_menuDbus)->cambiado(++_revision);
}

void ElementoEstado::mostrar() {
    if (_visible) return;
    const auto opciones = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                          QDBusConnection::ExportAllProperties;
    // Both objects must be reachable before _registrar announces the item, as a tray may read them
    // at once.
    if (!_bus.registerObject(kRutaSni, _sni, opciones) ||
        !_bus.registerObject(kRutaMenu, _menuDbus, opciones))
        return;
    _bus.registerService(_servicio);
    _visible = true;
    _registrar();
}

void ElementoEstado::quitar() {
    if (!_visible) return;
    // Cleared first, so that a registration reply still on its way is ignored.
    _visible = false;
    _bus.unregisterService(_servicio);
    _bus.unregisterObject(kRutaSni);
    _bus.unregisterObject(kRutaMenu);
    _ponerRegistrado(false);
}

void ElementoEstado::_registrar() {
    QDBusMessage llamada = QDBusMessage::createMethodCall(kVigia, kRutaVigia, kVigia,
                                                          QStringLiteral("RegisterStatusNotifierItem"));
    llamada << _servicio;
    // The call does not wait for the watcher; the outcome arrives in the handler below.
    auto* espera = new QDBusPendingCallWatcher(_bus.asyncCall(llamada), this);
    connect(espera, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // quitar may have run between the call and this reply.
        if (!_visible) return;
        _ponerRegistrado(!w->isError());
        // The host is asked for only once registered, so listeners may get one signal for the
        // registration and a second when a host is found.
        if (!w->isError()) _leerAnfitrion();
    });
}

void ElementoEstado::_leerAnfitrion() {
    QDBusMessage llamada = QDBusMessage::createMethodCall(
        kVigia, kRutaVigia, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    llamada << kVigia << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* espera = new QDBusPendingCallWatcher(_bus.asyncCall(llamada), this);
    connect(espera, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> r = *w;
        // A failed read, for example with no watcher running, counts as no host.
        const bool hay = !r.isError() && r.value().variant().toBool();
        if (hay == _anfitrion) return;
        _anfitrion = hay;
        emit registroCambiado();
    });
}

// Separators, disabled items, submenu parents and ids of earlier menus have no entry in _claves
// and end here.
void ElementoEstado::_pulsar(int id) {
    const auto k = _claves.constFind(id);
    if (k == _claves.cend()) return;
    // After the answer has gone, as a click on any tray.
    QTimer::singleShot(0, this, [this, clave = *k] {
        if (alPulsarItem) alPulsarItem(clave);
    });
}

void ElementoEstado::_ponerRegistrado(bool registrado) {
    // Done even when the registration itself does not change, so a host seen under an earlier
    // watcher is not carried over to the next.
    if (!registrado) _anfitrion = false;
    if (registrado == _registrado) return;
    _registrado = registrado;
    // Emitted after both flags are settled, so a listener that calls registrado or hayAnfitrion
    // reads the new state.
    emit registroCambiado();
}

#include "bandeja_sni.moc"

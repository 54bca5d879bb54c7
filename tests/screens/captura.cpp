/*
 * Loads a QML window around a piece of screen, waits until a state shows, and then sets the
 * window's `listo` property, which turns its title from "Zelvo (preparando)" into "Zelvo".
 * `mostrar` fills the window template with the size and the body, and `archivos` points the files
 * screen at this session's service. `cuando` has to come after `mostrar`, since its timer belongs
 * to the window; it polls while the application's event loop runs and then hands over to
 * `_titular`, which lets frames be drawn before the title changes. Failures go to stderr through
 * `fallar`, and `cuando` also ends the program with code 1.
 */
#include "captura.h"

#include "comun/esperar.h"
#include "platform/plataforma.h"
#include "screens/archivos/archivos_estado.h"
#include "screens/archivos/visor_estado.h"
#include "screens/estilo.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>

namespace captura {

namespace {

// The window around every picture: the app's theme, light or dark as the environment says.
const char* kVentana = R"qml(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvo

ApplicationWindow {
    id: ventana

    property bool listo: false

    title: listo ? "Zelvo" : "Zelvo (preparando)"
    width: %1
    height: %2
    visible: true
    color: Estilo.fondo
    font.capitalization: Font.MixedCase
    Material.accent: Estilo.acento
    Material.primary: Estilo.primario
    Material.foreground: Estilo.enSuperficie
    Material.background: Estilo.fondo

%3

    Binding {
        target: Estilo
        property: "oscuro"
        value: ventana.Material.theme === Material.Dark
    }
}
)qml";

const char* kDialogos = R"qml(
    CapaDialogos {
        anchors.fill: parent
        z: 1
    }
)qml";

// A picture still being read would show as a blank.
bool imagenesCargando(QObject* raiz) {
    if (!raiz) return false;
    // The status is read by property name because the image class is private to Qt Quick. Status 2
    // is Image.Loading; an image that ended in an error has another status and does not hold the
    // picture up.
    for (QObject* o : raiz->findChildren<QObject*>())
        if (o->inherits("QQuickImageBase") && o->property("status").toInt() == 2) return true;
    return false;
}

// The script puts the pointer off the window once the window exists; until then a hover would show.
bool punteroEncima(QObject* ventana) {
    // The cast gives null for a missing window, which then counts as the pointer being elsewhere.
    auto* w = qobject_cast<QWindow*>(ventana);
    return w && w->geometry().contains(QCursor::pos());
}

} // namespace

bool hasta(const std::function<bool()>& listo, int ms) {
    QDeadlineTimer limite(ms);
    // The condition is tested before the clock, so a state that already holds returns at once, and
    // one reached during the last turn still counts.
    while (!listo()) {
        if (limite.hasExpired()) return false;
        prueba::girarBucle(20);
    }
    return true;
}

int fallar(const char* que, const QString& detalle) {
    std::fprintf(stderr, "%s%s%s\n", que, detalle.isEmpty() ? "" : ": ", qPrintable(detalle));
    return 1;
}

bool argumentos(int argc, char** argv, int n, const char* argumentos) {
    // argc also counts the program's name: with n = 4 it must be exactly 5, and extra arguments
    // are refused too.
    if (argc == n + 1) return true;
    std::fprintf(stderr, "uso: %s %s\n", argv[0], argumentos);
    return false;
}

QObject* emergenteAbierta(QObject* raiz) {
    if (!raiz) return nullptr;
    // Properties are looked up by name, and an object without them reads as false, so any kind of
    // popup is found without knowing its type.
    for (QObject* o : raiz->findChildren<QObject*>())
        if (o->property("modal").toBool() && o->property("opened").toBool()) return o;
    return nullptr;
}

Captura::Captura(const QString& base) {
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Plataforma::i().almacen = &_almacen;
    if (!base.isEmpty()) _propia = std::make_unique<Api>(QUrl(base), &_red, &_almacen);
}

Captura::~Captura() = default;

bool Captura::entrar(const QString& correo, const QString& clave) {
    try {
        prueba::esperar(api().login(correo, clave));
        return true;
    } catch (...) {
        fallar("no se pudo entrar", correo);
        return false;
    }
}

bool Captura::mostrar(int ancho, int alto, const QString& contenido, bool dialogos,
                      const QVariantMap& propiedades) {
    motor.addImportPath(QStringLiteral("qrc:/"));
    // The engine takes ownership of the image providers, so nothing here deletes them.
    motor.addImageProvider(QStringLiteral("marca"), new ProveedorMarca);
    motor.addImageProvider(QStringLiteral("visor"), new ProveedorVisor);
    if (!propiedades.isEmpty()) motor.setInitialProperties(propiedades);
    const QString cuerpo = contenido + (dialogos ? QString::fromUtf8(kDialogos) : QString());
    // The body goes in last: arg() replaces the lowest numbered marker left, so a "%1" inside the
    // body is not taken for the width.
    motor.loadData(QString::fromUtf8(kVentana).arg(ancho).arg(alto).arg(cuerpo).toUtf8());
    return !motor.rootObjects().isEmpty();
}

QObject* Captura::ventana() const {
    return motor.rootObjects().isEmpty() ? nullptr : motor.rootObjects().first();
}

ArchivosEstado* Captura::archivos() {
    auto* pagina = ventana() ? ventana()->findChild<QObject*>(QStringLiteral("ArchivosPage")) : nullptr;
    auto* estado = pagina ? pagina->property("estado").value<ArchivosEstado*>() : nullptr;
    // The page started on the build's service; a load of this session's supersedes it.
    if (estado && _propia && estado->api != _propia.get()) {
        estado->api = _propia.get();
        estado->cargar();
    }
    return estado;
}

ArchivosEstado* Captura::mostrarArchivos(int ancho, int alto, bool dialogos) {
    const QString pagina = QStringLiteral(R"qml(
    ArchivosPage {
        anchors.fill: parent
        activa: true
    }
)qml");
    if (!mostrar(ancho, alto, pagina, dialogos)) return nullptr;
    ArchivosEstado* estado = archivos();
    if (!estado) fallar("sin pantalla");
    return estado;
}

void Captura::cuando(std::function<bool()> listo, const char* que, int ms) {
    auto* reloj = new QTimer(ventana());
    auto limite = std::make_shared<QDeadlineTimer>(ms);
    QObject::connect(reloj, &QTimer::timeout, reloj, [this, reloj, limite, listo = std::move(listo), que] {
        // All three conditions must hold in the same tick; a state that passes while an image
        // loads is not enough.
        if (listo() && !imagenesCargando(ventana()) && !punteroEncima(ventana())) {
            reloj->stop();
            reloj->deleteLater();
            _titular();
        } else if (limite->hasExpired()) {
            reloj->stop();
            fallar("no se llegó a", QString::fromUtf8(que));
            QCoreApplication::exit(1);
        }
    });
    reloj->start(100);
}

void Captura::_titular() {
    auto* w = qobject_cast<QQuickWindow*>(ventana());
    if (!w) return;
    // The second frame after the state held has it drawn, whatever was being drawn when it did.
    auto cuadros = std::make_shared<int>(0);
    auto conexion = std::make_shared<QMetaObject::Connection>();
    *conexion = QObject::connect(w, &QQuickWindow::frameSwapped, w, [w, cuadros, conexion] {
        // At the first swap the count is 1 and another frame is requested; at the second it is 2,
        // the connection is dropped and the title changes.
        if (++*cuadros < 2) {
            w->update();
            return;
        }
        QObject::disconnect(*conexion);
        w->setProperty("listo", true);
    });
    // A window where nothing changes draws no frames, so the first one has to be asked for.
    w->update();
}

} // namespace captura

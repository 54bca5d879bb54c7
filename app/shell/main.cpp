#include "main.h"

#include "../platform/escritorio.h"
#include "../platform/plataforma.h"
#include "../screens/archivos/subida.h"
#include "../screens/archivos/visor_estado.h"
#include "../screens/asistente/asistente_estado.h"
#include "../screens/estilo.h"
#include "../service/api.h"
#include "../sync/sincronizador.h"
#include "../update/actualizador.h"
#include "bandeja.h"
#include "navegador.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickStyle>

namespace app {

QCoro::Task<> alExpirarSesion() {
    // Stopped, keeping the person's choice: the same person signing in again resumes it.
    co_await desactivarSincronizacion(false);
    if (Navegador::i().existe()) Navegador::i().reemplazarTodo(QStringLiteral("LoginPage"));
    co_return;
}

// The files screen resumes the stored sync choice when it appears; a hidden start has no screen until
// the window is first shown, and its folder keeps syncing all the same.
QCoro::Task<> reanudarSincronizacion() {
    std::optional<QString> valor;
    try {
        valor = co_await Api::i().leerPref(QStringLiteral("sync"));
        if (valor != QStringLiteral("1") || Sincronizador::activo) co_return;
        co_await activarSincronizacion();
    } catch (...) {
        // Sync stays off; the files screen's chip offers to switch it on.
    }
}

void registrarOcupados() {
    Actualizador& a = Actualizador::i();
    a.registrarOcupado(QStringLiteral("subidas"), [] { return Subidas::i().enCurso(); });
    a.registrarOcupado(QStringLiteral("asistente"), [] { return AsistenteEstado::esperando(); });
}

namespace {
const QUrl kRaiz(QStringLiteral("qrc:/Zelvo/screens/ZelvoApp.qml"));
}

void precargarRaiz(QQmlApplicationEngine& motor) {
    // Compiled on the engine's loader thread while the secure store answers; load() then finds the
    // types ready.
    if (motor.rootObjects().isEmpty()) new QQmlComponent(&motor, kRaiz, QQmlComponent::Asynchronous, &motor);
}

QCoro::Task<> main(QQmlApplicationEngine& motor) {
    if (QQuickStyle::name() != QLatin1String("Material")) QQuickStyle::setStyle(QStringLiteral("Material"));
    // Light or dark as the desktop says, unless the environment chose one.
    if (!qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_MATERIAL_THEME"))
        qputenv("QT_QUICK_CONTROLS_MATERIAL_THEME", "System");
    motor.addImportPath(QStringLiteral("qrc:/"));

    Api& api = Api::i();
    api.alExpirar = alExpirarSesion;

    bool haySesion = false;
    try {
        haySesion = co_await api.cargarSesion();
    } catch (...) {
        // No reachable store: start signed out; signing in will say what is missing.
    }

    co_await Bandeja::i().iniciar();

    motor.addImageProvider(QStringLiteral("marca"), new ProveedorMarca);
    motor.addImageProvider(QStringLiteral("visor"), new ProveedorVisor);
    // Built on the first show that really shows: a hidden start keeps no scene, and so no animation,
    // frame timer or graphics stack, until the person opens the window. The session may have expired
    // by then.
    GestorVentana* ventana = Plataforma::i().ventana;
    ventana->crearEscena = [&motor] {
        motor.setInitialProperties({{QStringLiteral("haySesion"), Api::i().token.has_value()}});
        motor.load(kRaiz);
    };
    ventana->mostrar();
    if (haySesion && motor.rootObjects().isEmpty()) reanudarSincronizacion();
    registrarOcupados();
    Actualizador::i().iniciar();
}

} // namespace app

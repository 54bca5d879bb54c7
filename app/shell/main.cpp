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
#include <QQuickStyle>

namespace app {

QCoro::Task<> alExpirarSesion() {
    // Stopped, keeping the person's choice: the same person signing in again resumes it.
    co_await desactivarSincronizacion(false);
    if (Navegador::i().existe()) Navegador::i().reemplazarTodo(QStringLiteral("LoginPage"));
    co_return;
}

void registrarOcupados() {
    Actualizador& a = Actualizador::i();
    a.registrarOcupado(QStringLiteral("subidas"), [] { return Subidas::i().enCurso(); });
    a.registrarOcupado(QStringLiteral("asistente"), [] { return AsistenteEstado::esperando(); });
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
    motor.setInitialProperties({{QStringLiteral("haySesion"), haySesion}});
    motor.load(QUrl(QStringLiteral("qrc:/Zelvo/screens/ZelvoApp.qml")));
    Plataforma::i().ventana->mostrar();
    registrarOcupados();
    Actualizador::i().iniciar();
}

} // namespace app

#include "inicio_page.h"

#include "../service/api.h"
#include "../shell/navegador.h"
#include "../sync/sincronizador.h"

Inicio& Inicio::i() {
    static Inicio* unico = new Inicio;
    return *unico;
}

Inicio* Inicio::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(&i(), QQmlEngine::CppOwnership);
    return &i();
}

void Inicio::setSeccion(int seccion) {
    if (seccion < 0 || seccion > 3 || seccion == _seccion) return;
    _seccion = seccion;
    emit seccionCambiada();
}

void Inicio::mostrarPanelSync() {
    Navegador::i().volverAlInicio();
    setSeccion(0);
    emit Sincronizador::avisos().panelPedido();
}

QCoro::Task<> Inicio::_cerrarSesion() {
    Api* a = api ? api : &Api::i();
    try {
        co_await desactivarSincronizacion(false);
    } catch (...) {
        // Stopping never keeps the person signed in.
    }
    try {
        // Waits for the store only; the service is told after the sign-in screen is back.
        co_await a->logout();
    } catch (...) {
        // Signed out in memory whatever the store said; the sign-in screen comes all the same.
    }
    Navegador::i().reemplazarTodo(QStringLiteral("LoginPage"));
}

#pragma once

// Starting a screen's state in a test against the local service, and the setting most of those tests
// share.
#include "comun/dialogos_falsos.h"
#include "comun/navegacion_falsa.h"
#include "comun/plataforma_falsa.h"
#include "e2e/servicio_local.h"
#include "platform/almacen_seguro.h"
#include "platform/plataforma.h"
#include "service/api.h"

#include <QTest>
#include <memory>

namespace prueba {

// A screen's state on `api` and `dialogos`, shown as the section on view and started as its view starts
// it. Nothing is awaited.
template <typename Estado> std::unique_ptr<Estado> pantallaDe(Api& api, Dialogos* dialogos) {
    auto e = std::make_unique<Estado>();
    e->api = &api;
    e->dialogos = dialogos;
    e->setActiva(true);
    e->iniciar();
    return e;
}

// The same, once `cargada(estado)` holds (its first load is over) or a generous limit has passed.
template <typename Estado, typename Condicion>
std::unique_ptr<Estado> pantallaCargada(Api& api, Dialogos* dialogos, Condicion cargada,
                                        int limiteMs = 15000) {
    auto e = pantallaDe<Estado>(api, dialogos);
    // The cases check what they need of the load; a slow one shows there.
    (void)QTest::qWaitFor([&] { return cargada(*e); }, limiteMs);
    return e;
}

// How many of the requests went to `ruta` with `metodo`.
inline int veces(const QList<PeticionRecibida>& peticiones, const QByteArray& metodo,
                 const QByteArray& ruta) {
    int n = 0;
    for (const auto& p : peticiones)
        n += p.metodo == metodo && p.ruta == ruta;
    return n;
}

// The setting of a screen test: the app's secure store in memory, the local service with Ana signed in,
// and for each case fresh fake dialogs, navigation (pushed pages close at once) and desktop.
struct EntornoPantalla {
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Sesion> _ana;
    AlmacenMemoria _almacenApp;
    std::unique_ptr<DialogosFalsos> _dialogos;
    std::unique_ptr<NavegacionFalsa> _nav;
    std::unique_ptr<EscritorioFalso> _escritorio;

    // From initTestCase.
    void empezar() {
        Plataforma::i().almacen = &_almacenApp;
        _servicio = std::make_unique<ServicioLocal>();
        _ana = std::make_unique<Sesion>(*_servicio, "ana@zelvo.test", "ana-demo");
    }
    // From init.
    void prepararCaso() {
        _dialogos = std::make_unique<DialogosFalsos>();
        _nav = std::make_unique<NavegacionFalsa>();
        _nav->cerrarAlInstante = true;
        _escritorio = std::make_unique<EscritorioFalso>();
    }
    // From cleanup: the service's faults off and its record of requests emptied, the fakes gone.
    void terminarCaso() {
        _servicio->control("DELETE", "/_control/fallos");
        _servicio->olvidar();
        _escritorio.reset();
        _nav.reset();
        _dialogos.reset();
    }
};

} // namespace prueba

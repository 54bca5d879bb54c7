/*
 * Carries a screen's operations through to what the person sees of them. `_probar` turns an
 * exception into a `Fallo` value and lets `siExpiro` swap the navigation for sign-in; `_avisoDe`
 * then picks the success text or the one from `mensajeDe`. The coroutines watch the screen through
 * a `QPointer`, since it may be destroyed while they wait.
 */
#include "estado_pantalla.h"

#include "../../platform/escritorio.h"
#include "../../platform/plataforma.h"
#include "../../service/api.h"
#include "../../shell/navegador.h"
#include "dialogos.h"

#include <QPointer>

bool siExpiro(const std::exception_ptr& fallo) {
    if (!fallo) return false;
    try {
        std::rethrow_exception(fallo);
    } catch (const ApiError& e) {
        if (!e.expirada) return false;
        Navegador::i().reemplazarTodo(QStringLiteral("LoginPage"));
        return true;
    } catch (...) {
        return false;
    }
}

// `fallo` must not be null, since rethrowing a null pointer is undefined; `_avisoDe` tests it
// first.
QString mensajeDe(const std::exception_ptr& fallo, const QString& otro) {
    try {
        std::rethrow_exception(fallo);
    } catch (const ApiError& e) {
        return e.mensaje;
    } catch (...) {
        return otro;
    }
}

void EstadoPantalla::iniciar() {
    if (_iniciado) return;
    // Set before the hook runs, so a nested call to `iniciar` does nothing.
    _iniciado = true;
    _alIniciar();
}

void EstadoPantalla::setActiva(bool activa) {
    if (activa == _activa) return;
    _activa = activa;
    emit activaCambiada();
    // Showing the section before the start only stores the flag, so the first load is not done
    // twice.
    if (activa && _iniciado) _alVolver();
}

Api& EstadoPantalla::_api() const {
    return api ? *api : Api::i();
}

Dialogos& EstadoPantalla::_dialogos() const {
    return dialogos ? *dialogos : Dialogos::i();
}

void EstadoPantalla::_aviso(const QString& texto, bool error) {
    _dialogos().aviso(texto, error);
}

QCoro::Task<Fallo> EstadoPantalla::_probar(std::function<QCoro::Task<>()> operacion, bool vigilarSesion) {
    QPointer<EstadoPantalla> yo(this);
    std::exception_ptr fallo;
    try {
        co_await operacion();
    } catch (...) {
        fallo = std::current_exception();
    }
    // After the wait `this` may be gone, so `yo` is tested before any member is used.
    if (fallo && vigilarSesion && yo) _manejar(fallo);
    co_return Fallo{fallo};
}

QCoro::Task<bool> EstadoPantalla::_abrirFuera(QUrl direccion, QString fallo) {
    QPointer<EstadoPantalla> yo(this);
    AbridorUrl* abridor = Plataforma::i().abridor;
    bool abierta = false;
    if (abridor) abierta = co_await abridor->abrir(std::move(direccion));
    if (!abierta && yo) _aviso(fallo, true);
    co_return abierta;
}

void EstadoPantalla::_avisoDe(const std::exception_ptr& fallo, const QString& exito, const QString& otro) {
    if (fallo)
        _aviso(mensajeDe(fallo, otro), true);
    else
        _aviso(exito);
}

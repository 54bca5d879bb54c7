/*
 * Signs the person in, by password or through the browser, and goes to the home page on success.
 * Both routes wrap their service call in a callable for _entrar, which sets the busy state, turns
 * exceptions into the text shown and reports every change through cambiado.
 */
#include "login_page.h"

#include "../platform/errores.h"
#include "../platform/plataforma.h"
#include "../platform/sesion_navegador.h"
#include "../service/api.h"
#include "../shell/navegador.h"

#include <QPointer>

LoginEstado::LoginEstado(QObject* parent) : QObject(parent), api(&Api::i()) {}

QCoro::Task<> LoginEstado::_entrarConClave() {
    const QString usuario = _usuario.trimmed();
    // Copied before anything is awaited, so typing during the request does not change what is
    // sent. The password is not trimmed, as its spaces may count.
    const QString clave = _clave;
    if (usuario.isEmpty() || clave.isEmpty()) {
        _error = QStringLiteral("Escriba su correo o documento y su contraseña.");
        emit cambiado();
        co_return;
    }
    Api* a = api;
    // GCC 12 destroys a callable passed as a temporary into an awaited coroutine twice: name it.
    std::function<QCoro::Task<>()> accion = [a, usuario, clave] { return a->login(usuario, clave); };
    co_await _entrar(std::move(accion));
}

void LoginEstado::entrarConNavegador() {
    // Set before _entrar first emits cambiado, so that notification already finds
    // esperandoNavegador true.
    _enNavegador = true;
    Api* a = api;
    std::function<QCoro::Task<>()> accion = [a] { return a->loginNavegador(); };
    _entrar(std::move(accion));
}

void LoginEstado::cancelarNavegador() {
    if (esperandoNavegador() && Plataforma::i().navegador) Plataforma::i().navegador->cancelar();
}

QCoro::Task<> LoginEstado::_entrar(std::function<QCoro::Task<>()> accion) {
    QPointer<LoginEstado> yo(this);
    _cargando = true;
    _error.reset();
    emit cambiado();

    // A cancelled sign-in leaves this empty, so the form comes back without a message.
    std::optional<QString> error;
    bool exito = false;
    try {
        co_await accion();
        exito = true;
    } catch (const ErrorPlataforma& e) {
        if (e.codigo != QLatin1String("CANCELED"))
            error = e.mensaje.isEmpty() ? QStringLiteral("No se pudo iniciar sesión.") : e.mensaje;
    } catch (const ApiError& e) {
        error = e.mensaje;
    } catch (...) {
        error = QStringLiteral("Sin conexión con zelvo. Revise su internet.");
    }
    if (!yo) co_return; // the screen is gone: nothing to show

    _cargando = false;
    _enNavegador = false;
    _error = error;
    emit cambiado();
    if (exito) Navegador::i().reemplazarTodo(QStringLiteral("InicioPage"));
}

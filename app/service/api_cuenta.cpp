// The person's account: profile, display name, blocked people and account deletion.
#include "../platform/almacen_seguro.h"
#include "api.h"

namespace {

// The flag picks the one accepted shape: perfil passes false, so an array there throws, and
// bloqueados passes true, so an object there throws.
Json desde(const std::optional<Json>& datos, bool lista) {
    if (!datos || (lista ? !datos->is_array() : !datos->is_object()))
        throw ErrorRespuesta(lista ? "La respuesta no es una lista." : "La respuesta no es un objeto.");
    return *datos;
}

} // namespace

QCoro::Task<Json> Api::perfil() {
    co_return desde(co_await _llamar(_sinCuerpo("GET", QStringLiteral("/api/perfil"))), false);
}

// Uses _enviar rather than _llamar because the Respuesta itself is needed for the session check.
// If _json throws, neither the name in memory nor the stored one changes.
QCoro::Task<> Api::guardarNombre(QString nuevo) {
    Json cuerpo;
    cuerpo["nombre"] = nuevo.toStdString();
    const Respuesta r = co_await _enviar(_conJson("PATCH", QStringLiteral("/api/perfil"), cuerpo));
    _json(r);
    // Accepted for a session that has ended since: the name belongs to nobody signed in now.
    if (!_deSesionActual(r)) co_return;
    // Set before the write is awaited, so code that runs during the suspension already sees the
    // new name.
    nombre = nuevo;
    co_await _almacen->escribir(QStringLiteral("nombre"), nuevo);
}

QCoro::Task<Json> Api::bloqueados() {
    co_return desde(co_await _llamar(_sinCuerpo("GET", QStringLiteral("/api/bloqueos"))), true);
}

QCoro::Task<> Api::desbloquear(QString id) {
    co_await _llamar(_sinCuerpo("DELETE", QStringLiteral("/api/bloqueos/") + id));
}

QCoro::Task<> Api::codigoEliminar() {
    co_await _llamar(_sinCuerpo("POST", QStringLiteral("/api/cuenta/eliminar/codigo")));
}

QCoro::Task<> Api::eliminarCuenta(QString codigo) {
    Json cuerpo;
    cuerpo["codigo"] = codigo.toStdString();
    co_await _llamar(_conJson("POST", QStringLiteral("/api/cuenta/eliminar"), cuerpo));
}

// Shares its path with eliminarCuenta; only the method, DELETE instead of POST, tells the two
// requests apart.
QCoro::Task<> Api::cancelarEliminacion() {
    co_await _llamar(_sinCuerpo("DELETE", QStringLiteral("/api/cuenta/eliminar")));
}

// The person's account: profile, display name, blocked people and account deletion.
#include "../platform/almacen_seguro.h"
#include "api.h"

namespace {

Json desde(const std::optional<Json>& datos, bool lista) {
    if (!datos || (lista ? !datos->is_array() : !datos->is_object()))
        throw ErrorRespuesta(lista ? "La respuesta no es una lista." : "La respuesta no es un objeto.");
    return *datos;
}

} // namespace

QCoro::Task<Json> Api::perfil() {
    Peticion p;
    p.ruta = QStringLiteral("/api/perfil");
    p.cabeceras = _auth();
    co_return desde(co_await _llamar(std::move(p)), false);
}

QCoro::Task<> Api::guardarNombre(QString nuevo) {
    Json cuerpo;
    cuerpo["nombre"] = nuevo.toStdString();
    co_await _llamar(_conJson("PATCH", QStringLiteral("/api/perfil"), cuerpo));
    nombre = nuevo;
    co_await _almacen->escribir(QStringLiteral("nombre"), nuevo);
}

QCoro::Task<Json> Api::bloqueados() {
    Peticion p;
    p.ruta = QStringLiteral("/api/bloqueos");
    p.cabeceras = _auth();
    co_return desde(co_await _llamar(std::move(p)), true);
}

QCoro::Task<> Api::desbloquear(QString id) {
    Peticion p;
    p.metodo = "DELETE";
    p.ruta = QStringLiteral("/api/bloqueos/") + id;
    p.cabeceras = _auth();
    co_await _llamar(std::move(p));
}

QCoro::Task<> Api::codigoEliminar() {
    Peticion p;
    p.metodo = "POST";
    p.ruta = QStringLiteral("/api/cuenta/eliminar/codigo");
    p.cabeceras = _auth();
    co_await _llamar(std::move(p));
}

QCoro::Task<> Api::eliminarCuenta(QString codigo) {
    Json cuerpo;
    cuerpo["codigo"] = codigo.toStdString();
    co_await _llamar(_conJson("POST", QStringLiteral("/api/cuenta/eliminar"), cuerpo));
}

QCoro::Task<> Api::cancelarEliminacion() {
    Peticion p;
    p.metodo = "DELETE";
    p.ruta = QStringLiteral("/api/cuenta/eliminar");
    p.cabeceras = _auth();
    co_await _llamar(std::move(p));
}

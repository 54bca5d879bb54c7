/*
 * Forwards each call to the Api held by reference, letting results and exceptions through
 * unchanged, so that Api must outlive this object.
 */
#include "api_remoto.h"

QCoro::Task<QList<ZelvoItem>> ApiRemoto::listar(std::optional<QString> carpetaId) {
    co_return co_await _api.listar(std::move(carpetaId));
}

QCoro::Task<QString> ApiRemoto::crearCarpeta(std::optional<QString> carpetaId, QString nombre) {
    co_return co_await _api.crearCarpeta(std::move(carpetaId), std::move(nombre));
}

QCoro::Task<QString> ApiRemoto::subirRuta(std::optional<QString> carpetaId, QString ruta, QString nombre) {
    co_return co_await _api.subirRuta(std::move(carpetaId), std::move(ruta), std::move(nombre));
}

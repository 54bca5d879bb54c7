#pragma once

#include "api.h"

// The synchronizer's narrow door to the service: the three files calls it needs, in the person's own
// files. Virtual so that the synchronizer's tests can stand in for the service.
class ApiRemoto {
public:
    explicit ApiRemoto(Api& api = Api::i()) : _api(api) {}
    virtual ~ApiRemoto() = default;

    virtual QCoro::Task<QList<ZelvoItem>> listar(std::optional<QString> carpetaId);
    virtual QCoro::Task<QString> crearCarpeta(std::optional<QString> carpetaId, QString nombre);
    virtual QCoro::Task<QString> subirRuta(std::optional<QString> carpetaId, QString ruta, QString nombre);

private:
    Api& _api;
};

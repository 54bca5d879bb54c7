#pragma once
// zelvo-servicio for the client's end-to-end tests: started on a free port with a throwaway data folder
// and the demo people, reached through a recording relay so that a test sees the exact request the
// service received.

#include "comun/servidor_prueba.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

class Api;
class AlmacenMemoria;

namespace prueba {

struct RespuestaCruda {
    int estado = -1; // -1: no answer
    QByteArray cuerpo;
};

class ServicioLocal {
public:
    // `extra`: further options for the service.
    explicit ServicioLocal(const QStringList& extra = {});
    ~ServicioLocal();

    // Address of the relay (what the client talks to) and of the service itself.
    QString base() const { return relevo.base(); }
    QString baseDirecta() const { return QStringLiteral("http://127.0.0.1:%1").arg(_puerto); }
    bool enMarcha() const { return _proceso.state() == QProcess::Running; }
    int puerto() const { return _puerto; }
    QString datos() const { return _datos.path(); }
    void detener();

    // A test lever of the service; the secret is ours.
    RespuestaCruda control(const QByteArray& metodo, const QByteArray& ruta,
                           const nlohmann::json& cuerpo = {});
    // A plain GET of an address, without credentials.
    static RespuestaCruda obtener(const QUrl& direccion);

    // Requests as they reached the service, newest last; only those to /api/.
    QList<PeticionRecibida> peticiones() const;
    PeticionRecibida ultima() const;
    void olvidar() { relevo.recibidas.clear(); }

    ServidorPrueba relevo;

private:
    QTemporaryDir _datos;
    QProcess _proceso;
    int _puerto = 0;
};

// A client signed in as one of the demo people through the relay.
struct Sesion {
    Sesion(ServicioLocal& servicio, const QString& correo, const QString& clave);
    ~Sesion();
    QNetworkAccessManager red;
    std::unique_ptr<AlmacenMemoria> almacen;
    std::unique_ptr<Api> api;
    int expiraciones = 0;
};

// The same person's client talking to the service itself, for stalls and drops: the relay holds the
// test's loop while it forwards, and would turn a drop into an answer of its own.
struct Directa {
    Directa(ServicioLocal& servicio, Sesion& sesion);
    ~Directa();
    QNetworkAccessManager red;
    std::unique_ptr<AlmacenMemoria> almacen;
    std::unique_ptr<Api> api;
};

} // namespace prueba

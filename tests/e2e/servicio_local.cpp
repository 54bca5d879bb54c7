/*
 * Runs the service as a child process and gives tests two ways to it. The constructor learns the
 * port from the child's output and only then gives the relay its handler, so `reenviar` has a real
 * port to call. `Sesion` signs in through the relay, which records its requests; `Directa`,
 * `control` and `obtener` with a direct address go around it and leave no record.
 */
#include "servicio_local.h"

#include "comun/esperar.h"
#include "platform/almacen_seguro.h"
#include "service/api.h"

#include <QRegularExpression>
#include <httplib.h>
#include <stdexcept>

namespace prueba {

namespace {

const char* kSecreto = "secreto-de-prueba-e2e-0123456789";

// Forwards one recorded request to the service, as it came; the test's loop waits meanwhile, which is
// fine: the service is another process.
RespuestaPrueba reenviar(int puerto, const PeticionRecibida& p) {
    httplib::Client cliente("127.0.0.1", puerto);
    // The path is already encoded as the client sent it; a second encoding could change what the
    // service receives.
    cliente.set_url_encode(false);
    cliente.set_read_timeout(30, 0);
    httplib::Request r;
    r.method = p.metodo.toStdString();
    r.path = p.ruta.toStdString();
    for (auto it = p.cabeceras.cbegin(); it != p.cabeceras.cend(); ++it) {
        // These describe the client's connection to the relay; httplib writes its own for this
        // one. Comparing in lower case is enough because the relay stores names that way.
        if (it.key() == "host" || it.key() == "content-length" || it.key() == "connection") continue;
        r.headers.emplace(it.key().toStdString(), it.value().toStdString());
    }
    r.body = p.cuerpo.toStdString();
    auto res = cliente.send(r);
    // The last value is `cortar`: with no answer from the service, the client sees a dropped
    // connection, not an HTTP status.
    if (!res) return RespuestaPrueba{0, {}, {}, 0, true};
    RespuestaPrueba salida{res->status, QByteArray::fromStdString(res->body), {}};
    for (const auto& [nombre, valor] : res->headers) {
        const QByteArray n = QByteArray::fromStdString(nombre).toLower();
        if (n == "content-type" || n == "location")
            salida.cabeceras.append({QByteArray::fromStdString(nombre), QByteArray::fromStdString(valor)});
    }
    return salida;
}

} // namespace

ServicioLocal::ServicioLocal(const QStringList& extra) {
    if (!_datos.isValid()) throw std::runtime_error("sin carpeta temporal");
    _proceso.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList args =
        QStringList{"--puerto", "0", "--datos", _datos.path(), "--demo", "--control-secreto", kSecreto} +
        extra;
    _proceso.start(QStringLiteral(ZELVO_SERVICIO_RUTA), args);
    if (!_proceso.waitForStarted(30000)) throw std::runtime_error("zelvo-servicio no arrancó");
    const QRegularExpression linea(QStringLiteral("escuchando en http://127\\.0\\.0\\.1:(\\d+)"));
    QByteArray salida;
    // The demo data (its password hashes) takes seconds on a busy machine before the first line.
    while (_puerto == 0 && _proceso.waitForReadyRead(30000)) {
        salida += _proceso.readAll();
        if (auto m = linea.match(QString::fromUtf8(salida)); m.hasMatch()) _puerto = m.captured(1).toInt();
    }
    // Still 0 when the child ended or stayed silent for 30 seconds. A throw here skips
    // `~ServicioLocal`, but the destructor of `_proceso` kills the child.
    if (_puerto == 0) throw std::runtime_error("zelvo-servicio no dijo su puerto: " + salida.toStdString());
    relevo.manejador = [this](const PeticionRecibida& p) { return reenviar(_puerto, p); };
}

ServicioLocal::~ServicioLocal() {
    detener();
}

// Can be called again, as the destructor does after a test has stopped the service itself. Waits
// up to 5 seconds for a clean exit, then kills and waits up to 2 more.
void ServicioLocal::detener() {
    if (_proceso.state() == QProcess::NotRunning) return;
    _proceso.terminate();
    if (!_proceso.waitForFinished(5000)) {
        _proceso.kill();
        _proceso.waitForFinished(2000);
    }
}

// Any method other than GET and DELETE goes out as a POST. Only a POST carries `cuerpo`, with null
// sent as `{}`. No answer gives `estado` -1.
RespuestaCruda ServicioLocal::control(const QByteArray& metodo, const QByteArray& ruta,
                                      const nlohmann::json& cuerpo) {
    httplib::Client cliente("127.0.0.1", _puerto);
    httplib::Headers cab{{"X-Control-Secreto", kSecreto}};
    httplib::Result res = metodo == "GET" ? cliente.Get(ruta.toStdString(), cab)
                          : metodo == "DELETE"
                              ? cliente.Delete(ruta.toStdString(), cab)
                              : cliente.Post(ruta.toStdString(), cab, cuerpo.is_null() ? "{}" : cuerpo.dump(),
                                             "application/json");
    if (!res) return {};
    return {res->status, QByteArray::fromStdString(res->body)};
}

RespuestaCruda ServicioLocal::obtener(const QUrl& direccion) {
    httplib::Client cliente(direccion.host().toStdString(), direccion.port(80));
    auto res = cliente.Get(
        direccion.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded).toStdString());
    if (!res) return {};
    return {res->status, QByteArray::fromStdString(res->body)};
}

QList<PeticionRecibida> ServicioLocal::peticiones() const {
    QList<PeticionRecibida> salida;
    for (const auto& p : relevo.recibidas)
        if (p.ruta.startsWith("/api/")) salida.append(p);
    return salida;
}

PeticionRecibida ServicioLocal::ultima() const {
    const auto todas = peticiones();
    return todas.isEmpty() ? PeticionRecibida{} : todas.last();
}

// `api` holds pointers to `red` and `almacen`, declared before it so that they are built first and
// destroyed last.
Sesion::Sesion(ServicioLocal& servicio, const QString& correo, const QString& clave)
    : almacen(std::make_unique<AlmacenMemoria>()),
      api(std::make_unique<Api>(QUrl(servicio.base()), &red, almacen.get())) {
    api->alExpirar = [this]() -> QCoro::Task<> {
        ++expiraciones;
        co_return;
    };
    esperar(api->login(correo, clave));
    if (!api->token) throw std::runtime_error("no se pudo ingresar");
}

// Defaulted here, where `Api` and `AlmacenMemoria` are complete types; the header only declares
// them, and `unique_ptr` must be able to delete them.
Sesion::~Sesion() = default;

Directa::Directa(ServicioLocal& servicio, Sesion& sesion)
    : almacen(std::make_unique<AlmacenMemoria>()),
      api(std::make_unique<Api>(QUrl(servicio.baseDirecta()), &red, almacen.get())) {
    // Taken once, so `sesion` must be signed in already, and a later change of its token does not
    // reach this client.
    api->token = sesion.api->token;
}

Directa::~Directa() = default;

} // namespace prueba

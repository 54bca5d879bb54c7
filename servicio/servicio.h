#pragma once

#include "servicio_bd.h"
#include "servicio_conexiones.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace servicio {

using json = nlohmann::ordered_json;

struct Opciones {
    std::string direccion = "127.0.0.1";
    int puerto = 8470;
    std::filesystem::path datos = "zelvo-datos";
    bool demo = false;
    std::string basePublica; // empty: http://direccion:puerto
    std::string controlSecreto;
    int retrasoMs = 0;
    std::vector<std::string> proveedoresIa{"Motor de respuestas de Zelvo"};
    int64_t vidaCodigoSeg = 300;
    int64_t vidaEnlaceSeg = 300;
    // How often expired sessions, codes and accounts due for deletion are purged.
    int64_t limpiezaSeg = 600;
    // Failed sign-ins from one peer address before it must wait.
    int intentosDireccion = 5;
    // Reverse proxies in front (canonical addresses): from them alone the client's address is taken from
    // X-Real-IP.
    std::vector<std::string> proxies;
    // Requests served at once; as many wait for a thread per address, four times as many in all.
    std::size_t hilos = 256;
};

// The canonical text of an IP address (an IPv4-mapped IPv6 address as plain IPv4), or none when the text
// is not an address.
std::optional<std::string> ipCanonica(const std::string& texto);

// An error answer: thrown anywhere inside a handler, written as {"error": mensaje}.
struct ErrorHttp : std::runtime_error {
    int estado;
    ErrorHttp(int e, const std::string& m) : std::runtime_error(m), estado(e) {}
};

struct Persona {
    int64_t id = 0;
    std::string nombre;
    std::string correo;
    std::optional<int64_t> empresaId;
    std::string empresa;
    bool empresaIa = false;
    bool gestiona = false;
    std::string plan;
    int64_t cuota = 0;
};

struct Item {
    std::string id;
    std::string espacio; // "propio" or "nas"
    int64_t duenoId = 0;
    std::optional<int64_t> empresaId;
    std::optional<std::string> carpetaId;
    std::string tipo; // "folder" or "file"
    std::string nombre;
    int64_t tamano = 0;
    std::optional<std::string> preview;
    std::optional<std::string> miniatura;
    std::optional<int64_t> areaId;
    int64_t actualizado = 0;
    bool esCarpeta() const { return tipo == "folder"; }
};

// A fault armed through the control endpoint.
struct ReglaFallo {
    std::string metodo; // empty: any
    std::string ruta;   // exact path, or "*"
    int estado = 0;     // 0: answer normally
    std::string cuerpo;
    std::string tipo = "application/json";
    int retrasoMs = 0;
    int atascarMs = 0;       // stall after the headers
    int64_t cortarTras = -1; // drop the connection after this many body bytes
    int veces = -1;          // -1: until cleared
};

struct Contexto {
    Contexto(const httplib::Request& r, httplib::Response& s, const httplib::ContentReader* l)
        : req(r), res(s), lector(l) {}
    const httplib::Request& req;
    httplib::Response& res;
    const httplib::ContentReader* lector = nullptr;
    bool cuerpoLeido = false;
    std::string cuerpo;
    httplib::Params form;
    std::optional<Persona> persona;
    std::optional<ReglaFallo> regla;

    // A form field of the body, else a query parameter.
    std::optional<std::string> param(const std::string& nombre) const;
    const Persona& yo() const { return *persona; }
};

enum class Acceso { libre, sesion, control };

// Failed sign-ins per account and per peer address. After `umbral` failures each further attempt must
// wait, twice as long each time; a success clears both.
class FrenoIngresos {
public:
    static constexpr int umbralCuenta = 5;
    // Failures from one peer address before it is held back; a server for a whole office behind one
    // router may give an address more room (`--intentos-direccion`).
    explicit FrenoIngresos(int umbralPar = 5) : umbralPar_(umbralPar) {}
    static constexpr int64_t esperaInicialSeg = 30;
    static constexpr int64_t esperaMaximaSeg = 15 * 60;

    // Seconds before another attempt may be checked; 0 when it may go ahead.
    int64_t espera(const std::string& cuenta, const std::string& par, int64_t ahora);
    void fallo(const std::string& cuenta, const std::string& par, int64_t ahora);
    void exito(const std::string& cuenta, const std::string& par);
    // Whether the peer address has no recent failures (its sign-ins are checked first under load).
    bool sinFallos(const std::string& par);
    // Forgets failures older than a day that hold nothing back any more.
    void purgar(int64_t ahora);

private:
    struct Registro {
        int fallos = 0;
        int64_t hasta = 0;
        int64_t ultimo = 0;
    };
    static void anotar(Registro& r, int umbral, int64_t ahora);
    const int umbralPar_;
    std::mutex mutex_;
    std::map<std::string, Registro> cuentas_, pares_;
};

class Servicio {
public:
    explicit Servicio(Opciones op);

    // Binds the socket; returns the port actually used.
    int enlazar();
    // Serves until `detener()`; a refusal window from the control endpoint closes and reopens the socket.
    void servir();
    void detener();

    // Entries of the data folder whose modes were brought to 0700 or 0600 at this start, and those that
    // could not be (owned by someone else).
    std::size_t permisosAjustados() const { return permisosAjustados_; }
    std::size_t permisosFallidos() const { return permisosFallidos_; }

    std::string base() const;
    // The address of the person behind a request: the peer's, or X-Real-IP when the peer is a configured
    // proxy.
    std::string direccionCliente(const httplib::Request& req) const;
    bool desdeProxy(const httplib::Request& req) const;
    int64_t ahora() const;
    Bd& bd() { return *bd_; }
    const Opciones& opciones() const { return op_; }

    void sembrarDemo();
    void imprimirCredencialesDemo() const;
    // Writes version.json and its signature for a disk image into the download area.
    static void publicarActualizacion(const std::filesystem::path& datos, const std::filesystem::path& imagen,
                                      int64_t compilacion, const std::string& version,
                                      const std::string& base, const std::string& plataforma = "mac");
    static std::string clavePublicaActualizacion(const std::filesystem::path& datos, bool base64);

    // Shared by the route files.
    std::filesystem::path rutaContenido(const std::string& itemId) const;
    std::filesystem::path carpetaTemporal() const { return op_.datos / "tmp"; }
    std::optional<Persona> personaPorId(int64_t id);
    std::optional<Item> itemPorId(const std::string& id);
    std::optional<Item> buscarItem(const Persona& p, const std::string& id, const std::string& ambito);
    // The scope in which the person reaches an item, if any.
    std::optional<std::string> ambitoPara(const Persona& p, const Item& it);
    // Whether the item's public page (and its thumbnail) may be served.
    bool enlacePublicoVigente(const Item& it);
    json itemJson(const Item& it, const std::string& ambito, const Persona& p);
    int64_t usado(const Persona& p, const std::string& ambito);
    int64_t cuotaDe(const Persona& p, const std::string& ambito);
    // Creates a file item from content already at `temporal` (moved into place).
    Item crearArchivo(const Persona& p, const std::string& ambito,
                      const std::optional<std::string>& carpetaId, const std::string& nombre,
                      const std::filesystem::path& temporal, int64_t tamano);
    void borrarPersona(int64_t id);
    // Checks a password, one account and one peer address at a time: throws ErrorHttp 429 while failures
    // hold them back. Unknown accounts take as long as known ones.
    std::optional<int64_t> comprobarIngreso(const std::string& usuario, const std::string& clave,
                                            const std::string& par);
    // `publico`: handed out by a public page, and valid only while that link lives.
    std::string urlContenido(const std::string& itemId, bool ver, int64_t vida, bool publico = false);
    // A thumbnail address for one viewer (0: the public page), served while that viewer reaches the item.
    std::string rutaMiniatura(const Item& it, int64_t personaId);
    // Keyed digest of the account-deletion code, the only form in which it is stored.
    std::string huellaCodigoEliminar(int64_t personaId, const std::string& codigo) const;
    bool contenidoFirmado(const std::string& itemId, const std::string& expira, bool ver,
                          const std::string& firma, bool publico);
    void cortarConexion(const httplib::Request& req);
    std::vector<std::string> proveedoresIa();

private:
    void ruta(const std::string& metodo, const std::string& patron, Acceso acceso,
              std::function<void(Contexto&)> manejador, bool cuerpoPropio = false);
    void atender(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* lector,
                 Acceso acceso, const std::function<void(Contexto&)>& manejador, bool cuerpoPropio);
    Persona autenticar(const httplib::Request& req);
    std::optional<ReglaFallo> tomarFallo(const std::string& metodo, const std::string& ruta);

    void ajustarPermisos();
    void configurarHttp();
    void crearEsquema();
    void cargarSecretos();
    void purgarCuentasVencidas();
    // Expired sessions and codes, accounts due for deletion, old sign-in failures.
    void limpiar();

    void registrarIngreso();
    void registrarArchivos();
    void registrarContenido();
    void registrarAreas();
    void registrarAsistente();
    void registrarCuenta();
    void registrarDescargas();
    void registrarControl();
    void registrarComodines();

    Opciones op_;
    std::size_t permisosAjustados_ = 0, permisosFallidos_ = 0;
    std::unique_ptr<Bd> bd_;
    std::string secretoFirma_;
    ServidorHttp srv_;
    FrenoIngresos freno_{op_.intentosDireccion};
    std::thread hiloLimpieza_;
    int puerto_ = 0;
    std::atomic<int64_t> desfase_{0};
    std::atomic<bool> terminar_{false};

    std::mutex mutexControl_;
    std::vector<ReglaFallo> fallos_;
    int64_t rechazarHastaMs_ = 0;
    std::condition_variable cvControl_;
    std::thread hiloRechazo_;
    std::map<int64_t, std::string> ultimosCodigos_; // deletion codes, for the control endpoint only
};

// Helpers for JSON bodies; each throws ErrorHttp 400 with a Spanish message.
json objetoJson(const Contexto& c);
std::string campoTexto(const json& j, const char* clave, std::size_t maximo = 4096);
std::optional<std::string> campoTextoONulo(const json& j, const char* clave, std::size_t maximo = 4096);
// An identifier given as text or as a whole number.
std::optional<std::string> campoIdONulo(const json& j, const char* clave);
void responderJson(httplib::Response& res, const json& j, int estado = 200);
void responderError(httplib::Response& res, int estado, const std::string& mensaje);
bool tieneCuerpo(const httplib::Request& req);
std::string validarAmbito(const std::optional<std::string>& ambito);
std::string mensajeSinEspacio(const std::string& ambito);
// Streams a file from disk; never read whole into memory.
void enviarArchivo(httplib::Response& res, const std::filesystem::path& ruta, const std::string& tipo);
std::string paginaHtml(const std::string& titulo, const std::string& cuerpo);
void responderPagina(httplib::Response& res, int estado, const std::string& html);
std::string crearSesion(Servicio& s, int64_t personaId, const std::string& dispositivo);
// Writes a file readable by its owner only, replacing any previous one at once.
void escribirPrivado(const std::filesystem::path& ruta, const std::string& datos);
std::vector<Item> consultarItems(Bd& bd, const std::string& condicion,
                                 std::initializer_list<Valor> parametros);

} // namespace servicio

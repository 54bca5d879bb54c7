#include "servicio.h"

#include "servicio_cripto.h"
#include "servicio_texto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace servicio {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t cuerpoMaximo = 1 << 20;

// Set while an armed fault writes its answer, so its body (even an empty one) goes out as chosen.
thread_local bool respuestaInyectada = false;
constexpr int64_t vidaSesionSeg = 30 * 24 * 3600;

const char* esquema = R"(
CREATE TABLE IF NOT EXISTS empresas(
  id INTEGER PRIMARY KEY, nombre TEXT NOT NULL, ia INTEGER NOT NULL DEFAULT 0, cuota_nas INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS personas(
  id INTEGER PRIMARY KEY, correo TEXT NOT NULL UNIQUE COLLATE NOCASE, documento TEXT UNIQUE,
  nombre TEXT NOT NULL, clave TEXT NOT NULL, empresa_id INTEGER REFERENCES empresas(id) ON DELETE SET NULL,
  gestiona INTEGER NOT NULL DEFAULT 0, plan TEXT, cuota INTEGER NOT NULL, dos_pasos INTEGER NOT NULL DEFAULT 0,
  eliminar_en INTEGER);
CREATE TABLE IF NOT EXISTS sesiones(
  huella TEXT PRIMARY KEY, persona_id INTEGER NOT NULL REFERENCES personas(id) ON DELETE CASCADE,
  expira INTEGER NOT NULL, dispositivo TEXT);
CREATE TABLE IF NOT EXISTS codigos(
  huella TEXT PRIMARY KEY, persona_id INTEGER NOT NULL REFERENCES personas(id) ON DELETE CASCADE,
  desafio TEXT NOT NULL, redirect_uri TEXT NOT NULL, dispositivo TEXT, expira INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS areas(
  id INTEGER PRIMARY KEY, empresa_id INTEGER NOT NULL REFERENCES empresas(id) ON DELETE CASCADE,
  nombre TEXT NOT NULL, leer INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS items(
  id TEXT PRIMARY KEY, espacio TEXT NOT NULL CHECK(espacio IN ('propio', 'nas')),
  dueno_id INTEGER NOT NULL REFERENCES personas(id) ON DELETE CASCADE,
  empresa_id INTEGER REFERENCES empresas(id) ON DELETE CASCADE,
  carpeta_id TEXT REFERENCES items(id) ON DELETE CASCADE, tipo TEXT NOT NULL CHECK(tipo IN ('folder', 'file')),
  nombre TEXT NOT NULL, tamano INTEGER NOT NULL DEFAULT 0, preview TEXT UNIQUE, miniatura TEXT UNIQUE,
  publico INTEGER NOT NULL DEFAULT 0, area_id INTEGER REFERENCES areas(id) ON DELETE SET NULL,
  actualizado INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS items_carpeta ON items(carpeta_id);
CREATE INDEX IF NOT EXISTS items_dueno ON items(dueno_id, espacio);
CREATE TABLE IF NOT EXISTS compartidos(
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  persona_id INTEGER NOT NULL REFERENCES personas(id) ON DELETE CASCADE, PRIMARY KEY(item_id, persona_id));
CREATE TABLE IF NOT EXISTS bloqueos(
  persona_id INTEGER NOT NULL REFERENCES personas(id) ON DELETE CASCADE,
  bloqueado_id INTEGER NOT NULL REFERENCES personas(id) ON DELETE CASCADE, PRIMARY KEY(persona_id, bloqueado_id));
CREATE TABLE IF NOT EXISTS conversaciones(
  id INTEGER PRIMARY KEY, persona_id INTEGER NOT NULL REFERENCES personas(id) ON DELETE CASCADE,
  titulo TEXT NOT NULL, creada INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS mensajes(
  id INTEGER PRIMARY KEY, conversacion_id INTEGER NOT NULL REFERENCES conversaciones(id) ON DELETE CASCADE,
  rol TEXT NOT NULL, texto TEXT NOT NULL, fuentes TEXT, creados TEXT);
CREATE TABLE IF NOT EXISTS reportes(
  id INTEGER PRIMARY KEY, persona_id INTEGER, tipo TEXT NOT NULL, objeto TEXT, motivo TEXT, texto TEXT,
  creado INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS eliminaciones(
  persona_id INTEGER PRIMARY KEY REFERENCES personas(id) ON DELETE CASCADE, huella TEXT NOT NULL,
  expira INTEGER NOT NULL, intentos INTEGER NOT NULL DEFAULT 0);
)";

std::string leerArchivo(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void escribirSecreto(const fs::path& ruta, const std::string& datos) {
    auto temporal = ruta;
    temporal += ".tmp";
    {
        std::ofstream f(temporal, std::ios::binary | std::ios::trunc);
        f.write(datos.data(), static_cast<std::streamsize>(datos.size()));
        if (!f) throw std::runtime_error("no se pudo escribir " + ruta.string());
    }
    fs::permissions(temporal, fs::perms::owner_read | fs::perms::owner_write);
    fs::rename(temporal, ruta);
}

bool esLoopback(const std::string& direccion) {
    return direccion == "127.0.0.1" || direccion == "::1" || direccion == "::ffff:127.0.0.1";
}

// The library sets SO_REUSEPORT, which lets a second service bind a port in use and share its requests.
// SO_REUSEADDR alone refuses a port someone listens on, yet lets a restart bind while the connections of
// the previous run sit in TIME_WAIT.
void opcionesSocket(int socket) {
    int si = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
}

// Why a bind failed, for the console. The library does not say, so the same bind is tried once more.
std::string motivoSinEnlace(const std::string& direccion, int puerto) {
    const std::string general =
        "No se pudo escuchar en el puerto " + std::to_string(puerto) + " de " + direccion;
    addrinfo pista{};
    pista.ai_family = AF_UNSPEC;
    pista.ai_socktype = SOCK_STREAM;
    pista.ai_flags = AI_PASSIVE;
    addrinfo* lista = nullptr;
    if (int e = getaddrinfo(direccion.c_str(), std::to_string(puerto).c_str(), &pista, &lista); e != 0)
        return general + ": " + gai_strerror(e) + ".";
    int error = 0;
    for (auto* a = lista; a && error != EADDRINUSE; a = a->ai_next) {
        int s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s < 0) continue;
        opcionesSocket(s);
        if (bind(s, a->ai_addr, a->ai_addrlen) != 0) error = errno;
        close(s);
    }
    freeaddrinfo(lista);
    if (error == EADDRINUSE)
        return "El puerto " + std::to_string(puerto) + " de " + direccion +
               " ya está en uso: otro proceso lo ocupa. Deténgalo o elija otro puerto con --puerto.";
    if (error != 0) return general + ": " + std::strerror(error) + ".";
    return general + ".";
}

} // namespace

std::optional<std::string> Contexto::param(const std::string& nombre) const {
    auto it = form.find(nombre);
    if (it != form.end()) return it->second;
    if (req.has_param(nombre)) return req.get_param_value(nombre);
    return std::nullopt;
}

json objetoJson(const Contexto& c) {
    auto j = json::parse(c.cuerpo, nullptr, false);
    if (j.is_discarded()) throw ErrorHttp(400, "El cuerpo de la petición no es un JSON válido.");
    if (!j.is_object()) throw ErrorHttp(400, "El cuerpo de la petición debe ser un objeto JSON.");
    return j;
}

std::optional<std::string> campoTextoONulo(const json& j, const char* clave, std::size_t maximo) {
    auto it = j.find(clave);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ErrorHttp(400, std::string("El campo «") + clave + "» debe ser texto.");
    auto s = it->get<std::string>();
    if (s.size() > maximo) throw ErrorHttp(400, std::string("El campo «") + clave + "» es demasiado largo.");
    if (!utf8Valido(s) || s.find('\0') != std::string::npos)
        throw ErrorHttp(400, std::string("El campo «") + clave + "» no es texto válido.");
    return s;
}

std::string campoTexto(const json& j, const char* clave, std::size_t maximo) {
    auto v = campoTextoONulo(j, clave, maximo);
    if (!v) throw ErrorHttp(400, std::string("Falta el campo «") + clave + "».");
    return *v;
}

std::optional<std::string> campoIdONulo(const json& j, const char* clave) {
    auto it = j.find(clave);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    if (it->is_string()) return campoTextoONulo(j, clave, 200);
    throw ErrorHttp(400, std::string("El campo «") + clave + "» debe ser un identificador.");
}

void responderJson(httplib::Response& res, const json& j, int estado) {
    res.status = estado;
    res.set_content(j.dump(-1, ' ', false, json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

void responderError(httplib::Response& res, int estado, const std::string& mensaje) {
    responderJson(res, json{{"error", mensaje}}, estado);
}

std::string validarAmbito(const std::optional<std::string>& ambito) {
    if (!ambito || ambito->empty()) return "";
    if (*ambito == "compartido" || *ambito == "nas") return *ambito;
    throw ErrorHttp(400, "El ámbito no es válido.");
}

Servicio::Servicio(Opciones op) : op_(std::move(op)) {
    fs::create_directories(op_.datos / "contenidos");
    fs::create_directories(op_.datos / "descargas");
    fs::create_directories(carpetaTemporal());
    // Leftovers of uploads cut off by a previous stop.
    for (const auto& e : fs::directory_iterator(carpetaTemporal()))
        fs::remove_all(e.path());
    bd_ = std::make_unique<Bd>((op_.datos / "zelvo.db").string());
    crearEsquema();
    cargarSecretos();
    purgarCuentasVencidas();

    // Enough workers that stalled answers from the fault injection do not starve the rest.
    srv_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    srv_.set_read_timeout(30);
    // Idle connections hold up a stop (and the refusal window) until they time out: keep them short.
    srv_.set_keep_alive_timeout(1);
    // Small answers on reused connections must not wait for a delayed acknowledgement.
    srv_.set_tcp_nodelay(true);
    srv_.set_socket_options(opcionesSocket);
    srv_.set_write_timeout(30);
    srv_.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty() || res.content_provider_ || respuestaInyectada)
                return httplib::Server::HandlerResponse::Unhandled;
            std::string m = res.status == 404   ? "No encontrado."
                            : res.status == 413 ? "La petición es demasiado grande."
                            : res.status == 405 ? "Método no permitido."
                            : res.status < 500  ? "Petición no válida."
                                                : "Error interno del servidor.";
            responderError(res, res.status, m);
            return httplib::Server::HandlerResponse::Handled;
        }));
    srv_.set_logger([](const httplib::Request&, const httplib::Response&) { respuestaInyectada = false; });
    srv_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        responderError(res, 500, "Error interno del servidor.");
    });

    registrarIngreso();
    registrarArchivos();
    registrarContenido();
    registrarAreas();
    registrarAsistente();
    registrarCuenta();
    registrarDescargas();
    registrarControl();
    registrarComodines();
}

void Servicio::crearEsquema() {
    bd_->guion(esquema);
}

void Servicio::cargarSecretos() {
    auto ruta = op_.datos / "secreto_enlaces";
    if (fs::exists(ruta)) secretoFirma_ = leerArchivo(ruta);
    if (secretoFirma_.size() != 32) {
        secretoFirma_ = aleatorioBytes(32);
        escribirSecreto(ruta, secretoFirma_);
    }
}

int Servicio::enlazar() {
    if (op_.puerto == 0) {
        puerto_ = srv_.bind_to_any_port(op_.direccion);
    } else {
        puerto_ = srv_.bind_to_port(op_.direccion, op_.puerto) ? op_.puerto : -1;
    }
    if (puerto_ <= 0) throw std::runtime_error(motivoSinEnlace(op_.direccion, op_.puerto));
    return puerto_;
}

void Servicio::servir() {
    while (!terminar_) {
        srv_.listen_after_bind();
        if (terminar_) break;
        // Closed on purpose by the control endpoint: refuse connections until the window ends.
        {
            std::unique_lock b(mutexControl_);
            cvControl_.wait_until(
                b, std::chrono::system_clock::time_point(std::chrono::milliseconds(rechazarHastaMs_)),
                [&] { return terminar_.load(); });
        }
        if (terminar_) break;
        for (int intento = 0; !srv_.bind_to_port(op_.direccion, puerto_); ++intento) {
            if (intento == 50) throw std::runtime_error("no se pudo volver a escuchar");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (hiloRechazo_.joinable()) hiloRechazo_.join();
}

void Servicio::detener() {
    terminar_ = true;
    srv_.stop();
    std::lock_guard b(mutexControl_);
    cvControl_.notify_all();
}

std::string Servicio::base() const {
    if (!op_.basePublica.empty()) return op_.basePublica;
    auto host = op_.direccion.find(':') != std::string::npos ? "[" + op_.direccion + "]" : op_.direccion;
    if (op_.direccion == "0.0.0.0" || op_.direccion == "::") host = "127.0.0.1";
    return "http://" + host + ":" + std::to_string(puerto_);
}

int64_t Servicio::ahora() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + desfase_.load();
}

// Without a length or chunked framing a request has no body; the library would read until the client
// closes, so such a request is never handed to it.
bool tieneCuerpo(const httplib::Request& req) {
    return req.has_header("Content-Length") ||
           req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
}

void Servicio::ruta(const std::string& metodo, const std::string& patron, Acceso acceso,
                    std::function<void(Contexto&)> manejador, bool cuerpoPropio) {
    auto sinCuerpo = [this, acceso, manejador, cuerpoPropio](const httplib::Request& req,
                                                             httplib::Response& res) {
        atender(req, res, nullptr, acceso, manejador, cuerpoPropio);
    };
    auto conCuerpo = [this, acceso, manejador, cuerpoPropio](const httplib::Request& req,
                                                             httplib::Response& res,
                                                             const httplib::ContentReader& l) {
        atender(req, res, &l, acceso, manejador, cuerpoPropio);
    };
    if (metodo == "GET") {
        srv_.Get(patron, sinCuerpo);
    } else if (metodo == "POST") {
        srv_.Post(patron, conCuerpo);
        srv_.Post(patron, sinCuerpo);
    } else if (metodo == "PATCH") {
        srv_.Patch(patron, conCuerpo);
        srv_.Patch(patron, sinCuerpo);
    } else if (metodo == "DELETE") {
        srv_.Delete(patron, conCuerpo);
        srv_.Delete(patron, sinCuerpo);
    } else if (metodo == "PUT") {
        srv_.Put(patron, conCuerpo);
        srv_.Put(patron, sinCuerpo);
    }
}

namespace {

// Reads a small body whole; a multipart body is drained and refused, since only the upload takes one.
void leerCuerpo(Contexto& c) {
    c.cuerpoLeido = true;
    if (!c.lector || !tieneCuerpo(c.req)) return;
    bool grande = false;
    if (c.req.is_multipart_form_data()) {
        (*c.lector)([](const httplib::MultipartFormData&) { return true; },
                    [](const char*, std::size_t) { return true; });
        throw ErrorHttp(400, "Esta dirección no acepta formularios multipart.");
    }
    (*c.lector)([&](const char* d, std::size_t n) {
        if (c.cuerpo.size() + n > cuerpoMaximo) {
            grande = true;
            return false;
        }
        c.cuerpo.append(d, n);
        return true;
    });
    if (grande) {
        c.res.set_header("Connection", "close");
        throw ErrorHttp(413, "El cuerpo de la petición es demasiado grande.");
    }
    if (c.req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
        httplib::detail::parse_query_text(c.cuerpo, c.form);
}

// Drains what is left of an upload so that the client reads our answer instead of a reset.
void vaciarCuerpo(Contexto& c) {
    if (c.cuerpoLeido || !c.lector || !tieneCuerpo(c.req)) return;
    c.cuerpoLeido = true;
    if (c.req.is_multipart_form_data())
        (*c.lector)([](const httplib::MultipartFormData&) { return true; },
                    [](const char*, std::size_t) { return true; });
    else
        (*c.lector)([](const char*, std::size_t) { return true; });
}

void atascar(httplib::Response& res, int ms) {
    auto tipo = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    if (res.content_provider_) {
        // A file being served: same length and bytes, only late.
        auto original = std::move(res.content_provider_);
        res.set_content_provider(res.content_length_, tipo,
                                 [original, ms, primero = true](std::size_t desde, std::size_t largo,
                                                                httplib::DataSink& sink) mutable {
                                     if (primero) {
                                         primero = false;
                                         std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                                     }
                                     return original(desde, largo, sink);
                                 });
        return;
    }
    auto cuerpo = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    res.set_chunked_content_provider(
        tipo.empty() ? "application/json" : tipo,
        [cuerpo, ms, primero = true](std::size_t, httplib::DataSink& sink) mutable {
            if (primero) {
                primero = false;
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            }
            if (!cuerpo->empty()) sink.write(cuerpo->data(), cuerpo->size());
            sink.done();
            return true;
        });
}

} // namespace

void Servicio::atender(const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader* lector, Acceso acceso,
                       const std::function<void(Contexto&)>& manejador, bool cuerpoPropio) {
    Contexto c(req, res, lector);
    res.set_header("Cache-Control", "no-store");
    try {
        if (acceso != Acceso::control) {
            c.regla = tomarFallo(req.method, req.path);
            int retraso = op_.retrasoMs + (c.regla ? c.regla->retrasoMs : 0);
            if (retraso > 0) std::this_thread::sleep_for(std::chrono::milliseconds(retraso));
            if (c.regla && c.regla->cortarTras == 0) {
                cortarConexion(req);
                return;
            }
            if (c.regla && c.regla->estado > 0) {
                respuestaInyectada = true;
                vaciarCuerpo(c);
                res.status = c.regla->estado;
                res.set_content(c.regla->cuerpo, c.regla->tipo);
                if (c.regla->atascarMs > 0) atascar(res, c.regla->atascarMs);
                return;
            }
        }
        if (!cuerpoPropio) leerCuerpo(c);
        if (acceso == Acceso::sesion) c.persona = autenticar(req);
        if (acceso == Acceso::control) {
            if (op_.controlSecreto.empty()) throw ErrorHttp(404, "No encontrado.");
            if (!esLoopback(req.remote_addr))
                throw ErrorHttp(403, "El control solo se atiende desde esta máquina.");
            if (!igualesTiempoConstante(req.get_header_value("X-Control-Secreto"), op_.controlSecreto))
                throw ErrorHttp(403, "Secreto de control incorrecto.");
        }
        manejador(c);
    } catch (const ErrorHttp& e) {
        vaciarCuerpo(c);
        res.content_provider_ = nullptr;
        responderError(res, e.estado, e.what());
    } catch (const std::exception& e) {
        std::cerr << "error en " << req.method << " " << req.path << ": " << e.what() << std::endl;
        vaciarCuerpo(c);
        res.content_provider_ = nullptr;
        responderError(res, 500, "Error interno del servidor.");
    }
    if (c.regla && c.regla->atascarMs > 0) atascar(res, c.regla->atascarMs);
}

Persona Servicio::autenticar(const httplib::Request& req) {
    auto cabecera = req.get_header_value("Authorization");
    if (!cabecera.starts_with("Bearer ") || cabecera.size() <= 7)
        throw ErrorHttp(401, "Inicie sesión para continuar.");
    auto fila = bd_->una("SELECT persona_id FROM sesiones WHERE huella = ?1 AND expira > ?2",
                         {huellaSecreto(cabecera.substr(7)), ahora()});
    if (!fila) throw ErrorHttp(401, "Su sesión no es válida. Inicie sesión de nuevo.");
    auto p = personaPorId(fila->entero(0));
    if (!p) throw ErrorHttp(401, "Su sesión no es válida. Inicie sesión de nuevo.");
    return *p;
}

std::optional<Persona> Servicio::personaPorId(int64_t id) {
    auto f =
        bd_->una("SELECT p.id, p.nombre, p.correo, p.empresa_id, e.nombre, e.ia, p.gestiona, p.plan, p.cuota "
                 "FROM personas p LEFT JOIN empresas e ON e.id = p.empresa_id WHERE p.id = ?1",
                 {id});
    if (!f) return std::nullopt;
    Persona p;
    p.id = f->entero(0);
    p.nombre = f->texto(1);
    p.correo = f->texto(2);
    p.empresaId = f->enteroONulo(3);
    p.empresa = f->nulo(4) ? "" : f->texto(4);
    p.empresaIa = !f->nulo(5) && f->entero(5) != 0;
    p.gestiona = p.empresaId && f->entero(6) != 0;
    p.plan = f->nulo(7) ? "" : f->texto(7);
    p.cuota = f->entero(8);
    return p;
}

namespace {
const char* columnasItem =
    "SELECT i.id, i.espacio, i.dueno_id, i.empresa_id, i.carpeta_id, i.tipo, i.nombre, "
    "i.tamano, i.preview, i.miniatura, i.publico, i.area_id, i.actualizado FROM items i ";

Item filaItem(const Fila& f) {
    Item it;
    it.id = f.texto(0);
    it.espacio = f.texto(1);
    it.duenoId = f.entero(2);
    it.empresaId = f.enteroONulo(3);
    it.carpetaId = f.textoONulo(4);
    it.tipo = f.texto(5);
    it.nombre = f.texto(6);
    it.tamano = f.entero(7);
    it.preview = f.textoONulo(8);
    it.miniatura = f.textoONulo(9);
    it.publico = f.entero(10) != 0;
    it.areaId = f.enteroONulo(11);
    it.actualizado = f.entero(12);
    return it;
}
} // namespace

std::vector<Item> consultarItems(Bd& bd, const std::string& condicion,
                                 std::initializer_list<Valor> parametros) {
    std::vector<Item> items;
    for (const auto& f : bd.consultar(std::string(columnasItem) + condicion, parametros))
        items.push_back(filaItem(f));
    return items;
}

std::optional<Item> Servicio::itemPorId(const std::string& id) {
    auto v = consultarItems(*bd_, "WHERE i.id = ?1", {id});
    if (v.empty()) return std::nullopt;
    return v.front();
}

std::optional<Item> Servicio::buscarItem(const Persona& p, const std::string& id, const std::string& ambito) {
    std::vector<Item> v;
    if (ambito.empty()) {
        v = consultarItems(*bd_, "WHERE i.id = ?1 AND i.espacio = 'propio' AND i.dueno_id = ?2", {id, p.id});
    } else if (ambito == "nas") {
        if (!p.empresaId) return std::nullopt;
        v = consultarItems(*bd_, "WHERE i.id = ?1 AND i.espacio = 'nas' AND i.empresa_id = ?2",
                           {id, *p.empresaId});
    } else {
        // Reachable when the item or one of its folders was shared with the person, unless its owner is
        // blocked.
        v = consultarItems(*bd_,
                           "WHERE i.id = ?1 AND i.espacio = 'propio' AND i.dueno_id <> ?2 "
                           "AND NOT EXISTS (SELECT 1 FROM bloqueos b WHERE b.persona_id = ?2 "
                           "AND b.bloqueado_id = i.dueno_id) "
                           "AND EXISTS (WITH RECURSIVE cadena(id, carpeta_id) AS ("
                           "SELECT id, carpeta_id FROM items WHERE id = ?1 UNION ALL "
                           "SELECT x.id, x.carpeta_id FROM items x JOIN cadena c ON x.id = c.carpeta_id) "
                           "SELECT 1 FROM cadena JOIN compartidos s ON s.item_id = cadena.id "
                           "WHERE s.persona_id = ?2)",
                           {id, p.id});
    }
    if (v.empty()) return std::nullopt;
    return v.front();
}

std::optional<std::string> Servicio::ambitoPara(const Persona& p, const Item& it) {
    if (it.espacio == "propio" && it.duenoId == p.id) return "";
    if (it.espacio == "nas") {
        if (p.empresaId && it.empresaId == p.empresaId) return "nas";
        return std::nullopt;
    }
    if (buscarItem(p, it.id, "compartido")) return "compartido";
    return std::nullopt;
}

json Servicio::itemJson(const Item& it, const std::string& ambito, const Persona& p) {
    json j;
    j["id"] = it.id;
    j["name"] = it.nombre;
    j["type"] = it.tipo;
    j["size"] = it.tamano;
    j["preview"] = it.preview ? json(*it.preview) : json(nullptr);
    j["img_preview"] =
        it.miniatura ? json("storage/m/" + *it.miniatura + "." + extension(it.nombre)) : json(nullptr);
    j["propio"] = ambito.empty() || (ambito == "nas" && it.duenoId == p.id);
    auto vista = it.esCarpeta() ? std::nullopt : vistaDe(it.nombre);
    j["vista"] = vista ? json(*vista) : json(nullptr);
    j["area_id"] = it.areaId ? json(std::to_string(*it.areaId)) : json(nullptr);
    j["ambito"] = ambito;
    j["updated_at"] = fechaIso(it.actualizado);
    return j;
}

int64_t Servicio::usado(const Persona& p, const std::string& ambito) {
    std::optional<Fila> f;
    if (ambito == "nas")
        f = bd_->una("SELECT COALESCE(SUM(tamano), 0) FROM items WHERE espacio = 'nas' AND empresa_id = ?1",
                     {p.empresaId});
    else
        f = bd_->una("SELECT COALESCE(SUM(tamano), 0) FROM items WHERE espacio = 'propio' AND dueno_id = ?1",
                     {p.id});
    return f ? f->entero(0) : 0;
}

int64_t Servicio::cuotaDe(const Persona& p, const std::string& ambito) {
    if (ambito != "nas") return p.cuota;
    auto f = bd_->una("SELECT cuota_nas FROM empresas WHERE id = ?1", {p.empresaId});
    return f ? f->entero(0) : 0;
}

std::string mensajeSinEspacio(const std::string& ambito) {
    return ambito == "nas" ? "No hay espacio suficiente en el NAS de la empresa para este archivo."
                           : "No hay espacio suficiente en su plan para este archivo.";
}

fs::path Servicio::rutaContenido(const std::string& itemId) const {
    // Item ids are generated here (hex), never taken from a request unchecked.
    for (char ch : itemId)
        if (!std::isxdigit(static_cast<unsigned char>(ch)))
            throw std::logic_error("id de contenido no válido");
    return op_.datos / "contenidos" / itemId;
}

Item Servicio::crearArchivo(const Persona& p, const std::string& ambito,
                            const std::optional<std::string>& carpetaId, const std::string& nombre,
                            const fs::path& temporal, int64_t tamano) {
    Item it;
    it.id = aleatorioHex(16);
    it.espacio = ambito == "nas" ? "nas" : "propio";
    it.duenoId = p.id;
    if (ambito == "nas") it.empresaId = p.empresaId;
    it.carpetaId = carpetaId;
    it.tipo = "file";
    it.nombre = nombre;
    it.tamano = tamano;
    it.preview = aleatorioBase64Url(16);
    if (vistaDe(nombre) == "imagen") it.miniatura = aleatorioBase64Url(16);
    it.actualizado = ahora();

    Bd::Transaccion t(*bd_);
    if (usado(p, ambito) + tamano > cuotaDe(p, ambito)) throw ErrorHttp(413, mensajeSinEspacio(ambito));
    auto destino = rutaContenido(it.id);
    fs::rename(temporal, destino);
    try {
        bd_->cambiar(
            "INSERT INTO items(id, espacio, dueno_id, empresa_id, carpeta_id, tipo, nombre, tamano, "
            "preview, miniatura, actualizado) VALUES(?1, ?2, ?3, ?4, ?5, 'file', ?6, ?7, ?8, ?9, ?10)",
            {it.id, it.espacio, it.duenoId, it.empresaId, it.carpetaId, it.nombre, it.tamano, it.preview,
             it.miniatura, it.actualizado});
        t.confirmar();
    } catch (...) {
        std::error_code ec;
        fs::remove(destino, ec);
        throw;
    }
    return it;
}

void Servicio::borrarPersona(int64_t id) {
    std::vector<std::string> ids;
    {
        Bd::Transaccion t(*bd_);
        // Companies where the person is alone go with them, NAS included.
        bd_->cambiar("DELETE FROM empresas WHERE id = (SELECT empresa_id FROM personas WHERE id = ?1) AND "
                     "(SELECT COUNT(*) FROM personas q WHERE q.empresa_id = empresas.id) = 1",
                     {id});
        // What they put in a company NAS stays with the company, under another member.
        bd_->cambiar(
            "UPDATE items SET dueno_id = (SELECT q.id FROM personas q WHERE q.empresa_id = items.empresa_id "
            "AND q.id <> ?1 ORDER BY q.gestiona DESC, q.id LIMIT 1) WHERE espacio = 'nas' AND dueno_id = ?1",
            {id});
        for (const auto& f :
             bd_->consultar("SELECT id FROM items WHERE dueno_id = ?1 AND tipo = 'file'", {id}))
            ids.push_back(f.texto(0));
        bd_->cambiar("DELETE FROM items WHERE dueno_id = ?1 AND carpeta_id IS NULL", {id});
        bd_->cambiar("DELETE FROM items WHERE dueno_id = ?1", {id});
        bd_->cambiar("DELETE FROM personas WHERE id = ?1", {id});
        t.confirmar();
    }
    for (const auto& i : ids) {
        std::error_code ec;
        fs::remove(rutaContenido(i), ec);
    }
}

void Servicio::purgarCuentasVencidas() {
    for (const auto& f : bd_->consultar(
             "SELECT id FROM personas WHERE eliminar_en IS NOT NULL AND eliminar_en <= ?1", {ahora()}))
        borrarPersona(f.entero(0));
}

std::string Servicio::urlContenido(const std::string& itemId, bool ver, int64_t vida) {
    auto expira = std::to_string(ahora() + vida);
    auto firma = firmar(secretoFirma_, itemId + "\n" + expira + "\n" + (ver ? "1" : "0"));
    return base() + "/contenido/" + itemId + "?exp=" + expira + (ver ? "&ver=1" : "") + "&firma=" + firma;
}

bool Servicio::contenidoFirmado(const std::string& itemId, const std::string& expira, bool ver,
                                const std::string& firma) {
    auto exp = enteroDecimal(expira);
    if (!exp || *exp < ahora()) return false;
    return firmaValida(secretoFirma_, itemId + "\n" + expira + "\n" + (ver ? "1" : "0"), firma);
}

void Servicio::cortarConexion(const httplib::Request& req) {
    // The library hands no socket to handlers; find it by its two ends among our descriptors.
    DIR* d = opendir("/proc/self/fd");
    if (!d) return;
    while (auto* e = readdir(d)) {
        auto fd = enteroDecimal(e->d_name);
        if (!fd) continue;
        struct stat st {};
        if (fstat(static_cast<int>(*fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        sockaddr_storage local{}, remoto{};
        socklen_t l1 = sizeof local, l2 = sizeof remoto;
        if (getsockname(static_cast<int>(*fd), reinterpret_cast<sockaddr*>(&local), &l1) != 0 ||
            getpeername(static_cast<int>(*fd), reinterpret_cast<sockaddr*>(&remoto), &l2) != 0)
            continue;
        auto puerto = [](const sockaddr_storage& s) {
            return s.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6&>(s).sin6_port)
                                           : ntohs(reinterpret_cast<const sockaddr_in&>(s).sin_port);
        };
        if (puerto(local) == req.local_port && puerto(remoto) == req.remote_port) {
            linger sinEspera{1, 0};
            setsockopt(static_cast<int>(*fd), SOL_SOCKET, SO_LINGER, &sinEspera, sizeof sinEspera);
            shutdown(static_cast<int>(*fd), SHUT_RDWR);
        }
    }
    closedir(d);
}

std::vector<std::string> Servicio::proveedoresIa() {
    std::lock_guard b(mutexControl_);
    return op_.proveedoresIa;
}

std::optional<ReglaFallo> Servicio::tomarFallo(const std::string& metodo, const std::string& ruta) {
    std::lock_guard b(mutexControl_);
    for (auto& r : fallos_) {
        if (r.veces == 0) continue;
        if (!r.metodo.empty() && r.metodo != metodo) continue;
        if (r.ruta != "*" && r.ruta != ruta) continue;
        if (r.veces > 0) --r.veces;
        return r;
    }
    return std::nullopt;
}

void Servicio::registrarComodines() {
    // Unknown addresses: a body is drained rather than buffered whole by the library, and an armed fault
    // still applies, so tests can make up paths.
    for (const char* m : {"GET", "POST", "PATCH", "DELETE", "PUT"})
        ruta(m, ".*", Acceso::libre, [](Contexto&) { throw ErrorHttp(404, "No encontrado."); });
}

} // namespace servicio

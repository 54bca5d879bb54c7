// HTTP plumbing shared by every route: binding, the request wrapper, bodies, errors and armed faults.
#include "servicio.h"
#include "servicio_cripto.h"
#include "servicio_texto.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <limits>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace servicio {

namespace {

// 1048576 bytes. leerCuerpo enforces it, so routes registered with cuerpoPropio, which read their
// own body, aren't bound by it.
constexpr std::size_t cuerpoMaximo = 1 << 20;

// Set while an armed fault writes its answer, so its body (even an empty one) goes out as chosen.
thread_local bool respuestaInyectada = false;

// Compares exact text. The third form is how an IPv6 socket reports an IPv4 loopback client; other
// 127.x.x.x addresses don't count.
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
    // getaddrinfo has its own error codes, which gai_strerror translates; strerror would give the
    // wrong text.
    if (int e = getaddrinfo(direccion.c_str(), std::to_string(puerto).c_str(), &pista, &lista); e != 0)
        return general + ": " + gai_strerror(e) + ".";
    int error = 0;
    // A name may resolve to several addresses. The search stops at the first one in use, because
    // that has the most useful message; otherwise the last error seen is kept.
    for (auto* a = lista; a && error != EADDRINUSE; a = a->ai_next) {
        int s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s < 0) continue;
        // Needs the same options as the server's own socket, or this attempt could fail for a
        // different reason than the real one.
        opcionesSocket(s);
        if (bind(s, a->ai_addr, a->ai_addrlen) != 0) error = errno;
        close(s);
    }
    freeaddrinfo(lista);
    if (error == EADDRINUSE)
        return "El puerto " + std::to_string(puerto) + " de " + direccion +
               " ya está en uso: otro proceso lo ocupa. Deténgalo o elija otro puerto con --puerto.";
    // If error is still 0, no attempt reproduced the failure, so only the general sentence is
    // returned.
    if (error != 0) return general + ": " + std::strerror(error) + ".";
    return general + ".";
}

} // namespace

// Fields of a form body read by leerCuerpo win over the parameters the library parsed. An absent
// parameter gives nullopt, which callers can tell from an empty one.
std::optional<std::string> Contexto::param(const std::string& nombre) const {
    auto it = form.find(nombre);
    if (it != form.end()) return it->second;
    if (req.has_param(nombre)) return req.get_param_value(nombre);
    return std::nullopt;
}

// Parses without exceptions so that bad JSON, an empty body included, becomes a 400 and not a 500.
// Arrays and bare values are refused too, so callers can look up fields directly.
json objetoJson(const Contexto& c) {
    auto j = json::parse(c.cuerpo, nullptr, false);
    if (j.is_discarded()) throw ErrorHttp(400, "El cuerpo de la petición no es un JSON válido.");
    if (!j.is_object()) throw ErrorHttp(400, "El cuerpo de la petición debe ser un objeto JSON.");
    return j;
}

// An absent field and an explicit null both give nullopt; any other type is a 400. The limit
// counts bytes, not characters, so "ñ" uses two. An empty string is returned as it is.
std::optional<std::string> campoTextoONulo(const json& j, const char* clave, std::size_t maximo) {
    auto it = j.find(clave);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw ErrorHttp(400, std::string("El campo «") + clave + "» debe ser texto.");
    auto s = it->get<std::string>();
    if (s.size() > maximo) throw ErrorHttp(400, std::string("El campo «") + clave + "» es demasiado largo.");
    // A zero byte is valid UTF-8, so it needs a test of its own.
    if (!utf8Valido(s) || s.find('\0') != std::string::npos)
        throw ErrorHttp(400, std::string("El campo «") + clave + "» no es texto válido.");
    return s;
}

// Makes the field mandatory by turning nullopt into a 400. An empty string still passes, so a
// caller that needs content must check for it.
std::string campoTexto(const json& j, const char* clave, std::size_t maximo) {
    auto v = campoTextoONulo(j, clave, maximo);
    if (!v) throw ErrorHttp(400, std::string("Falta el campo «") + clave + "».");
    return *v;
}

// Accepts an identifier as a number or as text and returns text for both: 42 and "42" each give
// "42". Values such as 3.5 or true are refused.
std::optional<std::string> campoIdONulo(const json& j, const char* clave) {
    auto it = j.find(clave);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    if (it->is_string()) return campoTextoONulo(j, clave, 200);
    throw ErrorHttp(400, std::string("El campo «") + clave + "» debe ser un identificador.");
}

// With the replace handler, invalid UTF-8 in a string is substituted; by default dump would throw,
// and this also runs inside the catch blocks of atender.
void responderJson(httplib::Response& res, const json& j, int estado) {
    res.status = estado;
    res.set_content(j.dump(-1, ' ', false, json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

void responderError(httplib::Response& res, int estado, const std::string& mensaje) {
    responderJson(res, json{{"error", mensaje}}, estado);
}

// Absent and empty both become "", so callers have just three values to handle: "", "compartido"
// and "nas".
std::string validarAmbito(const std::optional<std::string>& ambito) {
    if (!ambito || ambito->empty()) return "";
    if (*ambito == "compartido" || *ambito == "nas") return *ambito;
    throw ErrorHttp(400, "El ámbito no es válido.");
}

void Servicio::configurarHttp() {
    // Connection limits (header deadline, body rate, threads per peer) live in ServidorHttp.
    // Small answers on reused connections must not wait for a delayed acknowledgement.
    srv_.set_tcp_nodelay(true);
    srv_.set_socket_options(opcionesSocket);
    // The library calls this for error statuses. Answers that already have a body, a content
    // provider or an injected fault are left alone; the rest get a JSON message chosen by status,
    // with 404, 413 and 405 tested before the general ranges.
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
    // The logger runs once the answer has been written. Threads are reused, so a flag left set
    // would make a later, unrelated error on the same thread go out without its default body.
    srv_.set_logger([](const httplib::Request&, const httplib::Response&) { respuestaInyectada = false; });
    // atender already handles std::exception; this catches what is raised outside it or isn't
    // derived from that type.
    srv_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        responderError(res, 500, "Error interno del servidor.");
    });
}

// Binds without serving yet, so it must succeed before servir is called. With port 0 the system
// picks one, and puerto_ keeps the real number, which servir needs to bind again later.
int Servicio::enlazar() {
    if (op_.puerto == 0) {
        puerto_ = srv_.bind_to_any_port(op_.direccion);
    } else {
        puerto_ = srv_.bind_to_port(op_.direccion, op_.puerto) ? op_.puerto : -1;
    }
    if (puerto_ <= 0) throw std::runtime_error(motivoSinEnlace(op_.direccion, op_.puerto));
    // Repeated after each successful bind, here and in servir, because each bind creates a new
    // listening socket.
    srv_.ampliarCola();
    return puerto_;
}

// Blocks the calling thread until detener is called. It alternates between serving and the refusal
// windows, while a second thread does the periodic cleaning.
void Servicio::servir() {
    hiloLimpieza_ = std::thread([this] {
        std::unique_lock b(mutexControl_);
        // wait_for returns the predicate's value: false when limpiezaSeg passes, which runs one
        // cleaning, and true when detener wakes it, which ends the thread.
        while (!cvControl_.wait_for(b, std::chrono::seconds(op_.limpiezaSeg),
                                    [&] { return terminar_.load(); })) {
            // Requests take this mutex in tomarFallo, so holding it during a slow purge would
            // stall them all.
            b.unlock();
            // An exception leaving a thread ends the whole process; here it only costs one pass.
            try {
                limpiar();
            } catch (const std::exception& e) {
                std::cerr << "limpieza: " << e.what() << std::endl;
            }
            b.lock();
        }
    });
    // listen_after_bind returns when the server is stopped. terminar_ tells a final stop from a
    // temporary one, and it is checked again after each wait.
    while (!terminar_) {
        srv_.listen_after_bind();
        if (terminar_) break;
        // Closed on purpose by the control endpoint: refuse connections until the window ends.
        {
            std::unique_lock b(mutexControl_);
            // A time already past returns at once, and detener can cut the wait short.
            cvControl_.wait_until(
                b, std::chrono::system_clock::time_point(std::chrono::milliseconds(rechazarHastaMs_)),
                [&] { return terminar_.load(); });
        }
        if (terminar_) break;
        // Takes puerto_, not op_.puerto, which may be 0, so clients find the service where it was.
        // It tries 51 times with 50 pauses of 100 ms, about 5 seconds, before giving up.
        for (int intento = 0; !srv_.bind_to_port(op_.direccion, puerto_); ++intento) {
            if (intento == 50) {
                // The cleaning thread must be stopped and joined before throwing, since destroying
                // a std::thread that is still joinable ends the process.
                detener();
                hiloLimpieza_.join();
                throw std::runtime_error("no se pudo volver a escuchar");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        srv_.ampliarCola();
    }
    if (hiloRechazo_.joinable()) hiloRechazo_.join();
    if (hiloLimpieza_.joinable()) hiloLimpieza_.join();
}

void Servicio::detener() {
    // Set before stop, so that servir finds it true as soon as listen_after_bind returns.
    terminar_ = true;
    srv_.stop();
    // A waiting thread holds this mutex from its check of terminar_ until it sleeps. Taking it
    // here means the notification can't fall between the two and be lost.
    std::lock_guard b(mutexControl_);
    cvControl_.notify_all();
}

// Tells whether a body was announced, by length or by chunks. A Content-Length of 0 counts as
// well, and then reading simply yields nothing.
bool tieneCuerpo(const httplib::Request& req) {
    return req.has_header("Content-Length") ||
           req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
}

// Wraps manejador so that each request passes through atender. A metodo outside the five below
// registers nothing.
void Servicio::ruta(const std::string& metodo, const std::string& patron, Acceso acceso,
                    std::function<void(Contexto&)> manejador, bool cuerpoPropio) {
    // The handler and its settings are captured by value because the library keeps the lambdas
    // after this method returns.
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
        // Registered in both forms, so a request dispatched without a reader still gets to
        // atender, with a null lector. The other methods that take a body do the same.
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

// Drains a body unread by the route: whole for a person signed in, so that the client reads our answer
// instead of a reset, and only its start otherwise; any part left unread ends the connection after the
// answer. (The library parses any multipart body it reads; the connection bounds its part headers.)
void vaciarCuerpo(Contexto& c) {
    if (c.cuerpoLeido || !c.lector || !tieneCuerpo(c.req)) return;
    c.cuerpoLeido = true;
    std::size_t resta = c.persona ? std::numeric_limits<std::size_t>::max() : 64 * 1024;
    auto contar = [&](const char*, std::size_t n) {
        if (n > resta) return false;
        resta -= n;
        return true;
    };
    if (c.req.is_multipart_form_data())
        (*c.lector)([](const httplib::MultipartFormData&) { return true; }, contar);
    else
        (*c.lector)(contar);
}

// Reads a small body whole; a multipart body is refused, since only the upload takes one.
void leerCuerpo(Contexto& c) {
    if (!c.lector || !tieneCuerpo(c.req)) {
        c.cuerpoLeido = true;
        return;
    }
    bool grande = false;
    if (c.req.is_multipart_form_data())
        throw ErrorHttp(400, "Esta dirección no acepta formularios multipart.");
    c.cuerpoLeido = true;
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

// Delays an answer that is already built. Content-Type is removed first because setting a provider
// adds it again, and the header would go out twice.
void atascar(httplib::Response& res, int ms) {
    auto tipo = res.get_header_value("Content-Type");
    res.headers.erase("Content-Type");
    if (res.content_provider_) {
        // A file being served: same length and bytes, only late.
        auto original = std::move(res.content_provider_);
        res.set_content_provider(res.content_length_, tipo,
                                 [original, ms, primero = true](std::size_t desde, std::size_t largo,
                                                                httplib::DataSink& sink) mutable {
                                     // The provider is called once per piece, so the flag limits
                                     // the pause to the first.
                                     if (primero) {
                                         primero = false;
                                         std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                                     }
                                     return original(desde, largo, sink);
                                 });
        return;
    }
    // The library calls the provider after this function has returned, and it may copy the lambda,
    // so the text is held by a shared pointer.
    auto cuerpo = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    // Sent in chunks, the status and headers go out at once and only the body is late, so the
    // client sees an answer that starts and then hangs.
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
        // The session before any body: a stranger's upload is not read.
        if (acceso == Acceso::sesion) c.persona = autenticar(req);
        if (!cuerpoPropio) leerCuerpo(c);
        if (acceso == Acceso::control) {
            if (op_.controlSecreto.empty()) throw ErrorHttp(404, "No encontrado.");
            // Through a proxy on this machine a request from anywhere arrives from loopback.
            if (!esLoopback(req.remote_addr) || desdeProxy(req))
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

// Turns the bearer token into its person or throws 401. Sessions are stored by fingerprint, so the
// token goes through huellaSecreto before the lookup.
Persona Servicio::autenticar(const httplib::Request& req) {
    auto cabecera = req.get_header_value("Authorization");
    // "Bearer " has 7 characters, so a size of 7 or less means there is no token after it.
    if (!cabecera.starts_with("Bearer ") || cabecera.size() <= 7)
        throw ErrorHttp(401, "Inicie sesión para continuar.");
    auto fila = bd_->una("SELECT persona_id FROM sesiones WHERE huella = ?1 AND expira > ?2",
                         {huellaSecreto(cabecera.substr(7)), ahora()});
    if (!fila) throw ErrorHttp(401, "Su sesión no es válida. Inicie sesión de nuevo.");
    auto p = personaPorId(fila->entero(0));
    if (!p) throw ErrorHttp(401, "Su sesión no es válida. Inicie sesión de nuevo.");
    return *p;
}

void Servicio::cortarConexion(const httplib::Request&) {
    // The socket of the connection this thread is serving; a negative value means there is none to
    // cut.
    int sock = ServidorHttp::socketActual();
    if (sock < 0) return;
    // A reset rather than an orderly close, like a dropped network.
    linger sinEspera{1, 0};
    setsockopt(sock, SOL_SOCKET, SO_LINGER, &sinEspera, sizeof sinEspera);
    // Only shuts the connection down; closing the descriptor is left to the library, which still
    // owns it.
    shutdown(sock, SHUT_RDWR);
}

// The first rule that fits wins, so their order matters. It returns a copy, which the request can
// use after the lock is released.
std::optional<ReglaFallo> Servicio::tomarFallo(const std::string& metodo, const std::string& ruta) {
    std::lock_guard b(mutexControl_);
    for (auto& r : fallos_) {
        // A veces of 0 is used up, a positive one counts down and a negative one never runs out.
        // With 1, this request takes the rule and the next one skips it.
        if (r.veces == 0) continue;
        // An empty metodo fits any method and "*" any path; otherwise both must be equal, with no
        // patterns.
        if (!r.metodo.empty() && r.metodo != metodo) continue;
        if (r.ruta != "*" && r.ruta != ruta) continue;
        if (r.veces > 0) --r.veces;
        return r;
    }
    return std::nullopt;
}

// Must run after the other routes are registered: the library tries patterns in order, and ".*"
// would hide whatever came later.
void Servicio::registrarComodines() {
    // Unknown addresses: a body is drained rather than buffered whole by the library, and an armed fault
    // still applies, so tests can make up paths.
    for (const char* m : {"GET", "POST", "PATCH", "DELETE", "PUT"})
        ruta(m, ".*", Acceso::libre, [](Contexto&) { throw ErrorHttp(404, "No encontrado."); });
}

} // namespace servicio

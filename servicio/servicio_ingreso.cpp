// Sign-in: password, the browser page with its one-time code, the session check and sign-out.
#include "servicio.h"
#include "servicio_cripto.h"
#include "servicio_texto.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <list>
#include <thread>

namespace servicio {

namespace {

// Both positions are inclusive, hence the + 1: " ana " gives a = 1 and b = 3, so three characters
// from index 1. Text that is blank throughout must leave early, because npos is no valid start for
// substr.
std::string recortar(const std::string& s) {
    auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// How long to wait, as the page and the error say it.
std::string textoEspera(int64_t seg) {
    if (seg < 60) return std::to_string(seg) + (seg == 1 ? " segundo" : " segundos");
    // Rounds up so that nobody is told to come back too early: 61 seconds gives (61 + 59) / 60 = 2
    // minutes, while exactly 60 gives 1.
    auto min = (seg + 59) / 60;
    return std::to_string(min) + (min == 1 ? " minuto" : " minutos");
}

// Failures count per account whether it exists or not, so the throttle does not tell them apart either.
std::string claveCuenta(const std::string& usuario) {
    auto c = recortar(usuario);
    for (auto& ch : c)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return c;
}

struct DemasiadosIntentos : ErrorHttp {
    int64_t segundos;
    explicit DemasiadosIntentos(int64_t s)
        : ErrorHttp(429, "Demasiados intentos fallidos. Espere " + textoEspera(s) + " e intente de nuevo."),
          segundos(s) {}
    DemasiadosIntentos(int64_t s, const std::string& mensaje) : ErrorHttp(429, mensaje), segundos(s) {}
};

// The sign-ins waiting for a password check. Without a bound a flood of wrong attempts from many
// addresses queues up in front of everyone, one Argon2id check at a time per turn. The queue holds four
// times as many as there are turns; when full, the attempt that waited longest of the least trusted kind
// (an address with recent failures, or turned away in the last minute, before any other) is told to
// come back. Trusted attempts go first, and one turn is theirs alone, so a person arriving during a flood
// does not wait for the flood's checks.
class ColaIngresos {
public:
    ColaIngresos() : turnos_(turnosDeClave()), maximo_(4 * turnos_) {}

    class Turno {
    public:
        Turno(ColaIngresos& c, const std::string& par, bool sinFallos) : c_(c) {
            confiable_ = c_.entrar(par, sinFallos);
        }
        ~Turno() { c_.salir(confiable_); }
        Turno(const Turno&) = delete;
        Turno& operator=(const Turno&) = delete;

    private:
        ColaIngresos& c_;
        bool confiable_ = false;
    };

    // Records how long a check took, for the wait announced to those turned away.
    void medir(std::chrono::steady_clock::duration d) {
        std::lock_guard b(mutex_);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
        msPorCheck_ = (msPorCheck_ * 7 + ms) / 8;
    }

private:
    struct Espera {
        bool confiable;
        std::string par;
        bool lista = false, echada = false;
    };

    // An address turned away a moment ago is trusted no more than one with failures.
    bool apartada(const std::string& par) {
        auto it = apartadas_.find(par);
        return it != apartadas_.end() &&
               std::chrono::steady_clock::now() - it->second < std::chrono::minutes(1);
    }
    void apartar(const std::string& par) {
        auto ahora = std::chrono::steady_clock::now();
        if (apartadas_.size() > 100000)
            std::erase_if(apartadas_,
                          [&](const auto& e) { return ahora - e.second >= std::chrono::minutes(1); });
        apartadas_[par] = ahora;
    }

    int64_t esperaSeg() const {
        auto ms = static_cast<int64_t>(maximo_ / turnos_ + 1) * msPorCheck_;
        return std::max<int64_t>(1, (ms + 999) / 1000);
    }

    // One turn is kept for trusted attempts: during a flood a person's check starts at once.
    bool puedeCorrer(bool confiable) const {
        return enCurso_ < turnos_ && (confiable || turnos_ == 1 || enCursoDudosos_ + 1 < turnos_);
    }
    void correr(bool confiable) {
        ++enCurso_;
        if (!confiable) ++enCursoDudosos_;
    }

    // Waits for a turn; whether the attempt counts as trusted.
    bool entrar(const std::string& par, bool sinFallos) {
        std::unique_lock b(mutex_);
        bool confiable = sinFallos && !apartada(par);
        bool delante =
            std::any_of(cola_.begin(), cola_.end(), [&](Espera* e) { return e->confiable || !confiable; });
        if (puedeCorrer(confiable) && !delante) {
            correr(confiable);
            return confiable;
        }
        if (cola_.size() >= maximo_) {
            // The oldest of the least trusted kind gives way, unless the newcomer is of a lower kind.
            auto peor = cola_.end();
            for (auto it = cola_.begin(); it != cola_.end(); ++it)
                if (!(*it)->confiable) {
                    peor = it;
                    break;
                }
            if (peor == cola_.end()) {
                if (!confiable) {
                    apartar(par);
                    throw DemasiadosIntentos(esperaSeg(), mensajeOcupado());
                }
                peor = cola_.begin();
            }
            apartar((*peor)->par);
            (*peor)->echada = true;
            cola_.erase(peor);
            cv_.notify_all();
        }
        Espera yo{confiable, par};
        cola_.push_back(&yo);
        cv_.wait(b, [&] { return yo.lista || yo.echada; });
        if (yo.echada) throw DemasiadosIntentos(esperaSeg(), mensajeOcupado());
        return confiable;
    }

    void salir(bool confiable) {
        std::lock_guard b(mutex_);
        --enCurso_;
        if (!confiable) --enCursoDudosos_;
        // Trusted attempts first, each kind in its order of arrival.
        for (bool clase : {true, false}) {
            for (auto it = cola_.begin(); it != cola_.end() && puedeCorrer(clase);) {
                if ((*it)->confiable != clase) {
                    ++it;
                    continue;
                }
                (*it)->lista = true;
                correr(clase);
                it = cola_.erase(it);
            }
        }
        cv_.notify_all();
    }

    std::string mensajeOcupado() const {
        return "Hay demasiados inicios de sesión en curso. Espere " + textoEspera(esperaSeg()) +
               " e intente de nuevo.";
    }

    const std::size_t turnos_, maximo_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::list<Espera*> cola_;
    std::size_t enCurso_ = 0, enCursoDudosos_ = 0;
    int64_t msPorCheck_ = 500;
    std::map<std::string, std::chrono::steady_clock::time_point> apartadas_;
};

ColaIngresos& colaIngresos() {
    static ColaIngresos c;
    return c;
}

// Password sign-in and code exchange both answer through here, which keeps the two replies the
// same shape for the app.
json sesionJson(const std::string& token, const Persona& p) {
    return json{{"token", token}, {"user", {{"id", p.id}, {"name", p.nombre}}}};
}

// An empty string passes, so the caller has to check the length itself.
bool soloBase64Url(std::string_view s) {
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

// The app's own scheme, or an http loopback address for tests; nothing else may receive a code.
bool retornoValido(const std::string& uri) {
    if (uri == "zelvo://callback") return true;
    const std::string http = "http://";
    // A '#' is refused because the code and state are appended at the end of the address and would
    // otherwise land in the fragment.
    if (!uri.starts_with(http) || uri.find('#') != std::string::npos) return false;
    auto fin = uri.find_first_of("/?", http.size());
    auto autoridad =
        uri.substr(http.size(), fin == std::string::npos ? std::string::npos : fin - http.size());
    std::string host = autoridad, puerto;
    // The bracketed IPv6 form has to be tried before the split at the first colon, since the
    // address itself contains colons. In both branches puerto keeps its leading ':', which the
    // check below expects; "[::1]x" leaves "x" and fails there.
    if (autoridad.starts_with("[::1]")) {
        host = "[::1]";
        puerto = autoridad.substr(5);
    } else if (auto dos = autoridad.find(':'); dos != std::string::npos) {
        host = autoridad.substr(0, dos);
        puerto = autoridad.substr(dos);
    }
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return false;
    if (!puerto.empty()) {
        // The whole remainder must be a number, so "localhost:" and "localhost:80@otro" are both
        // refused, as is port 0.
        auto n = enteroDecimal(std::string_view(puerto).substr(1));
        if (puerto[0] != ':' || !n || *n < 1 || *n > 65535) return false;
    }
    // The address later goes into a redirect header, where a space, a line break or a raw
    // non-ASCII byte must not appear.
    for (unsigned char ch : uri)
        if (ch <= 0x20 || ch >= 0x7F) return false;
    return true;
}

// What the app asked for, carried from the first GET to the POST in hidden form fields, so the
// server stores nothing until the password has been accepted.
struct PeticionConectar {
    std::string redirectUri, state, desafio, dispositivo;
};

// Why the page cannot be used with these parameters; nothing when it can.
std::optional<std::string> problemaConectar(const PeticionConectar& p,
                                            const std::optional<std::string>& metodo) {
    if (!retornoValido(p.redirectUri)) return "La dirección de retorno no está permitida.";
    if (p.state.empty() || p.state.size() > 512)
        return "Falta el estado de la solicitud o es demasiado largo.";
    // An S256 challenge is a SHA-256 digest in base64url without padding: 256 bits at 6 per
    // character need 43 characters.
    if (p.desafio.size() != 43 || !soloBase64Url(p.desafio))
        return "El desafío de la solicitud no es válido.";
    // A missing method is accepted. The POST handler depends on that, because the form does not
    // carry the method along.
    if (metodo && *metodo != "S256") return "Solo se admite el método S256.";
    if (p.dispositivo.size() > 64 || !utf8Valido(p.dispositivo))
        return "El nombre del dispositivo no es válido.";
    return std::nullopt;
}

// Used for the first display and again after a failed attempt, when usuario and error are filled
// in. Request values are escaped before they enter the markup, and the password is never written
// back.
std::string formulario(const PeticionConectar& p, const std::string& usuario, const std::string& error) {
    // Only the value is escaped; the field name goes in as it is, so pass literals for it.
    auto oculto = [](const char* n, const std::string& v) {
        return std::string("<input type=\"hidden\" name=\"") + n + "\" value=\"" + escaparHtml(v) + "\">";
    };
    std::string equipo = p.dispositivo.empty() ? "" : " (" + escaparHtml(p.dispositivo) + ")";
    return paginaHtml(
        "Zelvo · Iniciar sesión",
        "<h1>Zelvo</h1><p>Inicie sesión para conectar la aplicación Zelvo de su equipo" + equipo + ".</p>" +
            (error.empty() ? "" : "<p class=\"error\">" + escaparHtml(error) + "</p>") +
            "<form method=\"post\" action=\"/app/conectar\">" + oculto("redirect_uri", p.redirectUri) +
            oculto("state", p.state) + oculto("code_challenge", p.desafio) +
            oculto("dispositivo", p.dispositivo) +
            "<label for=\"usuario\">Correo o documento</label><input id=\"usuario\" name=\"usuario\" "
            "autocomplete=\"username\" required value=\"" +
            escaparHtml(usuario) +
            "\"><label for=\"clave\">Contraseña</label><input id=\"clave\" name=\"clave\" "
            "type=\"password\" autocomplete=\"current-password\" required>"
            "<button type=\"submit\">Iniciar sesión</button></form>");
}

std::string paginaError(const std::string& mensaje) {
    return paginaHtml("Zelvo", "<h1>Zelvo</h1><p class=\"error\">" + escaparHtml(mensaje) +
                                   "</p><p>Vuelva a la aplicación e intente de nuevo.</p>");
}

} // namespace

// Below the threshold a failure is only counted. With a threshold of 5, the fifth failure sets the
// initial wait, the sixth twice that and the seventh four times, up to the maximum. It takes no
// lock itself, so the caller must hold mutex_, as fallo does.
void FrenoIngresos::anotar(Registro& r, int umbral, int64_t ahora) {
    ++r.fallos;
    r.ultimo = ahora;
    if (r.fallos < umbral) return;
    auto espera = esperaInicialSeg;
    for (int i = umbral; i < r.fallos && espera < esperaMaximaSeg; ++i)
        espera *= 2;
    // The last doubling can overshoot the maximum, so the result is clamped here; the loop stops
    // once the maximum is reached, which also keeps the value from growing without bound.
    r.hasta = ahora + std::min(espera, esperaMaximaSeg);
}

// Returns the seconds left on whichever block ends later, the account's or the pair's, and 0 when
// an attempt may go ahead. It looks up with find so that merely asking creates no entries.
int64_t FrenoIngresos::espera(const std::string& cuenta, const std::string& par, int64_t ahora) {
    std::lock_guard b(mutex_);
    int64_t hasta = 0;
    if (auto it = cuentas_.find(cuenta); it != cuentas_.end()) hasta = it->second.hasta;
    if (auto it = pares_.find(par); it != pares_.end()) hasta = std::max(hasta, it->second.hasta);
    return std::max<int64_t>(0, hasta - ahora);
}

// Each failure counts twice, under the account and under par, with separate thresholds. Indexing
// creates the record on the first failure.
void FrenoIngresos::fallo(const std::string& cuenta, const std::string& par, int64_t ahora) {
    std::lock_guard b(mutex_);
    anotar(cuentas_[cuenta], umbralCuenta, ahora);
    anotar(pares_[par], umbralPar_, ahora);
}

bool FrenoIngresos::sinFallos(const std::string& par) {
    std::lock_guard b(mutex_);
    auto it = pares_.find(par);
    return it == pares_.end() || it->second.fallos == 0;
}

void FrenoIngresos::exito(const std::string& cuenta, const std::string& par) {
    std::lock_guard b(mutex_);
    cuentas_.erase(cuenta);
    pares_.erase(par);
}

// A record goes only when its wait is over and its last failure is more than a day old (86400
// seconds). Dropping it as soon as the wait ends would reset the count, and the next failure would
// start again below the threshold.
void FrenoIngresos::purgar(int64_t ahora) {
    std::lock_guard b(mutex_);
    for (auto* m : {&cuentas_, &pares_})
        std::erase_if(
            *m, [&](const auto& e) { return e.second.hasta <= ahora && e.second.ultimo < ahora - 86400; });
}

std::optional<int64_t> Servicio::comprobarIngreso(const std::string& usuario, const std::string& clave,
                                                  const std::string& par) {
    auto cuenta = claveCuenta(usuario);
    auto f =
        bd_->una("SELECT id, clave FROM personas WHERE correo = ?1 OR documento = ?1", {recortar(usuario)});
    bool bien = false;
    // Held back at once, without waiting for a turn.
    if (auto s = freno_.espera(cuenta, par, ahora())) throw DemasiadosIntentos(s);
    {
        ColaIngresos::Turno enCola(colaIngresos(), par, freno_.sinFallos(par));
        // Attempts that queued for a turn see the failures of those before them.
        TurnoClave turno;
        if (auto s = freno_.espera(cuenta, par, ahora())) throw DemasiadosIntentos(s);
        auto t = std::chrono::steady_clock::now();
        if (f)
            bien = verificarClave(f->texto(1), clave);
        else
            verificarClaveFicticia(clave);
        colaIngresos().medir(std::chrono::steady_clock::now() - t);
    }
    if (!bien) {
        freno_.fallo(cuenta, par, ahora());
        return std::nullopt;
    }
    freno_.exito(cuenta, par);
    return f->entero(0);
}

// Only the fingerprint of the token is stored; the token itself exists in the return value alone
// and cannot be read back from the table. The session lasts 30 days, and dispositivo is empty for
// a direct password sign-in.
std::string crearSesion(Servicio& s, int64_t personaId, const std::string& dispositivo) {
    auto token = aleatorioBase64Url(32);
    s.bd().cambiar("INSERT INTO sesiones(huella, persona_id, expira, dispositivo) VALUES(?1, ?2, ?3, ?4)",
                   {huellaSecreto(token), personaId, s.ahora() + 30 * 24 * 3600, dispositivo});
    return token;
}

void Servicio::registrarIngreso() {
    ruta("POST", "/api/auth/login", Acceso::libre, [this](Contexto& c) {
        auto j = objetoJson(c);
        auto usuario = campoTexto(j, "username", 320);
        auto clave = campoTexto(j, "password", 1024);
        purgarCuentasVencidas();
        std::optional<int64_t> id;
        try {
            id = comprobarIngreso(usuario, clave, direccionCliente(c.req));
        } catch (const DemasiadosIntentos& e) {
            c.res.set_header("Retry-After", std::to_string(e.segundos));
            throw;
        }
        // Not 401: the app reads 401 as an expired session, and this is a wrong password.
        if (!id) throw ErrorHttp(422, "Usuario o contraseña incorrectos.");
        auto token = crearSesion(*this, *id, "");
        responderJson(c.res, sesionJson(token, *personaPorId(*id)));
    });

    ruta("POST", "/api/auth/logout", Acceso::sesion, [this](Contexto& c) {
        bd_->cambiar("DELETE FROM sesiones WHERE huella = ?1",
                     {huellaSecreto(c.req.get_header_value("Authorization").substr(7))});
        responderJson(c.res, json{{"ok", true}});
    });

    ruta("GET", "/api/user", Acceso::sesion, [](Contexto& c) {
        const auto& p = c.yo();
        json j{{"id", p.id}, {"name", p.nombre}, {"correo", p.correo}};
        if (p.empresaId) j["empresa"] = json{{"nombre", p.empresa}};
        responderJson(c.res, j);
    });

    ruta("GET", "/app/conectar", Acceso::libre, [](Contexto& c) {
        PeticionConectar p{c.param("redirect_uri").value_or(""), c.param("state").value_or(""),
                           c.param("code_challenge").value_or(""), c.param("dispositivo").value_or("")};
        if (auto problema = problemaConectar(p, c.param("code_challenge_method")))
            return responderPagina(c.res, 400, paginaError(*problema));
        responderPagina(c.res, 200, formulario(p, "", ""));
    });

    ruta("POST", "/app/conectar", Acceso::libre, [this](Contexto& c) {
        auto campo = [&](const char* n) {
            auto it = c.form.find(n);
            return it == c.form.end() ? std::string() : it->second;
        };
        PeticionConectar p{campo("redirect_uri"), campo("state"), campo("code_challenge"),
                           campo("dispositivo")};
        if (auto problema = problemaConectar(p, std::nullopt))
            return responderPagina(c.res, 400, paginaError(*problema));
        auto usuario = campo("usuario");
        std::optional<int64_t> id;
        try {
            id = comprobarIngreso(usuario, campo("clave"), direccionCliente(c.req));
        } catch (const DemasiadosIntentos& e) {
            c.res.set_header("Retry-After", std::to_string(e.segundos));
            return responderPagina(c.res, 429, formulario(p, usuario, e.what()));
        }
        if (!id)
            return responderPagina(c.res, 401, formulario(p, usuario, "Usuario o contraseña incorrectos."));
        auto codigo = aleatorioBase64Url(32);
        bd_->cambiar("INSERT INTO codigos(huella, persona_id, desafio, redirect_uri, dispositivo, expira) "
                     "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
                     {huellaSecreto(codigo), *id, p.desafio, p.redirectUri, p.dispositivo,
                      ahora() + op_.vidaCodigoSeg});
        auto separador = p.redirectUri.find('?') == std::string::npos ? "?" : "&";
        c.res.set_redirect(p.redirectUri + separador + "code=" + codificarUrl(codigo) +
                               "&state=" + codificarUrl(p.state),
                           302);
    });

    ruta("POST", "/api/app/token", Acceso::libre, [this](Contexto& c) {
        auto j = objetoJson(c);
        auto codigo = campoTexto(j, "code", 512);
        auto verificador = campoTexto(j, "code_verifier", 512);
        // A code is spent by its first exchange, right or wrong, so it cannot be guessed at.
        auto filas =
            bd_->consultar("DELETE FROM codigos WHERE huella = ?1 RETURNING persona_id, desafio, expira, "
                           "dispositivo",
                           {huellaSecreto(codigo)});
        if (filas.empty()) throw ErrorHttp(400, "El código no es válido o ya se usó.");
        const auto& f = filas.front();
        if (f.entero(2) < ahora()) throw ErrorHttp(400, "El código venció. Inicie sesión de nuevo.");
        bool formaValida =
            verificador.size() >= 43 && verificador.size() <= 128 &&
            verificador.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789-._~") == std::string::npos;
        if (!formaValida || !igualesTiempoConstante(desafioS256(verificador), f.texto(1)))
            throw ErrorHttp(400, "El verificador no corresponde al código.");
        auto p = personaPorId(f.entero(0));
        if (!p) throw ErrorHttp(400, "El código no es válido o ya se usó.");
        responderJson(c.res, sesionJson(crearSesion(*this, p->id, f.nulo(3) ? "" : f.texto(3)), *p));
    });
}

} // namespace servicio

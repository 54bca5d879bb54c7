// Fault injection and test levers, for the app's own tests. Answered only on loopback and only with
// the secret given on the command line; without that option every address here is unknown.
#include "servicio.h"
#include "servicio_texto.h"

#include <chrono>
#include <thread>

namespace servicio {

namespace {

// An absent or null field returns omision without the range check. Callers use this to tell "not
// given" from a valid value: with a minimum of 1 and omision -1, a negative result can only mean
// the field was missing.
int64_t enteroEn(const json& j, const char* clave, int64_t minimo, int64_t maximo, int64_t omision) {
    auto it = j.find(clave);
    if (it == j.end() || it->is_null()) return omision;
    // A number written as 5.0 is refused, since JSON parses it as floating point. One above
    // INT64_MAX turns negative in the conversion and falls below the minimum, which is 0 or 1 in
    // the calls here.
    if (!it->is_number_integer() || it->get<int64_t>() < minimo || it->get<int64_t>() > maximo)
        throw ErrorHttp(400, std::string("El campo «") + clave + "» debe ser un entero entre " +
                                 std::to_string(minimo) + " y " + std::to_string(maximo) + ".");
    return it->get<int64_t>();
}

ReglaFallo reglaDe(const json& j) {
    ReglaFallo r;
    r.ruta = campoTexto(j, "ruta", 2048);
    // A rule names a path from the root, or "*".
    if (r.ruta != "*" && !r.ruta.starts_with("/"))
        throw ErrorHttp(400, "La ruta debe empezar con «/» o ser «*».");
    // A rule aimed at the control addresses could block the very request that removes rules.
    if (r.ruta.starts_with("/_control")) throw ErrorHttp(400, "El control no admite fallos.");
    r.metodo = campoTextoONulo(j, "metodo", 10).value_or("");
    r.estado = static_cast<int>(enteroEn(j, "estado", 0, 599, 0));
    r.cuerpo = campoTextoONulo(j, "cuerpo", 1 << 20).value_or("");
    r.tipo = campoTextoONulo(j, "tipo", 200).value_or("application/json");
    r.retrasoMs = static_cast<int>(enteroEn(j, "retraso_ms", 0, 600000, 0));
    r.atascarMs = static_cast<int>(enteroEn(j, "atascar_ms", 0, 600000, 0));
    // 0 is a valid value here, so absence is marked with -1. In veces a given value starts at 1
    // and -1 again means it was not given.
    r.cortarTras = enteroEn(j, "cortar_tras", 0, INT64_MAX, -1);
    r.veces = static_cast<int>(enteroEn(j, "veces", 1, 1000000, -1));
    return r;
}

} // namespace

void Servicio::registrarControl() {
    ruta("POST", "/_control/fallos", Acceso::control, [this](Contexto& c) {
        // Parsed before the lock is taken: a malformed rule throws without holding the mutex or
        // touching the list.
        auto r = reglaDe(objetoJson(c));
        std::lock_guard b(mutexControl_);
        fallos_.push_back(std::move(r));
        responderJson(c.res, json{{"ok", true}, {"reglas", fallos_.size()}});
    });

    ruta("DELETE", "/_control/fallos", Acceso::control, [this](Contexto& c) {
        std::lock_guard b(mutexControl_);
        // Drops every rule at once; there is no removal of a single one.
        fallos_.clear();
        responderJson(c.res, json{{"ok", true}});
    });

    ruta("POST", "/_control/rechazar", Acceso::control, [this](Contexto& c) {
        // The default lies below the minimum of 1, so the next line can recognise a missing field.
        auto ms = enteroEn(objetoJson(c), "ms", 1, 600000, -1);
        if (ms < 0) throw ErrorHttp(400, "Falta el campo «ms».");
        {
            std::lock_guard b(mutexControl_);
            using namespace std::chrono;
            // Unix milliseconds taken straight from the system clock. It is set before the thread
            // below stops the server, so the deadline is already in place when srv_ stops.
            rechazarHastaMs_ =
                duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + ms;
        }
        // Closed from another thread: this answer has to leave first.
        if (hiloRechazo_.joinable()) hiloRechazo_.join(); // the previous one ended with its stop
        // Assigning over a std::thread that is still joinable ends the process, which is why the
        // join above comes first. The 50 ms give the answer time to go out.
        hiloRechazo_ = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            srv_.stop();
        });
        // Tells the client not to keep this connection for its next request, as the server behind
        // it is about to stop.
        c.res.set_header("Connection", "close");
        responderJson(c.res, json{{"ok", true}});
    });

    ruta("POST", "/_control/reloj", Acceso::control, [this](Contexto& c) {
        // Adds up over calls and never goes back: two calls with 3600 advance the clock by 7200
        // seconds. Without the field it adds 0 and just reports the time.
        desfase_ += enteroEn(objetoJson(c), "adelantar", 0, 100LL * 365 * 24 * 3600, 0);
        responderJson(c.res, json{{"ok", true}, {"ahora", ahora()}});
    });

    ruta("POST", "/_control/cuota", Acceso::control, [this](Contexto& c) {
        auto j = objetoJson(c);
        auto correo = campoTexto(j, "correo", 320);
        auto bytes = enteroEn(j, "bytes", 0, INT64_MAX, -1);
        if (bytes < 0) throw ErrorHttp(400, "Falta el campo «bytes».");
        // cambiar gives the number of rows changed, so 0 means that nobody has that address. A
        // quota of 0 bytes is accepted.
        if (bd_->cambiar("UPDATE personas SET cuota = ?1 WHERE correo = ?2", {bytes, correo}) == 0)
            throw ErrorHttp(404, "No existe esa persona.");
        responderJson(c.res, json{{"ok", true}});
    });

    ruta("GET", "/_control/codigo", Acceso::control, [this](Contexto& c) {
        // The code comes from memory, where the account deletion route leaves it, because the
        // database keeps just its keyed digest. The contains check comes before the [] below,
        // which would otherwise insert an empty code.
        auto f = bd_->una("SELECT id FROM personas WHERE correo = ?1", {c.param("correo").value_or("")});
        std::lock_guard b(mutexControl_);
        if (!f || !ultimosCodigos_.contains(f->entero(0)))
            throw ErrorHttp(404, "No hay código para esa persona.");
        responderJson(c.res, json{{"codigo", ultimosCodigos_[f->entero(0)]}});
    });

    ruta("POST", "/_control/proveedores", Acceso::control, [this](Contexto& c) {
        auto j = objetoJson(c);
        auto lista = j.find("proveedores");
        if (lista == j.end() || !lista->is_array()) throw ErrorHttp(400, "«proveedores» debe ser una lista.");
        // Built whole before it replaces the current one: one element of the wrong type leaves the
        // previous list as it was. An empty list is valid.
        std::vector<std::string> nombres;
        for (const auto& v : *lista) {
            if (!v.is_string()) throw ErrorHttp(400, "Cada proveedor debe ser texto.");
            nombres.push_back(v.get<std::string>());
        }
        // Taken after all the validation, so it covers little more than the swap.
        std::lock_guard b(mutexControl_);
        op_.proveedoresIa = std::move(nombres);
        responderJson(c.res, json{{"ok", true}});
    });
}

} // namespace servicio

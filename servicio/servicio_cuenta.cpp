// The person's account: profile, name change and the deletion with a code sent "by mail" (the console).
#include "servicio.h"
#include "servicio_cripto.h"
#include "servicio_texto.h"

#include <cstdio>
#include <iostream>

namespace servicio {

namespace {
// Registers the session routes for the person's profile and for deleting the account. Deletion
// takes two requests: the first stores a keyed digest of a six-digit code in eliminaciones, the
// second checks the code and writes a date in personas.eliminar_en. Nothing is erased here:
// Servicio::purgarCuentasVencidas does that once the date has passed, and until then the DELETE
// route can clear it.
constexpr int64_t diasParaEliminar = 30;
// In seconds, like the times it is added to: 900 in all.
constexpr int64_t vidaCodigoEliminar = 15 * 60;
// Wrong tries allowed per code. After the fifth, even the right code is answered 429 until a new
// one is requested.
constexpr int64_t intentosCodigo = 5;
} // namespace

// Six digits are a million guesses: a bare digest of them is undone in a second by whoever reads the
// database, so the digest is keyed with the service's secret.
std::string Servicio::huellaCodigoEliminar(int64_t personaId, const std::string& codigo) const {
    // The person's id is part of the message, so the same code gives a different digest for each
    // person and a row cannot serve for another account.
    return firmar(secretoFirma_, "eliminar\n" + std::to_string(personaId) + "\n" + codigo);
}

void Servicio::registrarCuenta() {
    ruta("GET", "/api/perfil", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        auto f = bd_->una("SELECT dos_pasos, eliminar_en FROM personas WHERE id = ?1", {p.id});
        // Names the person's company when they are its only member, and stays empty otherwise.
        json solas = json::array();
        for (const auto& e : bd_->consultar("SELECT e.nombre FROM empresas e WHERE e.id = ?1 AND "
                                            "(SELECT COUNT(*) FROM personas q WHERE q.empresa_id = e.id) = 1",
                                            {p.empresaId}))
            solas.push_back(e.texto(0));
        responderJson(c.res, json{{"nombre", p.nombre},
                                  {"correo", p.correo},
                                  {"empresa", p.empresaId ? json(p.empresa) : json(nullptr)},
                                  {"plan", p.plan.empty() ? json(nullptr) : json(p.plan)},
                                  {"usado", usado(p, "")},
                                  {"total", p.cuota},
                                  {"dos_pasos", f->entero(0) != 0},
                                  {"eliminable", true},
                                  {"eliminar_en", f->nulo(1) ? json(nullptr) : json(f->entero(1))},
                                  {"dias", diasParaEliminar},
                                  {"solas", solas}});
    });

    ruta("PATCH", "/api/perfil", Acceso::sesion, [this](Contexto& c) {
        // At most 255 characters, as the client's field takes them.
        auto nombre = campoTexto(objetoJson(c), "nombre", 4 * 255);
        // Trims spaces at both ends only: "  Ana Paz " has a = 2 and b = 8, and keeps 7 bytes. A
        // name made only of spaces has no first position and becomes empty, which is refused
        // below.
        auto a = nombre.find_first_not_of(' '), b = nombre.find_last_not_of(' ');
        nombre = a == std::string::npos ? "" : nombre.substr(a, b - a + 1);
        if (nombre.empty()) throw ErrorHttp(400, "Escriba su nombre.");
        if (caracteres(nombre) > 255) throw ErrorHttp(400, "El nombre es demasiado largo.");
        // The bytes are read as unsigned: as signed char, those of accented letters would be
        // negative and fall under 0x20.
        for (unsigned char ch : nombre)
            if (ch < 0x20 || ch == 0x7F)
                throw ErrorHttp(400, "El nombre no puede contener caracteres de control.");
        bd_->cambiar("UPDATE personas SET nombre = ?1 WHERE id = ?2", {nombre, c.yo().id});
        responderJson(c.res, json{{"ok", true}, {"nombre", nombre}});
    });

    ruta("POST", "/api/cuenta/eliminar/codigo", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        char codigo[8];
        // Leading zeros are kept, so 42 becomes "000042"; the confirmation requires exactly six
        // characters.
        std::snprintf(codigo, sizeof codigo, "%06u", aleatorioHasta(1000000));
        // There is one row per person, so a new request replaces the earlier code, which stops
        // working, and starts the count of tries at 0.
        bd_->cambiar("INSERT OR REPLACE INTO eliminaciones(persona_id, huella, expira, intentos) VALUES(?1, "
                     "?2, ?3, 0)",
                     {p.id, huellaCodigoEliminar(p.id, codigo), ahora() + vidaCodigoEliminar});
        {
            // The mutex is held just for the map, not while writing to the console.
            std::lock_guard b(mutexControl_);
            ultimosCodigos_[p.id] = codigo;
        }
        // There is no mail here: the console stands in for the person's inbox.
        std::cout << "Código para eliminar la cuenta de " << p.correo << ": " << codigo << std::endl;
        responderJson(c.res, json{{"ok", true}});
    });

    ruta("POST", "/api/cuenta/eliminar", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        auto codigo = campoIdONulo(objetoJson(c), "codigo");
        if (!codigo) throw ErrorHttp(400, "Falta el campo «codigo».");
        // Reading the row, counting the try and setting the date belong to one transaction, so a
        // used code and the date it sets are stored together or not at all.
        Bd::Transaccion t(*bd_);
        auto f = bd_->una("SELECT huella, expira, intentos FROM eliminaciones WHERE persona_id = ?1", {p.id});
        if (!f) throw ErrorHttp(400, "Pida primero un código de confirmación.");
        if (f->entero(1) < ahora()) throw ErrorHttp(400, "El código venció. Pida uno nuevo.");
        if (f->entero(2) >= intentosCodigo)
            throw ErrorHttp(429, "Demasiados intentos. Pida un código nuevo.");
        if (codigo->size() != 6 ||
            !igualesTiempoConstante(huellaCodigoEliminar(p.id, *codigo), f->texto(0))) {
            // Committed before the throw: otherwise leaving the scope would drop the increment and
            // wrong tries would never add up.
            bd_->cambiar("UPDATE eliminaciones SET intentos = intentos + 1 WHERE persona_id = ?1", {p.id});
            t.confirmar();
            throw ErrorHttp(400, "El código no es correcto.");
        }
        // Thirty days are 2592000 seconds from now.
        auto cuando = ahora() + diasParaEliminar * 24 * 3600;
        // The code serves once; repeating the request finds no row and is told to ask for a code.
        bd_->cambiar("DELETE FROM eliminaciones WHERE persona_id = ?1", {p.id});
        bd_->cambiar("UPDATE personas SET eliminar_en = ?1 WHERE id = ?2", {cuando, p.id});
        t.confirmar();
        responderJson(c.res, json{{"ok", true}, {"eliminar_en", cuando}});
    });

    // Needs no code, and does no harm when no deletion was pending: the column simply stays NULL.
    ruta("DELETE", "/api/cuenta/eliminar", Acceso::sesion, [this](Contexto& c) {
        bd_->cambiar("UPDATE personas SET eliminar_en = NULL WHERE id = ?1", {c.yo().id});
        responderJson(c.res, json{{"ok", true}});
    });
}

} // namespace servicio

// Areas of a company: the labels that classify items and decide what the assistant may read.
#include "servicio.h"
#include "servicio_texto.h"

namespace servicio {

namespace {

// The changing routes call this before they read the body or the id, so a person without the right
// gets 403 whether or not the area exists.
void exigirGestion(const Persona& p) {
    if (!p.gestiona) throw ErrorHttp(403, "Solo quien administra las áreas de la empresa puede cambiarlas.");
}

// Turns the id in the path into the id of an area the person's company owns. Text that is not a
// number, a person without a company and another company's area give the same 404, so the answer
// does not tell them apart. PATCH and DELETE filter by id alone and count on this check having
// run.
int64_t areaDeEmpresa(Bd& bd, const Persona& p, const std::string& texto) {
    auto id = enteroDecimal(texto);
    if (!id || !p.empresaId ||
        !bd.una("SELECT 1 FROM areas WHERE id = ?1 AND empresa_id = ?2", {*id, p.empresaId}))
        throw ErrorHttp(404, "El área no existe.");
    return *id;
}

} // namespace

void Servicio::registrarAreas() {
    ruta("GET", "/api/areas", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        json areas = json::array();
        // Without a company the list stays empty, yet the reply keeps its shape: gestionar and ia
        // are still sent.
        if (p.empresaId)
            for (const auto& f : bd_->consultar(
                     "SELECT id, nombre, leer FROM areas WHERE empresa_id = ?1 ORDER BY nombre, id",
                     {*p.empresaId}))
                areas.push_back(
                    json{{"id", f.entero(0)}, {"nombre", f.texto(1)}, {"leer", f.entero(2) != 0}});
        responderJson(c.res, json{{"areas", areas}, {"gestionar", p.gestiona}, {"ia", p.empresaIa}});
    });

    ruta("POST", "/api/areas", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        exigirGestion(p);
        // The client's field takes 60 characters, of up to four bytes each.
        auto nombre = campoTexto(objetoJson(c), "nombre", 4 * 60);
        if (auto problema = problemaNombre(nombre)) throw ErrorHttp(400, *problema);
        // The lock spans the INSERT and ultimoId(); without it, another thread's INSERT on the
        // shared connection could change the id returned. cambiar() locks again, which the
        // recursive mutex allows.
        auto b = bd_->bloquear();
        bd_->cambiar("INSERT INTO areas(empresa_id, nombre) VALUES(?1, ?2)", {*p.empresaId, nombre});
        responderJson(c.res, json{{"id", bd_->ultimoId()}, {"nombre", nombre}, {"leer", false}});
    });

    ruta("PATCH", R"(/api/areas/([^/]+))", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        exigirGestion(p);
        auto j = objetoJson(c);
        auto leer = j.find("leer");
        // No default is assumed: a missing field, 1 or "true" is refused, since the flag opens
        // files to the assistant.
        if (leer == j.end() || !leer->is_boolean())
            throw ErrorHttp(400, "El campo «leer» debe ser verdadero o falso.");
        auto id = areaDeEmpresa(*bd_, p, c.req.matches[1].str());
        bd_->cambiar("UPDATE areas SET leer = ?1 WHERE id = ?2", {leer->get<bool>() ? 1 : 0, id});
        responderJson(c.res, json{{"ok", true}});
    });

    ruta("DELETE", R"(/api/areas/([^/]+))", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        exigirGestion(p);
        auto id = areaDeEmpresa(*bd_, p, c.req.matches[1].str());
        bd_->cambiar("DELETE FROM areas WHERE id = ?1", {id});
        responderJson(c.res, json{{"ok", true}});
    });

    ruta("GET", R"(/api/areas/([^/]+)/archivos)", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        // No exigirGestion() here: belonging to the company is enough to ask, and ambitoPara()
        // then filters item by item.
        auto id = areaDeEmpresa(*bd_, p, c.req.matches[1].str());
        json lista = json::array();
        // Only what the person could open anyway: an area groups items, it does not share them.
        for (const auto& it :
             consultarItems(*bd_, "WHERE i.area_id = ?1 AND i.tipo = 'file' ORDER BY i.nombre", {id}))
            if (auto ambito = ambitoPara(p, it)) lista.push_back(itemJson(it, *ambito, p));
        responderJson(c.res, lista);
    });
}

} // namespace servicio

// The item model: people, items and the scopes they are reached in, quota, creation and deletion.
#include "servicio.h"
#include "servicio_cripto.h"
#include "servicio_texto.h"

namespace servicio {

namespace fs = std::filesystem;

// Returns nullopt when the id has no row. The LEFT JOIN keeps people without a company in the
// result, so the company columns can be null and are tested before they are read.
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
    // The manager flag counts only together with a company: a row with gestiona = 1 and a null
    // empresa_id still yields false.
    p.gestiona = p.empresaId && f->entero(6) != 0;
    p.plan = f->nulo(7) ? "" : f->texto(7);
    p.cuota = f->entero(8);
    return p;
}

namespace {
// filaItem reads these columns by position, so a column added, removed or moved here must be
// matched there. The text ends after the alias i, ready for a WHERE clause.
const char* columnasItem =
    "SELECT i.id, i.espacio, i.dueno_id, i.empresa_id, i.carpeta_id, i.tipo, i.nombre, "
    "i.tamano, i.preview, i.miniatura, i.area_id, i.actualizado FROM items i ";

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
    it.areaId = f.enteroONulo(10);
    it.actualizado = f.entero(11);
    return it;
}
} // namespace

// The condition is pasted into the SQL as it comes, so it should be fixed text that names columns
// through the alias i, with every outside value passed in parametros.
std::vector<Item> consultarItems(Bd& bd, const std::string& condicion,
                                 std::initializer_list<Valor> parametros) {
    std::vector<Item> items;
    for (const auto& f : bd.consultar(std::string(columnasItem) + condicion, parametros))
        items.push_back(filaItem(f));
    return items;
}

// Finds the item whoever is asking. Where a person's access matters, buscarItem or ambitoPara has
// to decide it.
std::optional<Item> Servicio::itemPorId(const std::string& id) {
    auto v = consultarItems(*bd_, "WHERE i.id = ?1", {id});
    if (v.empty()) return std::nullopt;
    return v.front();
}

// The scope picks the rule: empty means the person's own items, "nas" those of their company, and
// any other text those shared with them. A missing item and one out of reach both give nullopt, so
// the caller can't tell them apart. In the shared case the recursive query climbs from the item
// through its folders: for a file in folder B inside folder A, a share on A is enough.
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

// Works the other way round from buscarItem: given the item, it finds the scope this person
// reaches it in. An empty string is a real answer here (their own item), so test the optional
// itself and not whether the text is empty.
std::optional<std::string> Servicio::ambitoPara(const Persona& p, const Item& it) {
    if (it.espacio == "propio" && it.duenoId == p.id) return "";
    if (it.espacio == "nas") {
        // Company membership decides, not ownership: someone who uploaded a NAS item and then left
        // the company gets nullopt here.
        if (p.empresaId && it.empresaId == p.empresaId) return "nas";
        return std::nullopt;
    }
    if (buscarItem(p, it.id, "compartido")) return "compartido";
    return std::nullopt;
}

bool Servicio::enlacePublicoVigente(const Item& it) {
    // A link lives while someone who published it still reaches the item: a withdrawn share, a block or
    // leaving the company ends that person's publication.
    for (const auto& f : bd_->consultar("SELECT persona_id FROM publicaciones WHERE item_id = ?1", {it.id}))
        if (auto p = personaPorId(f.entero(0)); p && ambitoPara(*p, it)) return true;
    return false;
}

// The ambito given should be the one p reaches the item in, since it is echoed in the result and
// also decides "propio": true for own items, true on the NAS only for the person who owns the
// item, false for shared ones.
json Servicio::itemJson(const Item& it, const std::string& ambito, const Persona& p) {
    json j;
    j["id"] = it.id;
    j["name"] = it.nombre;
    j["type"] = it.tipo;
    j["size"] = it.tamano;
    j["preview"] = it.preview ? json(*it.preview) : json(nullptr);
    j["img_preview"] = it.miniatura ? json(rutaMiniatura(it, p.id)) : json(nullptr);
    j["propio"] = ambito.empty() || (ambito == "nas" && it.duenoId == p.id);
    // Folders skip the lookup, so a folder called "fotos.png" isn't offered as an image.
    auto vista = it.esCarpeta() ? std::nullopt : vistaDe(it.nombre);
    j["vista"] = vista ? json(*vista) : json(nullptr);
    j["area_id"] = it.areaId ? json(std::to_string(*it.areaId)) : json(nullptr);
    j["ambito"] = ambito;
    j["updated_at"] = fechaIso(it.actualizado);
    return j;
}

// NAS usage is kept per company and own usage per person, so all members of a company draw on one
// total. No row counts as zero bytes.
int64_t Servicio::usado(const Persona& p, const std::string& ambito) {
    auto f = ambito == "nas"
                 ? bd_->una("SELECT bytes FROM uso WHERE espacio = 'nas' AND titular = ?1", {p.empresaId})
                 : bd_->una("SELECT bytes FROM uso WHERE espacio = 'propio' AND titular = ?1", {p.id});
    return f ? f->entero(0) : 0;
}

// Must pick the same side as usado for a given ambito, because crearArchivo compares the two. A
// company that isn't found gives a quota of 0, which leaves no room for any file with content.
int64_t Servicio::cuotaDe(const Persona& p, const std::string& ambito) {
    if (ambito != "nas") return p.cuota;
    auto f = bd_->una("SELECT cuota_nas FROM empresas WHERE id = ?1", {p.empresaId});
    return f ? f->entero(0) : 0;
}

std::string mensajeSinEspacio(const std::string& ambito) {
    return ambito == "nas" ? "No hay espacio suficiente en el NAS de la empresa para este archivo."
                           : "No hay espacio suficiente en su plan para este archivo.";
}

// Requiring hex digits keeps separators and dots out of the name, so the path stays directly under
// "contenidos". The cast to unsigned char is needed because isxdigit is undefined for negative
// values.
fs::path Servicio::rutaContenido(const std::string& itemId) const {
    // Item ids are generated here (hex), never taken from a request unchecked.
    for (char ch : itemId)
        if (!std::isxdigit(static_cast<unsigned char>(ch)))
            throw std::logic_error("id de contenido no válido");
    return op_.datos / "contenidos" / itemId;
}

// Takes over the uploaded temporary file and returns the item as stored. The size is the caller's
// figure and isn't measured here. If the quota check throws, the temporary file is still where it
// was and remains the caller's to clean up.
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
    // Checked inside the transaction that also inserts the row. A file may fill the quota exactly:
    // with 90 of 100 bytes used, 10 more pass and 11 are refused with 413.
    if (usado(p, ambito) + tamano > cuotaDe(p, ambito)) throw ErrorHttp(413, mensajeSinEspacio(ambito));
    auto destino = rutaContenido(it.id);
    // The content is moved before the row is written, so a committed row has its content in place.
    // A rename can't cross file systems, so the temporary file must be on the same one as the data
    // folder.
    fs::rename(temporal, destino);
    try {
        bd_->cambiar(
            "INSERT INTO items(id, espacio, dueno_id, empresa_id, carpeta_id, tipo, nombre, tamano, "
            "preview, miniatura, actualizado) VALUES(?1, ?2, ?3, ?4, ?5, 'file', ?6, ?7, ?8, ?9, ?10)",
            {it.id, it.espacio, it.duenoId, it.empresaId, it.carpetaId, it.nombre, it.tamano, it.preview,
             it.miniatura, it.actualizado});
        t.confirmar();
    } catch (...) {
        // The insert or the commit failed, so the moved file has no row and is removed. The
        // error_code form keeps a failed removal from replacing the exception being rethrown.
        std::error_code ec;
        fs::remove(destino, ec);
        throw;
    }
    return it;
}

// The order matters: the first two statements look up the person's company and colleagues, so the
// person's row goes last, and NAS items change owner before anything is deleted by owner. The new
// owner is a manager if there is one, then the lowest id: among 4 (not a manager), 7 and 9 (both
// managers), 7 is chosen.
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
        // Read after the change of owner, so files handed to a colleague aren't listed and keep
        // their content, and before the deletes, after which the ids could no longer be found.
        for (const auto& f :
             bd_->consultar("SELECT id FROM items WHERE dueno_id = ?1 AND tipo = 'file'", {id}))
            ids.push_back(f.texto(0));
        bd_->cambiar("DELETE FROM items WHERE dueno_id = ?1 AND carpeta_id IS NULL", {id});
        bd_->cambiar("DELETE FROM items WHERE dueno_id = ?1", {id});
        bd_->cambiar("DELETE FROM personas WHERE id = ?1", {id});
        t.confirmar();
    }
    // Contents are removed only after the commit. If the transaction fails, no file has been
    // touched; if a removal fails, the loop carries on with the rest.
    for (const auto& i : ids) {
        std::error_code ec;
        fs::remove(rutaContenido(i), ec);
    }
}

} // namespace servicio

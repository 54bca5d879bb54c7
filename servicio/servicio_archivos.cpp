// Files: listing, upload, folders, renaming, deletion, reports, areas of items, links and blocked people.
#include "servicio.h"
#include "servicio_cripto.h"
#include "servicio_texto.h"

#include <cstdio>

namespace servicio {

namespace fs = std::filesystem;

namespace {

// One text for an item that is gone and for one out of the person's reach, so the two answers
// can't be told apart.
const char* noExiste = "El archivo o carpeta no existe.";

// Once this returns for "nas", `empresaId` holds a value; the NAS listing and the creation of NAS
// folders bind it without checking again. The other scopes pass untouched.
void exigirEmpresa(const Persona& p, const std::string& ambito) {
    if (ambito == "nas" && !p.empresaId)
        throw ErrorHttp(403, "Su cuenta no pertenece a ninguna empresa con NAS.");
}

// The scope is checked against the person's company right here, before a handler makes any look-up
// with it.
std::string ambitoDe(const Contexto& c) {
    auto a = validarAmbito(c.param("ambito"));
    exigirEmpresa(c.yo(), a);
    return a;
}

// An empty `carpeta_id` means the same as a missing one: the top of the scope.
std::optional<std::string> carpetaDe(const std::optional<std::string>& v) {
    if (!v || v->empty()) return std::nullopt;
    return v;
}

// The folder that receives a new item; compartido items are read-only for the person.
std::optional<std::string> carpetaDestino(Servicio& s, const Persona& p, const std::string& ambito,
                                          const std::optional<std::string>& carpetaId) {
    if (ambito == "compartido")
        throw ErrorHttp(403, "No puede agregar elementos a lo que otras personas compartieron con usted.");
    if (!carpetaId) return std::nullopt;
    // One look-up by key, run for every upload: whether the id is a folder of the scope's own space.
    std::optional<Fila> carpeta;
    // With neither branch taken, `carpeta` stays empty and the answer is the same 404 as for an
    // unknown id. In the NAS the folder's owner isn't compared: any folder of the person's company
    // may receive items.
    if (ambito.empty())
        carpeta = s.bd().una("SELECT 1 FROM items WHERE id = ?1 AND tipo = 'folder' AND espacio = 'propio' "
                             "AND dueno_id = ?2",
                             {*carpetaId, p.id});
    else if (p.empresaId)
        carpeta = s.bd().una("SELECT 1 FROM items WHERE id = ?1 AND tipo = 'folder' AND espacio = 'nas' "
                             "AND empresa_id = ?2",
                             {*carpetaId, *p.empresaId});
    if (!carpeta) throw ErrorHttp(404, "La carpeta no existe.");
    return carpetaId;
}

// An item the person can reach in any scope, with the scope it was found in.
std::optional<std::pair<Item, std::string>> alcanzable(Servicio& s, const Persona& p, const std::string& id) {
    // The first scope that finds the item wins, so the order decides which one is reported: own
    // space, then NAS, then shared.
    for (const char* ambito : {"", "nas", "compartido"})
        if (auto it = s.buscarItem(p, id, ambito)) return std::make_pair(*it, std::string(ambito));
    return std::nullopt;
}

// How far a change may reach inside the NAS. It makes a difference only in `modificable`, and only
// for NAS items whose owner is someone else.
enum class Cambio {
    // Renaming and deleting: the person's own items only, in the NAS too.
    soloPropio,
    // Assigning an area: any item of the company's NAS, as the files screen offers it.
    nasDeLaEmpresa,
};

// Fetches an item and decides whether the person may change it. Callers hold the database lock or
// a transaction from before this call until their write, so that what was checked here is still
// true when the change is made.
Item modificable(Servicio& s, const Persona& p, const std::string& id, const std::string& ambito,
                 Cambio cambio) {
    auto it = s.buscarItem(p, id, ambito);
    // Say a colleague's NAS item is asked for with an empty scope: `alcanzable` finds it in "nas"
    // under another owner, hence 403. The person's own item named in the wrong scope gets 404, as
    // does an id they can't reach anywhere.
    if (!it) {
        // Someone else's item asked for in the wrong scope: refused as such if the person can see it at
        // all, unknown otherwise, so that ids of what they cannot see tell nothing.
        if (auto otro = alcanzable(s, p, id); otro && otro->first.duenoId != p.id)
            throw ErrorHttp(403, "Solo quien creó este elemento puede cambiarlo.");
        throw ErrorHttp(404, noExiste);
    }
    // Being able to see a shared item never gives the right to change it, whichever `cambio` is
    // asked for.
    if (ambito == "compartido") throw ErrorHttp(403, "Solo quien lo compartió puede cambiar este elemento.");
    if (ambito == "nas" && it->duenoId != p.id && cambio == Cambio::soloPropio)
        throw ErrorHttp(403, "Solo quien creó este elemento puede cambiarlo.");
    return *it;
}

std::string nombreValido(const std::optional<std::string>& nombre) {
    if (!nombre) throw ErrorHttp(400, "Falta el nombre.");
    if (auto problema = problemaNombre(*nombre)) throw ErrorHttp(400, *problema);
    return *nombre;
}

// Clients send a quote, CR or LF inside a file name percent-encoded, as browsers do.
std::string nombreDeParte(std::string nombre) {
    // Each match shrinks from three characters to one, and the search goes on after the letter
    // just written: `a%22b` becomes `a"b`. Other percent sequences stay as they came, since a name
    // may really contain them. Callers decode first and validate afterwards, so that the check
    // sees the real characters.
    for (const auto& [codigo, letra] :
         {std::pair{"%22", '"'}, std::pair{"%0D", '\r'}, std::pair{"%0A", '\n'}})
        for (auto p = nombre.find(codigo); p != std::string::npos; p = nombre.find(codigo, p + 1))
            nombre.replace(p, 3, 1, letra);
    return nombre;
}

// State of one upload while its body arrives in pieces. The part and data callbacks share it, and
// the handler reads the outcome once the reader returns.
struct Subida {
    std::string ambito;
    std::optional<std::string> carpetaId;
    // Only fields that came before the file; `campoActual` names the one now receiving data and is
    // empty when there is none.
    std::map<std::string, std::string> campos;
    std::string campoActual;
    bool enArchivo = false, archivoVisto = false, cortada = false;
    // The first refusal, kept until the whole body has been read. While it is set, both callbacks
    // discard what arrives.
    std::optional<ErrorHttp> error;
    std::string nombre;
    fs::path temporal;
    // Open from the start of the file part until the handler closes it. It must be null after
    // closing, or the destructor would close it twice.
    std::FILE* archivo = nullptr;
    // `bytes` counts what has arrived of the file; `libre` is the room left in the scope when the
    // file part began.
    int64_t bytes = 0, libre = 0;

    // Every way out of the handler passes here, exceptions and cut connections included, so a
    // failed upload leaves no temporary file. A finished one empties `temporal` first to skip the
    // removal. The error code keeps `remove` from throwing inside a destructor.
    ~Subida() {
        if (archivo) std::fclose(archivo);
        if (!temporal.empty()) {
            std::error_code ec;
            fs::remove(temporal, ec);
        }
    }
};

} // namespace

// Each handler settles who asks and in which scope, then checks that the item or folder is within
// reach, and only then reads or writes. Refusals are thrown as ErrorHttp. Where a check decides a
// write that another request could upset, both happen under one lock or transaction.
void Servicio::registrarArchivos() {
    ruta("GET", "/api/files", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        auto ambito = ambitoDe(c);
        auto carpetaId = carpetaDe(c.param("carpeta_id"));
        // `i.tipo = 'file'` is 0 for folders and 1 for files, so folders come first; within each
        // group names sort without regard to ASCII case. The alias `i` has to match the one in the
        // queries it is added to.
        const char* orden = " ORDER BY i.tipo = 'file', i.nombre COLLATE NOCASE";
        std::vector<Item> items;
        if (carpetaId) {
            // Access to the folder stands for access to its content: the query below filters by
            // `carpeta_id` alone, so this check can't be dropped.
            auto carpeta = buscarItem(p, *carpetaId, ambito);
            if (!carpeta || !carpeta->esCarpeta()) throw ErrorHttp(404, "La carpeta no existe.");
            items = consultarItems(*bd_, std::string("WHERE i.carpeta_id = ?1") + orden, {*carpetaId});
        } else if (ambito.empty()) {
            items = consultarItems(
                *bd_,
                std::string("WHERE i.carpeta_id IS NULL AND i.espacio = 'propio' AND i.dueno_id = ?1") +
                    orden,
                {p.id});
        } else if (ambito == "nas") {
            items = consultarItems(
                *bd_,
                std::string("WHERE i.carpeta_id IS NULL AND i.espacio = 'nas' AND i.empresa_id = ?1") + orden,
                {p.empresaId});
        } else {
            // Shared items are listed flat, whatever folder they lie in at their owner's. The
            // person's own items and those of people they blocked are left out.
            items =
                consultarItems(*bd_,
                               std::string("JOIN compartidos s ON s.item_id = i.id WHERE s.persona_id = ?1 "
                                           "AND i.dueno_id <> ?1 AND NOT EXISTS (SELECT 1 FROM bloqueos b "
                                           "WHERE b.persona_id = ?1 AND b.bloqueado_id = i.dueno_id)") +
                                   orden,
                               {p.id});
        }
        json lista = json::array();
        for (const auto& it : items)
            lista.push_back(itemJson(it, ambito, p));
        responderJson(c.res, lista);
    });

    // The final `true` is `cuerpoPropio`: this handler takes the body from `lector` itself and
    // writes it to disk as it comes, so a large file is not gathered in memory.
    ruta(
        "POST", "/api/files/upload", Acceso::sesion,
        [this](Contexto& c) {
            if (!c.lector || !c.req.is_multipart_form_data() || !tieneCuerpo(c.req))
                throw ErrorHttp(400,
                                "Se esperaba un formulario multipart con el archivo en el campo «file».");
            const auto& p = c.yo();
            Subida s;
            // Runs at the start of each part. Without the reset, data of a part that is ignored
            // would be added to the previous field or to the file.
            auto cerrarCampo = [&] {
                if (!s.campoActual.empty()) s.campos[s.campoActual];
                s.campoActual.clear();
                s.enArchivo = false;
            };
            // Everything that can be refused before the content is checked here, and the temporary
            // file is created last, so a refused upload never touches the disk.
            auto empezarArchivo = [&](const httplib::MultipartFormData& parte) {
                if (parte.name != "file") throw ErrorHttp(400, "El archivo debe ir en el campo «file».");
                if (s.archivoVisto) throw ErrorHttp(400, "Solo se admite un archivo por subida.");
                s.archivoVisto = true;
                // A field of the form wins over the query parameter, even when it was sent empty.
                auto campo = [&](const char* n) -> std::optional<std::string> {
                    if (auto it = s.campos.find(n); it != s.campos.end()) return it->second;
                    return c.param(n);
                };
                s.ambito = validarAmbito(campo("ambito"));
                exigirEmpresa(p, s.ambito);
                s.nombre = nombreValido(nombreDeParte(parte.filename));
                {
                    // The folder check and the quota figures are taken under one hold of the
                    // database, which ends before the content is received: a slow upload must not
                    // keep other requests waiting.
                    auto b = bd_->bloquear();
                    s.carpetaId = carpetaDestino(*this, p, s.ambito, carpetaDe(campo("carpeta_id")));
                    s.libre = cuotaDe(p, s.ambito) - usado(p, s.ambito);
                }
                // A random name keeps simultaneous uploads apart and lets nothing from the
                // client's file name into the path.
                s.temporal = carpetaTemporal() / aleatorioHex(16);
                s.archivo = std::fopen(s.temporal.c_str(), "wb");
                if (!s.archivo) throw std::runtime_error("no se pudo crear el archivo temporal");
                // A 64 KiB buffer, for fewer writes to disk. It has to be set before the first
                // write on the stream.
                std::setvbuf(s.archivo, nullptr, _IOFBF, 1 << 16);
                s.enArchivo = true;
            };
            // Callbacks return true even after a refusal, so the rest of the body is read and
            // dropped. Returning false would make `leido` false, and the person would get the 400
            // for a broken form instead of the real reason.
            bool leido = (*c.lector)(
                [&](const httplib::MultipartFormData& parte) {
                    cerrarCampo();
                    if (s.error) return true;
                    try {
                        // A file name or the name "file" is enough to be treated as the file, so a
                        // file sent under another field name gets a clear 400. Plain fields with
                        // unknown names are skipped.
                        if (!parte.filename.empty() || parte.name == "file") {
                            empezarArchivo(parte);
                        } else if (parte.name == "ambito" || parte.name == "carpeta_id") {
                            // Scope and folder were already used when the file began; a later
                            // field would have no effect, so it is refused rather than ignored.
                            if (s.archivoVisto)
                                throw ErrorHttp(400, "Los campos deben ir antes del archivo.");
                            s.campoActual = parte.name;
                            // A repeated field starts again from empty: the last value counts.
                            s.campos[s.campoActual].clear();
                        }
                    } catch (const ErrorHttp& e) {
                        // Only ErrorHttp is held back for later. Other exceptions, such as failing
                        // to create the temporary file, leave through the reader at once.
                        s.error = e;
                    }
                    return true;
                },
                [&](const char* datos, std::size_t n) {
                    if (s.error) return true;
                    if (!s.campoActual.empty()) {
                        auto& v = s.campos[s.campoActual];
                        // A value may come in several pieces, so the limit applies to the sum:
                        // 1000 bytes followed by 24 fit, followed by 25 do not.
                        if (v.size() + n > 1024)
                            s.error = ErrorHttp(400, "Un campo del formulario es demasiado largo.");
                        else
                            v.append(datos, n);
                        return true;
                    }
                    if (!s.enArchivo) return true;
                    s.bytes += static_cast<int64_t>(n);
                    // A fault armed for tests: with `cortarTras` at 5000 and pieces of 4096 bytes,
                    // the second piece brings the count to 8192 and the connection is dropped.
                    // Here 0 does not cut, and neither does the default of -1.
                    if (c.regla && c.regla->cortarTras > 0 && s.bytes >= c.regla->cortarTras) {
                        s.cortada = true;
                        cortarConexion(c.req);
                        return false;
                    }
                    // Checked before writing, so the temporary file never grows past the room
                    // left. With a quota of 100 and 90 in use, `libre` is 10: a file of 10 bytes
                    // fits, and the eleventh brings a 413.
                    if (s.bytes > s.libre) {
                        s.error = ErrorHttp(413, mensajeSinEspacio(s.ambito));
                        return true;
                    }
                    if (std::fwrite(datos, 1, n, s.archivo) != n)
                        s.error = ErrorHttp(507, "El servicio se quedó sin espacio en disco.");
                    return true;
                });
            // The body has been consumed from the connection and can't be read a second time.
            c.cuerpoLeido = true;
            // The connection is already dropped, so there is nobody to answer; `s` cleans up as it
            // goes out of scope.
            if (s.cortada) return;
            // Closing writes out what is still in the buffer, so a full disk may show only here,
            // after every `fwrite` succeeded. It comes before the throws below, and the pointer is
            // cleared even when closing fails, because the stream is gone either way.
            bool escrito = s.archivo && std::fclose(s.archivo) == 0;
            s.archivo = nullptr;
            // The order picks the message: a broken body first, then the refusal noted on the way,
            // then a missing file. `escrito` comes last because it is also false when no file was
            // ever opened.
            if (!leido) throw ErrorHttp(400, "El formulario de la subida no es válido o llegó incompleto.");
            if (s.error) throw *s.error;
            if (!s.archivoVisto) throw ErrorHttp(400, "Falta el archivo en el campo «file».");
            if (!escrito) throw ErrorHttp(507, "El servicio se quedó sin espacio en disco.");
            auto it = crearArchivo(p, s.ambito, s.carpetaId, s.nombre, s.temporal, s.bytes);
            // The content now belongs to the item, so the destructor must leave it alone. If
            // `crearArchivo` throws, this line is not reached and the temporary file is removed.
            s.temporal.clear();
            responderJson(c.res, itemJson(it, s.ambito, p));
        },
        true);

    ruta("POST", "/api/files/folder", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        auto ambito = ambitoDe(c);
        auto nombre = nombreValido(c.param("name"));
        Item it;
        it.id = aleatorioHex(16);
        // An item's `espacio` is "propio" or "nas", while the scope of a request uses the empty
        // text for the person's own space. "compartido" also gives "propio" here, but
        // `carpetaDestino` refuses it before anything is inserted.
        it.espacio = ambito == "nas" ? "nas" : "propio";
        it.duenoId = p.id;
        if (ambito == "nas") it.empresaId = p.empresaId;
        it.tipo = "folder";
        it.nombre = nombre;
        it.actualizado = ahora();
        {
            Bd::Transaccion t(*bd_);
            // In the same transaction as the insert: otherwise the parent could be deleted as
            // empty between the check and the new row, leaving a folder inside nothing.
            it.carpetaId = carpetaDestino(*this, p, ambito, carpetaDe(c.param("carpeta_id")));
            bd_->cambiar(
                "INSERT INTO items(id, espacio, dueno_id, empresa_id, carpeta_id, tipo, nombre, actualizado) "
                "VALUES(?1, ?2, ?3, ?4, ?5, 'folder', ?6, ?7)",
                {it.id, it.espacio, it.duenoId, it.empresaId, it.carpetaId, it.nombre, it.actualizado});
            t.confirmar();
        }
        responderJson(c.res, itemJson(it, ambito, p));
    });

    ruta("POST", "/api/files/rename", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        auto ambito = ambitoDe(c);
        auto id = c.param("id").value_or("");
        auto nombre = nombreValido(c.param("name"));
        // Held until the handler ends, so the item can't change hands or vanish between the
        // permission check and the update.
        auto b = bd_->bloquear();
        auto it = modificable(*this, p, id, ambito, Cambio::soloPropio);
        it.nombre = nombre;
        it.actualizado = ahora();
        bd_->cambiar("UPDATE items SET nombre = ?1, actualizado = ?2 WHERE id = ?3",
                     {nombre, it.actualizado, id});
        responderJson(c.res, itemJson(it, ambito, p));
    });

    ruta("DELETE", "/api/files", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        auto ambito = ambitoDe(c);
        auto id = c.param("id").value_or("");
        {
            Bd::Transaccion t(*bd_);
            auto it = modificable(*this, p, id, ambito, Cambio::soloPropio);
            // Any child counts, including those other people placed in a NAS folder, which the
            // person could not delete. Sharing the transaction with the deletion keeps a new child
            // from slipping in between.
            if (it.esCarpeta() && bd_->una("SELECT 1 FROM items WHERE carpeta_id = ?1 LIMIT 1", {id}))
                throw ErrorHttp(409, "La carpeta no está vacía. Elimine primero lo que contiene.");
            bd_->cambiar("DELETE FROM items WHERE id = ?1", {id});
            t.confirmar();
            // The row goes first and is committed before the content. If removing the file fails,
            // the error is ignored and only an unreferenced file stays on disk; the other way
            // round, a failed commit would leave an item without content.
            if (!it.esCarpeta()) {
                std::error_code ec;
                fs::remove(rutaContenido(id), ec);
            }
        }
        responderJson(c.res, json{{"ok", true}});
    });

    ruta("POST", "/api/files/reportar", Acceso::sesion, [this](Contexto& c) {
        auto j = objetoJson(c);
        auto id = campoTexto(j, "id", 200);
        auto motivo = campoTexto(j, "motivo", 2000);
        if (motivo.empty()) throw ErrorHttp(400, "Indique el motivo del reporte.");
        // A report needs only that the person can see the item, in whichever scope, since it
        // changes nothing in it.
        if (!alcanzable(*this, c.yo(), id)) throw ErrorHttp(404, noExiste);
        bd_->cambiar("INSERT INTO reportes(persona_id, tipo, objeto, motivo, creado) VALUES(?1, 'archivo', "
                     "?2, ?3, ?4)",
                     {c.yo().id, id, motivo, ahora()});
        responderJson(c.res, json{{"ok", true}});
    });

    ruta("POST", "/api/files/area", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        auto j = objetoJson(c);
        auto ambito = validarAmbito(campoTextoONulo(j, "ambito", 20));
        exigirEmpresa(p, ambito);
        auto id = campoTexto(j, "id", 200);
        auto tipo = campoTexto(j, "tipo", 20);
        if (tipo != "carpeta" && tipo != "archivo")
            throw ErrorHttp(400, "El tipo debe ser «carpeta» o «archivo».");
        // A missing `area_id` is an error, while an explicit null is a request: it takes the area
        // away. Without this check, forgetting the field would clear the area.
        if (!j.contains("area_id")) throw ErrorHttp(400, "Falta el campo «area_id».");
        auto areaTexto = campoIdONulo(j, "area_id");
        Bd::Transaccion t(*bd_);
        // In the NAS a colleague's item is accepted here, unlike when renaming or deleting.
        auto it = modificable(*this, p, id, ambito, Cambio::nasDeLaEmpresa);
        if (it.esCarpeta() != (tipo == "carpeta"))
            throw ErrorHttp(400, "El tipo no corresponde al elemento.");
        std::optional<int64_t> areaId;
        if (areaTexto) {
            auto n = enteroDecimal(*areaTexto);
            // Text that isn't a number, a person without a company and an area of another company
            // all end in the same 404, so the answer doesn't reveal which areas others have.
            if (!n || !p.empresaId ||
                !bd_->una("SELECT 1 FROM areas WHERE id = ?1 AND empresa_id = ?2", {*n, *p.empresaId}))
                throw ErrorHttp(404, "El área no existe.");
            areaId = n;
        }
        // A folder takes its whole content with it.
        bd_->cambiar(
            "UPDATE items SET area_id = ?2 WHERE id IN (WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
            "SELECT i.id FROM items i JOIN sub ON i.carpeta_id = sub.id) SELECT id FROM sub)",
            {id, areaId});
        t.confirmar();
        responderJson(c.res, json{{"ok", true}});
    });

    ruta("GET", "/api/files/share", Acceso::sesion, [this](Contexto& c) {
        auto preview = c.param("preview").value_or("");
        if (preview.empty()) throw ErrorHttp(400, "Este elemento no tiene enlace público.");
        auto b = bd_->bloquear();
        auto f = bd_->una("SELECT id FROM items WHERE preview = ?1", {preview});
        // Knowing the `preview` value is not enough to publish: the person must reach the item in
        // some scope.
        if (!f || !alcanzable(*this, c.yo(), f->texto(0))) throw ErrorHttp(404, noExiste);
        // The public page serves only what someone chose to share, and only while they still reach it.
        bd_->cambiar("INSERT OR IGNORE INTO publicaciones(item_id, persona_id) VALUES(?1, ?2)",
                     {f->texto(0), c.yo().id});
        responderJson(c.res, json{{"url", base() + "/archivoszelvoview/" + preview}});
    });

    // Ends a public link: its owner ends every publication of the item, anyone else their own.
    ruta("DELETE", "/api/files/share", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        auto preview = c.param("preview").value_or("");
        if (preview.empty()) throw ErrorHttp(400, "Este elemento no tiene enlace público.");
        Bd::Transaccion t(*bd_);
        auto f = bd_->una("SELECT id FROM items WHERE preview = ?1", {preview});
        auto item = f ? alcanzable(*this, p, f->texto(0)) : std::nullopt;
        if (!item) throw ErrorHttp(404, noExiste);
        const auto& it = item->first;
        // When a person who isn't the owner removes nothing, the reason matters: if someone else's
        // publication is still there, the link stays alive and the answer is 403; if there is
        // none, the link is already down and the request succeeds. So repeating a withdrawal does
        // no harm.
        if (it.duenoId == p.id)
            bd_->cambiar("DELETE FROM publicaciones WHERE item_id = ?1", {it.id});
        else if (bd_->cambiar("DELETE FROM publicaciones WHERE item_id = ?1 AND persona_id = ?2",
                              {it.id, p.id}) == 0 &&
                 bd_->una("SELECT 1 FROM publicaciones WHERE item_id = ?1", {it.id}))
            throw ErrorHttp(403, "Solo quien publicó el enlace o el dueño del archivo pueden retirarlo.");
        t.confirmar();
        responderJson(c.res, json{{"ok", true}});
    });

    ruta("GET", "/api/files/download", Acceso::sesion, [this](Contexto& c) {
        auto ambito = ambitoDe(c);
        auto it = buscarItem(c.yo(), c.param("id").value_or(""), ambito);
        if (!it) throw ErrorHttp(404, noExiste);
        if (it->esCarpeta()) throw ErrorHttp(400, "No se puede descargar una carpeta.");
        // The content isn't sent from here: the client is redirected to an address that lasts
        // `vidaEnlaceSeg` seconds, 300 by default. `ver` counts only when it is exactly "1".
        c.res.set_redirect(urlContenido(it->id, c.param("ver") == "1", op_.vidaEnlaceSeg), 302);
    });

    ruta("POST", "/api/bloqueos", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        auto j = objetoJson(c);
        auto id = campoTexto(j, "id", 200);
        Bd::Transaccion t(*bd_);
        // The person to block is named through an item they shared, not by their own id, so only
        // someone who is sharing something with the person can be blocked here.
        auto it = buscarItem(p, id, "compartido");
        if (!it) throw ErrorHttp(404, noExiste);
        bd_->cambiar("INSERT OR IGNORE INTO bloqueos(persona_id, bloqueado_id) VALUES(?1, ?2)",
                     {p.id, it->duenoId});
        // Blocking someone also takes away everything they shared.
        bd_->cambiar("DELETE FROM compartidos WHERE persona_id = ?1 AND item_id IN "
                     "(SELECT id FROM items WHERE dueno_id = ?2)",
                     {p.id, it->duenoId});
        t.confirmar();
        responderJson(c.res, json{{"ok", true}});
    });

    ruta("GET", "/api/bloqueos", Acceso::sesion, [this](Contexto& c) {
        json lista = json::array();
        // The ids listed are those of the blocked people, the ones the DELETE route below expects.
        for (const auto& f : bd_->consultar("SELECT q.id, q.nombre FROM bloqueos b JOIN personas q ON "
                                            "q.id = b.bloqueado_id WHERE b.persona_id = ?1 ORDER BY q.nombre",
                                            {c.yo().id}))
            lista.push_back(json{{"id", f.entero(0)}, {"nombre", f.texto(1)}});
        responderJson(c.res, lista);
    });

    ruta("DELETE", R"(/api/bloqueos/([^/]+))", Acceso::sesion, [this](Contexto& c) {
        auto id = enteroDecimal(c.req.matches[1].str());
        // An id that isn't a number and one that was never blocked give the same 404. The row
        // count of the deletion is the check itself, so no earlier look-up is needed. Items
        // removed when blocking are not shared again.
        if (!id || bd_->cambiar("DELETE FROM bloqueos WHERE persona_id = ?1 AND bloqueado_id = ?2",
                                {c.yo().id, *id}) == 0)
            throw ErrorHttp(404, "Esa persona no está bloqueada.");
        responderJson(c.res, json{{"ok", true}});
    });
}

} // namespace servicio

// The database schema, the service's own secrets and the purge of what has expired.
#include "servicio.h"
#include "servicio_cripto.h"
#include "servicio_texto.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace servicio {

namespace fs = std::filesystem;

namespace {

// Creates the tables, indexes and triggers in the database, brings older data up to date, loads
// the signing secret and removes expired rows. Each statement of the schema uses IF NOT EXISTS, so
// it can run at every start, but a column added to a CREATE TABLE here does not reach a database
// that already has that table. crearEsquema prepares the tables that limpiar later purges, and
// cargarSecretos must have run before anything is signed with secretoFirma_. Many rows hang from
// personas, items or empresas through cascades, so deleting one parent row can remove a good deal.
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
CREATE TABLE IF NOT EXISTS publicaciones(
  item_id TEXT NOT NULL REFERENCES items(id) ON DELETE CASCADE,
  persona_id INTEGER NOT NULL REFERENCES personas(id) ON DELETE CASCADE, PRIMARY KEY(item_id, persona_id));
CREATE INDEX IF NOT EXISTS sesiones_expira ON sesiones(expira);
CREATE INDEX IF NOT EXISTS codigos_expira ON codigos(expira);
)";

// Bytes in use per person (their own space) and per company (its NAS), kept by triggers in the same
// transaction as every change to items, cascades included, so a quota check reads one row.
const char* totales = R"(
CREATE TABLE IF NOT EXISTS uso(
  espacio TEXT NOT NULL, titular INTEGER NOT NULL, bytes INTEGER NOT NULL, PRIMARY KEY(espacio, titular));
CREATE TRIGGER IF NOT EXISTS uso_alta AFTER INSERT ON items WHEN new.tamano <> 0 BEGIN
  INSERT INTO uso(espacio, titular, bytes) VALUES(new.espacio,
    CASE new.espacio WHEN 'nas' THEN new.empresa_id ELSE new.dueno_id END, new.tamano)
  ON CONFLICT(espacio, titular) DO UPDATE SET bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER IF NOT EXISTS uso_baja AFTER DELETE ON items WHEN old.tamano <> 0 BEGIN
  UPDATE uso SET bytes = bytes - old.tamano WHERE espacio = old.espacio
    AND titular = CASE old.espacio WHEN 'nas' THEN old.empresa_id ELSE old.dueno_id END;
END;
CREATE TRIGGER IF NOT EXISTS uso_cambio AFTER UPDATE OF espacio, dueno_id, empresa_id, tamano ON items
WHEN old.tamano <> 0 OR new.tamano <> 0 BEGIN
  UPDATE uso SET bytes = bytes - old.tamano WHERE espacio = old.espacio
    AND titular = CASE old.espacio WHEN 'nas' THEN old.empresa_id ELSE old.dueno_id END;
  INSERT INTO uso(espacio, titular, bytes) VALUES(new.espacio,
    CASE new.espacio WHEN 'nas' THEN new.empresa_id ELSE new.dueno_id END, new.tamano)
  ON CONFLICT(espacio, titular) DO UPDATE SET bytes = bytes + excluded.bytes;
END;
)";

// Expired codes are kept a while, so that a late exchange is told the code expired rather than unknown.
constexpr int64_t graciaCodigosSeg = 3600;

// A file that cannot be opened gives an empty string, not an error; the caller must check what it
// got.
std::string leerArchivo(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace

// Writes a temporary file beside the target and renames it over, so a reader finds the old content
// or the new, never half of it. Throws if any step fails, and the target is then left as it was.
void escribirPrivado(const fs::path& ruta, const std::string& datos) {
    auto temporal = ruta;
    temporal += ".tmp";
    std::error_code ec;
    // A leftover from an interrupted run would make the O_EXCL open below fail. The error is
    // ignored because normally there is nothing to remove.
    fs::remove(temporal, ec);
    // Owner-only from the moment it exists: a chmod afterwards leaves a window open to other users.
    int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("no se pudo crear " + temporal.string() + ": " + std::strerror(errno));
    std::size_t escritos = 0;
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; a call
    // interrupted by a signal is simply repeated.
    while (escritos < datos.size()) {
        auto n = ::write(fd, datos.data() + escritos, datos.size() - escritos);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            fs::remove(temporal, ec);
            throw std::runtime_error("no se pudo escribir " + temporal.string());
        }
        escritos += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename: otherwise a power cut could leave the final
    // name on an empty or partial file. close is checked too, since it can report a late write
    // error.
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        throw std::runtime_error("no se pudo escribir " + ruta.string());
    // Both names are in the same directory, hence on one file system, where rename replaces the
    // target in a single step.
    fs::rename(temporal, ruta);
}

// The tables must exist before the triggers and the recount that use them. The recount and the
// move of old links share a transaction, so a failure halfway leaves neither totals without rows
// nor flags cleared without their publication.
void Servicio::crearEsquema() {
    bd_->guion(esquema);
    // Recounted from the items at every start: a database of an older version has no totals, and the
    // triggers keep them from here on.
    Bd::Transaccion t(*bd_);
    // The triggers also use IF NOT EXISTS: changing the body of one here does not replace it in a
    // database that already has it.
    bd_->guion(totales);
    // Replaces the totals instead of adding to them. Two files of 100 and 50 bytes in the own
    // space of person 7 give one row: propio, 7, 150. Empty files and folders of size 0 are left
    // out, as in the triggers.
    bd_->guion("DELETE FROM uso; INSERT INTO uso(espacio, titular, bytes) SELECT espacio, CASE espacio WHEN "
               "'nas' THEN empresa_id ELSE dueno_id END AS titular, SUM(tamano) FROM items WHERE tamano <> 0 "
               "GROUP BY espacio, titular;");
    // An older version kept only a flag, not who published the link: its owner stands in, being the one
    // who may always end it.
    bd_->guion("INSERT OR IGNORE INTO publicaciones(item_id, persona_id) SELECT id, dueno_id FROM items "
               "WHERE publico = 1; UPDATE items SET publico = 0 WHERE publico = 1;");
    t.confirmar();
    // The write-ahead log and shared-memory files hold data of the database too, so they get the
    // same owner-only permissions. They may not exist, and a failure here does not stop the start.
    for (const char* sufijo : {"", "-wal", "-shm"}) {
        auto ruta = op_.datos / (std::string("zelvo.db") + sufijo);
        std::error_code ec;
        // A database created by an older version kept the umask's bits.
        if (fs::exists(ruta, ec)) fs::permissions(ruta, fs::perms::owner_read | fs::perms::owner_write, ec);
    }
}

// Keeps the same secret from one start to the next, so addresses already handed out stay valid.
void Servicio::cargarSecretos() {
    auto ruta = op_.datos / "secreto_enlaces";
    if (fs::exists(ruta)) secretoFirma_ = leerArchivo(ruta);
    // firmar throws for a key of any other length. A missing file leaves the string empty and also
    // lands here. A new secret ends every signed address and pending deletion code made with the
    // old one.
    if (secretoFirma_.size() != 32) {
        secretoFirma_ = aleatorioBytes(32);
        escribirPrivado(ruta, secretoFirma_);
    }
}

// One reading of the clock serves all the deletions of sessions and codes, so they agree on what
// has expired.
void Servicio::limpiar() {
    auto t = ahora();
    bd_->cambiar("DELETE FROM sesiones WHERE expira <= ?1", {t});
    bd_->cambiar("DELETE FROM codigos WHERE expira <= ?1", {t - graciaCodigosSeg});
    // Kept for the same extra hour as the sign-in codes, so a late confirmation hears that the
    // code expired and not that none was requested.
    bd_->cambiar("DELETE FROM eliminaciones WHERE expira <= ?1", {t - graciaCodigosSeg});
    purgarCuentasVencidas();
    freno_.purgar(t);
}

// Takes the accounts whose date has come, that very second included; those without a pending
// deletion have NULL and are left alone.
void Servicio::purgarCuentasVencidas() {
    for (const auto& f : bd_->consultar(
             "SELECT id FROM personas WHERE eliminar_en IS NOT NULL AND eliminar_en <= ?1", {ahora()}))
        borrarPersona(f.entero(0));
}

} // namespace servicio

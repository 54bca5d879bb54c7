#pragma once

// The file managers' view of the sync folder, read from the status file the client publishes. Plain
// C++ on purpose: it is loaded into a GTK file manager and into a Qt 5 one (and a macOS adapter could use
// it as is), so it depends on neither toolkit nor on anything beyond POSIX.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zelvofinder {

enum class Insignia { ninguna, ok, sync };

// "" / "ok" / "sync", the identifiers the status has always used for the two badges.
const char* identificador(Insignia insignia);
// The icon-theme names of the emblems: nullptr for none.
const char* emblema(Insignia insignia);

struct Estado {
    std::optional<std::string> raiz;
    // The root with its symbolic links resolved, when that differs from the root as written: a file
    // manager may reach the folder either way.
    std::optional<std::string> raizResuelta;
    std::unordered_set<std::string> subidos;
    std::unordered_set<std::string> subiendo;

    // Uploading wins over uploaded.
    Insignia decision(std::string_view relativa) const;
    // The path of an item strictly inside the root, relative to it (either form of the root).
    std::optional<std::string_view> relativa(std::string_view rutaItem) const;
    // The root itself or anything below it: where the menu is offered.
    bool contiene(std::string_view ruta) const;
    Insignia insignia(std::string_view rutaItem) const;
};

// Reads the text of a status file. Never throws: text that is not a JSON object gives no root and
// empty sets; a value of the wrong type is read as absent (a non-string or non-absolute root as none,
// anything but an array of strings as an empty set).
Estado leerEstado(std::string_view texto);

struct Cambio {
    bool raizCambio = false;
    // The root before this read and its resolved form, whose items may still show emblems.
    std::optional<std::string> raizAnterior;
    std::optional<std::string> raizAnteriorResuelta;
    // Relative paths whose uploaded or uploading state changed.
    std::vector<std::string> rutas;

    bool vacio() const { return !raizCambio && rutas.empty(); }
};

Cambio comparar(const Estado& antes, const Estado& despues);

// The absolute paths, in every form of the roots, of the items whose badge `cambio` may have altered:
// what a file manager that keeps no list of the items it shows must be told about. Only changed paths
// for an ordinary read; every path of both states when the folder itself changed.
std::vector<std::string> itemsAfectados(const Estado& antes, const Estado& despues, const Cambio& cambio);

struct Lectura {
    std::shared_ptr<const Estado> estado;
    // The state of the read before, which `cambio` compares with.
    std::shared_ptr<const Estado> anterior;
    Cambio cambio;
};

// A status file larger than this is no folder at all: the reader lives inside the person's file manager.
inline constexpr std::size_t kTamanoMaximoEstado = std::size_t(256) << 20;

// The whole content of `archivo` when it is a regular file of at most `limite` bytes; nullopt for
// anything else (missing, unreadable, a folder, a FIFO, a device, a socket, a link loop, larger, a
// read error). Never blocks on the kind of file and never reads more than `limite` + 1 bytes, whatever
// the file claims its size to be.
std::optional<std::string> leerAcotado(const std::filesystem::path& archivo,
                                       std::size_t limite = kTamanoMaximoEstado);

// Follows the status file. Not thread-safe by itself: an adapter runs every `cargar` of one Lector on
// one thread at a time (a worker, so a large file never blocks the file manager), in order, and applies
// the results in the same order on its main thread.
class Lector {
public:
    explicit Lector(std::filesystem::path archivo);

    // Reads the file when its modification time changed, or always with `forzar`. nullopt: not read.
    // A file that is missing, cannot be read, is not a regular file or is too large counts as no folder
    // at all. Never throws for what it finds on disk.
    std::optional<Lectura> cargar(bool forzar);

    const std::filesystem::path& archivo() const { return _archivo; }

private:
    std::filesystem::path _archivo;
    std::optional<std::filesystem::file_time_type> _ultimaFecha;
    std::shared_ptr<const Estado> _estado;
};

// Where the client publishes the status on a desktop following the XDG base directories.
std::filesystem::path rutaEstadoXdg(const char* xdgDataHome, const char* home);

} // namespace zelvofinder

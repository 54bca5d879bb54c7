#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The client's own files (index, journal, status for the file manager) list the names of synced files:
// they and the folders made for them are private to the person's account.

// Creates the folder `ruta` 0700 (missing parents as usual); an existing one that is wider is
// narrowed. A link is left as it is. False with errno set when there is no folder.
bool crearCarpetaPropia(const QString& ruta);
// Creates `ruta` anew, 0600, for writing (plus `banderas`), whatever stood there before: never opens a
// pipe or follows a link left at that name. -1 with errno set.
int crearArchivoPropio(const QString& ruta, int banderas = 0);
// The whole content of `ruta` when it is a regular file; none when it is missing, unreadable or
// anything else (a pipe is never waited on).
std::optional<QByteArray> leerArchivoNormal(const QString& ruta);

// Replaces the file `ruta` in one step: writes `texto` to `temporal` (in the same folder), optionally
// flushes it to disk, then renames it over `ruta`. A reader sees the old content or the new, never a
// mix; with `duradero`, a crash right after the rename cannot leave an empty file behind. Creates the
// folder when missing. Throws ErrorSincronizacion; the old file then stays as it was.
void escribirDurable(const QString& ruta, const QString& temporal, const std::string& texto, bool duradero);

// The same replacement for a text made in pieces, so that a large file is never whole in memory: append
// to `texto()` and call `soltar()` now and then; it writes what is there once it passes a mebibyte.
// `terminar` writes the rest, flushes (with `duradero`), calls `antes` (which may read the complete
// temporary file, and may throw) and renames. Anything short of `terminar` removes the temporary file
// and leaves the old one as it was. Throws ErrorSincronizacion.
class EscrituraDurable {
public:
    EscrituraDurable(QString ruta, QString temporal, bool duradero);
    ~EscrituraDurable();
    EscrituraDurable(const EscrituraDurable&) = delete;
    EscrituraDurable& operator=(const EscrituraDurable&) = delete;

    std::string& texto() { return _texto; }
    void anadir(std::string_view parte);
    void soltar();
    void terminar(const std::function<void(const QString& temporal)>& antes = {});

    static constexpr size_t kPieza = size_t(1) << 20;

private:
    void _escribir();
    void _escribir(std::string_view parte);
    [[noreturn]] void _fallar(int error);

    const QString _ruta, _temporal, _carpeta;
    const bool _duradero;
    int _fd = -1;
    std::string _texto;
};

// Appends `texto` as a JSON string (UTF-8, escaped as the JSON writer of the index does).
void anadirTextoJson(std::string& salida, const QString& texto);
// The same for text already in UTF-8 (valid UTF-8: bytes are copied as they are).
void anadirTextoJson(std::string& salida, std::string_view utf8);

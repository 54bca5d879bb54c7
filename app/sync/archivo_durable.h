#pragma once

#include <QString>
#include <string>
#include <string_view>

// Replaces the file `ruta` in one step: writes `texto` to `temporal` (in the same folder), optionally
// flushes it to disk, then renames it over `ruta`. A reader sees the old content or the new, never a
// mix; with `duradero`, a crash right after the rename cannot leave an empty file behind. Creates the
// folder when missing. Throws ErrorSincronizacion; the old file then stays as it was.
void escribirDurable(const QString& ruta, const QString& temporal, const std::string& texto, bool duradero);

// Appends `texto` as a JSON string (UTF-8, escaped as the JSON writer of the index does).
void anadirTextoJson(std::string& salida, const QString& texto);
// The same for text already in UTF-8 (valid UTF-8: bytes are copied as they are).
void anadirTextoJson(std::string& salida, std::string_view utf8);

#pragma once

#include <istream>
#include <optional>
#include <string>

// The entries of an update archive, checked before anything is extracted from it, with names, sizes and
// links as GNU tar reads and lays them out: every name lies under "Zelvo/", none is absolute or climbs
// with "..", none is repeated or lies below a link or a file, every symbolic link resolves inside the
// tree (following the other links of the archive), hard links lead to earlier files, no device or
// pipe, no extended record that renames or resizes without being applied here, and the tree holds the
// client's identity file and its executable. Gives why it is refused, or nothing when it may be
// extracted. Reads the headers only and skips over file contents.
std::optional<std::string> problemaDeArchivo(std::istream& entrada);

// The identifier the identity file of an install tree holds.
inline constexpr const char* identidadCliente = "app.qn.zelvo.zelvo";

#pragma once

#include <istream>
#include <optional>
#include <string>

// The entries of an update archive, checked before anything is extracted from it: every name lies
// under "Zelvo/", none is absolute or climbs with "..", every link stays inside the tree, no device or
// pipe, and the tree holds the client's identity file and its executable. Gives why it is refused, or
// nothing when it may be extracted. Reads the headers only and skips over file contents.
std::optional<std::string> problemaDeArchivo(std::istream& entrada);

// The identifier the identity file of an install tree holds.
inline constexpr const char* identidadCliente = "app.qn.zelvo.zelvo";

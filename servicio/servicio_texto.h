#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace servicio {

bool utf8Valido(std::string_view s);
// Characters (code points) of valid UTF-8 text.
std::size_t caracteres(std::string_view s);

// Why a name given by a person cannot name an item; nothing when it can.
std::optional<std::string> problemaNombre(std::string_view nombre);

std::string escaparHtml(std::string_view s);
std::string fechaIso(int64_t segundos);

// Lower case with the Spanish accents folded, for keyword matching.
std::string plegar(std::string_view s);

std::string extension(std::string_view nombre);
// "texto", "imagen" or nothing.
std::optional<std::string> vistaDe(std::string_view nombre);
std::string tipoContenido(std::string_view nombre);

std::string codificarUrl(const std::string& s);
std::string nombreParaCabecera(const std::string& nombre);

std::optional<int64_t> enteroDecimal(std::string_view s);

} // namespace servicio

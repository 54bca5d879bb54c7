#pragma once

#include <QString>

namespace pkce {
// `n` bytes from the system's secure random source, Base64 URL-safe, without padding.
QString nuevoAleatorio(int n = 32);
// S256 code challenge of a verifier.
QString challengeDe(const QString& verificador);
} // namespace pkce

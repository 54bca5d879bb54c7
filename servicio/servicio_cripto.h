#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace servicio {

// Must run once before any other function here, and before any thread starts: it starts the helper
// process that runs the password checks.
void iniciarCripto();

std::string aleatorioBytes(std::size_t bytes);
std::string aleatorioBase64Url(std::size_t bytes);
std::string aleatorioHex(std::size_t bytes);
uint32_t aleatorioHasta(uint32_t limite);

std::string base64Url(std::string_view bytes);
std::string base64(std::string_view bytes);
std::string hex(std::string_view bytes);

// Raw 32-byte digest.
std::string sha256(std::string_view datos);
// Hex digest of a token, the only form in which tokens and codes are stored.
std::string huellaSecreto(std::string_view secreto);
// S256 challenge of a verifier.
std::string desafioS256(std::string_view verificador);

bool igualesTiempoConstante(std::string_view a, std::string_view b);

std::string hashClave(std::string_view clave);
// How many password hashes or checks run at once.
unsigned turnosDeClave();
// One of as many turns as there are cores (four at most) for a password hash or check (64 MiB and a core
// each, in the helper process); the others wait. Checks are made while holding one.
class TurnoClave {
public:
    TurnoClave();
    ~TurnoClave();
    TurnoClave(const TurnoClave&) = delete;
    TurnoClave& operator=(const TurnoClave&) = delete;

private:
    // A turn taken inside another on the same thread is the same turn.
    bool propio_ = true;
};

bool verificarClave(const std::string& hash, std::string_view clave);
// Spends the time of a check for an account that does not exist.
void verificarClaveFicticia(std::string_view clave);

// HMAC (crypto_auth) with a 32-byte key; the tag is given in base64url.
std::string firmar(const std::string& clave, std::string_view mensaje);
bool firmaValida(const std::string& clave, std::string_view mensaje, std::string_view firmaB64);

} // namespace servicio

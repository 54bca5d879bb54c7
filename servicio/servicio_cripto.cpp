#include "servicio_cripto.h"

#include <algorithm>
#include <semaphore>
#include <sodium.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace servicio {

void iniciarCripto() {
    // sodium_init gives 1 when it was already initialised, so just a negative value is a failure.
    if (sodium_init() < 0) throw std::runtime_error("no se pudo iniciar libsodium");
}

std::string aleatorioBytes(std::size_t bytes) {
    std::string b(bytes, '\0');
    randombytes_buf(b.data(), b.size());
    return b;
}

std::string aleatorioBase64Url(std::size_t bytes) {
    return base64Url(aleatorioBytes(bytes));
}

std::string aleatorioHex(std::size_t bytes) {
    // The text is twice as long as the argument: 16 bytes give 32 digits.
    std::string b(bytes, '\0');
    randombytes_buf(b.data(), b.size());
    return hex(b);
}

uint32_t aleatorioHasta(uint32_t limite) {
    // The result is below limite, and libsodium avoids the bias a plain remainder would have:
    // 1000000 gives 0 to 999999.
    return randombytes_uniform(limite);
}

static std::string codificar(std::string_view bytes, int variante) {
    // The length libsodium reports includes the final NUL, which the conversion to string below
    // relies on. 32 bytes without padding give 43 characters and the NUL.
    std::vector<char> salida(sodium_base64_encoded_len(bytes.size(), variante));
    sodium_bin2base64(salida.data(), salida.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), variante);
    return std::string(salida.data());
}

std::string base64Url(std::string_view bytes) {
    return codificar(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::string base64(std::string_view bytes) {
    return codificar(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::string hex(std::string_view bytes) {
    std::vector<char> salida(bytes.size() * 2 + 1);
    sodium_bin2hex(salida.data(), salida.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    return std::string(salida.data());
}

std::string sha256(std::string_view datos) {
    std::string d(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256(reinterpret_cast<unsigned char*>(d.data()),
                       reinterpret_cast<const unsigned char*>(datos.data()), datos.size());
    return d;
}

std::string huellaSecreto(std::string_view secreto) {
    return hex(sha256(secreto));
}

std::string desafioS256(std::string_view verificador) {
    return base64Url(sha256(verificador));
}

bool igualesTiempoConstante(std::string_view a, std::string_view b) {
    // sodium_memcmp needs equal lengths. Leaving early here reveals the length alone, not the
    // content.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// Each check takes 64 MiB and a core for a good part of a second: more at once than there are cores only
// piles up memory and makes every one of them slower. Four at most, so that the memory stays bounded on a
// machine of many cores too (a core each came to over 700 MiB on 15). The rest wait their turn.
std::counting_semaphore<>& turnosClave() {
    static std::counting_semaphore<> turnos(
        std::clamp<std::ptrdiff_t>(std::thread::hardware_concurrency(), 1, 4));
    return turnos;
}

// A hash of a random password nobody kept, with the same parameters as every stored one: checking it
// costs what checking a real one costs.
const char* hashFicticio =
    "$argon2id$v=19$m=65536,t=2,p=1$VQUeK1E78npcK7jYK6zg+Q$P/qZ4McSLT9LPsZRMeAtP4+IVHCmafiPSy3jEGfWH8A";

} // namespace

// Blocks until a turn is free. Don't take a second one on the same thread, and that includes
// calling hashClave while holding one: on a single core it would wait for itself.
TurnoClave::TurnoClave() {
    turnosClave().acquire();
}

TurnoClave::~TurnoClave() {
    turnosClave().release();
}

// libsodium puts a random salt and the parameters into the result, so the same password gives a
// different hash each time and verificarClave needs nothing else.
std::string hashClave(std::string_view clave) {
    TurnoClave turno;
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, clave.data(), clave.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("sin memoria para el hash de la contraseña");
    return hash;
}

// Takes no turn of its own; the caller holds a TurnoClave around it.
bool verificarClave(const std::string& hash, std::string_view clave) {
    return crypto_pwhash_str_verify(hash.c_str(), clave.data(), clave.size()) == 0;
}

void verificarClaveFicticia(std::string_view clave) {
    [[maybe_unused]] int r = crypto_pwhash_str_verify(hashFicticio, clave.data(), clave.size());
}

std::string firmar(const std::string& clave, std::string_view mensaje) {
    // crypto_auth takes a bare pointer and reads exactly KEYBYTES, so a shorter key would be read
    // past its end.
    if (clave.size() != crypto_auth_KEYBYTES) throw std::logic_error("clave de firma de tamaño incorrecto");
    std::string etiqueta(crypto_auth_BYTES, '\0');
    crypto_auth(reinterpret_cast<unsigned char*>(etiqueta.data()),
                reinterpret_cast<const unsigned char*>(mensaje.data()), mensaje.size(),
                reinterpret_cast<const unsigned char*>(clave.data()));
    return base64Url(etiqueta);
}

bool firmaValida(const std::string& clave, std::string_view mensaje, std::string_view firmaB64) {
    // Computes the signature again and compares the texts. An empty or malformed one fails without
    // being decoded.
    return igualesTiempoConstante(firmar(clave, mensaje), firmaB64);
}

} // namespace servicio

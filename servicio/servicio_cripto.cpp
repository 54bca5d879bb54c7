#include "servicio_cripto.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <sodium.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace servicio {

namespace {
void arrancarAyudante();
}

void iniciarCripto() {
    if (sodium_init() < 0) throw std::runtime_error("no se pudo iniciar libsodium");
    arrancarAyudante();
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
    std::string b(bytes, '\0');
    randombytes_buf(b.data(), b.size());
    return hex(b);
}

uint32_t aleatorioHasta(uint32_t limite) {
    return randombytes_uniform(limite);
}

static std::string codificar(std::string_view bytes, int variante) {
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
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Each check takes 64 MiB and a core for a good part of a second: more at once than there are cores only
// piles up memory and makes every one of them slower. Four at most, as a small server needs no more.
unsigned turnosDeClave() {
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

namespace {

// A hash of a random password nobody kept, with the same parameters as every stored one: checking it
// costs what checking a real one costs.
const char* hashFicticio =
    "$argon2id$v=19$m=65536,t=2,p=1$VQUeK1E78npcK7jYK6zg+Q$P/qZ4McSLT9LPsZRMeAtP4+IVHCmafiPSy3jEGfWH8A";

std::string hashLocal(std::string_view clave) {
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, clave.data(), clave.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return "";
    return hash;
}

bool verificarLocal(const char* hash, std::string_view clave) {
    return crypto_pwhash_str_verify(hash, clave.data(), clave.size()) == 0;
}

// The checks run in a helper process with a thread and a socket per turn. Each one maps, faults in and
// unmaps its 64 MiB; in the service's own address space a few at once held the memory map lock long
// enough to stall every other thread (the one reading requests too) for seconds.
struct Turnos {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> libres;  // turn numbers
    std::vector<int> sockets; // per turn; empty without the helper
    bool listos = false;
};

Turnos& turnos() {
    static Turnos t;
    return t;
}

thread_local int turnoActual = -1;

// Requests: 'h' + password, 'v' + hash + NUL + password. Answers: the hash ("" on failure), or "1"/"0".
void servirAyudante(int sock) {
    std::vector<char> b(8192);
    for (;;) {
        auto n = recv(sock, b.data(), b.size(), 0);
        if (n <= 0) _exit(0);
        std::string_view m(b.data(), static_cast<std::size_t>(n));
        std::string r;
        if (m.front() == 'h') {
            r = hashLocal(m.substr(1));
        } else {
            auto cero = m.find('\0', 1);
            std::string hash(m.substr(1, cero - 1));
            r = cero != std::string_view::npos && verificarLocal(hash.c_str(), m.substr(cero + 1)) ? "1"
                                                                                                   : "0";
        }
        if (send(sock, r.data(), r.size(), MSG_NOSIGNAL) < 0) _exit(0);
    }
}

void arrancarAyudante() {
    auto& t = turnos();
    auto n = turnosDeClave();
    std::vector<std::pair<int, int>> pares;
    for (unsigned i = 0; i < n; ++i) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) break;
        pares.emplace_back(sv[0], sv[1]);
    }
    pid_t pid = pares.size() == n ? fork() : -1;
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == 1) _exit(0);
        std::vector<std::thread> hilos;
        for (auto [propio, ajeno] : pares) {
            close(propio);
            hilos.emplace_back([s = ajeno] { servirAyudante(s); });
        }
        for (auto& h : hilos)
            h.join();
        _exit(0);
    }
    for (unsigned i = 0; i < pares.size(); ++i) {
        close(pares[i].second);
        if (pid > 0)
            t.sockets.push_back(pares[i].first);
        else
            close(pares[i].first);
    }
    for (unsigned i = 0; i < n; ++i)
        t.libres.push_back(static_cast<int>(i));
    t.listos = true;
}

// One request to the helper on this thread's turn; nothing when it is gone.
std::optional<std::string> pedir(const std::string& m) {
    auto& t = turnos();
    if (turnoActual < 0 || t.sockets.empty()) return std::nullopt;
    int s = t.sockets[static_cast<std::size_t>(turnoActual)];
    if (send(s, m.data(), m.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(m.size())) return std::nullopt;
    char b[512];
    auto n = recv(s, b, sizeof b, 0);
    if (n < 0) return std::nullopt;
    return std::string(b, static_cast<std::size_t>(n));
}

} // namespace

TurnoClave::TurnoClave() {
    if (turnoActual >= 0) {
        propio_ = false;
        return;
    }
    auto& t = turnos();
    std::unique_lock b(t.mutex);
    // Without the helper (iniciarCripto not called) the checks run here, in as many turns.
    if (!t.listos) {
        for (unsigned i = 0; i < turnosDeClave(); ++i)
            t.libres.push_back(static_cast<int>(i));
        t.listos = true;
    }
    t.cv.wait(b, [&] { return !t.libres.empty(); });
    turnoActual = t.libres.back();
    t.libres.pop_back();
}

TurnoClave::~TurnoClave() {
    if (!propio_) return;
    auto& t = turnos();
    std::lock_guard b(t.mutex);
    t.libres.push_back(turnoActual);
    turnoActual = -1;
    t.cv.notify_one();
}

std::string hashClave(std::string_view clave) {
    TurnoClave turno;
    auto r = pedir("h" + std::string(clave));
    auto hash = r ? *r : hashLocal(clave);
    if (hash.empty()) throw std::runtime_error("sin memoria para el hash de la contraseña");
    return hash;
}

bool verificarClave(const std::string& hash, std::string_view clave) {
    TurnoClave turno;
    std::string m = "v" + hash;
    m += '\0';
    m += clave;
    if (auto r = pedir(m)) return *r == "1";
    return verificarLocal(hash.c_str(), clave);
}

void verificarClaveFicticia(std::string_view clave) {
    [[maybe_unused]] bool r = verificarClave(hashFicticio, clave);
}

std::string firmar(const std::string& clave, std::string_view mensaje) {
    if (clave.size() != crypto_auth_KEYBYTES) throw std::logic_error("clave de firma de tamaño incorrecto");
    std::string etiqueta(crypto_auth_BYTES, '\0');
    crypto_auth(reinterpret_cast<unsigned char*>(etiqueta.data()),
                reinterpret_cast<const unsigned char*>(mensaje.data()), mensaje.size(),
                reinterpret_cast<const unsigned char*>(clave.data()));
    return base64Url(etiqueta);
}

bool firmaValida(const std::string& clave, std::string_view mensaje, std::string_view firmaB64) {
    return igualesTiempoConstante(firmar(clave, mensaje), firmaB64);
}

} // namespace servicio

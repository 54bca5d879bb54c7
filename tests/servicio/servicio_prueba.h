#pragma once
// A small harness for the service's end-to-end tests: it starts zelvo-servicio on a free port with a
// throwaway data folder, talks to it over HTTP and checks the answers.

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <iostream>
#include <mutex>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// What AddressSanitizer adds to a service's peak memory (shadow memory, red zones, freed memory held
// back), for the tests that bound it: nothing in other builds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr long kMemoriaAsanMiB = 64;
#else
inline constexpr long kMemoriaAsanMiB = 0;
#endif

namespace prueba {

using json = nlohmann::ordered_json;

struct Caso {
    std::string grupo, nombre;
    std::function<void()> cuerpo;
};
std::vector<Caso>& casos();
extern int fallos;
extern std::string rutaServicio;

inline bool registrar(const char* grupo, const char* nombre, std::function<void()> f) {
    casos().push_back({grupo, nombre, std::move(f)});
    return true;
}

template <class T> std::string mostrar(const T& v) {
    if constexpr (requires(std::ostream & o) { o << v; }) {
        std::ostringstream s;
        s << v;
        return s.str();
    } else {
        return "?";
    }
}

inline bool comprobar(bool ok, const char* expr, const char* archivo, int linea,
                      const std::string& extra = {}) {
    if (!ok) {
        ++fallos;
        std::cerr << archivo << ":" << linea << ": falló " << expr
                  << (extra.empty() ? "" : "  [" + extra + "]") << std::endl;
    }
    return ok;
}

template <class A, class B>
bool iguales(const A& a, const B& b, const char* ea, const char* eb, const char* archivo, int linea) {
    bool ok = a == b;
    if (!ok) {
        ++fallos;
        std::cerr << archivo << ":" << linea << ": " << ea << " == " << eb << "\n   obtenido: " << mostrar(a)
                  << "\n   esperado: " << mostrar(b) << std::endl;
    }
    return ok;
}

#define PRUEBA(grupo, nombre)                                                                                \
    static void nombre();                                                                                    \
    [[maybe_unused]] static bool registro_##nombre = prueba::registrar(#grupo, #nombre, nombre);             \
    static void nombre()
#define COMPROBAR(c, ...) prueba::comprobar((c), #c, __FILE__, __LINE__, ##__VA_ARGS__)
#define IGUALES(a, b) prueba::iguales((a), (b), #a, #b, __FILE__, __LINE__)

struct Resp {
    int estado = -1; // -1: no answer (connection failed or cut)
    std::string cuerpo;
    httplib::Headers cabeceras;
    json j() const { return json::parse(cuerpo, nullptr, false); }
    std::string error() const {
        auto v = j();
        return v.is_object() && v.contains("error") && v["error"].is_string() ? v["error"].get<std::string>()
                                                                              : "";
    }
    std::string cabecera(const std::string& n) const {
        auto it = cabeceras.find(n);
        return it == cabeceras.end() ? "" : it->second;
    }
};

// One running service with its own data folder; stopped with SIGTERM (and checked to exit cleanly).
class Servicio {
public:
    // `antes`: a command that runs the service, e.g. `prlimit --nofile=N:N --` (a full path first).
    explicit Servicio(std::vector<std::string> extra = {}, bool demo = true, bool control = true,
                      std::vector<std::string> antes = {});
    ~Servicio();
    Servicio(const Servicio&) = delete;

    int puerto() const { return puerto_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(puerto_); }
    const std::filesystem::path& datos() const { return datos_; }
    pid_t pid() const { return pid_; }
    // Waits for a console line that contains `texto`; returns it, or "" after the time limit.
    std::string esperarLinea(const std::string& texto, int ms = 3000);
    // The process and its helper (the password checks).
    std::vector<pid_t> procesos() const;
    // Peak resident memory of the process and its helper, in KiB.
    long picoMemoriaKiB() const;
    // Ends the process and tells whether it exited with status 0.
    bool detener();

    Resp get(const std::string& ruta, const std::string& token = "");
    Resp postJson(const std::string& ruta, const std::string& cuerpo, const std::string& token = "");
    Resp postJson(const std::string& ruta, const json& cuerpo, const std::string& token = "") {
        return postJson(ruta, cuerpo.dump(), token);
    }
    Resp patchJson(const std::string& ruta, const json& cuerpo, const std::string& token);
    Resp postForm(const std::string& ruta, const httplib::Params& campos, const std::string& token = "");
    Resp borrar(const std::string& ruta, const std::string& token, const httplib::Params& campos = {});
    Resp subir(const std::string& token, const std::string& nombre, const std::string& contenido,
               const std::string& ambito = "", const std::string& carpeta = "");
    Resp control(const std::string& metodo, const std::string& ruta, const json& cuerpo = json::object(),
                 const std::string& secreto = secretoControl);

    std::string ingresar(const std::string& correo, const std::string& clave);
    // The id of the item named `nombre` in a listing, or "".
    std::string idDe(const std::string& token, const std::string& nombre, const std::string& consulta = "");

    static inline const std::string secretoControl = "secreto-de-prueba-0123456789";

private:
    std::filesystem::path datos_;
    pid_t pid_ = -1;
    int puerto_ = 0;
    int salida_ = -1;
    std::mutex mutex_;
    std::vector<std::string> lineas_;
    std::string pendiente_;
    bool leerMas(int ms);
};

httplib::Headers conToken(const std::string& token);
std::string multipart(const std::string& limite,
                      const std::vector<std::pair<std::string, std::string>>& campos,
                      const std::string& nombreArchivo, const std::string& contenido);
// Sends raw bytes on a new connection and returns what arrives within `ms` milliseconds.
std::string crudo(int puerto, const std::string& peticion, int ms = 2000);

} // namespace prueba

// A connection to the service from another loopback address, as another machine would come.
inline int conectarDesde(const std::string& ip, int puerto) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &local.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        throw std::runtime_error("no se pudo conectar desde " + ip);
    }
    return s;
}

// One whole answer (headers and a Content-Length body) read from a kept-alive connection; "" when the
// connection closes or nothing complete arrives within `ms`.
inline std::string respuesta(int s, int ms) {
    std::string r;
    auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto fin = r.find("\r\n\r\n");
        if (fin != std::string::npos) {
            auto p = r.find("Content-Length: ");
            std::size_t largo = p == std::string::npos || p > fin ? 0 : std::stoul(r.substr(p + 16));
            if (r.size() >= fin + 4 + largo) return r;
        }
        auto falta =
            std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now())
                .count();
        pollfd p{s, POLLIN, 0};
        if (falta <= 0 || poll(&p, 1, static_cast<int>(falta)) <= 0) return "";
        char b[8192];
        auto n = recv(s, b, sizeof b, 0);
        if (n <= 0) return "";
        r.append(b, static_cast<std::size_t>(n));
    }
}

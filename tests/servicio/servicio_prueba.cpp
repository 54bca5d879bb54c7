/*
 * Starts zelvo-servicio as a child process, talks to it over loopback HTTP and runs the registered
 * test cases from main. The constructor spawns the service with its standard output in a pipe, and
 * esperarLinea reads that pipe to learn the port on which the request helpers then connect. Each
 * request uses a fresh client and comes back as a Resp, so a lost connection is a value and not an
 * exception. Failed checks and exceptions raise one shared counter, fallos, which main turns into
 * the exit status. main must set rutaServicio before a test builds a Servicio.
 */
#include "servicio_prueba.h"

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace prueba {

namespace fs = std::filesystem;

// Test files register from static initialisers, whose order across source files is not fixed. A
// local static is built on the first call, so the list exists whichever file registers first.
std::vector<Caso>& casos() {
    static std::vector<Caso> v;
    return v;
}
int fallos = 0;
std::string rutaServicio;

// Returns only once the service has announced its port, and throws if it cannot start or stays
// silent. posix_spawn does not search PATH, so the first word of `antes`, or else rutaServicio,
// has to be a usable path.
Servicio::Servicio(std::vector<std::string> extra, bool demo, bool control, std::vector<std::string> antes) {
    std::random_device rd;
    datos_ =
        fs::temp_directory_path() / ("zelvo-prueba-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(datos_);
    std::vector<std::string> args{rutaServicio, "--puerto", "0", "--datos", datos_.string()};
    if (demo) args.push_back("--demo");
    if (control) {
        args.push_back("--control-secreto");
        args.push_back(secretoControl);
    }
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.begin(), antes.begin(), antes.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int tubo[2];
    if (pipe(tubo) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
    posix_spawn_file_actions_addclose(&acciones, tubo[0]);
    if (posix_spawn(&pid_, argv[0], &acciones, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("no se pudo iniciar " + rutaServicio);
    posix_spawn_file_actions_destroy(&acciones);
    // The child holds its own copy of the write end. Closing this one lets read report end of file
    // when the service side is gone.
    close(tubo[1]);
    salida_ = tubo[0];

    // The demo's password hashes come first: seconds each on a busy machine.
    auto linea = esperarLinea("zelvo-servicio escuchando en http://127.0.0.1:", 60000);
    if (linea.empty()) throw std::runtime_error("el servicio no informó su puerto");
    puerto_ = std::stoi(linea.substr(linea.rfind(':') + 1));
    if (demo) esperarLinea("Carla Vega", 30000);
}

Servicio::~Servicio() {
    // After a test has called detener itself, pid_ is -1 and the exit is not judged again.
    // COMPROBAR counts a failure without throwing, which a destructor needs.
    if (pid_ > 0) COMPROBAR(detener(), "el servicio no terminó limpio con SIGTERM");
    if (salida_ >= 0) close(salida_);
    std::error_code ec;
    fs::remove_all(datos_, ec);
}

// Polls 200 times, 50 ms apart, so the service has about 10 seconds to obey SIGTERM before
// SIGKILL, which counts as a failed stop. Setting pid_ to -1 after the reaping keeps a second call
// from signalling a process that has since been given the same number.
bool Servicio::detener() {
    if (pid_ <= 0) return false;
    kill(pid_, SIGTERM);
    int estado = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, &estado, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(estado) && WEXITSTATUS(estado) == 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &estado, 0);
    pid_ = -1;
    return false;
}

// Reads one chunk at most and splits it into lines. Text after the last newline waits in
// pendiente_: "ab", a newline and "cd" store "ab" and keep "cd" for the next read. False means
// timeout, error or end of output.
bool Servicio::leerMas(int ms) {
    pollfd p{salida_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char b[4096];
    auto n = read(salida_, b, sizeof b);
    if (n <= 0) return false;
    std::lock_guard l(mutex_);
    pendiente_.append(b, static_cast<std::size_t>(n));
    for (auto fin = pendiente_.find('\n'); fin != std::string::npos; fin = pendiente_.find('\n')) {
        lineas_.push_back(pendiente_.substr(0, fin));
        pendiente_.erase(0, fin + 1);
    }
    return true;
}

// Each call searches from the first line ever printed, so a line that arrived before the call is
// found as well. vistas only spares lines already checked in this call.
std::string Servicio::esperarLinea(const std::string& texto, int ms) {
    auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::size_t vistas = 0;
    for (;;) {
        {
            std::lock_guard l(mutex_);
            for (; vistas < lineas_.size(); ++vistas)
                if (lineas_[vistas].find(texto) != std::string::npos) return lineas_[vistas];
        }
        auto falta =
            std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        if (falta.count() <= 0) return "";
        leerMas(static_cast<int>(falta.count()));
    }
}

std::vector<pid_t> Servicio::procesos() const {
    std::vector<pid_t> v{pid_};
    std::ifstream f("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
    for (pid_t h; f >> h;)
        v.push_back(h);
    return v;
}

// Adds up each process's own peak. These may fall at different moments, so the sum can exceed the
// true joint peak. The result stays -1 when no process could be read; max(total, 0) drops that
// mark before the first addition.
long Servicio::picoMemoriaKiB() const {
    long total = -1;
    for (pid_t p : procesos()) {
        std::ifstream f("/proc/" + std::to_string(p) + "/status");
        for (std::string l; std::getline(f, l);)
            if (l.starts_with("VmHWM:")) total = std::max(total, 0L) + std::stol(l.substr(6));
    }
    return total;
}

httplib::Headers conToken(const std::string& token) {
    httplib::Headers h{{"Accept", "application/json"}};
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return h;
}

namespace {
Resp convertir(const httplib::Result& r) {
    Resp x;
    if (!r) return x;
    x.estado = r->status;
    x.cuerpo = r->body;
    x.cabeceras = r->headers;
    return x;
}
httplib::Client cliente(int puerto) {
    httplib::Client c("127.0.0.1", puerto);
    c.set_read_timeout(20);
    c.set_keep_alive(false);
    return c;
}
} // namespace

Resp Servicio::get(const std::string& ruta, const std::string& token) {
    return convertir(cliente(puerto_).Get(ruta, conToken(token)));
}

Resp Servicio::postJson(const std::string& ruta, const std::string& cuerpo, const std::string& token) {
    return convertir(cliente(puerto_).Post(ruta, conToken(token), cuerpo, "application/json"));
}

Resp Servicio::patchJson(const std::string& ruta, const json& cuerpo, const std::string& token) {
    return convertir(cliente(puerto_).Patch(ruta, conToken(token), cuerpo.dump(), "application/json"));
}

namespace {
// The library's own form encoder leaves "&" and "=" inside values as they are.
std::string formulario(const httplib::Params& campos) {
    std::string cuerpo;
    for (const auto& [k, v] : campos)
        cuerpo += (cuerpo.empty() ? "" : "&") + k + "=" + httplib::detail::encode_query_param(v);
    return cuerpo;
}
} // namespace

Resp Servicio::postForm(const std::string& ruta, const httplib::Params& campos, const std::string& token) {
    return convertir(cliente(puerto_).Post(ruta, conToken(token), formulario(campos),
                                           "application/x-www-form-urlencoded"));
}

Resp Servicio::borrar(const std::string& ruta, const std::string& token, const httplib::Params& campos) {
    auto cuerpo = formulario(campos);
    if (campos.empty()) return convertir(cliente(puerto_).Delete(ruta, conToken(token)));
    return convertir(
        cliente(puerto_).Delete(ruta, conToken(token), cuerpo, "application/x-www-form-urlencoded"));
}

// Nothing is escaped: nombreArchivo goes into the header as given, so tests can send percent
// escapes or forbidden bytes. limite must not occur in the content, or the body would end early.
std::string multipart(const std::string& limite,
                      const std::vector<std::pair<std::string, std::string>>& campos,
                      const std::string& nombreArchivo, const std::string& contenido) {
    std::string b;
    for (const auto& [k, v] : campos)
        b += "--" + limite + "\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
    b += "--" + limite + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + nombreArchivo +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + contenido + "\r\n--" + limite + "--\r\n";
    return b;
}

Resp Servicio::subir(const std::string& token, const std::string& nombre, const std::string& contenido,
                     const std::string& ambito, const std::string& carpeta) {
    std::vector<std::pair<std::string, std::string>> campos;
    if (!ambito.empty()) campos.emplace_back("ambito", ambito);
    if (!carpeta.empty()) campos.emplace_back("carpeta_id", carpeta);
    const std::string limite = "limite-de-prueba-7d1f";
    return convertir(cliente(puerto_).Post("/api/files/upload", conToken(token),
                                           multipart(limite, campos, nombre, contenido),
                                           "multipart/form-data; boundary=" + limite));
}

Resp Servicio::control(const std::string& metodo, const std::string& ruta, const json& cuerpo,
                       const std::string& secreto) {
    httplib::Headers h{{"X-Control-Secreto", secreto}};
    auto c = cliente(puerto_);
    if (metodo == "GET") return convertir(c.Get(ruta, h));
    if (metodo == "DELETE") return convertir(c.Delete(ruta, h));
    return convertir(c.Post(ruta, h, cuerpo.dump(), "application/json"));
}

std::string Servicio::ingresar(const std::string& correo, const std::string& clave) {
    auto r = postJson("/api/auth/login", json{{"username", correo}, {"password", clave}});
    auto j = r.j();
    if (r.estado != 200 || !j.contains("token"))
        throw std::runtime_error("no se pudo ingresar como " + correo);
    return j["token"].get<std::string>();
}

// Looks in one listing only, without entering folders, so `consulta` has to name the folder, with
// its leading "?". An answer that is not an array, such as an error object, gives "".
std::string Servicio::idDe(const std::string& token, const std::string& nombre, const std::string& consulta) {
    auto j = get("/api/files" + consulta, token).j();
    if (!j.is_array()) return "";
    for (const auto& i : j)
        if (i["name"] == nombre) return i["id"].get<std::string>();
    return "";
}

// Goes around the HTTP library so that a request may be malformed or cut short. Reading stops when
// the peer closes or the time runs out, so a connection left open costs the whole `ms`.
std::string crudo(int puerto, const std::string& peticion, int ms) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return "";
    }
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would otherwise end
    // the whole test program.
    send(s, peticion.data(), peticion.size(), MSG_NOSIGNAL);
    std::string r;
    auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto falta =
            std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        if (falta.count() <= 0) break;
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(falta.count())) <= 0) break;
        char b[4096];
        auto n = recv(s, b, sizeof b, 0);
        if (n <= 0) break;
        r.append(b, static_cast<std::size_t>(n));
    }
    close(s);
    return r;
}

} // namespace prueba

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "uso: servicio_pruebas GRUPO RUTA_DE_ZELVO_SERVICIO [PRUEBA]\n";
        return 2;
    }
    prueba::rutaServicio = argv[2];
    int corridas = 0;
    for (const auto& c : prueba::casos()) {
        if (c.grupo != argv[1] || (argc > 3 && c.nombre != argv[3])) continue;
        int antes = prueba::fallos;
        try {
            c.cuerpo();
        } catch (const std::exception& e) {
            // The rest of this test is lost but the next ones still run. Unwinding has already
            // destroyed its Servicio, which stops the process.
            ++prueba::fallos;
            std::cerr << c.nombre << ": excepción: " << e.what() << std::endl;
        }
        std::cout << (prueba::fallos == antes ? "ok     " : "FALLÓ  ") << c.nombre << std::endl;
        ++corridas;
    }
    // A misspelt group or test name would otherwise look like success.
    if (corridas == 0) {
        std::cerr << "ninguna prueba en el grupo " << argv[1] << "\n";
        return 2;
    }
    return prueba::fallos == 0 ? 0 : 1;
}

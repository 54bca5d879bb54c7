// The port: a second service refuses a port in use instead of sharing its requests, and a restart
// right after a stop binds the same port while the old connections sit in TIME_WAIT.
#include "servicio_prueba.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace prueba;
namespace fs = std::filesystem;

namespace {

// A service started by hand: its console (both streams) until it exited or said it listens.
struct Arranque {
    pid_t pid = -1;  // still running when it got to listen
    int estado = -1; // exit status once it ended
    std::string consola;
};

Arranque arrancar(std::vector<std::string> args, int limiteMs) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int tubo[2];
    if (pipe(tubo) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 2);
    posix_spawn_file_actions_addclose(&acciones, tubo[0]);
    Arranque r;
    if (posix_spawn(&r.pid, argv[0], &acciones, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("no se pudo iniciar " + args[0]);
    posix_spawn_file_actions_destroy(&acciones);
    close(tubo[1]);

    auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(limiteMs);
    for (;;) {
        if (r.consola.find("escuchando en http://") != std::string::npos) break;
        auto falta =
            std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
        pollfd p{tubo[0], POLLIN, 0};
        if (falta.count() <= 0 || poll(&p, 1, static_cast<int>(falta.count())) <= 0) break;
        char b[4096];
        auto n = read(tubo[0], b, sizeof b);
        if (n <= 0) { // the console closed: the process is ending
            int estado = 0;
            waitpid(r.pid, &estado, 0);
            r.pid = -1;
            r.estado = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
            break;
        }
        r.consola.append(b, static_cast<std::size_t>(n));
    }
    close(tubo[0]);
    return r;
}

void terminar(Arranque& a) {
    if (a.pid <= 0) return;
    kill(a.pid, SIGKILL);
    waitpid(a.pid, nullptr, 0);
    a.pid = -1;
}

// Whether a connection on this local port sits in TIME_WAIT (state 06 of the kernel's tables).
bool enTimeWait(int puerto) {
    char local[8];
    std::snprintf(local, sizeof local, ":%04X", puerto);
    for (const char* tabla : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream f(tabla);
        std::string linea;
        std::getline(f, linea); // header
        while (std::getline(f, linea)) {
            std::istringstream campos(linea);
            std::string orden, direccionLocal, remota, estado;
            campos >> orden >> direccionLocal >> remota >> estado;
            if (direccionLocal.ends_with(local) && estado == "06") return true;
        }
    }
    return false;
}

} // namespace

PRUEBA(puerto, segundoServicioRechazado) {
    Servicio primero;
    auto ana = primero.ingresar("ana@zelvo.test", "ana-demo");
    auto datos = fs::temp_directory_path() / ("zelvo-prueba-otro-" + std::to_string(getpid()) + "-" +
                                              std::to_string(std::random_device{}()));
    auto otro = arrancar(
        {rutaServicio, "--puerto", std::to_string(primero.puerto()), "--datos", datos.string()}, 20000);
    COMPROBAR(otro.pid < 0, "un segundo servicio arrancó en el puerto ocupado: " + otro.consola);
    COMPROBAR(otro.estado > 0, "estado " + std::to_string(otro.estado));
    auto mensaje = "El puerto " + std::to_string(primero.puerto()) + " de 127.0.0.1 ya está en uso";
    COMPROBAR(otro.consola.find(mensaje) != std::string::npos, otro.consola);

    // Every new connection reaches the first service alone: a valid session is never refused.
    std::vector<int> estados;
    for (int i = 0; i < 20; ++i)
        estados.push_back(primero.get("/api/files", ana).estado);
    IGUALES(std::count(estados.begin(), estados.end(), 200), 20);
    terminar(otro);
    std::error_code ec;
    fs::remove_all(datos, ec);
}

PRUEBA(puerto, reinicioEnElMismoPuerto) {
    int puerto = 0;
    {
        Servicio s;
        puerto = s.puerto();
        auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
        // A connection still open at the stop: the service closes it and keeps its TIME_WAIT.
        httplib::Client c("127.0.0.1", puerto);
        c.set_keep_alive(true);
        auto r = c.Get("/api/user", conToken(ana));
        COMPROBAR(r && r->status == 200);
        COMPROBAR(s.detener());
    }
    COMPROBAR(enTimeWait(puerto), "ninguna conexión del primer servicio quedó en TIME_WAIT");

    Servicio otra({"--puerto", std::to_string(puerto)});
    IGUALES(otra.puerto(), puerto);
    COMPROBAR(!otra.ingresar("bruno@zelvo.test", "bruno-demo").empty());
}

// zelvo-servicio: the local service for the demo run and the app's end-to-end tests.
#include "servicio.h"
#include "servicio_cripto.h"
#include "servicio_texto.h"

#include <csignal>
#include <iostream>
#include <sys/stat.h>
#include <thread>

namespace {

// The defaults in parentheses are plain text, not taken from Opciones, so a changed default has to
// be changed here too.
const char* ayuda = R"(Uso: zelvo-servicio [opciones]

  --direccion DIR        dirección de escucha (127.0.0.1)
  --puerto N             puerto; 0 elige uno libre (8470)
  --datos CARPETA        base de datos y contenidos (zelvo-datos)
  --demo                 crea los datos de demostración en el primer inicio y muestra las credenciales
  --base-publica URL     origen con el que se arman los enlaces (http://DIR:PUERTO)
  --control-secreto S    activa /_control/... (solo desde esta máquina, cabecera X-Control-Secreto: S)
  --retraso-ms N         demora cada respuesta N milisegundos
  --proveedores-ia L     proveedores del asistente, separados por «|»
  --vida-codigo SEG      validez del código de inicio de sesión por el navegador (300)
  --vida-enlace SEG      validez de los enlaces de descarga firmados (300)
  --limpieza-seg SEG     cada cuánto se borran sesiones y códigos vencidos (600)
  --intentos-direccion N inicios de sesión fallidos desde una dirección antes de hacerla esperar (5)
  --proxy DIR            dirección de un proxy inverso delante; solo de ella se toma X-Real-IP
                         (puede repetirse)
  --hilos N              peticiones atendidas a la vez, un hilo cada una (256); esperan turno hasta N
                         por dirección y 4×N en total, y las demás reciben 503
  --clave-publica        muestra la clave pública de actualizaciones y termina
  --publicar IMAGEN --compilacion N --version V [--plataforma CLAVE]
                         publica version.json y version.json.sig para IMAGEN en /descargas/ y termina;
                         CLAVE es la entrada del manifiesto (mac, linux-x86_64, linux-arm64...; mac);
                         las entradas de las otras plataformas se conservan
)";

// Ends the process with status 2, which sets a bad command line apart from the status 1 of a
// failure while running. Being noreturn, it lets callers go on as if the value they checked were
// good.
[[noreturn]] void uso(const std::string& error) {
    std::cerr << "zelvo-servicio: " << error << "\n\n" << ayuda;
    std::exit(2);
}

// Both limits are included, so for --puerto 65535 is accepted and 65536 ends the program. The
// limits given by the callers also keep their later casts to int or size_t from losing anything.
int64_t numero(const std::string& opcion, const std::string& valor, int64_t minimo, int64_t maximo) {
    auto n = servicio::enteroDecimal(valor);
    if (!n || *n < minimo || *n > maximo) uso("valor no válido para " + opcion + ": " + valor);
    return *n;
}

} // namespace

int main(int argc, char** argv) {
    // Everything the service writes (database, contents, keys) is for its own user only.
    umask(077);
    servicio::iniciarCripto();
    servicio::Opciones op;
    std::string publicar, version, plataforma = "mac";
    // -1 stands for "not given", because 0 is a build number that --compilacion accepts.
    int64_t compilacion = -1;
    bool soloClave = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves i on to the value it returns, so a branch may call it only once. Whatever comes
        // next is taken as the value, even if it looks like an option: "--datos --demo" sets the
        // folder to "--demo".
        auto valor = [&]() -> std::string {
            if (i + 1 >= argc) uso("falta el valor de " + a);
            return argv[++i];
        };
        if (a == "--direccion")
            op.direccion = valor();
        else if (a == "--puerto")
            op.puerto = static_cast<int>(numero(a, valor(), 0, 65535));
        else if (a == "--datos")
            op.datos = valor();
        else if (a == "--demo")
            op.demo = true;
        else if (a == "--base-publica")
            op.basePublica = valor();
        else if (a == "--control-secreto")
            op.controlSecreto = valor();
        else if (a == "--retraso-ms")
            op.retrasoMs = static_cast<int>(numero(a, valor(), 0, 600000));
        else if (a == "--vida-codigo")
            op.vidaCodigoSeg = numero(a, valor(), 1, 86400);
        else if (a == "--vida-enlace")
            op.vidaEnlaceSeg = numero(a, valor(), 1, 86400 * 7);
        else if (a == "--limpieza-seg")
            op.limpiezaSeg = numero(a, valor(), 1, 86400);
        else if (a == "--proxy") {
            auto ip = servicio::ipCanonica(valor());
            // valor() has already advanced i, so argv[i] is the rejected address itself.
            if (!ip) uso("valor no válido para --proxy: " + std::string(argv[i]));
            // Adds to the list, which is what makes --proxy repeatable; for the single-valued
            // options the last one given wins.
            op.proxies.push_back(*ip);
        } else if (a == "--hilos")
            op.hilos = static_cast<std::size_t>(numero(a, valor(), 2, 4096));
        else if (a == "--intentos-direccion")
            op.intentosDireccion = static_cast<int>(numero(a, valor(), 1, 100000));
        else if (a == "--proveedores-ia") {
            // The list given replaces the one already in Opciones instead of adding to it.
            op.proveedoresIa.clear();
            std::string lista = valor();
            // With "a|b", the first turn finds the bar at 1, stores "a" and sets p to 2; the
            // second finds no bar, stores "b" and stops. Empty pieces are kept, so "a||b" gives
            // three entries, while an empty list leaves no providers.
            for (std::size_t p = 0; !lista.empty();) {
                auto q = lista.find('|', p);
                op.proveedoresIa.push_back(lista.substr(p, q - p));
                if (q == std::string::npos) break;
                p = q + 1;
            }
        } else if (a == "--publicar")
            publicar = valor();
        else if (a == "--compilacion")
            compilacion = numero(a, valor(), 0, INT32_MAX);
        else if (a == "--version")
            version = valor();
        else if (a == "--plataforma")
            plataforma = valor();
        else if (a == "--clave-publica")
            soloClave = true;
        else if (a == "--ayuda" || a == "-h" || a == "--help") {
            // Help that was asked for goes to standard output with status 0, unlike the same text
            // after an error. Options are handled in order, so a wrong one placed before --help is
            // reported first.
            std::cout << ayuda;
            return 0;
        } else
            uso("opción desconocida: " + a);
    }
    // The length is counted in bytes and checked once all options are read; without a secret there
    // is nothing to check.
    if (!op.controlSecreto.empty() && op.controlSecreto.size() < 16)
        uso("el secreto de control debe tener al menos 16 caracteres");

    try {
        // Both modes finish here, before a Servicio is built or a port is opened. Publishing
        // prints the public key as well, so --clave-publica isn't needed alongside it.
        if (soloClave || !publicar.empty()) {
            if (!publicar.empty()) {
                // Tested here and not while parsing, because the three options may come in any
                // order.
                if (compilacion < 0 || version.empty()) uso("--publicar necesita --compilacion y --version");
                auto base =
                    op.basePublica.empty() ? "http://127.0.0.1:" + std::to_string(op.puerto) : op.basePublica;
                servicio::Servicio::publicarActualizacion(op.datos, publicar, compilacion, version, base,
                                                          plataforma);
                std::cout << "Publicado " << (op.datos / "descargas" / "version.json").string() << "\n";
            }
            std::cout << "Clave pública de actualizaciones (hex): "
                      << servicio::Servicio::clavePublicaActualizacion(op.datos, false) << "\n"
                      << "Clave pública de actualizaciones (base64): "
                      << servicio::Servicio::clavePublicaActualizacion(op.datos, true) << std::endl;
            return 0;
        }

        // Signals are taken by one thread of our own, so a stop never lands inside a request.
        sigset_t senales;
        // Threads inherit the signal mask of the thread that creates them, so this has to come
        // before the service and the waiting thread exist. A thread started earlier would still
        // take SIGINT or SIGTERM with the default action, which kills the process.
        sigemptyset(&senales);
        sigaddset(&senales, SIGINT);
        sigaddset(&senales, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &senales, nullptr);
        // Without this, writing to a connection the client has closed could end the whole process;
        // ignored, the write just fails with an error.
        std::signal(SIGPIPE, SIG_IGN);

        servicio::Servicio s(op);
        // The demo data is sown before the port is opened, so no client can connect to a
        // half-filled service.
        if (op.demo) s.sembrarDemo();
        // The port printed below is the one returned here and not the option, because --puerto 0
        // asks for any free one.
        int puerto = s.enlazar();
        // Waits for one stop signal and passes it on through detener(). It is detached because the
        // signal may never come, and joining it would then hang the exit. Once it has run, further
        // SIGINT or SIGTERM signals stay blocked and don't cut the shutdown short.
        std::thread([&s, senales] {
            int senal = 0;
            sigwait(&senales, &senal);
            s.detener();
        }).detach();

        auto host = op.direccion.find(':') != std::string::npos ? "[" + op.direccion + "]" : op.direccion;
        std::cout << "zelvo-servicio escuchando en http://" << host << ":" << puerto << "\n";
        std::cout << "Clave pública de actualizaciones (hex): "
                  << servicio::Servicio::clavePublicaActualizacion(op.datos, false) << "\n";
        // After the listening line, which scripts read first.
        if (auto n = s.permisosAjustados())
            std::cout << "Permisos de la carpeta de datos ajustados (carpetas 0700, archivos 0600): " << n
                      << "\n";
        if (auto n = s.permisosFallidos())
            std::cout << "Permisos de la carpeta de datos que no se pudieron ajustar: " << n << "\n";
        if (op.demo) s.imprimirCredencialesDemo();
        // servir() holds this thread while the service runs. When output goes to a pipe it is
        // buffered, so without the flush a script waiting for the listening line might not see it.
        std::cout << std::flush;
        s.servir();
        std::cout << "zelvo-servicio detenido" << std::endl;
    } catch (const std::exception& e) {
        // Exceptions thrown in this thread while publishing, starting up or serving end up here as
        // one line on standard error and status 1.
        std::cerr << "zelvo-servicio: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

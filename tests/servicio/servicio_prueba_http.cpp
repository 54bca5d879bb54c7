// The HTTP layer on the raw socket: request framing as RFC 9112 reads it, bounded heads and part
// headers, fairness among many peers, and the sign-in queue under a flood.
#include "servicio_prueba.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace prueba;
using Reloj = std::chrono::steady_clock;

namespace {

long msDesde(Reloj::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - t).count());
}

int conectar(int puerto, const std::string& ip = "127.0.0.1") {
    return conectarDesde(ip, puerto);
}

// What came back on a connection: everything read, and whether the service closed it.
struct Vista {
    std::string texto;
    bool cerrada = false;
    int respuestas() const {
        int n = 0;
        for (std::size_t p = 0; (p = texto.find("HTTP/1.1 ", p)) != std::string::npos; ++p)
            if (p + 13 <= texto.size() && std::isdigit(static_cast<unsigned char>(texto[p + 9])) &&
                texto[p + 12] == ' ')
                ++n;
        return n;
    }
    int estado() const { return texto.starts_with("HTTP/1.1 ") ? std::atoi(texto.c_str() + 9) : -1; }
};

// Reads until the service closes or `ms` pass.
Vista leer(int s, int ms) {
    Vista v;
    auto limite = Reloj::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
        pollfd p{s, POLLIN, 0};
        if (falta <= 0 || poll(&p, 1, static_cast<int>(falta)) <= 0) return v;
        char b[65536];
        auto n = recv(s, b, sizeof b, 0);
        if (n <= 0) {
            v.cerrada = true;
            return v;
        }
        v.texto.append(b, static_cast<std::size_t>(n));
    }
}

// Sends as much of `total` bytes (the start, then `relleno` over and over) as the service takes before it
// closes; returns how many went.
std::size_t empujar(int s, const std::string& inicio, std::size_t total, char relleno) {
    std::string bloque(64 * 1024, relleno);
    std::size_t enviados = 0;
    auto mandar = [&](const char* d, std::size_t n) {
        while (n > 0) {
            pollfd p{s, POLLOUT, 0};
            if (poll(&p, 1, 5000) <= 0 || (p.revents & (POLLERR | POLLHUP))) return false;
            auto r = send(s, d, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (r <= 0) return false;
            d += r;
            n -= static_cast<std::size_t>(r);
            enviados += static_cast<std::size_t>(r);
        }
        return true;
    };
    if (!mandar(inicio.data(), inicio.size())) return enviados;
    while (enviados < total)
        if (!mandar(bloque.data(), std::min(bloque.size(), total - enviados))) break;
    return enviados;
}

// One whole answer on a kept-alive connection (headers and a Content-Length body), within `ms`.
bool respuestaEntera(int s, int ms) {
    return !respuesta(s, ms).empty();
}

std::string hexa(std::size_t n) {
    char b[32];
    std::snprintf(b, sizeof b, "%zx", n);
    return b;
}

void reiniciarPico(const Servicio& s) {
    for (pid_t p : s.procesos())
        std::ofstream("/proc/" + std::to_string(p) + "/clear_refs") << "5";
}

const std::string seguida = "GET /privacidad HTTP/1.1\r\nHost: x\r\n\r\n";

std::string login(const std::string& cabeceras, const std::string& cuerpo) {
    return "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + cabeceras +
           "\r\n" + cuerpo;
}

// Raises this process's open-file limit to its hard limit; false when that is below `hacen`.
bool archivosAbiertos(rlim_t hacen) {
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    r.rlim_cur = r.rlim_max;
    setrlimit(RLIMIT_NOFILE, &r);
    getrlimit(RLIMIT_NOFILE, &r);
    return r.rlim_cur == RLIM_INFINITY || r.rlim_cur >= hacen;
}

} // namespace

PRUEBA(http, encuadreEstricto) {
    Servicio s;
    const std::string json = "{\"username\":\"x\",\"password\":\"y\"}";
    const auto largo = std::to_string(json.size());
    struct Caso {
        const char* caso;
        std::string bytes;
        int estado;   // of the first answer
        bool cerrada; // the service ends the connection after it (and answers nothing more)
    };
    const std::string grande = "{\"u\":\"" + std::string(1 << 20, 'a') + "\"}xxxx" + seguida;
    const Caso casos[] = {
        // Framing that works, kept alive, pipelined, after empty lines.
        {"dos peticiones seguidas", seguida + seguida, 200, false},
        {"líneas vacías antes", "\r\n\r\n" + seguida, 200, false},
        {"fragmentado en mayúsculas",
         login("Transfer-Encoding: CHUNKED\r\n", hexa(json.size()) + "\r\n" + json + "\r\n0\r\n\r\n"), 422,
         true},
        {"largo con espacios", login("Content-Length:  " + largo + " \r\n", json), 422, false},
        {"largos repetidos iguales",
         login("Content-Length: " + largo + "\r\nContent-Length: " + largo + "\r\n", json), 422, false},
        // Each of these would let a front and the service read the bytes differently.
        {"413 con el resto del cuerpo",
         login("Content-Length: " + std::to_string(grande.size()) + "\r\n", grande), 413, true},
        {"largo y codificación",
         login("Content-Length: " + largo + "\r\nTransfer-Encoding: chunked\r\n", json) + seguida, 400, true},
        {"dos largos distintos", login("Content-Length: " + largo + "\r\nContent-Length: 2\r\n", json), 400,
         true},
        {"largo en lista", login("Content-Length: " + largo + ", " + largo + "\r\n", json), 400, true},
        {"largo +2", login("Content-Length: +2\r\n", "{}") + seguida, 400, true},
        {"largo 2e0", login("Content-Length: 2e0\r\n", "{}") + seguida, 400, true},
        {"largo 2abc", login("Content-Length: 2abc\r\n", "{}") + seguida, 400, true},
        {"largo -5", login("Content-Length: -5\r\n", "{}"), 400, true},
        {"largo hexadecimal", login("Content-Length: 0x2\r\n", "{}"), 400, true},
        {"largo enorme", login("Content-Length: 99999999999999999999999\r\n", "{}"), 400, true},
        {"codificación desconocida", login("Transfer-Encoding: gzip\r\n", json), 501, true},
        {"codificaciones en lista", login("Transfer-Encoding: gzip, chunked\r\n", json), 501, true},
        {"dos codificaciones",
         login("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"), 400, true},
        {"codificación en HTTP/1.0",
         "POST /api/auth/login HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + seguida, 400, true},
        {"cabecera sin dos puntos", "GET /privacidad HTTP/1.1\r\nHost: x\r\nSinDosPuntos\r\n\r\n" + seguida,
         400, true},
        {"cabecera con NUL",
         std::string("GET /privacidad HTTP/1.1\r\nHost: x\r\nX-A: a\0b\r\n\r\n", 47) + seguida, 400, true},
        {"CR suelto", "GET /privacidad HTTP/1.1\r\nHost: x\r\nX-A: a\rb\r\n\r\n" + seguida, 400, true},
        {"LF suelto", "GET /privacidad HTTP/1.1\nHost: x\n\n" + seguida, 400, true},
        {"espacio antes de los dos puntos", "GET /privacidad HTTP/1.1\r\nHost : x\r\n\r\n" + seguida, 400,
         true},
        {"línea plegada", "GET /privacidad HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\n\r\n" + seguida, 400, true},
        {"sin Host", "GET /privacidad HTTP/1.1\r\n\r\n" + seguida, 400, true},
        {"dos Host", "GET /privacidad HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n" + seguida, 400, true},
        {"dos espacios en la línea", "GET  /privacidad HTTP/1.1\r\nHost: x\r\n\r\n" + seguida, 400, true},
        {"versión desconocida", "GET /privacidad HTTP/2.0\r\nHost: x\r\n\r\n", 505, true},
        {"versión mal escrita", "GET /privacidad HTTP/1.1x\r\nHost: x\r\n\r\n", 400, true},
        {"GET con cuerpo", "GET /privacidad HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhola!" + seguida,
         400, true},
        {"400 de la ruta", login("Content-Length: 1\r\n", "{") + seguida, 400, true},
        {"cabeceras de más de 64 KiB",
         "GET /privacidad HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(70 * 1024, 'a') + "\r\n\r\n", 431,
         true},
    };
    for (const auto& k : casos) {
        int c = conectar(s.puerto());
        send(c, k.bytes.data(), k.bytes.size(), MSG_NOSIGNAL);
        // A connection kept alive stays open past a second; one that is ended closes at once.
        auto v = leer(c, k.cerrada ? 8000 : 1500);
        close(c);
        COMPROBAR(v.estado() == k.estado,
                  std::string(k.caso) + ": " + v.texto.substr(0, v.texto.find("\r\n")));
        COMPROBAR(v.cerrada == k.cerrada, std::string(k.caso) + (v.cerrada ? ": cerrada" : ": abierta"));
        if (k.cerrada)
            COMPROBAR(v.respuestas() == 1,
                      std::string(k.caso) + ": " + std::to_string(v.respuestas()) + " respuestas");
        else
            COMPROBAR(v.respuestas() == (k.bytes.starts_with(seguida + seguida) ? 2 : 1), k.caso);
        if (k.cerrada) COMPROBAR(v.texto.find("Connection: close\r\n") != std::string::npos, k.caso);
    }
    IGUALES(s.get("/privacidad").estado, 200);
}

PRUEBA(http, memoriaAcotadaSinSesion) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    const std::size_t total = 96u << 20;
    auto subida = [](const std::string& token, const std::string& ruta) {
        return "POST " + ruta + " HTTP/1.1\r\nHost: x\r\n" +
               (token.empty() ? "" : "Authorization: Bearer " + token + "\r\n") +
               "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 200000000\r\n\r\n"
               "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
    };
    struct Caso {
        const char* caso;
        std::string inicio;
        char relleno;
    };
    const Caso casos[] = {
        {"cabecera de parte sin fin, sin sesión", subida("", "/api/files/upload"), 'a'},
        {"cabecera de parte sin fin, con sesión", subida(ana, "/api/files/upload"), 'a'},
        {"cabecera de parte sin fin a otra ruta", subida("", "/api/auth/login"), 'a'},
        {"subida sin sesión", subida("", "/api/files/upload") + "a.bin\"\r\n\r\n", 'x'},
        {"cabeceras sin fin", "GET /privacidad HTTP/1.1\r\nHost: x\r\nX-A: ", 'a'},
    };
    for (const auto& k : casos) {
        reiniciarPico(s);
        auto antes = s.picoMemoriaKiB();
        int c = conectar(s.puerto());
        auto enviados = empujar(c, k.inicio, total, k.relleno);
        auto v = leer(c, 5000);
        close(c);
        auto pico = s.picoMemoriaKiB();
        // Cut well before the whole stream went in, and with little memory to show for it.
        COMPROBAR(enviados < total / 2, std::string(k.caso) + ": " + std::to_string(enviados >> 20) + " MiB");
        COMPROBAR(pico - antes < (40 + kMemoriaAsanMiB) * 1024,
                  std::string(k.caso) + ": " + std::to_string((pico - antes) / 1024) + " MiB más");
        COMPROBAR(v.texto.empty() || v.estado() >= 400, std::string(k.caso) + ": " + v.texto.substr(0, 40));
    }
    IGUALES(s.get("/api/files", ana).estado, 200);
    IGUALES(std::distance(std::filesystem::directory_iterator(s.datos() / "tmp"), {}), 0);

    // Many connections each holding almost a whole head's limit: together they are bounded too.
    if (!archivosAbiertos(4096)) {
        COMPROBAR(false, "el límite de archivos abiertos no llega a 4096");
        return;
    }
    reiniciarPico(s);
    auto antes = s.picoMemoriaKiB();
    std::vector<int> abiertas;
    int ocupado = 0;
    const std::string cabecera = "GET /privacidad HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(60 * 1024, 'a');
    for (int i = 0; i < 2000; ++i) {
        int c = conectar(s.puerto(), "127.0.5." + std::to_string(1 + i % 200));
        send(c, cabecera.data(), cabecera.size(), MSG_NOSIGNAL);
        abiertas.push_back(c);
    }
    for (int c : abiertas) {
        pollfd p{c, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && leer(c, 1000).estado() == 503) ++ocupado;
    }
    auto pico = s.picoMemoriaKiB();
    COMPROBAR(ocupado > 0);
    COMPROBAR(pico - antes < (80 + kMemoriaAsanMiB) * 1024,
              std::to_string((pico - antes) / 1024) + " MiB más con 2000 cabeceras a medias");
    IGUALES(s.get("/api/files", ana).estado, 200);
    for (int c : abiertas)
        close(c);
}

PRUEBA(conexiones, muchosParesNoDetienenAOtros) {
    if (!archivosAbiertos(4096)) {
        // Not a pass: the attack cannot be built here.
        COMPROBAR(false, "el límite de archivos abiertos no llega a 4096");
        return;
    }
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    struct Carga {
        const char* caso;
        int conexiones, direcciones;
        std::string peticion;
        bool esperarRespuesta; // an idle kept-alive connection: one answered request first
    };
    const Carga cargas[] = {
        {"256 inactivas de 8 direcciones", 256, 8, "GET /privacidad HTTP/1.1\r\nHost: x\r\n\r\n", true},
        {"256 cuerpos lentos de 8 direcciones", 256, 8,
         "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
         "100000\r\n\r\n{",
         false},
        {"1024 cabeceras lentas de 249 direcciones", 1024, 249, "GET /api/files HTTP/1.1\r\nHost: x\r\n",
         false},
    };
    for (const auto& k : cargas) {
        std::vector<int> abiertas;
        for (int i = 0; i < k.conexiones; ++i) {
            int c = conectar(s.puerto(), "127.0.2." + std::to_string(1 + i % k.direcciones));
            send(c, k.peticion.data(), k.peticion.size(), MSG_NOSIGNAL);
            abiertas.push_back(c);
        }
        if (k.esperarRespuesta)
            for (int c : abiertas)
                COMPROBAR(respuestaEntera(c, 10000));
        int bien = 0;
        long peor = 0;
        for (int vez = 0; vez < 20; ++vez) {
            auto t = Reloj::now();
            if (s.get("/api/files", ana).estado == 200) ++bien;
            peor = std::max(peor, msDesde(t));
        }
        IGUALES(bien, 20);
        // Lenient here: the figures against the same listing without load are in the benchmark.
        COMPROBAR(peor < 3000,
                  std::string(k.caso) + ": el peor listado tardó " + std::to_string(peor) + " ms");
        for (int c : abiertas)
            close(c);
    }
}

PRUEBA(claves, colaDeIngresosAcotada) {
    Servicio s({"--intentos-direccion", "100"});
    auto peticion = [](const std::string& usuario, const std::string& clave) {
        auto cuerpo = json{{"username", usuario}, {"password", clave}}.dump();
        return login("Connection: close\r\nContent-Length: " + std::to_string(cuerpo.size()) + "\r\n",
                     cuerpo);
    };
    auto medir = [&](const std::string& desde) {
        auto t = Reloj::now();
        int c = conectar(s.puerto(), desde);
        auto p = peticion("ana@zelvo.test", "ana-demo");
        send(c, p.data(), p.size(), MSG_NOSIGNAL);
        auto v = leer(c, 120000);
        close(c);
        return std::make_pair(v.estado(), msDesde(t));
    };
    std::vector<long> libres;
    for (int i = 0; i < 3; ++i) {
        auto r = medir("127.0.3." + std::to_string(1 + i));
        IGUALES(r.first, 200);
        libres.push_back(r.second);
    }
    std::sort(libres.begin(), libres.end());
    // Wrong sign-ins from 250 addresses, each wave let go at once (the last byte of each request): a first
    // one from every address, then 300 more with a right one from an address without failures among them.
    // Those turned away are told when to come back.
    auto ola = [&](int cuantas, int desde) {
        std::vector<int> v;
        for (int i = 0; i < cuantas; ++i) {
            int c = conectar(s.puerto(), "127.0.4." + std::to_string(1 + i % 250));
            auto p = peticion("nadie" + std::to_string(desde + i) + "@zelvo.test", "x");
            send(c, p.data(), p.size() - 1, MSG_NOSIGNAL);
            v.push_back(c);
        }
        for (int c : v)
            send(c, "}", 1, MSG_NOSIGNAL);
        return v;
    };
    for (int c : ola(250, 1000)) {
        leer(c, 120000);
        close(c);
    }
    auto avalancha = ola(300, 0);
    auto conCarga = medir("127.0.3.9");
    int demasiados = 0, conEspera = 0, respondidas = 0;
    for (int c : avalancha) {
        auto v = leer(c, 120000);
        close(c);
        if (v.estado() > 0) ++respondidas;
        if (v.estado() == 429) {
            ++demasiados;
            if (v.texto.find("Retry-After: ") != std::string::npos &&
                v.texto.find("Hay demasiados inicios de sesión en curso. Espere ") != std::string::npos)
                ++conEspera;
        }
    }
    IGUALES(conCarga.first, 200);
    IGUALES(respondidas, 300);
    COMPROBAR(demasiados > 0);
    IGUALES(conEspera, demasiados);
    // Lenient here (the figure is in the benchmark); without a bound it waits for all 300 checks.
    COMPROBAR(conCarga.second < 8 * libres[1], std::to_string(conCarga.second) + " ms con la avalancha, " +
                                                   std::to_string(libres[1]) + " ms sin ella");
}

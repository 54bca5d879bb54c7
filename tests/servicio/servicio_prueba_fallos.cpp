// The fault injection the app's tests rely on: chosen answers, delays, stalls, cut uploads, refused
// connections; and the control address is closed without its secret.
#include "servicio_prueba.h"

#include <chrono>
#include <thread>

using namespace prueba;
using Reloj = std::chrono::steady_clock;

namespace {
// Whole milliseconds, rounded down: 399.9 counts as 399, so a check for at least 400 passes only
// once the full delay has gone by. The steady clock ignores changes to the system time.
long msDesde(Reloj::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - t).count());
}
} // namespace

PRUEBA(fallos, controlProtegido) {
    Servicio s;
    // The last argument takes the place of the secret; a wrong one and an empty one are refused
    // alike.
    IGUALES(
        s.control("POST", "/_control/fallos", json{{"ruta", "/api/user"}, {"estado", 500}}, "otro").estado,
        403);
    IGUALES(s.control("POST", "/_control/fallos", json{{"ruta", "/api/user"}, {"estado", 500}}, "").estado,
            403);
    // With the right secret the rule itself is checked: a status that is not a number, or a path
    // without its leading slash, gives 400.
    IGUALES(s.control("POST", "/_control/fallos", json{{"ruta", "/api/user"}, {"estado", "x"}}).estado, 400);
    IGUALES(s.control("POST", "/_control/fallos", json{{"ruta", "sin barra"}}).estado, 400);
    // Started without the control address, the service answers 404, as for a path it does not
    // have, rather than 403.
    Servicio sinControl({}, false, false);
    IGUALES(sinControl.control("POST", "/_control/reloj", json{{"adelantar", 1}}).estado, 404);
}

PRUEBA(fallos, respuestasElegidasYDemoras) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    IGUALES(s.control("POST", "/_control/fallos",
                      json{{"ruta", "/api/files"},
                           {"metodo", "GET"},
                           {"estado", 503},
                           {"cuerpo", "{\"error\":\"caído\"}"},
                           {"veces", 1}})
                .estado,
            200);
    auto r = s.get("/api/files", ana);
    IGUALES(r.estado, 503);
    IGUALES(r.error(), "caído");
    IGUALES(s.get("/api/files", ana).estado, 200); // only once

    // Any body and type, on a path the service does not even have.
    s.control("POST", "/_control/fallos",
              json{{"ruta", "/api/files/download"}, {"estado", 302}, {"cuerpo", ""}, {"tipo", "text/plain"}});
    // The rule names the bare path and still matches a request with a query. The 302 carries no
    // Location, so the client has nowhere to follow it.
    auto sinLugar = s.get("/api/files/download?id=x", ana);
    IGUALES(sinLugar.estado, 302);
    COMPROBAR(sinLugar.cabecera("Location").empty());
    // Broken JSON on purpose: the body goes out as given, without being parsed.
    s.control("POST", "/_control/fallos", json{{"ruta", "/raro"}, {"estado", 200}, {"cuerpo", "[1,"}});
    IGUALES(s.get("/raro").cuerpo, "[1,");
    s.control("POST", "/_control/fallos", json{{"ruta", "/vacio"}, {"estado", 500}});
    auto vacio = s.get("/vacio");
    IGUALES(vacio.estado, 500);
    IGUALES(vacio.cuerpo, "");
    // A body on a method the rule does not name passes through.
    s.control("POST", "/_control/fallos", json{{"ruta", "/api/user"}, {"metodo", "POST"}, {"estado", 500}});
    IGUALES(s.get("/api/user", ana).estado, 200);

    // With no status in the rule, the service's real answer still comes, only later.
    s.control("POST", "/_control/fallos", json{{"ruta", "/api/perfil"}, {"retraso_ms", 400}});
    auto t = Reloj::now();
    IGUALES(s.get("/api/perfil", ana).estado, 200);
    COMPROBAR(msDesde(t) >= 400);

    // Rules without "veces" stay armed until this call removes them; the download path then falls
    // back to the service's own 404.
    IGUALES(s.control("DELETE", "/_control/fallos").estado, 200);
    IGUALES(s.get("/api/files/download?id=x", ana).estado, 404);

    // The same delay for every answer, from the command line.
    Servicio lento({"--retraso-ms", "300"}, false, false);
    // The clock restarts after the second service is up, so its start-up time does not count
    // towards the 300 ms.
    t = Reloj::now();
    IGUALES(lento.get("/").estado, 200);
    COMPROBAR(msDesde(t) >= 300);
}

PRUEBA(fallos, atascoTrasCabeceras) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto fotos = s.idDe(ana, "Fotos");
    auto miniatura =
        "/" + s.get("/api/files?carpeta_id=" + fotos, ana).j()[0]["img_preview"].get<std::string>();
    // Fetched before any fault is armed, as the reference for the late copy.
    auto imagen = s.get(miniatura).cuerpo;
    struct {
        std::string ruta, cabeceras, estado, esperado;
    } casos[] = {
        {"/api/perfil", "Authorization: Bearer " + ana + "\r\n", "200", "\"nombre\":\"Ana Ríos\""},
        {"/api/perfil", "", "401", "Inicie sesión para continuar."}, // an error keeps its own text
        {miniatura, "", "200", imagen}, // a file keeps its length and bytes, only late
    };
    for (const auto& k : casos) {
        // A fault is armed for a path; a thumbnail's address carries its signature in the query.
        s.control("POST", "/_control/fallos",
                  json{{"ruta", k.ruta.substr(0, k.ruta.find('?'))}, {"atascar_ms", 1500}});
        auto peticion =
            "GET " + k.ruta + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + k.cabeceras + "\r\n";
        // 700 ms falls inside the 1500 ms stall: the status line must already be here and the body
        // must not. The rule has no count, so it also applies to the second request, whose 4000 ms
        // leave room for the stall and the body.
        auto pronto = crudo(s.puerto(), peticion, 700);
        COMPROBAR(pronto.starts_with("HTTP/1.1 " + k.estado), pronto);
        COMPROBAR(pronto.find(k.esperado) == std::string::npos, "el cuerpo llegó sin atasco");
        auto completo = crudo(s.puerto(), peticion, 4000);
        COMPROBAR(completo.ends_with(k.esperado) || completo.find(k.esperado) != std::string::npos,
                  completo.substr(0, 200));
        // Searching from both ends finds the same position only when the header is not repeated,
        // which a delayed body could cause if its type were set twice.
        auto cabeza = completo.substr(0, completo.find("\r\n\r\n"));
        IGUALES(cabeza.find("\r\nContent-Type:"), cabeza.rfind("\r\nContent-Type:"));
    }
}

PRUEBA(fallos, cortesYRechazos) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    // The cut comes after 100000 of the roughly 4.2 million bytes sent, well inside the file. A
    // status of -1 means the client got no answer, and the empty id below shows that no item was
    // listed.
    s.control("POST", "/_control/fallos",
              json{{"ruta", "/api/files/upload"}, {"cortar_tras", 100000}, {"veces", 1}});
    auto cortada = s.subir(ana, "cortado.bin", std::string(4 << 20, 'x'));
    IGUALES(cortada.estado, -1);
    COMPROBAR(s.idDe(ana, "cortado.bin").empty());
    IGUALES(s.subir(ana, "entero.bin", std::string(1 << 20, 'x')).estado, 200);
    // Gives the service a moment to remove the partial file before the temporary folder is
    // counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    IGUALES(std::distance(std::filesystem::directory_iterator(s.datos() / "tmp"), {}), 0);

    // Zero cuts the connection before any answer; the single use is then spent and the next
    // request goes through.
    s.control("POST", "/_control/fallos", json{{"ruta", "/api/user"}, {"cortar_tras", 0}, {"veces", 1}});
    IGUALES(s.get("/api/user", ana).estado, -1);
    IGUALES(s.get("/api/user", ana).estado, 200);

    IGUALES(s.control("POST", "/_control/rechazar", json{{"ms", 1500}}).estado, 200);
    // Well inside the 1500 ms of refusal, with time for it to take effect after the control call
    // has been answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    IGUALES(s.get("/api/user", ana).estado, -1);
    auto t = Reloj::now();
    // Retries every 100 ms for up to 8 s instead of sleeping a fixed time, so a slow return to
    // accepting connections does not fail the test.
    int estado = -1;
    while (estado != 200 && msDesde(t) < 8000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        estado = s.get("/api/user", ana).estado;
    }
    IGUALES(estado, 200);
}

// The service as a small shared server: slow peers, password checks under load and guessing, the data
// folder's privacy, thumbnails that follow access, housekeeping and the running quota totals.
#include "servicio_prueba.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace prueba;
namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

namespace {

long msDesde(Reloj::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Reloj::now() - t).count());
}

void enviar(int s, const std::string& datos) {
    send(s, datos.data(), datos.size(), MSG_NOSIGNAL);
}

// Waits until the service closes the connection, reading whatever it sends; the milliseconds it took,
// or -1 if it was still open after `ms`.
long cerradaTras(int s, Reloj::time_point desde, int ms) {
    auto limite = desde + std::chrono::milliseconds(ms);
    for (;;) {
        auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
        pollfd p{s, POLLIN, 0};
        if (falta <= 0 || poll(&p, 1, static_cast<int>(falta)) <= 0) return -1;
        char b[4096];
        if (recv(s, b, sizeof b, 0) <= 0) return msDesde(desde);
    }
}

// The service's database, read from outside as another local user would.
class Base {
public:
    explicit Base(const fs::path& datos) {
        if (sqlite3_open_v2((datos / "zelvo.db").c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw std::runtime_error("no se pudo abrir la base");
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Base() { sqlite3_close(db_); }
    // Rows as text, columns separated by "|".
    std::vector<std::string> filas(const std::string& sql) {
        std::vector<std::string> v;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string f;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                auto* t = sqlite3_column_text(st, c);
                f += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
            v.push_back(f);
        }
        sqlite3_finalize(st);
        return v;
    }
    long numero(const std::string& sql) { return std::stol(filas(sql).at(0)); }

private:
    sqlite3* db_ = nullptr;
};

// Resets the peak memory counter, so that what follows is measured alone.
void reiniciarPico(const Servicio& s) {
    for (pid_t p : s.procesos())
        std::ofstream("/proc/" + std::to_string(p) + "/clear_refs") << "5";
}

std::string peticionIngreso(const std::string& usuario, const std::string& clave) {
    auto cuerpo = json{{"username", usuario}, {"password", clave}}.dump();
    return "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
           "application/json\r\n"
           "Content-Length: " +
           std::to_string(cuerpo.size()) + "\r\n\r\n" + cuerpo;
}

} // namespace

PRUEBA(conexiones, lentasNoDetienenAOtros) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    std::vector<int> lentas;
    // 64 peers, each with a request that never finishes: half stuck in the headers, half in a body.
    for (int i = 0; i < 64; ++i) {
        int c = conectarDesde("127.0.0." + std::to_string(2 + i), s.puerto());
        enviar(c, i % 2 ? "GET /api/files HTTP/1.1\r\nHost: x\r\n"
                        : "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                          "Content-Length: 100000\r\n\r\n{");
        lentas.push_back(c);
    }
    // And one peer with more connections than its share.
    for (int i = 0; i < 48; ++i) {
        int c = conectarDesde("127.0.0.100", s.puerto());
        enviar(c, "GET / HTTP/1.1\r\n");
        lentas.push_back(c);
    }
    for (int vez = 0; vez < 5; ++vez) {
        auto t = Reloj::now();
        auto r = s.get("/api/files", ana);
        IGUALES(r.estado, 200);
        COMPROBAR(msDesde(t) < 1000, "el listado tardó " + std::to_string(msDesde(t)) + " ms");
    }
    for (int c : lentas)
        close(c);
}

PRUEBA(conexiones, plazosDeLaPeticion) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    struct Caso {
        const char* caso;
        std::string inicio;
        std::string goteo; // sent every 2 s while the connection stays open
    };
    const std::string limite = "limite-lento";
    const Caso casos[] = {
        {"cabeceras de a una línea", "GET /api/files HTTP/1.1\r\nHost: x\r\n", "X-Relleno: a\r\n"},
        {"cuerpo de a un byte",
         "POST /api/files/upload HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + ana +
             "\r\nContent-Type: multipart/form-data; boundary=" + limite +
             "\r\nContent-Length: 1000000\r\n\r\n--" + limite +
             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"lento.bin\"\r\n\r\n",
         "x"},
        {"largo anunciado y nunca enviado",
         "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
         "100\r\n"
         "\r\n{",
         ""},
    };
    std::vector<std::thread> hilos;
    std::vector<long> cierre(std::size(casos));
    for (std::size_t i = 0; i < std::size(casos); ++i)
        hilos.emplace_back([&, i] {
            const auto& k = casos[i];
            int c = conectarDesde("127.0.0.1", s.puerto());
            auto t = Reloj::now();
            enviar(c, k.inicio);
            cierre[i] = -1;
            // A deadline of 10 s; closed by 25 s on a busy machine, where the old limit was 30 s per read.
            for (int vuelta = 0; vuelta < 12 && cierre[i] < 0; ++vuelta) {
                cierre[i] = cerradaTras(c, Reloj::now(), 2000);
                if (cierre[i] >= 0) cierre[i] = msDesde(t);
                if (cierre[i] < 0 && !k.goteo.empty()) enviar(c, k.goteo);
            }
            close(c);
        });
    for (auto& h : hilos)
        h.join();
    for (std::size_t i = 0; i < std::size(casos); ++i)
        COMPROBAR(cierre[i] >= 0 && cierre[i] < 25000,
                  std::string(casos[i].caso) + ": cerrada tras " + std::to_string(cierre[i]) + " ms");
    // The cut upload left nothing behind.
    IGUALES(std::distance(fs::directory_iterator(s.datos() / "tmp"), {}), 0);
    IGUALES(s.get("/api/files", ana).estado, 200);
}

PRUEBA(conexiones, inactivasSiempreRespondidas) {
    Servicio s;
    // Requests sent on connections left idle for 0.9 to 1.1 s: each one is answered.
    std::vector<std::thread> hilos;
    std::atomic<int> respondidas = 0, enviadas = 0;
    for (int i = 0; i < 12; ++i)
        hilos.emplace_back([&, i] {
            int c = conectarDesde("127.0.0.1", s.puerto());
            auto inactiva = std::chrono::milliseconds(900 + i * 200 / 11);
            for (int vuelta = 0; vuelta < 3; ++vuelta) {
                if (vuelta > 0) std::this_thread::sleep_for(inactiva);
                ++enviadas;
                enviar(c, "GET /privacidad HTTP/1.1\r\nHost: x\r\n\r\n");
                if (respuesta(c, 10000).starts_with("HTTP/1.1 200")) ++respondidas;
            }
            close(c);
        });
    for (auto& h : hilos)
        h.join();
    IGUALES(respondidas.load(), enviadas.load());

    // A longer keep-alive does not hold up a stop: an idle connection ends with it.
    int c = conectarDesde("127.0.0.1", s.puerto());
    enviar(c, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    COMPROBAR(respuesta(c, 10000).starts_with("HTTP/1.1 200"));
    auto t = Reloj::now();
    COMPROBAR(s.detener());
    COMPROBAR(msDesde(t) < 3000, "detenerse tardó " + std::to_string(msDesde(t)) + " ms");
    close(c);
}

PRUEBA(claves, frenoPorCuenta) {
    // Only the accounts' rule here: every attempt comes from this one address.
    Servicio s({"--intentos-direccion", "100"});
    // The same rule on both ways in, each with its own account.
    struct Via {
        const char* correo;
        const char* clave;
        int mal, bien;
        std::function<Resp(const std::string&, const std::string&)> intentar;
    };
    const std::string desafio = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
    Via vias[] = {
        {"ana@zelvo.test", "ana-demo", 422, 200,
         [&](const std::string& u, const std::string& c) {
             return s.postJson("/api/auth/login", json{{"username", u}, {"password", c}});
         }},
        {"bruno@zelvo.test", "bruno-demo", 401, 302,
         [&](const std::string& u, const std::string& c) {
             return s.postForm("/app/conectar", {{"redirect_uri", "zelvo://callback"},
                                                 {"state", "e"},
                                                 {"code_challenge", desafio},
                                                 {"usuario", u},
                                                 {"clave", c}});
         }},
    };
    for (auto& v : vias) {
        for (int i = 0; i < 5; ++i)
            IGUALES(v.intentar(v.correo, "mala").estado, v.mal);
        for (const char* clave : {"mala", v.clave}) {
            auto r = v.intentar(v.correo, clave);
            IGUALES(r.estado, 429);
            // 30 s after the fifth failure, give or take the second that ticked since.
            auto espera = r.cabecera("Retry-After");
            COMPROBAR(espera == "30" || espera == "29", espera);
            COMPROBAR(r.cuerpo.find("Demasiados intentos fallidos. Espere " + espera +
                                    " segundos e intente de nuevo.") != std::string::npos,
                      r.cuerpo.substr(0, 300));
        }
        // Another account from another address is not held back.
        int c = conectarDesde("127.0.0.4", s.puerto());
        enviar(c, peticionIngreso("carla@zelvo.test", "carla-demo"));
        auto r = respuesta(c, 20000);
        COMPROBAR(r.starts_with("HTTP/1.1 200"), r.substr(0, 40));
        close(c);
        // Once the wait is over the right password works, and it clears the failures.
        s.control("POST", "/_control/reloj", json{{"adelantar", 31}});
        IGUALES(v.intentar(v.correo, v.clave).estado, v.bien);
        IGUALES(v.intentar(v.correo, "mala").estado, v.mal);
        IGUALES(v.intentar(v.correo, "mala").estado, v.mal);
    }
}

PRUEBA(claves, frenoPorDireccion) {
    // Guessing across many accounts from one address: no account reaches its limit, the address does,
    // after 5 failures by default or as many as the server allows one address.
    for (int umbral : {5, 12}) {
        Servicio s(umbral == 5 ? std::vector<std::string>{}
                               : std::vector<std::string>{"--intentos-direccion", std::to_string(umbral)});
        auto ingresarDesde = [&](const std::string& ip, const std::string& usuario,
                                 const std::string& clave) {
            int c = conectarDesde(ip, s.puerto());
            enviar(c, peticionIngreso(usuario, clave));
            auto r = respuesta(c, 20000);
            close(c);
            return r.substr(0, 12);
        };
        for (int i = 0; i < umbral; ++i)
            IGUALES(ingresarDesde("127.0.0.3", "nadie" + std::to_string(i) + "@zelvo.test", "x"),
                    "HTTP/1.1 422");
        IGUALES(ingresarDesde("127.0.0.3", "ana@zelvo.test", "ana-demo"), "HTTP/1.1 429");
        // Other addresses are not held back, and once the wait is over a success clears the address.
        IGUALES(ingresarDesde("127.0.0.5", "ana@zelvo.test", "ana-demo"), "HTTP/1.1 200");
        s.control("POST", "/_control/reloj", json{{"adelantar", 31}});
        IGUALES(ingresarDesde("127.0.0.3", "ana@zelvo.test", "ana-demo"), "HTTP/1.1 200");
        IGUALES(ingresarDesde("127.0.0.3", "nadie@zelvo.test", "x"), "HTTP/1.1 422");
    }
}

// Under AddressSanitizer the service keeps up to 256 MiB of freed memory aside (its quarantine, to catch a
// use after free), which the peak counts too.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kCuarentenaMiB = 256;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long kCuarentenaMiB = 256;
#else
constexpr long kCuarentenaMiB = 0;
#endif
#else
constexpr long kCuarentenaMiB = 0;
#endif

PRUEBA(claves, ingresosParalelosConMemoriaAcotada) {
    Servicio s;
    reiniciarPico(s);
    std::vector<std::thread> hilos;
    std::atomic<int> bien = 0;
    for (int i = 0; i < 32; ++i)
        hilos.emplace_back([&] {
            // Checks take their turns, at most four at once: the last one answers after all the others.
            // The queue is full at times: 429 says when to come back.
            httplib::Client c("127.0.0.1", s.puerto());
            c.set_read_timeout(300);
            for (int vez = 0; vez < 50; ++vez) {
                auto r = c.Post("/api/auth/login",
                                json{{"username", "ana@zelvo.test"}, {"password", "ana-demo"}}.dump(),
                                "application/json");
                if (r && r->status == 429 && !r->get_header_value("Retry-After").empty()) {
                    std::this_thread::sleep_for(
                        std::chrono::seconds(std::stoi(r->get_header_value("Retry-After"))));
                    continue;
                }
                if (r && r->status == 200) ++bien;
                break;
            }
        });
    for (auto& h : hilos)
        h.join();
    IGUALES(bien.load(), 32);
    // A check at a time per core (four at most), 64 MiB each.
    long nucleos = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    auto pico = s.picoMemoriaKiB();
    COMPROBAR(pico > 0 && pico < (100 + 64 * nucleos + kCuarentenaMiB) * 1024,
              "pico de " + std::to_string(pico / 1024) + " MiB con " + std::to_string(nucleos) + " núcleos");
}

PRUEBA(claves, cuentaDesconocidaTardaLoMismo) {
    // Four attempts each, under the limit of five per account (the address may make all eight); lenient
    // here, the figure is in the benchmark.
    Servicio s({"--intentos-direccion", "100"});
    std::vector<long> conocida, desconocida;
    auto medir = [&](const std::string& usuario) {
        auto t = Reloj::now();
        IGUALES(s.postJson("/api/auth/login", json{{"username", usuario}, {"password", "mala"}}).estado, 422);
        return msDesde(t);
    };
    for (int i = 0; i < 4; ++i) {
        conocida.push_back(medir("ana@zelvo.test"));
        desconocida.push_back(medir("nadie" + std::to_string(i) + "@zelvo.test"));
    }
    std::sort(conocida.begin(), conocida.end());
    std::sort(desconocida.begin(), desconocida.end());
    auto mc = (conocida[1] + conocida[2]) / 2, md = (desconocida[1] + desconocida[2]) / 2;
    COMPROBAR(md * 2 >= mc && mc * 2 >= md,
              "medianas: conocida " + std::to_string(mc) + " ms, desconocida " + std::to_string(md) + " ms");
}

PRUEBA(datos, carpetaPrivada) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    IGUALES(s.subir(ana, "nuevo.txt", "contenido").estado, 200);
    IGUALES(s.postJson("/api/cuenta/eliminar/codigo", std::string(), ana).estado, 200);
    int revisados = 0;
    struct stat st {};
    COMPROBAR(stat(s.datos().c_str(), &st) == 0 && (st.st_mode & 0777) == 0700);
    for (const auto& e : fs::recursive_directory_iterator(s.datos())) {
        if (stat(e.path().c_str(), &st) != 0) continue; // a journal that came and went
        auto esperado = e.is_directory() ? 0700 : 0600;
        ++revisados;
        COMPROBAR((st.st_mode & 0777) == static_cast<mode_t>(esperado),
                  e.path().string() + " tiene " + std::to_string(st.st_mode & 0777));
    }
    COMPROBAR(revisados >= 10);
}

PRUEBA(datos, miniaturaSigueAlAcceso) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto bruno = s.ingresar("bruno@zelvo.test", "bruno-demo");
    auto informes = s.idDe(ana, "Informes del equipo", "?ambito=compartido");
    auto consulta = "?ambito=compartido&carpeta_id=" + informes;
    auto grafico = s.idDe(ana, "grafico.png", consulta);
    std::string deAna, deBruno;
    for (const auto& i : s.get("/api/files" + consulta, ana).j())
        if (i["name"] == "grafico.png") deAna = "/" + i["img_preview"].get<std::string>();
    for (const auto& i : s.get("/api/files?carpeta_id=" + informes, bruno).j())
        if (i["name"] == "grafico.png") deBruno = "/" + i["img_preview"].get<std::string>();
    IGUALES(s.get(deAna).estado, 200);
    IGUALES(s.get(deBruno).estado, 200);
    // Neither made up nor taken over by someone else.
    auto p = deAna.find("?p=");
    auto ajena = deAna.substr(0, p + 3) + "3" + deAna.substr(deAna.find('&'));
    for (const auto& mala : {deAna.substr(0, p), ajena, deAna.substr(0, deAna.size() - 2) + "AA"})
        IGUALES(s.get(mala).estado, 404);

    // Blocking the one who shared it ends Ana's address, not the owner's.
    IGUALES(s.postJson("/api/bloqueos", json{{"id", grafico}}, ana).estado, 200);
    IGUALES(s.get(deAna).estado, 404);
    IGUALES(s.get(deBruno).estado, 200);

    // The public page of a picture shows it while the item is public.
    std::string preview;
    for (const auto& i : s.get("/api/files?carpeta_id=" + s.idDe(ana, "Fotos"), ana).j())
        preview = i["preview"].get<std::string>();
    IGUALES(s.get("/api/files/share?preview=" + preview, ana).estado, 200);
    auto pagina = s.get("/archivoszelvoview/" + preview).cuerpo;
    auto src = pagina.find("src=\"/storage/m/");
    COMPROBAR(src != std::string::npos, pagina.substr(0, 300));
    if (src != std::string::npos) {
        auto direccion = pagina.substr(src + 5, pagina.find('"', src + 5) - src - 5);
        for (auto amp = direccion.find("&amp;"); amp != std::string::npos; amp = direccion.find("&amp;"))
            direccion.replace(amp, 5, "&");
        IGUALES(s.get(direccion).estado, 200);
    }
}

PRUEBA(datos, codigoDeEliminacionConClave) {
    Servicio s;
    auto carla = s.ingresar("carla@zelvo.test", "carla-demo");
    IGUALES(s.postJson("/api/cuenta/eliminar/codigo", std::string(), carla).estado, 200);
    std::string codigo = s.control("GET", "/_control/codigo?correo=carla%40zelvo.test").j()["codigo"];
    auto huella = Base(s.datos()).filas("SELECT huella FROM eliminaciones").at(0);
    // Whoever reads the database cannot find the code by trying the million of them.
    if (sodium_init() < 0) throw std::runtime_error("libsodium");
    int halladas = 0;
    char texto[8];
    unsigned char d[crypto_hash_sha256_BYTES];
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    for (int n = 0; n < 1000000; ++n) {
        std::snprintf(texto, sizeof texto, "%06d", n);
        crypto_hash_sha256(d, reinterpret_cast<unsigned char*>(texto), 6);
        sodium_bin2hex(hex, sizeof hex, d, sizeof d);
        if (huella == hex) ++halladas;
    }
    IGUALES(halladas, 0);
    COMPROBAR(huella.find(codigo) == std::string::npos);
    IGUALES(s.postJson("/api/cuenta/eliminar", json{{"codigo", codigo}}, carla).estado, 200);
}

PRUEBA(datos, limpiezaDeVencidos) {
    Servicio s({"--limpieza-seg", "1"});
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    s.postForm("/app/conectar", {{"redirect_uri", "zelvo://callback"},
                                 {"state", "e"},
                                 {"code_challenge", "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"},
                                 {"usuario", "bruno@zelvo.test"},
                                 {"clave", "bruno-demo"}});
    IGUALES(s.postJson("/api/cuenta/eliminar/codigo", std::string(), ana).estado, 200);
    Base bd(s.datos());
    const char* cuenta =
        "SELECT (SELECT COUNT(*) FROM sesiones) || ' ' || (SELECT COUNT(*) FROM codigos) || ' ' "
        "|| (SELECT COUNT(*) FROM eliminaciones)";
    IGUALES(bd.filas(cuenta).at(0), "1 1 1");
    // A session lives 30 days; codes are kept an hour past their end, to be told apart from wrong ones.
    s.control("POST", "/_control/reloj", json{{"adelantar", 31 * 24 * 3600}});
    auto t = Reloj::now();
    while (bd.filas(cuenta).at(0) != "0 0 0" && msDesde(t) < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    IGUALES(bd.filas(cuenta).at(0), "0 0 0");
}

PRUEBA(datos, totalesDeUsoAlDia) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto bruno = s.ingresar("bruno@zelvo.test", "bruno-demo");
    auto carla = s.ingresar("carla@zelvo.test", "carla-demo");
    for (int i = 0; i < 3; ++i)
        IGUALES(s.subir(ana, "a" + std::to_string(i) + ".bin", std::string(1000 * (i + 1), 'a')).estado, 200);
    IGUALES(s.subir(ana, "n.bin", std::string(700, 'n'), "nas").estado, 200);
    IGUALES(s.subir(bruno, "b.bin", std::string(300, 'b'), "nas").estado, 200);
    IGUALES(s.borrar("/api/files", ana, {{"id", s.idDe(ana, "a1.bin")}}).estado, 200);
    // A whole account goes, files and all.
    s.postJson("/api/cuenta/eliminar/codigo", std::string(), carla);
    std::string codigo = s.control("GET", "/_control/codigo?correo=carla%40zelvo.test").j()["codigo"];
    IGUALES(s.postJson("/api/cuenta/eliminar", json{{"codigo", codigo}}, carla).estado, 200);
    s.control("POST", "/_control/reloj", json{{"adelantar", 31 * 24 * 3600}});
    ana = s.ingresar("ana@zelvo.test", "ana-demo"); // purges the account due for deletion

    Base bd(s.datos());
    auto guardados = bd.filas("SELECT espacio, titular, bytes FROM uso WHERE bytes <> 0 ORDER BY 1, 2");
    auto sumados = bd.filas("SELECT espacio, CASE espacio WHEN 'nas' THEN empresa_id ELSE dueno_id END AS t, "
                            "SUM(tamano) FROM items GROUP BY 1, 2 HAVING SUM(tamano) <> 0 ORDER BY 1, 2");
    IGUALES(guardados, sumados);
    COMPROBAR(guardados.size() >= 3);
    IGUALES(bd.numero("SELECT COUNT(*) FROM uso WHERE bytes < 0"), 0L);
    auto usado = s.get("/api/perfil", ana).j()["usado"].get<long>();
    IGUALES(usado, bd.numero("SELECT SUM(tamano) FROM items WHERE espacio = 'propio' AND dueno_id = 1"));

    // The quota check reads the running total: exactly full, then freed by a deletion.
    s.control("POST", "/_control/cuota", json{{"correo", "ana@zelvo.test"}, {"bytes", usado + 10}});
    IGUALES(s.subir(ana, "diez.bin", std::string(10, 'x')).estado, 200);
    IGUALES(s.subir(ana, "uno.bin", "x").estado, 413);
    IGUALES(s.borrar("/api/files", ana, {{"id", s.idDe(ana, "diez.bin")}}).estado, 200);
    IGUALES(s.subir(ana, "uno.bin", "x").estado, 200);
}

namespace {

// What arrives on a connection until the service closes it, or until `ms` passed.
std::string hastaElCierre(int s, int ms) {
    std::string r;
    auto limite = Reloj::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count();
        pollfd p{s, POLLIN, 0};
        if (falta <= 0 || poll(&p, 1, static_cast<int>(falta)) <= 0) return r;
        char b[8192];
        auto n = recv(s, b, sizeof b, 0);
        if (n <= 0) return r;
        r.append(b, static_cast<std::size_t>(n));
    }
}

int estadoDe(const std::string& respuesta) {
    return respuesta.starts_with("HTTP/1.1 ") && respuesta.size() >= 12 ? std::stoi(respuesta.substr(9, 3))
                                                                        : -1;
}

// The busy answer, as a client must be able to read it: 503, when to retry, and why.
void comprobarOcupado(const std::string& r, const std::string& caso) {
    IGUALES(estadoDe(r), 503);
    COMPROBAR(r.find("\r\nRetry-After: 2\r\n") != std::string::npos, caso + ": " + r.substr(0, 300));
    COMPROBAR(r.find("El servicio está ocupado. Intente de nuevo en unos segundos.") != std::string::npos,
              caso + ": " + r.substr(0, 300));
}

} // namespace

PRUEBA(conexiones, tablaDeConexionesLlena) {
    // Under a limit of 200 open files the table holds 100 connections (half, below 256): the same path as
    // 8,192 under a large limit, reached with a hundred sockets. The hard limit too, or the service would
    // raise its own.
    Servicio s({}, true, true, {"/usr/bin/prlimit", "--nofile=200:200", "--"});
    const auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    const std::size_t tabla = 100;
    int inactiva = conectarDesde("127.0.0.1", s.puerto());
    enviar(inactiva, "GET /privacidad HTTP/1.1\r\nHost: x\r\n\r\n");
    COMPROBAR(respuesta(inactiva, 10000).starts_with("HTTP/1.1 200"));
    // The rest of the table: connections whose heads are still to come.
    std::vector<int> abiertas;
    for (std::size_t i = 1; i < tabla; ++i)
        abiertas.push_back(conectarDesde("127.0.0.1", s.puerto()));

    // Full: the idle one gives way to a newcomer, which is served.
    int nueva = conectarDesde("127.0.0.1", s.puerto());
    COMPROBAR(cerradaTras(inactiva, Reloj::now(), 10000) >= 0, "la conexión inactiva no dejó su lugar");
    close(inactiva);
    enviar(nueva, "GET /privacidad HTTP/1.1\r\nHost: x\r\n");
    abiertas.push_back(nueva);
    // With none idle, the next one is told to come back.
    int rechazada = conectarDesde("127.0.0.1", s.puerto());
    comprobarOcupado(hastaElCierre(rechazada, 10000), "tabla llena");
    close(rechazada);
    enviar(nueva, "Connection: close\r\n\r\n");
    IGUALES(estadoDe(hastaElCierre(nueva, 10000)), 200);
    for (int c : abiertas)
        close(c);

    // Once those leave (the service sees them go a moment later), a signed-in listing is answered.
    Resp lista;
    for (auto limite = Reloj::now() + std::chrono::seconds(15); Reloj::now() < limite;) {
        lista = s.get("/api/files", ana);
        if (lista.estado == 200) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    IGUALES(lista.estado, 200);
}

PRUEBA(conexiones, esperaLlena) {
    // Four threads: 4 requests may wait for one per address and 16 in all, the rules of 256, 256 and
    // 1,024 at a size a test reaches.
    Servicio s({"--hilos", "4"});
    const auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    // Each request holds its thread while its body has not come.
    const std::string cabeza = "POST /api/files/rename HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                               "Authorization: Bearer " +
                               ana + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n";
    std::vector<int> todas;
    // Sends `n` requests from `desde`; waits for the first answer among them (the refused one).
    auto lanzar = [&](const char* desde, std::size_t n) {
        std::vector<pollfd> p;
        for (std::size_t i = 0; i < n; ++i) {
            int c = conectarDesde(desde, s.puerto());
            enviar(c, cabeza);
            todas.push_back(c);
            p.push_back({c, POLLIN, 0});
        }
        COMPROBAR(poll(p.data(), p.size(), 10000) > 0, std::string("nada rechazado desde ") + desde);
    };
    // A: 4 on a thread and 4 waiting for one (8 in progress at most once half the threads are busy), 4
    // more waiting their turn, and one beyond A's share of the waiting. B: 8 more waiting for a thread make
    // 16 waiting in all, and one beyond. C, with nothing in progress, finds no room either.
    lanzar("127.0.0.3", 13);
    lanzar("127.0.0.4", 9);
    lanzar("127.0.0.5", 1);
    // The held ones go on once their bodies come; each is answered, the refused ones were told to wait.
    for (int c : todas)
        enviar(c, "{}");
    std::size_t ocupado = 0, atendidas = 0;
    std::map<std::string, std::size_t> porDesde;
    for (std::size_t i = 0; i < todas.size(); ++i) {
        const auto r = hastaElCierre(todas[i], 30000);
        close(todas[i]);
        const int estado = estadoDe(r);
        if (estado == 503) {
            comprobarOcupado(r, "espera llena");
            ++ocupado;
            ++porDesde[i < 13 ? "A" : i < 22 ? "B" : "C"];
        } else if (estado > 0) {
            ++atendidas;
        }
    }
    IGUALES(ocupado, 3u);
    IGUALES(atendidas, todas.size() - 3);
    IGUALES(porDesde["A"], 1u);
    IGUALES(porDesde["B"], 1u);
    IGUALES(porDesde["C"], 1u);
    IGUALES(s.get("/api/files", ana).estado, 200);
}

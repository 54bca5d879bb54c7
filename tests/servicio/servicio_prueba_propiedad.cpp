// Who may change what: another member's NAS items, public links that follow their publisher's access,
// the data folder's modes brought back at start, and the client's address as a proxy in front gives it.
#include "servicio_prueba.h"

#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

using namespace prueba;
namespace fs = std::filesystem;

namespace {

std::string campo(const json& lista, const std::string& nombre, const char* clave) {
    for (const auto& i : lista)
        if (i["name"] == nombre && i[clave].is_string()) return i[clave].get<std::string>();
    return "";
}

// The address inside the first `atributo="…"` after `marca` in a page, unescaped.
std::string atributo(const std::string& pagina, const std::string& marca) {
    auto p = pagina.find(marca);
    if (p == std::string::npos) return "";
    p += marca.size();
    auto d = pagina.substr(p, pagina.find('"', p) - p);
    for (auto amp = d.find("&amp;"); amp != std::string::npos; amp = d.find("&amp;"))
        d.replace(amp, 5, "&");
    return d;
}

std::string sinBase(const Servicio& s, const std::string& url) {
    return url.starts_with(s.base()) ? url.substr(s.base().size()) : url;
}

mode_t modo(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

PRUEBA(acceso, nasAjenoSoloLectura) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto bruno = s.ingresar("bruno@zelvo.test", "bruno-demo");
    auto carla = s.ingresar("carla@zelvo.test", "carla-demo");
    auto manuales = s.idDe(ana, "Manuales", "?ambito=nas");
    auto enManuales = "?ambito=nas&carpeta_id=" + manuales;
    auto manual = s.idDe(ana, "Manual de seguridad.txt", enManuales);
    auto logo = s.idDe(bruno, "logo.png", enManuales);
    auto contratos = s.idDe(ana, "Contratos", "?ambito=nas");
    auto informes = s.idDe(ana, "Informes del equipo", "?ambito=compartido");
    auto semanal = s.idDe(ana, "Informe semanal.txt", "?ambito=compartido&carpeta_id=" + informes);
    auto preview = campo(s.get("/api/files" + enManuales, bruno).j(), "Manual de seguridad.txt", "preview");
    COMPROBAR(!manual.empty() && !logo.empty() && !contratos.empty() && !semanal.empty() && !preview.empty());

    auto renombrar = [&](const std::string& quien, const std::string& id, const std::string& ambito) {
        httplib::Params p{{"id", id}, {"name", "cambiado.txt"}};
        if (!ambito.empty()) p.emplace("ambito", ambito);
        return s.postForm("/api/files/rename", p, quien);
    };
    auto borrar = [&](const std::string& quien, const std::string& id, const std::string& ambito) {
        httplib::Params p{{"id", id}};
        if (!ambito.empty()) p.emplace("ambito", ambito);
        return s.borrar("/api/files", quien, p);
    };
    auto area = [&](const std::string& quien, const std::string& id, const std::string& ambito,
                    const json& areaId) {
        json j{{"id", id}, {"tipo", "archivo"}, {"area_id", areaId}};
        if (!ambito.empty()) j["ambito"] = ambito;
        return s.postJson("/api/files/area", j, quien);
    };
    struct Intento {
        const char* que;
        Resp r;
        int esperado;
    };
    // Another member's items (Ana's, one of them in Bruno's folder), and one shared with the person.
    std::vector<Intento> intentos{
        {"renombrar un archivo del NAS ajeno", renombrar(bruno, manual, "nas"), 403},
        {"renombrar una carpeta del NAS ajena", renombrar(bruno, manuales, "nas"), 403},
        {"renombrar el NAS ajeno por el ámbito propio", renombrar(bruno, manual, ""), 403},
        {"renombrar el NAS ajeno por compartidos", renombrar(bruno, manual, "compartido"), 403},
        {"renombrar lo de Bruno, quien administra las áreas", renombrar(ana, contratos, "nas"), 403},
        {"renombrar lo compartido por el ámbito propio", renombrar(ana, semanal, ""), 403},
        {"renombrar lo compartido por el NAS", renombrar(ana, semanal, "nas"), 403},
        {"renombrar el NAS sin pertenecer a la empresa", renombrar(carla, manual, "nas"), 403},
        {"renombrar el NAS ajeno sin verlo", renombrar(carla, manual, ""), 404},
        {"borrar un archivo del NAS ajeno", borrar(bruno, manual, "nas"), 403},
        // Refused for whose it is, before whether it is empty.
        {"borrar una carpeta del NAS ajena", borrar(bruno, manuales, "nas"), 403},
        {"borrar el NAS ajeno por el ámbito propio", borrar(bruno, manual, ""), 403},
        {"borrar lo de Bruno, quien administra las áreas", borrar(ana, contratos, "nas"), 403},
        {"borrar lo compartido por el ámbito propio", borrar(ana, semanal, ""), 403},
        {"borrar el NAS ajeno sin verlo", borrar(carla, manual, ""), 404},
        {"área de un archivo del NAS ajeno", area(bruno, manual, "nas", "2"), 200},
        {"área del NAS ajeno por el ámbito propio", area(bruno, manual, "", "1"), 403},
        {"área de lo compartido", area(ana, semanal, "compartido", nullptr), 403},
        {"subir a una carpeta del NAS ajena", s.subir(bruno, "aporte.txt", "x", "nas", manuales), 200},
        {"carpeta dentro de una del NAS ajena",
         s.postForm("/api/files/folder", {{"ambito", "nas"}, {"name", "Anexos"}, {"carpeta_id", manuales}},
                    bruno),
         200},
        {"reportar un archivo del NAS ajeno",
         s.postJson("/api/files/reportar", json{{"id", manual}, {"motivo", "otro"}}, bruno), 200},
        {"enlace de un archivo del NAS ajeno", s.get("/api/files/share?preview=" + preview, bruno), 200},
        {"bloquear por un archivo del NAS", s.postJson("/api/bloqueos", json{{"id", manual}}, bruno), 404},
        // One's own item under the wrong scope is simply not there.
        {"renombrar lo propio por otro ámbito", renombrar(bruno, logo, ""), 404},
        {"renombrar lo propio dentro de una carpeta ajena", renombrar(bruno, logo, "nas"), 200},
    };
    for (const auto& i : intentos) {
        COMPROBAR(i.r.estado == i.esperado,
                  std::string(i.que) + ": " + std::to_string(i.r.estado) + " " + i.r.cuerpo);
        if (i.esperado == 403) COMPROBAR(!i.r.error().empty(), i.que);
    }

    // Ana's items keep their names and place; the area and the additions did land.
    auto lista = s.get("/api/files" + enManuales, ana).j();
    IGUALES(campo(lista, "Manual de seguridad.txt", "id"), manual);
    IGUALES(campo(lista, "Manual de seguridad.txt", "area_id"), "2");
    IGUALES(campo(lista, "cambiado.txt", "id"), logo);
    COMPROBAR(!campo(lista, "aporte.txt", "id").empty() && !campo(lista, "Anexos", "id").empty());
    IGUALES(s.idDe(ana, "Manuales", "?ambito=nas"), manuales);
    IGUALES(s.idDe(bruno, "Contratos", "?ambito=nas"), contratos);
    IGUALES(s.idDe(bruno, "Informe semanal.txt", "?carpeta_id=" + informes), semanal);
    // Their owners still may.
    IGUALES(renombrar(ana, manual, "nas").estado, 200);
    IGUALES(borrar(bruno, contratos, "nas").estado, 409);
}

PRUEBA(acceso, enlacePublicoSigueAQuienLoPublico) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto bruno = s.ingresar("bruno@zelvo.test", "bruno-demo");
    auto informes = s.idDe(bruno, "Informes del equipo");
    auto deBruno = s.get("/api/files?carpeta_id=" + informes, bruno).j();
    auto grafico = campo(deBruno, "grafico.png", "preview");
    auto semanal = campo(deBruno, "Informe semanal.txt", "preview");
    auto presupuesto = campo(s.get("/api/files", ana).j(), "Presupuesto 2025.csv", "preview");
    auto presupuestoId = s.idDe(ana, "Presupuesto 2025.csv");
    struct Publica {
        int pagina = -1, miniatura = -1, descarga = -1;
    };
    // The page, and what it handed out while it was up: its thumbnail and its download address.
    std::map<std::string, std::pair<std::string, std::string>> vistas;
    auto publica = [&](const std::string& codigo) {
        Publica p;
        auto r = s.get("/archivoszelvoview/" + codigo);
        p.pagina = r.estado;
        if (r.estado == 200)
            vistas[codigo] = {atributo(r.cuerpo, "src=\""), atributo(r.cuerpo, "class=\"boton\" href=\"")};
        auto& [mini, bajada] = vistas[codigo];
        if (!mini.empty()) p.miniatura = s.get(mini).estado;
        if (!bajada.empty()) p.descarga = s.get(sinBase(s, bajada)).estado;
        return p;
    };
    auto finalizar = [&](const std::string& quien, const std::string& codigo) {
        return s.borrar("/api/files/share", quien, {{"preview", codigo}}).estado;
    };

    // Ana publishes what Bruno shared with her; the owner ends it, thumbnail and download with it.
    IGUALES(s.get("/api/files/share?preview=" + grafico, ana).estado, 200);
    auto antes = publica(grafico);
    IGUALES(antes.pagina, 200);
    IGUALES(antes.miniatura, 200);
    IGUALES(antes.descarga, 200);
    IGUALES(finalizar(bruno, grafico), 200);
    auto despues = publica(grafico);
    IGUALES(despues.pagina, 404);
    IGUALES(despues.miniatura, 404);
    IGUALES(despues.descarga, 404);
    // Bruno's own listing still shows it to him.
    IGUALES(s.get("/api/files?carpeta_id=" + informes, bruno).j().size(), 2u);

    // Bruno publishes what Ana shared with him, Ana what Bruno shared with her.
    IGUALES(s.get("/api/files/share?preview=" + presupuesto, bruno).estado, 200);
    IGUALES(publica(presupuesto).pagina, 200);
    IGUALES(s.get("/api/files/share?preview=" + semanal, ana).estado, 200);
    // Ana has nothing left to end on the picture: no change, no failure.
    IGUALES(finalizar(ana, grafico), 200);
    IGUALES(publica(semanal).pagina, 200);
    // Bruno blocks Ana, which takes away what she shared with him, and so his publication of it; hers of
    // Bruno's report stays.
    IGUALES(s.postJson("/api/bloqueos", json{{"id", presupuestoId}}, bruno).estado, 200);
    auto bloqueado = publica(presupuesto);
    IGUALES(bloqueado.pagina, 404);
    IGUALES(bloqueado.descarga, 404);
    IGUALES(publica(semanal).pagina, 200);
    // Bruno reaches it no more, so ending it is not his to ask; Ana, its owner, publishes it again.
    IGUALES(finalizar(bruno, presupuesto), 404);
    IGUALES(s.get("/api/files/share?preview=" + presupuesto, ana).estado, 200);
    IGUALES(publica(presupuesto).pagina, 200);
    auto carla = s.ingresar("carla@zelvo.test", "carla-demo");
    IGUALES(finalizar(carla, presupuesto), 404);
    IGUALES(s.borrar("/api/files/share", ana, {{"preview", ""}}).estado, 400);
    IGUALES(finalizar(ana, presupuesto), 200);
    IGUALES(publica(presupuesto).pagina, 404);
}

PRUEBA(acceso, enlaceAjenoNoLoTerminaOtro) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto bruno = s.ingresar("bruno@zelvo.test", "bruno-demo");
    auto enManuales = "?ambito=nas&carpeta_id=" + s.idDe(ana, "Manuales", "?ambito=nas");
    auto manual = campo(s.get("/api/files" + enManuales, ana).j(), "Manual de seguridad.txt", "preview");
    // Ana's NAS file, published by Ana: Bruno reaches it, yet may not end her link.
    IGUALES(s.get("/api/files/share?preview=" + manual, ana).estado, 200);
    IGUALES(s.borrar("/api/files/share", bruno, {{"preview", manual}}).estado, 403);
    IGUALES(s.get("/archivoszelvoview/" + manual).estado, 200);
    // Published by both: Bruno ends his own, Ana's stays; Ana, the owner, ends them all.
    IGUALES(s.get("/api/files/share?preview=" + manual, bruno).estado, 200);
    IGUALES(s.borrar("/api/files/share", bruno, {{"preview", manual}}).estado, 200);
    IGUALES(s.get("/archivoszelvoview/" + manual).estado, 200);
    IGUALES(s.get("/api/files/share?preview=" + manual, bruno).estado, 200);
    IGUALES(s.borrar("/api/files/share", ana, {{"preview", manual}}).estado, 200);
    IGUALES(s.get("/archivoszelvoview/" + manual).estado, 404);
}

PRUEBA(datos, modosAntiguosAjustados) {
    std::random_device rd;
    auto raiz =
        fs::temp_directory_path() / ("zelvo-modos-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    auto datos = raiz / "datos";
    auto fuera = raiz / "fuera.txt";
    fs::create_directories(datos / "contenidos");
    fs::create_directories(datos / "a" / "b" / "c");
    std::ofstream(fuera) << "de otro";
    std::ofstream(datos / "contenidos" / "0123456789abcdef0123456789abcdef") << "viejo";
    std::ofstream(datos / "a" / "b" / "c" / "hondo.txt") << "x";
    std::ofstream(datos / "a" / "especial") << "x";
    fs::create_directories(datos / "a" / "cerrada");
    std::ofstream(datos / "a" / "cerrada" / "dentro") << "x";
    fs::create_symlink(fuera, datos / "a" / "enlace");
    fs::create_directory_symlink(raiz, datos / "a" / "bucle");
    COMPROBAR(mkfifo((datos / "a" / "tubo").c_str(), 0644) == 0);
    struct Ajuste {
        fs::path ruta;
        mode_t antes;
    };
    std::vector<Ajuste> ajustes{
        {datos, 0755},
        {datos / "contenidos", 0775},
        {datos / "contenidos" / "0123456789abcdef0123456789abcdef", 0644},
        {datos / "a", 0777},
        {datos / "a" / "b", 0750},
        {datos / "a" / "b" / "c", 0711},
        {datos / "a" / "b" / "c" / "hondo.txt", 0666},
        {datos / "a" / "especial", 04755},
        {datos / "a" / "cerrada" / "dentro", 0400},
        {datos / "a" / "cerrada", 0000}, // last: nothing inside could be set after it
    };
    for (const auto& a : ajustes)
        COMPROBAR(chmod(a.ruta.c_str(), a.antes) == 0, a.ruta.string());
    chmod(fuera.c_str(), 0644);
    chmod(raiz.c_str(), 0755);

    {
        Servicio s({"--datos", datos.string()}, false);
        auto linea = s.esperarLinea("Permisos de la carpeta de datos ajustados", 10000);
        // Everything above, and nothing the service made itself since.
        COMPROBAR(linea.ends_with(": " + std::to_string(ajustes.size())), linea);
        for (const auto& a : ajustes) {
            auto esperado = fs::is_directory(fs::symlink_status(a.ruta)) ? 0700 : 0600;
            COMPROBAR(modo(a.ruta) == static_cast<mode_t>(esperado),
                      a.ruta.string() + " tiene " + std::to_string(modo(a.ruta)));
        }
        // Not followed, not opened.
        IGUALES(modo(fuera), 0644u);
        IGUALES(modo(raiz), 0755u);
        IGUALES(modo(datos / "a" / "tubo"), 0644u);
        COMPROBAR(fs::is_symlink(datos / "a" / "enlace"));
        // The service works on what it found.
        auto persona = s.postJson("/api/auth/login", json{{"username", "x@zelvo.test"}, {"password", "x"}});
        IGUALES(persona.estado, 422);
    }
    {
        // The same folder again: nothing to do, nothing said.
        Servicio s({"--datos", datos.string()}, false);
        COMPROBAR(s.detener());
        COMPROBAR(!s.esperarLinea("zelvo-servicio detenido", 5000).empty());
        IGUALES(s.esperarLinea("Permisos de la carpeta", 0), "");
    }
    std::error_code ec;
    fs::remove_all(raiz, ec);
}

PRUEBA(ingreso, direccionDelProxy) {
    // Failed sign-ins from one address, for made-up accounts so that no account is held back itself.
    auto fallar = [](Servicio& s, const std::string& direccion, int veces) {
        for (int i = 0; i < veces; ++i) {
            httplib::Client c("127.0.0.1", s.puerto());
            c.Post(
                "/api/auth/login", {{"X-Real-IP", direccion}},
                json{{"username", "nadie" + std::to_string(i) + "@zelvo.test"}, {"password", "mala"}}.dump(),
                "application/json");
        }
    };
    auto ingresar = [](Servicio& s, const std::string& direccion) {
        httplib::Client c("127.0.0.1", s.puerto());
        c.set_read_timeout(60);
        auto r =
            c.Post("/api/auth/login", {{"X-Real-IP", direccion}},
                   json{{"username", "ana@zelvo.test"}, {"password", "ana-demo"}}.dump(), "application/json");
        return r ? r->status : -1;
    };
    {
        // Behind a configured proxy each person's address counts on its own, in either notation.
        Servicio s({"--proxy", "::ffff:127.0.0.1"});
        fallar(s, "203.0.113.7", 5);
        IGUALES(ingresar(s, "203.0.113.7"), 429);
        IGUALES(ingresar(s, "::ffff:203.0.113.7"), 429);
        IGUALES(ingresar(s, "203.0.113.8"), 200);
        // The control endpoint is not for whatever comes through the proxy.
        IGUALES(s.control("DELETE", "/_control/fallos").estado, 403);
    }
    {
        // Without one, the header is anyone's word: ignored.
        Servicio s;
        fallar(s, "203.0.113.7", 5);
        IGUALES(ingresar(s, "203.0.113.8"), 429);
        IGUALES(s.control("DELETE", "/_control/fallos").estado, 200);
    }
}

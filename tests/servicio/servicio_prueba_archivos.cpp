// Files: the item model in every scope, upload, folders, names, signed downloads, public links, quota,
// reports, blocking and areas of items.
#include "servicio_prueba.h"

#include <regex>
#include <sodium.h>

using namespace prueba;

namespace {

// First item with that name, as a copy, or null. A missing item makes later checks fail: indexing
// the null gives null, and asking that for a string throws, which main counts.
json buscar(const json& lista, const std::string& nombre) {
    for (const auto& i : lista)
        if (i["name"] == nombre) return i;
    return nullptr;
}

std::string sinBase(const Servicio& s, const std::string& url) {
    return url.starts_with(s.base()) ? url.substr(s.base().size()) : url;
}

// Names a person may not give an item, with a reason each.
const std::vector<std::string> nombresMalos{"a/b",
                                            "..",
                                            ".",
                                            std::string("a\0b", 3),
                                            "a\x01"
                                            "b",
                                            "a\nb",
                                            "",
                                            std::string(300, 'x'),
                                            "\xff\xfe",
                                            " espacio",
                                            "a\\b"};

} // namespace

PRUEBA(archivos, listadoYModeloDeItems) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto raiz = s.get("/api/files", ana).j();
    COMPROBAR(raiz.is_array() && raiz.size() >= 4);
    std::vector<std::string> nombres;
    for (const auto& i : raiz)
        nombres.push_back(i["name"]);
    IGUALES(nombres.front(), "Fotos");
    IGUALES(nombres[1], "Proyectos");
    IGUALES(raiz[2]["type"], "file");

    // Whole seconds in UTC: 2024-05-01T09:30:00Z passes, and a fraction such as 00.123Z or an
    // offset such as +02:00 does not, since regex_match has to cover the entire string.
    const std::regex iso(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
    auto proyectos = buscar(raiz, "Proyectos");
    auto dentro = s.get("/api/files?carpeta_id=" + proyectos["id"].get<std::string>(), ana).j();
    auto imagen = buscar(dentro, "fachada.png");
    auto texto = buscar(dentro, "Plan de obra.txt");
    for (const auto& i : {proyectos, imagen, texto}) {
        for (const char* campo : {"id", "name", "type", "size", "preview", "img_preview", "propio", "vista",
                                  "area_id", "ambito", "updated_at"})
            COMPROBAR(i.contains(campo), campo);
        IGUALES(i["ambito"], "");
        IGUALES(i["propio"], true);
        COMPROBAR(std::regex_match(i["updated_at"].get<std::string>(), iso));
    }
    // Null and absent are different here: the loop above requires the fields to be present, and
    // these lines say which hold null. A folder has neither vista nor preview, and a text file has
    // no thumbnail.
    IGUALES(proyectos["vista"], nullptr);
    IGUALES(proyectos["preview"], nullptr);
    IGUALES(imagen["vista"], "imagen");
    IGUALES(texto["vista"], "texto");
    IGUALES(texto["img_preview"], nullptr);
    COMPROBAR(texto["preview"].is_string() && texto["size"].get<int>() > 0);

    // Thumbnails load without credentials.
    auto miniatura = imagen["img_preview"].get<std::string>();
    COMPROBAR(miniatura.starts_with("storage/"), miniatura);
    auto m = s.get("/" + miniatura);
    IGUALES(m.estado, 200);
    IGUALES(m.cabecera("Content-Type"), "image/png");
    COMPROBAR(m.cuerpo.starts_with("\x89PNG"));
    IGUALES(s.get("/storage/m/AAAAAAAAAAAAAAAAAAAAAA.png").estado, 404);

    auto compartido = s.get("/api/files?ambito=compartido", ana).j();
    auto informes = buscar(compartido, "Informes del equipo");
    IGUALES(informes["propio"], false);
    IGUALES(informes["ambito"], "compartido");
    auto dentroCompartido =
        s.get("/api/files?ambito=compartido&carpeta_id=" + informes["id"].get<std::string>(), ana).j();
    IGUALES(buscar(dentroCompartido, "Informe semanal.txt")["propio"], false);

    auto nas = s.get("/api/files?ambito=nas", ana).j();
    IGUALES(buscar(nas, "Manuales")["propio"], true);   // Ana made it
    IGUALES(buscar(nas, "Contratos")["propio"], false); // Bruno did
    auto manuales =
        s.get("/api/files?ambito=nas&carpeta_id=" + buscar(nas, "Manuales")["id"].get<std::string>(), ana);
    IGUALES(buscar(manuales.j(), "Política de vacaciones.txt")["area_id"], "1");

    IGUALES(s.get("/api/files?carpeta_id=noexiste", ana).estado, 404);
    IGUALES(s.get("/api/files?carpeta_id=" + texto["id"].get<std::string>(), ana).estado, 404);
}

PRUEBA(archivos, subidaCarpetasYNombres) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto carpeta = s.postForm("/api/files/folder", {{"name", "Nueva"}}, ana);
    IGUALES(carpeta.estado, 200);
    auto carpetaId = carpeta.j()["id"].get<std::string>();
    auto sub = s.postForm("/api/files/folder", {{"name", "Sub"}, {"carpeta_id", carpetaId}}, ana).j()["id"];

    // A quote cannot stand raw inside the quoted filename, so it travels as %22 and the service
    // has to decode it. The next line checks that the decoded name is what gets validated: %0A
    // becomes a newline, which is refused.
    auto comillas = s.subir(ana, "dice %22hola%22.txt", "x", "", carpetaId);
    IGUALES(comillas.j()["name"], "dice \"hola\".txt");
    IGUALES(s.subir(ana, "a%0Ab.txt", "x").estado, 400);
    auto r = s.subir(ana, "informe ñ.txt", "hola mundo", "", carpetaId);
    IGUALES(r.estado, 200);
    IGUALES(r.j()["size"], 10);
    auto archivoId = r.j()["id"].get<std::string>();
    auto lista = s.get("/api/files?carpeta_id=" + carpetaId, ana).j();
    IGUALES(lista.size(), 3u);
    IGUALES(buscar(lista, "informe ñ.txt")["size"], 10);

    auto nas = s.get("/api/files?ambito=nas", ana).j();
    auto manuales = buscar(nas, "Manuales")["id"].get<std::string>();
    IGUALES(s.subir(ana, "nas.txt", "x", "nas", manuales).estado, 200);
    COMPROBAR(!s.idDe(ana, "nas.txt", "?ambito=nas&carpeta_id=" + manuales).empty());

    auto ren = s.postForm("/api/files/rename", {{"id", archivoId}, {"name", "final.txt"}}, ana);
    IGUALES(ren.estado, 200);
    IGUALES(ren.j()["name"], "final.txt");

    // Each of the 11 names goes through the three ways of naming an item, 33 requests in all, so a
    // check missing from one route shows up. Each refusal must also carry an error text.
    for (const auto& malo : nombresMalos) {
        auto a = s.postForm("/api/files/folder", {{"name", malo}}, ana);
        auto b = s.postForm("/api/files/rename", {{"id", archivoId}, {"name", malo}}, ana);
        auto c = s.subir(ana, malo, "x");
        for (const auto* x : {&a, &b, &c}) {
            IGUALES(x->estado, 400);
            COMPROBAR(!x->error().empty(), x->cuerpo);
        }
    }
    IGUALES(s.idDe(ana, "final.txt", "?carpeta_id=" + carpetaId), archivoId);

    IGUALES(s.borrar("/api/files", ana, {{"id", comillas.j()["id"].get<std::string>()}}).estado, 200);
    // With the quoted file gone the folder still holds Sub and the text file, so the call gets
    // 409. Deletion is not recursive: only after both are removed does the same call give 200, and
    // a repeat gives 404.
    auto llena = s.borrar("/api/files", ana, {{"id", carpetaId}});
    IGUALES(llena.estado, 409);
    IGUALES(llena.error(), "La carpeta no está vacía. Elimine primero lo que contiene.");
    IGUALES(s.borrar("/api/files", ana, {{"id", sub.get<std::string>()}}).estado, 200);
    IGUALES(s.borrar("/api/files", ana, {{"id", archivoId}}).estado, 200);
    IGUALES(s.borrar("/api/files", ana, {{"id", carpetaId}}).estado, 200);
    IGUALES(s.borrar("/api/files", ana, {{"id", carpetaId}}).estado, 404);
    COMPROBAR(s.idDe(ana, "Nueva").empty());
    // Counts entries in the service's tmp folder. Zero means that neither finished nor refused
    // uploads left anything behind. The folder has to exist, or directory_iterator throws.
    IGUALES(std::distance(std::filesystem::directory_iterator(s.datos() / "tmp"), {}), 0);
}

// Works in two steps: the API answers a logged-in user with a redirect, and the address in it
// works without a token. The later requests alter one part of that address at a time to show that
// the signature covers it.
PRUEBA(archivos, descargaFirmada) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    std::string contenido(200000, '\0');
    // 7 and 251 share no factor, so the pattern runs through all 251 values before repeating:
    // index 35 gives 245 and 36 gives 252 % 251 = 1. The period does not divide power-of-two block
    // sizes, so a lost or repeated block shows.
    for (std::size_t i = 0; i < contenido.size(); ++i)
        contenido[i] = static_cast<char>(i * 7 % 251);
    auto id = s.subir(ana, "datos.bin", contenido).j()["id"].get<std::string>();
    auto otro = s.subir(ana, "otro.bin", "otro").j()["id"].get<std::string>();

    auto r = s.get("/api/files/download?id=" + id, ana);
    IGUALES(r.estado, 302);
    auto url = r.cabecera("Location");
    COMPROBAR(url.starts_with(s.base() + "/"), url);
    auto bytes = s.get(sinBase(s, url));
    IGUALES(bytes.estado, 200);
    COMPROBAR(bytes.cuerpo == contenido);
    COMPROBAR(bytes.cabecera("Content-Disposition").starts_with("attachment"));

    auto ver = s.get(sinBase(s, s.get("/api/files/download?id=" + id + "&ver=1", ana).cabecera("Location")));
    IGUALES(ver.estado, 200);
    COMPROBAR(ver.cabecera("Content-Disposition").starts_with("inline"));

    auto ruta = sinBase(s, url);
    auto alterada = ruta;
    alterada.back() = alterada.back() == 'A' ? 'B' : 'A';
    IGUALES(s.get(alterada).estado, 403);
    auto otroId = ruta;
    // The other id belongs to an existing file of the same user, so the 403 comes from the
    // signature and not from a missing file.
    otroId.replace(otroId.find(id), id.size(), otro);
    IGUALES(s.get(otroId).estado, 403);
    auto sinVer = s.get("/api/files/download?id=" + id + "&ver=1", ana).cabecera("Location");
    // A link issued for viewing cannot be turned into a plain download by dropping ver=1: the mode
    // is signed as well.
    IGUALES(s.get(std::regex_replace(sinBase(s, sinVer), std::regex("&ver=1"), "")).estado, 403);

    IGUALES(s.get("/api/files/download?id=" + s.idDe(ana, "Proyectos"), ana).estado, 400);
    IGUALES(s.get("/api/files/download?id=nada", ana).estado, 404);

    // Moves the service's clock 301 seconds ahead, so expiry is tested without waiting. The path
    // is the one that gave 200 above, unchanged, so its age is what explains the 403.
    IGUALES(s.control("POST", "/_control/reloj", json{{"adelantar", 301}}).estado, 200);
    auto vencido = s.get(ruta);
    IGUALES(vencido.estado, 403);
    COMPROBAR(!vencido.error().empty());
}

// An item has a preview code from the start, but its page opens only after the owner calls share.
// The first request must therefore come before that call.
PRUEBA(archivos, enlacePublico) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    // Puts markup in both the name and the content. The page has to escape the name, and the tag
    // from the content must not reach it raw.
    auto item = s.subir(ana, "<i>nota.txt", "texto <b>visible</b>").j();
    auto preview = item["preview"].get<std::string>();
    // Not public until someone asks for its link.
    IGUALES(s.get("/archivoszelvoview/" + preview).estado, 404);
    auto r = s.get("/api/files/share?preview=" + preview, ana);
    IGUALES(r.estado, 200);
    IGUALES(r.j()["url"], s.base() + "/archivoszelvoview/" + preview);
    auto pagina = s.get("/archivoszelvoview/" + preview);
    IGUALES(pagina.estado, 200);
    COMPROBAR(pagina.cuerpo.find("&lt;i&gt;nota.txt") != std::string::npos);
    COMPROBAR(pagina.cuerpo.find("<b>visible") == std::string::npos);
    IGUALES(s.get("/api/files/share?preview=", ana).estado, 400);
    IGUALES(s.get("/api/files/share?preview=desconocido", ana).estado, 404);
    auto bruno = s.ingresar("bruno@zelvo.test", "bruno-demo");
    IGUALES(s.get("/api/files/share?preview=" + preview, bruno).estado, 404);
}

PRUEBA(archivos, cuotaDelPlan) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    // The demo account may already hold files, so the quota is set relative to current use: usado
    // + 1000 leaves 1000 bytes free.
    auto usado = s.get("/api/perfil", ana).j()["usado"].get<int64_t>();
    IGUALES(s.control("POST", "/_control/cuota", json{{"correo", "ana@zelvo.test"}, {"bytes", usado + 1000}})
                .estado,
            200);
    // 1001 bytes is one too many, and 5 << 20 is 5242880 bytes, 5 MiB, far past the limit. Both
    // must end in 413 with an error that mentions the space.
    for (std::size_t tam : {std::size_t(1001), std::size_t(5 << 20)}) {
        auto r = s.subir(ana, "grande.bin", std::string(tam, 'x'));
        IGUALES(r.estado, 413);
        COMPROBAR(r.error().find("espacio") != std::string::npos, r.cuerpo);
    }
    COMPROBAR(s.idDe(ana, "grande.bin").empty());
    IGUALES(std::distance(std::filesystem::directory_iterator(s.datos() / "tmp"), {}), 0);
    // Exactly 1000 bytes still fit, so the limit is inclusive. That leaves 0 free, and the next
    // single byte is refused.
    IGUALES(s.subir(ana, "justo.bin", std::string(1000, 'x')).estado, 200);
    IGUALES(s.subir(ana, "uno.bin", "x").estado, 413);
    // The NAS has its own quota.
    IGUALES(s.subir(ana, "nas.bin", "x", "nas").estado, 200);
}

// Sends 128 MiB and bounds how far the service's peak memory rises, then downloads the file and
// compares SHA-256 digests. Neither the sending nor the receiving side of the test keeps the whole
// file.
PRUEBA(archivos, subidaEnStreaming) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    // Taken after the login, so memory spent on the password check is not charged to the upload.
    auto antes = s.picoMemoriaKiB();
    const std::size_t tam = 128u << 20;
    const std::string limite = "limite-streaming";
    auto cabeza =
        "--" + limite + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"grande.bin\"\r\n\r\n";
    auto cola = "\r\n--" + limite + "--\r\n";
    crypto_hash_sha256_state enviado;
    crypto_hash_sha256_init(&enviado);
    auto byte = [](std::size_t i) { return static_cast<char>((i * 2654435761u) >> 13); };
    httplib::Client c("127.0.0.1", s.puerto());
    c.set_read_timeout(60);
    auto r = c.Post(
        "/api/files/upload", conToken(ana), cabeza.size() + tam + cola.size(),
        [&](std::size_t desde, std::size_t largo, httplib::DataSink& sink) {
            std::string trozo;
            std::size_t primero = 0, ultimo = 0; // the file's bytes inside this piece
            // desde is the offset in the whole body, head and tail included. At most 65536 bytes
            // go out per call, and the library calls again with a later offset until the announced
            // length is sent.
            for (std::size_t i = desde; i < desde + std::min<std::size_t>(largo, 1 << 16); ++i) {
                if (i < cabeza.size()) {
                    trozo += cabeza[i];
                } else if (i < cabeza.size() + tam) {
                    // ultimo is 0 only until the first file byte of this piece, so primero is set
                    // once. In the first piece it equals cabeza.size(); in later ones it is 0.
                    if (ultimo == 0) primero = trozo.size();
                    trozo += byte(i - cabeza.size());
                    ultimo = trozo.size();
                } else {
                    trozo += cola[i - cabeza.size() - tam];
                }
            }
            // Hashes the file's bytes without the multipart framing. A piece made only of tail has
            // primero and ultimo at 0 and adds nothing.
            crypto_hash_sha256_update(
                &enviado, reinterpret_cast<const unsigned char*>(trozo.data() + primero), ultimo - primero);
            return sink.write(trozo.data(), trozo.size());
        },
        "multipart/form-data; boundary=" + limite);
    COMPROBAR(r && r->status == 200, r ? r->body : "sin respuesta");
    auto despues = s.picoMemoriaKiB();
    // The limit is 32 MiB, or 32 + 64 = 96 MiB with AddressSanitizer. Both are below 128, so a
    // service that held the whole file in memory would exceed them.
    COMPROBAR(despues - antes < (32 + kMemoriaAsanMiB) * 1024,
              "la memoria creció " + std::to_string((despues - antes) / 1024) + " MiB durante la subida");

    // Fetch it back through its signed address and compare digests.
    auto id = s.idDe(ana, "grande.bin");
    auto url = sinBase(s, s.get("/api/files/download?id=" + id, ana).cabecera("Location"));
    crypto_hash_sha256_state recibido;
    crypto_hash_sha256_init(&recibido);
    std::size_t total = 0;
    auto g = c.Get(url, [&](const char* d, std::size_t n) {
        crypto_hash_sha256_update(&recibido, reinterpret_cast<const unsigned char*>(d), n);
        total += n;
        return true;
    });
    COMPROBAR(g && g->status == 200);
    IGUALES(total, tam);
    unsigned char a[32], b[32];
    crypto_hash_sha256_final(&enviado, a);
    crypto_hash_sha256_final(&recibido, b);
    COMPROBAR(std::equal(a, a + 32, b), "el contenido descargado difiere del subido");
}

PRUEBA(archivos, reportesBloqueosYAreas) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto informes = s.idDe(ana, "Informes del equipo", "?ambito=compartido");
    auto interno = s.idDe(ana, "Informe semanal.txt", "?ambito=compartido&carpeta_id=" + informes);

    IGUALES(s.postJson("/api/files/reportar", json{{"id", interno}, {"motivo", "spam"}}, ana).estado, 200);
    IGUALES(s.postJson("/api/files/reportar", json{{"id", interno}, {"motivo", ""}}, ana).estado, 400);
    IGUALES(s.postJson("/api/files/reportar", json{{"id", "nada"}, {"motivo", "spam"}}, ana).estado, 404);

    // The request names an item, but the block falls on the person who shared it: the list below
    // shows Bruno, with id 2, and the shared listing becomes empty.
    IGUALES(s.postJson("/api/bloqueos", json{{"id", interno}}, ana).estado, 200);
    IGUALES(s.get("/api/files?ambito=compartido", ana).j().size(), 0u);
    IGUALES(s.get("/api/files/download?ambito=compartido&id=" + interno, ana).estado, 404);
    auto bloqueados = s.get("/api/bloqueos", ana).j();
    IGUALES(bloqueados, json::parse(R"([{"id":2,"nombre":"Bruno Paz"}])"));
    IGUALES(s.borrar("/api/bloqueos/2", ana).estado, 200);
    IGUALES(s.borrar("/api/bloqueos/2", ana).estado, 404);
    IGUALES(s.get("/api/bloqueos", ana).j().size(), 0u);
    // What the blocked person had shared stays removed.
    IGUALES(s.get("/api/files?ambito=compartido", ana).j().size(), 0u);

    auto proyectos = s.idDe(ana, "Proyectos");
    auto asignar = [&](const std::string& id, const std::string& tipo, json area) {
        return s.postJson("/api/files/area", json{{"id", id}, {"tipo", tipo}, {"area_id", area}}, ana);
    };
    // The area is set on the folder alone, yet the items inside report it too. The loop would
    // check nothing on an empty list; the search for Plan de obra.txt below covers that.
    IGUALES(asignar(proyectos, "carpeta", "1").estado, 200);
    auto dentro = s.get("/api/files?carpeta_id=" + proyectos, ana).j();
    for (const auto& i : dentro)
        IGUALES(i["area_id"], "1");
    auto delArea = s.get("/api/areas/1/archivos", ana).j();
    COMPROBAR(!buscar(delArea, "Plan de obra.txt").is_null());
    COMPROBAR(!buscar(delArea, "Política de vacaciones.txt").is_null());
    IGUALES(buscar(delArea, "Política de vacaciones.txt")["ambito"], "nas");
    // tipo has to match what the id is: Proyectos is a folder, so archivo gives 400, as does an
    // unknown tipo. An unknown area gives 404.
    IGUALES(asignar(proyectos, "archivo", "1").estado, 400);
    IGUALES(asignar(proyectos, "carpeta", "999").estado, 404);
    IGUALES(asignar(proyectos, "otro", "1").estado, 400);
    // Null takes the area away. Index 1 in the root listing is Proyectos, as the first test
    // establishes.
    IGUALES(asignar(proyectos, "carpeta", nullptr).estado, 200);
    IGUALES(s.get("/api/files", ana).j()[1]["area_id"], nullptr);
}

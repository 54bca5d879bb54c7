// Bad input of every kind gets a 4xx answer with a Spanish "error" in JSON, and the service keeps going.
#include "servicio_prueba.h"

using namespace prueba;

namespace {

// The upper bound matters: a 5xx means the service broke on the input instead of refusing it. The
// type is compared by prefix so that a charset may follow.
bool errorJson(const Resp& r) {
    return r.estado >= 400 && r.estado < 500 && r.cabecera("Content-Type").starts_with("application/json") &&
           !r.error().empty();
}

} // namespace

PRUEBA(robustez, cuerposMalos) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    // Every body goes to every address, 16 by 8 or 128 requests, so a new entry must be wrong for
    // all eight. Some do not parse, some parse to something other than an object, and others have
    // missing fields or wrong types. The last one is not valid UTF-8.
    const std::vector<std::string> malos{"{",
                                         "",
                                         "[]",
                                         "null",
                                         "\"texto\"",
                                         "{\"username\": 5, \"password\": \"x\"}",
                                         "{\"username\": [\"a\"], \"password\": {}}",
                                         "{\"username\": \"ana@zelvo.test\"}",
                                         "{\"username\": \"a\\u0000b\", \"password\": \"x\"}",
                                         "{\"code\": 1, \"code_verifier\": true}",
                                         "{\"id\": null, \"motivo\": 3}",
                                         "{\"id\": \"x\", \"tipo\": \"archivo\"}",
                                         "{\"mensaje\": 12}",
                                         "{\"nombre\": null}",
                                         "{\"codigo\": 1.5}",
                                         "\xff\xfe{}"};
    const std::vector<std::string> rutas{"/api/auth/login", "/api/app/token",      "/api/files/reportar",
                                         "/api/files/area", "/api/ia/chat",        "/api/areas",
                                         "/api/bloqueos",   "/api/cuenta/eliminar"};
    for (const auto& ruta : rutas)
        for (const auto& cuerpo : malos) {
            auto r = s.postJson(ruta, cuerpo, ana);
            COMPROBAR(errorJson(r),
                      ruta + " con " + cuerpo + " → " + std::to_string(r.estado) + " " + r.cuerpo);
        }
    // patchJson takes a parsed value, so bodies that do not parse are replaced by the JSON string
    // "x", which is still no object. For instance "{" becomes "x" while "[]" is sent as it is. The
    // false argument makes parse return a discarded value instead of throwing.
    for (const auto& cuerpo : malos)
        COMPROBAR(errorJson(s.patchJson(
            "/api/perfil",
            json::parse(cuerpo, nullptr, false).is_discarded() ? json("x") : json::parse(cuerpo), ana)));

    // 2 << 20 is 2,097,152 characters inside well-formed JSON, so size is the only reason to
    // refuse it, hence 413 exactly.
    auto grande = s.postJson("/api/auth/login", "{\"username\": \"" + std::string(2 << 20, 'a') + "\"}");
    IGUALES(grande.estado, 413);
    COMPROBAR(errorJson(grande));
    COMPROBAR(errorJson(s.get("/api/files?ambito=otro", ana)));
    // Unknown addresses must answer in the same JSON form, for GET and for POST.
    COMPROBAR(errorJson(s.get("/no/existe")));
    COMPROBAR(errorJson(s.postJson("/no/existe", std::string("{}"))));
    COMPROBAR(errorJson(s.subir(ana, "x.txt", "x", "otro")));
    // A form where JSON is expected, and a multipart body sent to a JSON address.
    COMPROBAR(errorJson(s.postForm("/api/files/reportar", {{"id", "x"}, {"motivo", "y"}}, ana)));
    httplib::Client c("127.0.0.1", s.puerto());
    auto mp = c.Post("/api/ia/chat", conToken(ana), multipart("b", {{"mensaje", "hola"}}, "a.txt", "x"),
                     "multipart/form-data; boundary=b");
    // mp is empty when no answer arrived, so it is tested before its status is read.
    COMPROBAR(mp && mp->status == 400);
    // The same token served for all the requests above, so none of them may have ended the session
    // or removed the account.
    IGUALES(s.get("/api/user", ana).estado, 200);
}

PRUEBA(robustez, subidasMalformadas) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    httplib::Client c("127.0.0.1", s.puerto());
    // Posts a body exactly as written, which the malformed cases need. When no answer arrives, x
    // is returned as constructed.
    auto enviar = [&](const std::string& cuerpo,
                      const std::string& tipo = "multipart/form-data; boundary=b") {
        Resp x;
        if (auto r = c.Post("/api/files/upload", conToken(ana), cuerpo, tipo)) {
            x.estado = r->status;
            x.cuerpo = r->body;
            x.cabeceras = r->headers;
        }
        return x;
    };
    // One part with its delimiter, header, blank line and content. The closing "--b--" is left to
    // the caller, so parts can be chained.
    auto parte = [](const std::string& disposicion, const std::string& contenido) {
        return "--b\r\nContent-Disposition: form-data; " + disposicion + "\r\n\r\n" + contenido + "\r\n";
    };
    // Each case has one thing wrong. The missing folder, for example, is named before the file,
    // because a field after the file is already an error of its own.
    struct {
        const char* caso;
        std::string cuerpo;
    } casos[] = {
        {"sin archivo", parte("name=\"ambito\"", "") + "--b--\r\n"},
        {"campo equivocado", parte("name=\"otro\"; filename=\"a.txt\"", "x") + "--b--\r\n"},
        {"dos archivos", parte("name=\"file\"; filename=\"a.txt\"", "x") +
                             parte("name=\"file\"; filename=\"b.txt\"", "y") + "--b--\r\n"},
        {"campo después del archivo",
         parte("name=\"file\"; filename=\"a.txt\"", "x") + parte("name=\"ambito\"", "nas") + "--b--\r\n"},
        {"carpeta inexistente", parte("name=\"carpeta_id\"", "nada") +
                                    parte("name=\"file\"; filename=\"a.txt\"", "x") + "--b--\r\n"},
        {"sin cierre",
         "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n\r\nxxxx"},
        {"basura", "esto no es un formulario"},
    };
    for (const auto& k : casos) {
        auto r = enviar(k.cuerpo);
        COMPROBAR(errorJson(r), std::string(k.caso) + " → " + std::to_string(r.estado) + " " + r.cuerpo);
    }
    COMPROBAR(errorJson(enviar("{}", "application/json")));
    // The body is built with boundary b, but the header does not name it, so the parts cannot be
    // told apart.
    COMPROBAR(errorJson(enviar(multipart("b", {}, "a.txt", "x"), "multipart/form-data")));
    // The count must be the one ana has before uploading anything: no refused upload may leave a
    // file in the list.
    IGUALES(s.get("/api/files", ana).j().size(), 4u);
    // Refusals such as the second file or the missing end can come after content has arrived, so
    // whatever was set aside has to be removed. The iterator throws if the folder itself is
    // missing.
    IGUALES(std::distance(std::filesystem::directory_iterator(s.datos() / "tmp"), {}), 0);
}

PRUEBA(robustez, peticionesCrudas) {
    Servicio s;
    // Written byte by byte, since a client library would not send them. They include a negative
    // length, one too large for 64 bits, one far beyond the bytes sent, control bytes, and encoded
    // slashes that decode to "../../zelvo.db".
    const std::vector<std::string> crudas{
        "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n{}",
        "POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n{}",
        "POST /api/files/upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
        "Content-Length: 9000000000\r\n\r\n--b\r\n",
        "\x01\x02\x03\r\n\r\n",
        "GET /api/user HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer \x7f\x01\r\n\r\n",
        "GET /api/files?ambito=%00%ff HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer x\r\n\r\n",
        "GET /descargas/..%2f..%2fzelvo.db HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /" + std::string(20000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n",
    };
    for (const auto& p : crudas) {
        // A request that announces more than it sends may get no answer, which is why an empty one
        // is accepted. The prefix "HTTP/1.1 4" rules out 5xx as well as 2xx.
        auto r = crudo(s.puerto(), p, 500);
        // Either an error status or a closed connection; never a success, never a crash.
        COMPROBAR(r.empty() || r.starts_with("HTTP/1.1 4"), r.substr(0, 80));
    }
    // Signing in only now shows that the service still takes new work after all the raw requests.
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    IGUALES(s.get("/api/user", ana).estado, 200);
    // A POST without any framing has no body: it is answered at once, not read until the client closes.
    auto sinLargo = crudo(s.puerto(),
                          "POST /api/cuenta/eliminar/codigo HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                              ana + "\r\n\r\n",
                          500);
    COMPROBAR(sinLargo.starts_with("HTTP/1.1 200"), sinLargo);
}

// Sign-in both ways, the session check, sign-out and the one-time browser code.
#include "servicio_prueba.h"

#include <fstream>

using namespace prueba;

namespace {

// RFC 7636, appendix B.
const std::string verificador = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// The unpadded base64url SHA-256 of verificador, 43 characters long. The two constants only work
// as a pair: enviarFormulario sends this one and the exchange at /api/app/token sends the other,
// so changing one alone makes every good exchange fail.
const std::string desafio = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// Percent-encodes the three arguments so that a redirect with its own "?", "&" or "#" stays one
// parameter. The string ends in an ordinary parameter, so a caller may append more, as
// paginaDelNavegador does with code_challenge_method.
std::string consultaConectar(const std::string& redirect, const std::string& estado,
                             const std::string& reto) {
    using httplib::detail::encode_query_param;
    return "/app/conectar?redirect_uri=" + encode_query_param(redirect) +
           "&state=" + encode_query_param(estado) + "&code_challenge=" + encode_query_param(reto) +
           "&dispositivo=Mac";
}

// The challenge and the user are fixed, so a code obtained through here has to be redeemed with
// verificador. Redirect, state and password vary because those are what the tests get wrong on
// purpose.
Resp enviarFormulario(Servicio& s, const std::string& redirect, const std::string& estado,
                      const std::string& clave) {
    return s.postForm("/app/conectar", {{"redirect_uri", redirect},
                                        {"state", estado},
                                        {"code_challenge", desafio},
                                        {"dispositivo", "Mac"},
                                        {"usuario", "ana@zelvo.test"},
                                        {"clave", clave}});
}

// Without a "?" the result is empty and find() on it gives end(). Callers that read
// find(...)->second need the parameter to be present.
httplib::Params consultaDe(const std::string& url) {
    httplib::Params p;
    auto q = url.find('?');
    if (q != std::string::npos) httplib::detail::parse_query_text(url.substr(q + 1), p);
    return p;
}

// Needs a sign-in that succeeds, since the code is read from the Location of the redirect. The
// client decodes that header, which does no harm here: "estado-1" holds nothing that decoding
// would alter.
std::string codigoNuevo(Servicio& s) {
    auto r = enviarFormulario(s, "zelvo://callback", "estado-1", "ana-demo");
    return consultaDe(r.cabecera("Location")).find("code")->second;
}

} // namespace

PRUEBA(ingreso, ingresoConClave) {
    Servicio s;
    // The first three rows are the same account: by mail, by mail with outer blanks and capitals,
    // and by number. The loop expects the same name and id for all of them. The rest fail on the
    // password, an empty password and an unknown user.
    struct {
        std::string usuario, clave;
        int estado;
    } casos[] = {
        {"ana@zelvo.test", "ana-demo", 200}, {"  ANA@Zelvo.test ", "ana-demo", 200},
        {"10000001", "ana-demo", 200},       {"ana@zelvo.test", "bruno-demo", 422},
        {"ana@zelvo.test", "", 422},         {"nadie@zelvo.test", "ana-demo", 422},
    };
    for (const auto& c : casos) {
        auto r = s.postJson("/api/auth/login", json{{"username", c.usuario}, {"password", c.clave}});
        IGUALES(r.estado, c.estado);
        if (c.estado == 200) {
            auto j = r.j();
            // is_string() goes first because get<std::string>() throws on any other JSON type.
            COMPROBAR(j["token"].is_string() && j["token"].get<std::string>().size() >= 43);
            IGUALES(j["user"]["name"], "Ana Ríos");
            IGUALES(j["user"]["id"], 1);
        } else {
            // One message for a wrong password and for an unknown user, so the answer does not
            // tell which accounts exist.
            IGUALES(r.error(), "Usuario o contraseña incorrectos.");
        }
    }
}

PRUEBA(ingreso, sesionYCierre) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    // A second session of the same user, which has to outlive the sign-out of the first.
    auto otra = s.ingresar("ana@zelvo.test", "ana-demo");
    auto u = s.get("/api/user", ana).j();
    IGUALES(u["name"], "Ana Ríos");
    IGUALES(u["empresa"]["nombre"], "Obras del Sur");
    auto carla = s.get("/api/user", s.ingresar("carla@zelvo.test", "carla-demo")).j();
    IGUALES(carla["name"], "Carla Vega");
    // For a person without a company the key must be absent: contains() is also true for a key
    // holding null.
    COMPROBAR(!carla.contains("empresa"));

    // Only a hash of a token is kept on disk.
    std::string disco;
    // The write-ahead log is read too, because recent writes can sit there before they reach the
    // main file. A file that cannot be opened adds nothing.
    for (const char* f : {"zelvo.db", "zelvo.db-wal"}) {
        std::ifstream in(s.datos() / f, std::ios::binary);
        disco.append(std::istreambuf_iterator<char>(in), {});
    }
    // The search would also succeed on an empty string, so the first condition proves that
    // something was read.
    COMPROBAR(!disco.empty() && disco.find(ana) == std::string::npos);

    IGUALES(s.postJson("/api/auth/logout", std::string(), ana).estado, 200);
    // An empty token, an unknown one and the one just signed out must all get 401 with a message.
    for (const auto& token : {std::string(), std::string("desconocido"), ana}) {
        auto r = s.get("/api/user", token);
        IGUALES(r.estado, 401);
        COMPROBAR(!r.error().empty(), r.cuerpo);
    }
    // Signing out ends that session only.
    IGUALES(s.get("/api/user", otra).estado, 200);
}

PRUEBA(ingreso, paginaDelNavegador) {
    Servicio s;
    auto r = s.get(consultaConectar("zelvo://callback", "<script>\"x\"</script>", desafio));
    IGUALES(r.estado, 200);
    COMPROBAR(r.cabecera("Content-Type").starts_with("text/html"));
    COMPROBAR(r.cuerpo.find("Contraseña") != std::string::npos &&
              r.cuerpo.find("<form") != std::string::npos);
    COMPROBAR(r.cuerpo.find("<script>") == std::string::npos, "el estado se muestra sin escapar");
    // Together with the check above: the raw tag is absent, yet the state is on the page in
    // escaped form. A page that just dropped the state would pass the first check and fail this
    // one.
    COMPROBAR(r.cuerpo.find("&lt;script&gt;&quot;x&quot;") != std::string::npos);

    for (const char* valida : {"http://127.0.0.1:5000/cb", "http://localhost/x", "http://[::1]:8080/"})
        IGUALES(s.get(consultaConectar(valida, "e", desafio)).estado, 200);
    for (const char* mala : {"https://otro.example/cb", "zelvo://otra", "http://127.0.0.1.otro.example/",
                             "http://usuario@127.0.0.1/", "http://localhost:99999/", "javascript:alert(1)",
                             "", "http://127.0.0.1/cb#frag"}) {
        auto m = s.get(consultaConectar(mala, "e", desafio));
        IGUALES(m.estado, 400);
        COMPROBAR(m.cuerpo.find("<form") == std::string::npos, mala);
    }
    IGUALES(s.get(consultaConectar("zelvo://callback", "e", "corto")).estado, 400);
    IGUALES(s.get(consultaConectar("zelvo://callback", "", desafio)).estado, 400);
    // The extra parameter goes after a query that is otherwise accepted, so the method alone
    // causes the refusal.
    IGUALES(s.get(consultaConectar("zelvo://callback", "e", desafio) + "&code_challenge_method=plain").estado,
            400);
    // The form cannot be pointed elsewhere on submission either.
    IGUALES(enviarFormulario(s, "https://otro.example/cb", "e", "ana-demo").estado, 400);
}

PRUEBA(ingreso, codigoDelNavegador) {
    Servicio s;
    // The form answers a wrong password with 401 and a page, unlike the 422 of the JSON sign-in,
    // and must not redirect.
    auto mal = enviarFormulario(s, "zelvo://callback", "e", "equivocada");
    IGUALES(mal.estado, 401);
    COMPROBAR(mal.cabecera("Location").empty());
    COMPROBAR(mal.cuerpo.find("incorrectos") != std::string::npos);

    // Raw bytes: the library's client decodes a Location header as it reads it.
    std::string form = "redirect_uri=" + httplib::detail::encode_query_param("http://127.0.0.1:5000/cb?x=1") +
                       "&state=a%20b%26c%3Dd&code_challenge=" + desafio +
                       "&usuario=ana%40zelvo.test&clave=ana-demo";
    auto r = crudo(s.puerto(), "POST /app/conectar HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: "
                               "application/x-www-form-urlencoded\r\nContent-Length: " +
                                   std::to_string(form.size()) + "\r\n\r\n" + form);
    COMPROBAR(r.starts_with("HTTP/1.1 302"), r);
    auto inicio = r.find("Location: ");
    // Cuts the header value out of the raw answer; 10 is the length of "Location: ". With inicio
    // at 50 and the line end at 120, it takes 60 characters from 60. Without the header destino
    // stays empty and the next check fails.
    auto destino =
        inicio == std::string::npos ? "" : r.substr(inicio + 10, r.find("\r\n", inicio) - inicio - 10);
    // The redirect already has a query, so the code must be joined with "&" and x=1 kept.
    COMPROBAR(destino.starts_with("http://127.0.0.1:5000/cb?x=1&code="), destino);
    auto q = consultaDe(destino);
    // The state went in as a%20b%26c%3Dd and must be encoded again on the way out. Left bare, its
    // "&" would split it into the state "a b" and a separate c=d.
    IGUALES(q.find("state")->second, "a b&c=d");
    auto codigo = q.find("code")->second;

    // A wrong verifier spends the code: it cannot be retried with the right one.
    auto malo = s.postJson("/api/app/token", json{{"code", codigo}, {"code_verifier", std::string(43, 'a')}});
    // The wrong verifier has 43 characters like the right one, so the refusal comes from the
    // mismatch and not from its length.
    IGUALES(malo.estado, 400);
    IGUALES(malo.error(), "El verificador no corresponde al código.");
    IGUALES(s.postJson("/api/app/token", json{{"code", codigo}, {"code_verifier", verificador}}).estado, 400);

    codigo = codigoNuevo(s);
    auto bien = s.postJson("/api/app/token", json{{"code", codigo}, {"code_verifier", verificador}});
    IGUALES(bien.estado, 200);
    IGUALES(bien.j()["user"]["name"], "Ana Ríos");
    IGUALES(s.get("/api/user", bien.j()["token"].get<std::string>()).j()["id"], 1);
    auto otraVez = s.postJson("/api/app/token", json{{"code", codigo}, {"code_verifier", verificador}});
    IGUALES(otraVez.estado, 400);
    IGUALES(otraVez.error(), "El código no es válido o ya se usó.");

    // The code is obtained before the clock moves, so the jump ages it without any real waiting.
    // Its message differs from that of a spent code.
    codigo = codigoNuevo(s);
    IGUALES(s.control("POST", "/_control/reloj", json{{"adelantar", 301}}).estado, 200);
    auto vencido = s.postJson("/api/app/token", json{{"code", codigo}, {"code_verifier", verificador}});
    IGUALES(vencido.estado, 400);
    IGUALES(vencido.error(), "El código venció. Inicie sesión de nuevo.");
}

// Areas managed by the company, the assistant's answers, documents and conversations, and the account.
#include "servicio_prueba.h"

using namespace prueba;

namespace {

// Asks one question. A null area sets no restriction and a null conversacion starts a new one. A
// refusal comes back as an object with estado and error, so callers can read ["estado"] from the
// same return value.
json preguntar(Servicio& s, const std::string& token, const std::string& mensaje, json area = nullptr,
               json conversacion = nullptr) {
    auto r =
        s.postJson("/api/ia/chat",
                   json{{"mensaje", mensaje}, {"conversacion_id", conversacion}, {"area_id", area}}, token);
    return r.estado == 200 ? r.j() : json{{"estado", r.estado}, {"error", r.error()}};
}

// Gives the names of the documents an answer cites. A reply without that field, such as a refusal,
// gives an empty list.
std::vector<std::string> fuentes(const json& respuesta) {
    std::vector<std::string> v;
    if (respuesta.contains("fuentes"))
        for (const auto& f : respuesta["fuentes"])
            v.push_back(f["nombre"]);
    return v;
}

// Compares whole names, so a title must match with its accents and extension.
bool contiene(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

} // namespace

PRUEBA(asistente, areasDeLaEmpresa) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto creada = s.postJson("/api/areas", json{{"nombre", "Compras"}}, ana);
    IGUALES(creada.estado, 200);
    // The number is turned into text because it is used in paths and as the area_id of an item,
    // where areas are strings.
    auto id = std::to_string(creada.j()["id"].get<int>());
    IGUALES(s.patchJson("/api/areas/" + id, json{{"leer", true}}, ana).estado, 200);
    // Stays false if the new area is missing from the list, so absence fails just like a wrong
    // flag.
    bool vista = false;
    auto areas = s.get("/api/areas", ana).j();
    for (const auto& a : areas["areas"])
        if (a["nombre"] == "Compras") vista = a["leer"] == true && std::to_string(a["id"].get<int>()) == id;
    COMPROBAR(vista);
    // leer must be a real JSON boolean: the string "true", the number 1 and a missing field are
    // all refused instead of converted.
    for (const auto& malo : {json{{"leer", "true"}}, json{{"leer", 1}}, json::object()})
        IGUALES(s.patchJson("/api/areas/" + id, malo, ana).estado, 400);
    IGUALES(s.postJson("/api/areas", json{{"nombre", ""}}, ana).estado, 400);
    IGUALES(s.patchJson("/api/areas/999", json{{"leer", true}}, ana).estado, 404);

    auto notas = s.idDe(ana, "Notas de la reunión.txt");
    IGUALES(
        s.postJson("/api/files/area", json{{"id", notas}, {"tipo", "archivo"}, {"area_id", id}}, ana).estado,
        200);
    IGUALES(s.get("/api/areas/" + id + "/archivos", ana).j().size(), 1u);
    // Another member sees the area but not Ana's own file in it.
    auto bruno = s.ingresar("bruno@zelvo.test", "bruno-demo");
    // An empty list, not a 404: Bruno belongs to the company and may open the area, but Ana's
    // personal file is filtered out of it.
    IGUALES(s.get("/api/areas/" + id + "/archivos", bruno).j().size(), 0u);
    // Deleting an area releases its files without deleting them: the note keeps its id and its
    // area_id goes back to null.
    IGUALES(s.borrar("/api/areas/" + id, ana).estado, 200);
    IGUALES(s.idDe(ana, "Notas de la reunión.txt"), notas);
    IGUALES(s.get("/api/files", ana).j()[2]["area_id"], nullptr);
    IGUALES(s.get("/api/areas/" + id + "/archivos", ana).estado, 404);
}

PRUEBA(asistente, respuestasYDocumentos) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto bruno = s.ingresar("bruno@zelvo.test", "bruno-demo");

    auto r = preguntar(s, ana, "¿Cuántos días de vacaciones tengo al año?");
    COMPROBAR(contiene(fuentes(r), "Política de vacaciones.txt"), r.dump());
    COMPROBAR(r["texto"].get<std::string>().find("15 días") != std::string::npos, r.dump());
    COMPROBAR(r["conversacion_id"].is_number_integer());

    // The area "Legal" is not readable until a manager allows it.
    COMPROBAR(fuentes(preguntar(s, ana, "cláusula de confidencialidad")).empty());
    // While the area is closed the question still gets an answer, without sources and with the
    // area's name in the text. The assistant explains instead of returning an error.
    auto legal = preguntar(s, ana, "confidencialidad", "2");
    COMPROBAR(fuentes(legal).empty() && legal["texto"].get<std::string>().find("Legal") != std::string::npos);
    // The same question is asked before and after this change, so the new source can be put down
    // to the permission alone.
    IGUALES(s.patchJson("/api/areas/2", json{{"leer", true}}, ana).estado, 200);
    COMPROBAR(contiene(fuentes(preguntar(s, ana, "cláusula de confidencialidad")), "Contrato modelo.txt"));
    // Restricted to one area, others are not consulted.
    COMPROBAR(fuentes(preguntar(s, ana, "vacaciones", 2)).empty());

    // A readable area does not open a person's own files to others.
    auto proyectos = s.idDe(ana, "Proyectos");
    // The whole folder goes to area 1, which the assistant may already read, so the plan inside it
    // becomes a candidate source.
    IGUALES(s.postJson("/api/files/area", json{{"id", proyectos}, {"tipo", "carpeta"}, {"area_id", "1"}}, ana)
                .estado,
            200);
    COMPROBAR(contiene(fuentes(preguntar(s, ana, "excavación y cimientos")), "Plan de obra.txt"));
    // Same question and same readable area, but another person asking: ownership is checked on top
    // of the area's permission.
    COMPROBAR(!contiene(fuentes(preguntar(s, bruno, "excavación y cimientos")), "Plan de obra.txt"));

    auto doc = preguntar(s, ana, "Cree un documento sobre las vacaciones del equipo");
    IGUALES(doc["creados"].size(), 1u);
    auto nombre = doc["creados"][0]["nombre"].get<std::string>();
    // The name is what follows "sobre" in the request, plus ".txt".
    IGUALES(nombre, "las vacaciones del equipo.txt");
    auto id = s.idDe(ana, nombre);
    // The id announced in the answer is the one in her listing, so the document is really stored
    // among her files.
    IGUALES(id, doc["creados"][0]["id"]);
    auto url = s.get("/api/files/download?id=" + id, ana).cabecera("Location");
    auto contenido = s.get(url.substr(s.base().size())).cuerpo;
    // This phrase is not in the request, so the new document must have drawn on the policy and not
    // merely echoed the question.
    COMPROBAR(contenido.find("15 días hábiles") != std::string::npos, contenido);

    auto carla = s.ingresar("carla@zelvo.test", "carla-demo");
    // The assistant belongs to the company, so Carla, who has none, gets 403 even for a greeting.
    IGUALES(preguntar(s, carla, "hola")["estado"], 403);
    // Spaces alone count as an empty message.
    IGUALES(preguntar(s, ana, "   ")["estado"], 400);
    IGUALES(preguntar(s, ana, "vacaciones", "99")["estado"], 404);
    // An area of the wrong JSON type is a malformed request, 400, unlike a well-formed id that
    // doesn't exist, 404.
    IGUALES(preguntar(s, ana, "vacaciones", json::array())["estado"], 400);
}

PRUEBA(asistente, conversacionesYAvisos) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto primera = preguntar(s, ana, "vacaciones");
    auto id = primera["conversacion_id"];
    // Passing the id back adds to the same conversation, so the list below still has one entry.
    auto segunda = preguntar(s, ana, "arneses de seguridad", nullptr, id);
    IGUALES(segunda["conversacion_id"], id);
    auto lista = s.get("/api/ia/conversaciones", ana).j();
    IGUALES(lista.size(), 1u);
    // The title comes from the first message and the second does not replace it.
    IGUALES(lista[0]["titulo"], "vacaciones");
    auto conv = s.get("/api/ia/conversaciones/" + std::to_string(id.get<int>()), ana).j();
    // Two questions with their two answers make four messages, oldest first.
    IGUALES(conv["mensajes"].size(), 4u);
    IGUALES(conv["mensajes"][0]["rol"], "usuario");
    IGUALES(conv["mensajes"][1]["rol"], "asistente");
    // Sources are saved with the answer, so a conversation opened later shows what was cited at
    // the time.
    IGUALES(conv["mensajes"][1]["fuentes"], primera["fuentes"]);
    // An id that isn't a number is treated as unknown, 404, not as a malformed request.
    IGUALES(s.get("/api/ia/conversaciones/x", ana).estado, 404);

    auto bruno = s.ingresar("bruno@zelvo.test", "bruno-demo");
    IGUALES(preguntar(s, bruno, "vacaciones", nullptr, id)["estado"], 404);
    // Bruno's refused question must not leave a new conversation behind for him.
    IGUALES(s.get("/api/ia/conversaciones", bruno).j().size(), 0u);

    IGUALES(s.get("/api/ia/aviso", ana).j(),
            json::parse(R"({"proveedores":["Motor de respuestas de Zelvo"]})"));
    IGUALES(
        s.control("POST", "/_control/proveedores", json{{"proveedores", json::array({"Uno", "Dos"})}}).estado,
        200);
    // The notice follows the list in force at the time of the request, in the order given, without
    // restarting the service.
    IGUALES(s.get("/api/ia/aviso", ana).j()["proveedores"], json::array({"Uno", "Dos"}));

    IGUALES(s.postJson("/api/ia/reportar", json{{"conversacion_id", id}, {"texto", "t"}, {"motivo", "falso"}},
                       ana)
                .estado,
            200);
    // motivo is left out entirely here, and a report without a reason is refused.
    IGUALES(s.postJson("/api/ia/reportar", json{{"conversacion_id", id}, {"texto", "t"}}, ana).estado, 400);
}

PRUEBA(cuenta, perfilYNombre) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto p = s.get("/api/perfil", ana).j();
    IGUALES(p["nombre"], "Ana Ríos");
    IGUALES(p["correo"], "ana@zelvo.test");
    IGUALES(p["empresa"], "Obras del Sur");
    IGUALES(p["plan"], "Empresa");
    COMPROBAR(p["usado"].get<int64_t>() > 0 && p["total"].get<int64_t>() > p["usado"].get<int64_t>());
    IGUALES(p["dos_pasos"], false);
    IGUALES(p["eliminable"], true);
    // Null means that no deletion is pending; once one is confirmed this holds an integer.
    IGUALES(p["eliminar_en"], nullptr);
    IGUALES(p["dias"], 30);
    IGUALES(p["solas"], json::array());
    IGUALES(s.get("/api/perfil", s.ingresar("carla@zelvo.test", "carla-demo")).j()["empresa"], nullptr);

    // Outer spaces are trimmed from a person's name and the inner ones kept, whereas a file name
    // that begins with a space is refused.
    IGUALES(s.patchJson("/api/perfil", json{{"nombre", " Ana María Ríos "}}, ana).estado, 200);
    IGUALES(s.get("/api/user", ana).j()["name"], "Ana María Ríos");
    for (const auto& malo :
         {json{{"nombre", ""}}, json{{"nombre", "a\x01"}}, json{{"nombre", 3}}, json::object()})
        IGUALES(s.patchJson("/api/perfil", malo, ana).estado, 400);
}

// Follows the whole deletion: request a code, confirm, cancel, run out of tries, confirm again and
// let the waiting days pass. The steps build on each other, since each code and its count of tries
// carry over.
PRUEBA(cuenta, eliminacionConCodigo) {
    Servicio s;
    auto carla = s.ingresar("carla@zelvo.test", "carla-demo");
    // Counts the stored contents afresh at each call, so the total taken before can be compared
    // with the one after the purge.
    auto contenidos = [&] {
        return std::distance(std::filesystem::directory_iterator(s.datos() / "contenidos"), {});
    };
    auto antes = contenidos();
    // No code has been requested yet, so a well-formed one is still refused.
    IGUALES(s.postJson("/api/cuenta/eliminar", json{{"codigo", "123456"}}, carla).estado, 400);
    IGUALES(s.postJson("/api/cuenta/eliminar/codigo", std::string(), carla).estado, 200);
    auto linea = s.esperarLinea("Código para eliminar la cuenta de carla@zelvo.test: ");
    // The code is the last six characters of the line, so the message has to end with it.
    auto codigo = linea.substr(linea.size() - 6);
    IGUALES(s.control("GET", "/_control/codigo?correo=carla%40zelvo.test").j()["codigo"], codigo);
    // Picks a wrong code of the same shape: normally "000000", or "000001" if that happens to be
    // the real one.
    auto otro = codigo == "000000" ? "000001" : "000000";
    auto mal = s.postJson("/api/cuenta/eliminar", json{{"codigo", otro}}, carla);
    IGUALES(mal.estado, 400);
    IGUALES(mal.error(), "El código no es correcto.");
    // The wrong try above does not use up the code: the right one still works after it.
    auto bien = s.postJson("/api/cuenta/eliminar", json{{"codigo", codigo}}, carla);
    IGUALES(bien.estado, 200);
    auto cuando = s.get("/api/perfil", carla).j()["eliminar_en"];
    COMPROBAR(cuando.is_number_integer());
    // Confirming only schedules the deletion, so until the date comes she can cancel it and keep
    // the account.
    IGUALES(s.borrar("/api/cuenta/eliminar", carla).estado, 200);
    IGUALES(s.get("/api/perfil", carla).j()["eliminar_en"], nullptr);
    // A spent code does not work twice.
    IGUALES(s.postJson("/api/cuenta/eliminar", json{{"codigo", codigo}}, carla).estado, 400);

    // Guessing is cut off after a few tries, even with the right code afterwards.
    s.postJson("/api/cuenta/eliminar/codigo", std::string(), carla);
    codigo = s.control("GET", "/_control/codigo?correo=carla%40zelvo.test").j()["codigo"];
    otro = codigo == "000000" ? "000001" : "000000";
    for (int i = 0; i < 5; ++i)
        s.postJson("/api/cuenta/eliminar", json{{"codigo", otro}}, carla);
    // After five wrong tries the sixth gives 429 although the code is right; otherwise guessing
    // could go on until it succeeded.
    IGUALES(s.postJson("/api/cuenta/eliminar", json{{"codigo", codigo}}, carla).estado, 429);

    // Once the waiting days pass, the account and its files are gone.
    s.postJson("/api/cuenta/eliminar/codigo", std::string(), carla);
    // Requesting a new code also lifts the block from the failed tries, since this one is
    // accepted.
    codigo = s.control("GET", "/_control/codigo?correo=carla%40zelvo.test").j()["codigo"];
    IGUALES(s.postJson("/api/cuenta/eliminar", json{{"codigo", codigo}}, carla).estado, 200);
    // 31 days are 2,678,400 seconds, one day more than the 30 the profile reports as the waiting
    // time.
    IGUALES(s.control("POST", "/_control/reloj", json{{"adelantar", 31 * 24 * 3600}}).estado, 200);
    IGUALES(s.postJson("/api/auth/login", json{{"username", "carla@zelvo.test"}, {"password", "carla-demo"}})
                .estado,
            422);
    // The token issued before the deletion stops working too, not just the password.
    IGUALES(s.get("/api/user", carla).estado, 401);
    IGUALES(contenidos(), antes - 2); // her two files
    // Ana's four root entries are still there, so the purge took nothing of hers.
    IGUALES(s.get("/api/files", s.ingresar("ana@zelvo.test", "ana-demo")).j().size(), 4u);
}

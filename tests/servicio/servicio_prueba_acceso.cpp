// Access between the demo people: other people's ids are unknown (404) and never leak their data;
// shared items are read-only; the NAS and areas belong to the company.
#include "servicio_prueba.h"

using namespace prueba;

// Ana owns everything used here. Her ids are collected first, with her token, and then replayed by
// Carla and by Bruno, so a refusal comes from who is asking and not from a wrong id.
PRUEBA(acceso, idsAjenosNoExisten) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto carla = s.ingresar("carla@zelvo.test", "carla-demo");
    auto bruno = s.ingresar("bruno@zelvo.test", "bruno-demo");
    auto proyectos = s.idDe(ana, "Proyectos");
    // The file sits inside Proyectos, so the lookup needs the folder id. idDe gives an empty
    // string for a name it doesn't find.
    auto plan = s.idDe(ana, "Plan de obra.txt", "?carpeta_id=" + proyectos);
    auto notas = s.idDe(ana, "Notas de la reunión.txt");
    // Position 2 is the first entry after the two folders, Fotos and Proyectos, that open Ana's
    // root listing. Another root folder in the demo data would shift it.
    auto preview = s.get("/api/files", ana).j()[2]["preview"].get<std::string>();
    // A null conversacion_id starts a new conversation. Its first message becomes the title, which
    // is why "vacaciones" is among the words searched for below.
    auto conv =
        s.postJson("/api/ia/chat",
                   json{{"mensaje", "vacaciones"}, {"conversacion_id", nullptr}, {"area_id", nullptr}}, ana)
            .j()["conversacion_id"];
    auto convTexto = std::to_string(conv.get<int>());

    for (const auto& otro : {carla, bruno}) {
        // A braced list is evaluated left to right, so the requests run in this order, and all of
        // them finish before the first answer is checked. Several repeat an id under another
        // ambito, because switching scope must not open a door to it.
        std::vector<Resp> intentos{
            s.get("/api/files?carpeta_id=" + proyectos, otro),
            s.get("/api/files?ambito=compartido&carpeta_id=" + proyectos, otro),
            s.get("/api/files?ambito=nas&carpeta_id=" + proyectos, otro),
            s.postForm("/api/files/rename", {{"id", notas}, {"name", "robado.txt"}}, otro),
            s.postForm("/api/files/rename", {{"id", notas}, {"name", "robado.txt"}, {"ambito", "compartido"}},
                       otro),
            s.borrar("/api/files", otro, {{"id", plan}}),
            s.get("/api/files/download?id=" + plan, otro),
            s.get("/api/files/download?ambito=compartido&id=" + plan, otro),
            s.postJson("/api/files/reportar", json{{"id", plan}, {"motivo", "x"}}, otro),
            s.postJson("/api/files/area", json{{"id", plan}, {"tipo", "archivo"}, {"area_id", nullptr}},
                       otro),
            s.postJson("/api/bloqueos", json{{"id", plan}}, otro),
            s.get("/api/files/share?preview=" + preview, otro),
            s.postForm("/api/files/folder", {{"name", "intrusa"}, {"carpeta_id", proyectos}}, otro),
            s.subir(otro, "intruso.txt", "x", "", proyectos),
            s.get("/api/ia/conversaciones/" + convTexto, otro),
            s.postJson("/api/ia/reportar", json{{"conversacion_id", conv}, {"texto", "t"}, {"motivo", "m"}},
                       otro),
        };
        for (const auto& r : intentos) {
            // Any status other than 403 is compared with 404, so a 200 or a 500 fails. 403 is
            // admitted because Carla, who has no company, is refused the whole NAS scope before
            // the id matters.
            IGUALES(r.estado, r.estado == 403 ? 403 : 404);
            COMPROBAR(r.estado == 404 || r.estado == 403, r.cuerpo);
            // Refusals are searched too, since an error message that names the item would reveal
            // that it exists. Fragments are used so that a shortened name is also caught.
            for (const char* secreto : {"Proyectos", "Plan de obra", "Notas de la", "vacaciones"})
                COMPROBAR(r.cuerpo.find(secreto) == std::string::npos, r.cuerpo);
        }
    }
    // Nothing of Ana's changed.
    IGUALES(s.idDe(ana, "Notas de la reunión.txt"), notas);
    // The same name still leading to the same id rules out both the rename and the delete tried
    // above.
    IGUALES(s.idDe(ana, "Plan de obra.txt", "?carpeta_id=" + proyectos), plan);
    // The two entries are fachada.png and Plan de obra.txt. The folder "intrusa" or the upload
    // "intruso.txt" would have made it three or more.
    IGUALES(s.get("/api/files?carpeta_id=" + proyectos, ana).j().size(), 2u);
}

// Here the answer is 403 and not 404: Ana may see Bruno's shared items, so admitting that they
// exist gives nothing away.
PRUEBA(acceso, compartidoSoloLecturaYEmpresa) {
    Servicio s;
    auto ana = s.ingresar("ana@zelvo.test", "ana-demo");
    auto bruno = s.ingresar("bruno@zelvo.test", "bruno-demo");
    auto carla = s.ingresar("carla@zelvo.test", "carla-demo");
    auto informes = s.idDe(ana, "Informes del equipo", "?ambito=compartido");
    auto semanal = s.idDe(ana, "Informe semanal.txt", "?ambito=compartido&carpeta_id=" + informes);

    // Ana reaches Bruno's shared folder, but cannot change it or add to it.
    IGUALES(
        s.postForm("/api/files/rename", {{"ambito", "compartido"}, {"id", semanal}, {"name", "x.txt"}}, ana)
            .estado,
        403);
    IGUALES(s.borrar("/api/files", ana, {{"ambito", "compartido"}, {"id", semanal}}).estado, 403);
    IGUALES(s.subir(ana, "dentro.txt", "x", "compartido", informes).estado, 403);
    // No carpeta_id is sent, so this aims at the top level of the shared scope, which takes no new
    // folders either.
    IGUALES(s.postForm("/api/files/folder", {{"ambito", "compartido"}, {"name", "x"}}, ana).estado, 403);
    auto descarga = s.get("/api/files/download?ambito=compartido&id=" + semanal, ana);
    IGUALES(descarga.estado, 302);
    // Bruno's own view is untouched, and he does not see Ana's share with him as his own.
    IGUALES(s.idDe(bruno, "Informe semanal.txt", "?carpeta_id=" + informes), semanal);
    // The pair of lookups shows that the file is reachable for Bruno, but through the shared scope
    // and not in his own root.
    COMPROBAR(s.idDe(bruno, "Presupuesto 2025.csv").empty());
    COMPROBAR(!s.idDe(bruno, "Presupuesto 2025.csv", "?ambito=compartido").empty());

    // The NAS and the areas belong to the company.
    IGUALES(s.get("/api/files?ambito=nas", bruno).j().size(), 2u);
    auto sinEmpresa = s.get("/api/files?ambito=nas", carla);
    IGUALES(sinEmpresa.estado, 403);
    COMPROBAR(!sinEmpresa.error().empty());
    IGUALES(s.subir(carla, "x.txt", "x", "nas").estado, 403);
    auto areasCarla = s.get("/api/areas", carla).j();
    // The whole body is compared, so an area name or an extra field reaching someone without a
    // company would fail.
    IGUALES(areasCarla, json::parse(R"({"areas":[],"gestionar":false,"ia":false})"));
    // Area 1 exists for Ana's company, yet Carla gets 404, the same answer as for an area that was
    // never created.
    IGUALES(s.get("/api/areas/1/archivos", carla).estado, 404);
    auto areasBruno = s.get("/api/areas", bruno).j();
    IGUALES(areasBruno["gestionar"], false);
    IGUALES(areasBruno["areas"].size(), 2u);
    // Bruno can list the areas, so creating, changing and deleting them give 403: he is a member
    // without the right to manage.
    IGUALES(s.postJson("/api/areas", json{{"nombre", "Mía"}}, bruno).estado, 403);
    IGUALES(s.patchJson("/api/areas/1", json{{"leer", false}}, bruno).estado, 403);
    IGUALES(s.borrar("/api/areas/1", bruno).estado, 403);
    IGUALES(s.get("/api/areas", ana).j()["gestionar"], true);
}

// The assistant: answers from the text files of the areas it may read, by plain keyword matching, and
// writes documents on request. Conversations are kept per person.
#include "servicio.h"
#include "servicio_cripto.h"
#include "servicio_texto.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace servicio {

namespace fs = std::filesystem;

namespace {

// Words too common to search by. Words under four bytes need no entry, as the length test drops
// them. The words of the command to create a document are here too, so that they do not count as
// its topic.
const std::set<std::string> vacias{
    "como",      "cual",    "cuales",  "donde",    "cuando", "esta",    "este",    "esto",    "estos",
    "estas",     "para",    "pero",    "porque",   "sobre",  "todo",    "todos",   "tiene",   "tienen",
    "quien",     "segun",   "entre",   "desde",    "hasta",  "puede",   "pueden",  "debe",    "dice",
    "documento", "cree",    "archivo", "archivos", "favor",  "hola",    "gracias", "nuestra", "nuestro",
    "cuanto",    "cuantos", "cuantas", "mucho",    "algo",   "ellos",   "ellas",   "usted",   "ustedes",
    "tengo",     "hacer",   "hace",    "tambien",  "cada",   "cuál",    "sera",    "están",   "estan",
    "tengan",    "haber",   "sabe",    "saber",    "quiero", "necesito"};

// Cuts the folded question into distinct words, in order of appearance: "hola, vacaciones y
// vacaciones" gives just "vacaciones", as hola is in vacias, y is too short and the repeat is
// skipped. The result may be empty, and the chat then searches nothing.
std::vector<std::string> palabrasClave(const std::string& pregunta) {
    std::vector<std::string> claves;
    std::string actual;
    // Ends the current word and keeps it if it qualifies. Clearing a rejected word too is what
    // stops it from running into the next.
    auto cerrar = [&] {
        if (actual.size() >= 4 && !vacias.contains(actual) &&
            std::find(claves.begin(), claves.end(), actual) == claves.end())
            claves.push_back(actual);
        actual.clear();
    };
    for (char ch : plegar(pregunta)) {
        auto u = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters; taking them as separators
        // would break a word in the middle of a letter.
        if (std::isalnum(u) || u >= 0x80)
            actual += ch;
        else
            cerrar();
    }
    cerrar();
    return claves;
}

// Reads at most maximo bytes, so the cut may fall inside a UTF-8 character. The string shrinks to
// what was read: a short file leaves no zero padding, and one that cannot be opened gives an empty
// string, not an error.
std::string leerInicio(const fs::path& ruta, std::size_t maximo) {
    std::ifstream f(ruta, std::ios::binary);
    std::string t(maximo, '\0');
    f.read(t.data(), static_cast<std::streamsize>(maximo));
    t.resize(static_cast<std::size_t>(f.gcount()));
    return t;
}

// Counts occurrences that do not overlap: "ana" in "anana" is 1, as the search resumes at byte 3.
// palabra must not be empty, or the search would not advance; keywords have at least four bytes.
std::size_t contar(const std::string& texto, const std::string& palabra) {
    std::size_t n = 0;
    for (auto p = texto.find(palabra); p != std::string::npos; p = texto.find(palabra, p + palabra.size()))
        ++n;
    return n;
}

// maximo counts bytes, and the ellipsis comes on top of it. The loop steps back from continuation
// bytes so that no character is split: "año" cut at 2 would fall inside the ñ, so the cut moves to
// 1 and gives "a…".
std::string cortarUtf8(std::string s, std::size_t maximo) {
    if (s.size() <= maximo) return s;
    while (maximo > 0 && (static_cast<unsigned char>(s[maximo]) & 0xC0) == 0x80)
        --maximo;
    return s.substr(0, maximo) + "…";
}

// One matching file during a chat request: puntos ranks it, extracto goes into the chat answer and
// lineas into a created document.
struct Hallazgo {
    Item item;
    std::string ambito;
    std::size_t puntos = 0;
    std::string extracto;
    std::vector<std::string> lineas; // every line that mentions a keyword
};

// Trims colons, commas and full stops as well as blanks, at both ends only. Text made of nothing
// else gives an empty string.
std::string recortarEspacios(const std::string& s) {
    auto a = s.find_first_not_of(" \t\r\n:,.");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r\n:,.") - a + 1);
}

// "Cree un documento sobre las vacaciones" → "las vacaciones".
std::string temaDelDocumento(const std::string& mensaje) {
    auto tema = recortarEspacios(mensaje.substr(std::string("Cree un documento").size()));
    // The prefixes are tried in this order, each on what the one before left: "sobre de viajes"
    // loses both and gives "viajes".
    for (const char* prefijo : {"sobre ", "acerca de ", "de ", "con "})
        if (plegar(tema).starts_with(prefijo))
            tema = recortarEspacios(tema.substr(std::string(prefijo).size()));
    std::string limpio;
    // The topic becomes a file name, so path separators and control characters turn into spaces.
    for (char ch : tema)
        limpio += (static_cast<unsigned char>(ch) < 0x20 || ch == '/' || ch == '\\') ? ' ' : ch;
    limpio = recortarEspacios(cortarUtf8(limpio, 60));
    // cortarUtf8() marks a cut with an ellipsis, which is not wanted in the name; the trim after
    // it removes a space the cut may have left.
    if (limpio.ends_with("…")) limpio.resize(limpio.size() - std::string("…").size());
    limpio = recortarEspacios(limpio);
    if (limpio.empty() || !utf8Valido(limpio)) return "Documento del asistente";
    return limpio;
}

} // namespace

void Servicio::registrarAsistente() {
    ruta("POST", "/api/ia/chat", Acceso::sesion, [this](Contexto& c) {
        const auto& p = c.yo();
        if (!p.empresaId || !p.empresaIa)
            throw ErrorHttp(403, "El asistente no está disponible para su cuenta.");
        auto j = objetoJson(c);
        // The client's field takes 4,000 characters, of up to four bytes each.
        auto mensaje = recortarEspacios(campoTexto(j, "mensaje", 4 * 4000));
        if (mensaje.empty()) throw ErrorHttp(400, "Escriba su pregunta.");
        auto conversacionTexto = campoIdONulo(j, "conversacion_id");
        auto areaTexto = campoIdONulo(j, "area_id");

        std::optional<int64_t> conversacion;
        if (conversacionTexto) {
            auto n = enteroDecimal(*conversacionTexto);
            if (!n || !bd_->una("SELECT 1 FROM conversaciones WHERE id = ?1 AND persona_id = ?2", {*n, p.id}))
                throw ErrorHttp(404, "La conversación no existe.");
            conversacion = n;
        }
        std::optional<int64_t> area;
        std::string texto;
        if (areaTexto) {
            auto n = enteroDecimal(*areaTexto);
            auto f = n ? bd_->una("SELECT nombre, leer FROM areas WHERE id = ?1 AND empresa_id = ?2",
                                  {*n, p.empresaId})
                       : std::nullopt;
            if (!f) throw ErrorHttp(404, "El área no existe.");
            // An area closed to the assistant is not an error: filling texto here skips the search
            // below and remains as the answer.
            if (f->entero(1) == 0)
                texto = "No tengo permiso para leer el área «" + f->texto(0) +
                        "». Pida a quien administra las áreas que lo active.";
            area = n;
        }

        std::vector<Hallazgo> hallazgos;
        auto claves = palabrasClave(mensaje);
        if (texto.empty() && !claves.empty()) {
            // With no area asked for, ?2 is null and the condition lets through the company's
            // areas that are open to the assistant.
            auto candidatos =
                consultarItems(*bd_,
                               "WHERE i.tipo = 'file' AND i.area_id IN (SELECT id FROM areas WHERE "
                               "empresa_id = ?1 AND leer = 1) AND (?2 IS NULL OR i.area_id = ?2)",
                               {p.empresaId, area});
            for (const auto& it : candidatos) {
                if (vistaDe(it.nombre) != "texto") continue;
                // An area open to the assistant is not enough: the person asking must have access
                // to the item too, or the answer would reveal its contents.
                auto ambito = ambitoPara(p, it);
                if (!ambito) continue;
                // Bounds the memory and time spent on one file; a keyword beyond the first 256 KiB
                // is not found.
                auto contenido = leerInicio(rutaContenido(it.id), 256 * 1024);
                auto plegado = plegar(contenido);
                Hallazgo h{it, *ambito, 0, {}, {}};
                // A hit in the name counts double: three in the text and one in the name add 3 + 1
                // * 2 = 5.
                for (const auto& k : claves)
                    h.puntos += contar(plegado, k) + contar(plegar(it.nombre), k) * 2;
                if (h.puntos == 0) continue;
                // The excerpt is the two lines with the most keywords, in the file's order.
                std::istringstream lineas(contenido);
                std::vector<std::pair<std::size_t, std::string>> conClave;
                for (std::string linea; std::getline(lineas, linea);) {
                    std::size_t n = 0;
                    auto lp = plegar(linea);
                    for (const auto& k : claves)
                        n += contar(lp, k);
                    if (n == 0) continue;
                    // A line with n above zero holds a keyword, so neither search can come back
                    // empty-handed. Trimming \r takes care of files with CRLF line ends.
                    auto a = linea.find_first_not_of(" \t\r"), b = linea.find_last_not_of(" \t\r");
                    conClave.emplace_back(n, cortarUtf8(linea.substr(a, b - a + 1), 240));
                    // A created document quotes at most eight lines per file, while conClave keeps
                    // them all to choose the excerpt from.
                    if (h.lineas.size() < 8) h.lineas.push_back(conClave.back().second);
                }
                // Sorted in a copy, because conClave must stay in file order for the loop below.
                // Lines with 1, 3 and 2 hits sort to 3, 2, 1; the first two stay, and the excerpt
                // joins the second and third lines as they stand in the file.
                auto orden = conClave;
                std::stable_sort(orden.begin(), orden.end(),
                                 [](auto& a, auto& b) { return a.first > b.first; });
                if (orden.size() > 2) orden.resize(2);
                for (const auto& [n, linea] : conClave)
                    if (std::find(orden.begin(), orden.end(), std::make_pair(n, linea)) != orden.end())
                        h.extracto += (h.extracto.empty() ? "" : " ") + linea;
                hallazgos.push_back(std::move(h));
            }
            // Stable, so files with equal points keep the query's order. The best three feed the
            // sources, the answer and the created document.
            std::stable_sort(hallazgos.begin(), hallazgos.end(),
                             [](const Hallazgo& a, const Hallazgo& b) { return a.puntos > b.puntos; });
            if (hallazgos.size() > 3) hallazgos.resize(3);
        }

        json fuentes = json::array();
        std::string resumen;
        for (const auto& h : hallazgos) {
            fuentes.push_back(json{{"id", h.item.id}, {"nombre", h.item.nombre}, {"ambito", h.ambito}});
            // The excerpt is empty when the keywords occur just in the file's name.
            resumen +=
                "- **" + h.item.nombre + "**: " + (h.extracto.empty() ? "lo menciona." : h.extracto) + "\n";
        }
        if (texto.empty())
            texto = hallazgos.empty()
                        ? "No encontré información sobre eso en los archivos que puedo leer."
                        : "Esto es lo que encontré en los archivos que puedo leer:\n\n" + resumen;

        json creados = json::array();
        // The command is recognised by its opening words in folded form. It does not depend on the
        // search: without findings the document is still written, and says so.
        if (plegar(mensaje).starts_with("cree un documento")) {
            auto tema = temaDelDocumento(mensaje);
            auto nombre = tema + ".txt";
            std::string contenido = tema + "\n\nDocumento creado por el asistente de Zelvo a pedido de " +
                                    p.nombre + " (" + fechaIso(ahora()) + ").\n\n";
            if (hallazgos.empty())
                contenido += "No encontré información relacionada en los archivos que puedo leer.\n";
            for (const auto& h : hallazgos) {
                contenido += "Según «" + h.item.nombre + "»:\n";
                for (const auto& l : h.lineas)
                    contenido += "- " + l + "\n";
                contenido += "\n";
            }
            auto temporal = carpetaTemporal() / aleatorioHex(16);
            {
                // The block closes the stream, and so flushes it, before crearArchivo() is given
                // the path.
                std::ofstream f(temporal, std::ios::binary);
                f << contenido;
            }
            try {
                auto it = crearArchivo(p, "", std::nullopt, nombre, temporal,
                                       static_cast<int64_t>(contenido.size()));
                creados.push_back(json{{"id", it.id}, {"nombre", it.nombre}, {"ambito", ""}});
                texto = "Creé el documento «" + nombre + "» en Mis archivos.\n\n" + texto;
            } catch (...) {
                // The temporary file is removed and the first exception travels on; the error_code
                // form of remove() keeps a failed removal from replacing it.
                std::error_code ec;
                fs::remove(temporal, ec);
                throw;
            }
        }

        {
            // A new conversation and both messages are stored together or not at all. The
            // transaction also holds the connection's lock, so ultimoId() still refers to the
            // conversation just inserted.
            Bd::Transaccion t(*bd_);
            if (!conversacion) {
                bd_->cambiar("INSERT INTO conversaciones(persona_id, titulo, creada) VALUES(?1, ?2, ?3)",
                             {p.id, cortarUtf8(mensaje, 60), ahora()});
                conversacion = bd_->ultimoId();
            }
            bd_->cambiar("INSERT INTO mensajes(conversacion_id, rol, texto) VALUES(?1, 'usuario', ?2)",
                         {*conversacion, mensaje});
            bd_->cambiar("INSERT INTO mensajes(conversacion_id, rol, texto, fuentes, creados) "
                         "VALUES(?1, 'asistente', ?2, ?3, ?4)",
                         {*conversacion, texto, fuentes.dump(), creados.dump()});
            t.confirmar();
        }
        responderJson(c.res, json{{"conversacion_id", *conversacion},
                                  {"texto", texto},
                                  {"fuentes", fuentes},
                                  {"creados", creados}});
    });

    ruta("GET", "/api/ia/conversaciones", Acceso::sesion, [this](Contexto& c) {
        json lista = json::array();
        for (const auto& f : bd_->consultar(
                 "SELECT id, titulo FROM conversaciones WHERE persona_id = ?1 ORDER BY id DESC", {c.yo().id}))
            lista.push_back(json{{"id", f.entero(0)}, {"titulo", f.texto(1)}});
        responderJson(c.res, lista);
    });

    ruta("GET", R"(/api/ia/conversaciones/([^/]+))", Acceso::sesion, [this](Contexto& c) {
        auto id = enteroDecimal(c.req.matches[1].str());
        auto conv = id ? bd_->una("SELECT id, titulo FROM conversaciones WHERE id = ?1 AND persona_id = ?2",
                                  {*id, c.yo().id})
                       : std::nullopt;
        if (!conv) throw ErrorHttp(404, "La conversación no existe.");
        json mensajes = json::array();
        for (const auto& f : bd_->consultar(
                 "SELECT rol, texto, fuentes, creados FROM mensajes WHERE conversacion_id = ?1 ORDER BY id",
                 {*id})) {
            json m{{"rol", f.texto(0)}, {"texto", f.texto(1)}};
            // The chat stores the question without these two columns; where they are null, the
            // reply leaves the fields out.
            if (!f.nulo(2)) m["fuentes"] = json::parse(f.texto(2), nullptr, false);
            if (!f.nulo(3)) m["creados"] = json::parse(f.texto(3), nullptr, false);
            mensajes.push_back(m);
        }
        responderJson(c.res,
                      json{{"id", conv->entero(0)}, {"titulo", conv->texto(1)}, {"mensajes", mensajes}});
    });

    ruta("GET", "/api/ia/aviso", Acceso::sesion, [this](Contexto& c) {
        responderJson(c.res, json{{"proveedores", proveedoresIa()}});
    });

    ruta("POST", "/api/ia/reportar", Acceso::sesion, [this](Contexto& c) {
        auto j = objetoJson(c);
        auto conversacion = campoIdONulo(j, "conversacion_id");
        auto texto = campoTexto(j, "texto", 64 * 1024);
        auto motivo = campoTexto(j, "motivo", 200);
        if (motivo.empty()) throw ErrorHttp(400, "Indique el motivo del reporte.");
        // A report need not name a conversation, and objeto is then null; one that is named must
        // be the person's own.
        if (conversacion) {
            auto n = enteroDecimal(*conversacion);
            if (!n ||
                !bd_->una("SELECT 1 FROM conversaciones WHERE id = ?1 AND persona_id = ?2", {*n, c.yo().id}))
                throw ErrorHttp(404, "La conversación no existe.");
        }
        bd_->cambiar("INSERT INTO reportes(persona_id, tipo, objeto, motivo, texto, creado) "
                     "VALUES(?1, 'respuesta', ?2, ?3, ?4, ?5)",
                     {c.yo().id, conversacion, motivo, texto, ahora()});
        responderJson(c.res, json{{"ok", true}});
    });
}

} // namespace servicio

// What is served without a session: signed content addresses, thumbnails, public item pages and the
// small web pages that the app opens in the browser.
#include "servicio.h"
#include "servicio_cripto.h"
#include "servicio_texto.h"

#include <fstream>

namespace servicio {

namespace fs = std::filesystem;

namespace {

// Serves the routes marked Acceso::libre: signed content downloads, thumbnails, public item pages,
// the icon and a few fixed pages. Addresses are built by urlContenido and rutaMiniatura and
// checked again when they come back, with the same secretoFirma_ and the same signed text on both
// sides, so any change to that text must be made in both places. A valid signature alone is not
// enough for public links and thumbnails: the handlers also look up whether access still holds.
// Files leave through enviarArchivo, and pages through paginaHtml and responderPagina, each with
// its own security headers.
const char* estilo =
    "body{font-family:system-ui,sans-serif;background:#f3f6fb;margin:0;display:flex;"
    "min-height:100vh;align-items:center;justify-content:center}"
    "main{background:#fff;padding:32px;border-radius:12px;box-shadow:0 2px 12px #0002;"
    "min-width:320px;max-width:900px}"
    "h1{color:#1f5bd8;margin-top:0}label{display:block;margin:12px 0 4px}"
    "input{width:100%;box-sizing:border-box;padding:8px;font-size:1em}"
    "button,a.boton{display:inline-block;margin-top:16px;padding:10px 16px;background:#1f5bd8;"
    "color:#fff;border:0;border-radius:6px;font-size:1em;text-decoration:none}"
    "button{width:100%}.error{color:#b3261e}pre{white-space:pre-wrap;background:#f6f6f6;"
    "padding:12px;max-height:60vh;overflow:auto}img{max-width:100%}";

} // namespace

// Streams the file in pieces instead of loading it whole. Throws a 404 when the file cannot be
// opened or measured, so it must be called before anything else is written as the answer.
void enviarArchivo(httplib::Response& res, const fs::path& ruta, const std::string& tipo) {
    auto f = std::make_shared<std::ifstream>(ruta, std::ios::binary);
    std::error_code ec;
    auto tamano = fs::file_size(ruta, ec);
    if (!*f || ec) throw ErrorHttp(404, "El contenido ya no está disponible.");
    res.set_header("X-Content-Type-Options", "nosniff");
    // Content from people is never a page of ours: no scripts, no same-origin access.
    res.set_header("Content-Security-Policy",
                   "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline'");
    // The library calls the provider after this function has returned, so the lambda shares
    // ownership of the stream and keeps it open until the response is done.
    res.set_content_provider(tamano, tipo,
                             [f](std::size_t desde, std::size_t largo, httplib::DataSink& sink) {
                                 // At most 64 KiB per call, and never more than was asked for; the
                                 // library calls again with the next offset. A file of 150000
                                 // bytes goes out as 65536, 65536 and 18928.
                                 std::vector<char> b(std::min<std::size_t>(largo, 1 << 16));
                                 f->seekg(static_cast<std::streamoff>(desde));
                                 f->read(b.data(), static_cast<std::streamsize>(b.size()));
                                 auto n = f->gcount();
                                 // A file that shrank after it was measured gives nothing here;
                                 // false ends the transfer, since the promised length can no
                                 // longer be met.
                                 if (n <= 0) return false;
                                 return sink.write(b.data(), static_cast<std::size_t>(n));
                             });
}

namespace {

// Uses steps of 1024 and stops at MB: 1536 gives "1.5 KB" and 2 GiB gives "2048.0 MB".
std::string tamanoLegible(int64_t b) {
    char t[32];
    if (b < 1024)
        std::snprintf(t, sizeof t, "%lld B", static_cast<long long>(b));
    else if (b < 1024 * 1024)
        std::snprintf(t, sizeof t, "%.1f KB", b / 1024.0);
    else
        std::snprintf(t, sizeof t, "%.1f MB", b / 1048576.0);
    return t;
}

// Invalid bytes become U+FFFD so a text page never carries a broken sequence.
std::string utf8Reparado(const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size();) {
        // The lead byte only suggests a length; utf8Valido decides. A stray continuation byte
        // (0x80 to 0xBF) keeps length 1.
        std::size_t largo = 1;
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0xF0)
            largo = 4;
        else if (c >= 0xE0)
            largo = 3;
        else if (c >= 0xC0)
            largo = 2;
        if (i + largo <= s.size() && utf8Valido(std::string_view(s).substr(i, largo))) {
            r.append(s, i, largo);
            i += largo;
        } else {
            r += "\xEF\xBF\xBD";
            // Skips one byte, not the whole supposed sequence, so that a good character right
            // after a broken one survives: E2 82 41 becomes two U+FFFD and an "A".
            ++i;
        }
    }
    return r;
}

} // namespace

// Escapes the title but inserts the body as it is: callers must escape whatever in it comes from
// people.
std::string paginaHtml(const std::string& titulo, const std::string& cuerpo) {
    return "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width,initial-scale=1\"><link rel=\"icon\" type=\"image/svg+xml\" "
           "href=\"/icono.svg\"><title>" +
           escaparHtml(titulo) + "</title><style>" + estilo + "</style></head><body><main>" + cuerpo +
           "</main></body></html>";
}

// The policy allows inline styles and images from this same origin and nothing else, so a script
// added to a page would not run.
void responderPagina(httplib::Response& res, int estado, const std::string& html) {
    res.status = estado;
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'");
    res.set_content(html, "text/html; charset=utf-8");
}

void Servicio::registrarContenido() {
    ruta("GET", R"(/contenido/([0-9a-f]{32}))", Acceso::libre, [this](Contexto& c) {
        auto id = c.req.matches[1].str();
        bool ver = c.param("ver") == "1", publico = c.param("pub") == "1";
        // The signature is checked before the database is read, so an unsigned request gets the
        // same 403 whether or not the item exists. The flags ver and pub are part of the signed
        // text; changing either in the address breaks it.
        if (!contenidoFirmado(id, c.param("exp").value_or(""), ver, c.param("firma").value_or(""), publico))
            throw ErrorHttp(403, "El enlace venció o no es válido. Pida uno nuevo.");
        auto it = itemPorId(id);
        // A folder has no content to send. An address handed out by a public page also stops
        // working once the link is withdrawn, even before its expiry.
        if (!it || it->esCarpeta() || (publico && !enlacePublicoVigente(*it)))
            throw ErrorHttp(404, "El contenido ya no está disponible.");
        c.res.set_header("Content-Disposition",
                         std::string(ver ? "inline; " : "attachment; ") + nombreParaCabecera(it->nombre));
        enviarArchivo(c.res, rutaContenido(id), tipoContenido(it->nombre));
    });

    // Thumbnails load without credentials: each viewer gets an address of their own, signed, and it
    // serves only while that viewer still reaches the item (a withdrawn share or a block ends it).
    ruta("GET", R"(/storage/m/([A-Za-z0-9_-]{22})\.[a-z0-9]{1,5})", Acceso::libre, [this](Contexto& c) {
        auto codigo = c.req.matches[1].str();
        auto texto = c.param("p").value_or("");
        auto persona = enteroDecimal(texto);
        // The signature covers the text of "p" as received, not the parsed number. Each failure in
        // this handler gives the same 404, so the answer does not tell which check failed.
        if (!persona ||
            !firmaValida(secretoFirma_, "miniatura\n" + codigo + "\n" + texto, c.param("f").value_or("")))
            throw ErrorHttp(404, "La miniatura no existe.");
        auto v = consultarItems(*bd_, "WHERE i.miniatura = ?1", {codigo});
        if (v.empty()) throw ErrorHttp(404, "La miniatura no existe.");
        const auto& it = v.front();
        bool alcanza = false;
        // Person 0 stands for the visitors of a public page, who have no account; for them the
        // public link itself must be alive.
        if (*persona == 0) {
            alcanza = enlacePublicoVigente(it);
        } else if (auto p = personaPorId(*persona)) {
            alcanza = ambitoPara(*p, it).has_value();
        }
        if (!alcanza) throw ErrorHttp(404, "La miniatura no existe.");
        enviarArchivo(c.res, rutaContenido(it.id), tipoContenido(it.nombre));
    });

    ruta("GET", R"(/archivoszelvoview/([A-Za-z0-9_-]{1,64}))", Acceso::libre, [this](Contexto& c) {
        auto v = consultarItems(*bd_, "WHERE i.preview = ?1", {c.req.matches[1].str()});
        // An unknown link and a withdrawn one show the same page.
        if (v.empty() || !enlacePublicoVigente(v.front()))
            return responderPagina(c.res, 404,
                                   paginaHtml("Zelvo",
                                              "<h1>Zelvo</h1><p>Este enlace no existe o dejó de estar "
                                              "disponible.</p>"));
        const auto& it = v.front();
        std::string cuerpo = "<h1>" + escaparHtml(it.nombre) + "</h1><p>" + tamanoLegible(it.tamano) +
                             " · compartido con Zelvo</p>";
        auto vista = vistaDe(it.nombre);
        // The thumbnail wins over the text excerpt; an item with neither gets only its name, size
        // and download button.
        if (it.miniatura) {
            cuerpo += "<img alt=\"" + escaparHtml(it.nombre) + "\" src=\"/" +
                      escaparHtml(rutaMiniatura(it, 0)) + "\">";
        } else if (vista == "texto") {
            std::ifstream f(rutaContenido(it.id), std::ios::binary);
            // Only the first 64 KiB are shown. The cut may fall inside a character, and
            // utf8Reparado then replaces the leftover bytes. It runs before the escaping, so that
            // what is escaped is already well formed.
            std::string texto(64 * 1024, '\0');
            f.read(texto.data(), static_cast<std::streamsize>(texto.size()));
            texto.resize(static_cast<std::size_t>(f.gcount()));
            cuerpo += "<pre>" + escaparHtml(utf8Reparado(texto)) + "</pre>";
        }
        // The download address lasts an hour (3600 s) from the moment the page is built; after
        // that the page must be loaded again to get a fresh one.
        cuerpo += "<p><a class=\"boton\" href=\"" + escaparHtml(urlContenido(it.id, false, 3600, true)) +
                  "\">Descargar</a></p>";
        responderPagina(c.res, 200, paginaHtml(it.nombre + " · Zelvo", cuerpo));
    });

    // Without an icon of its own every page sends the browser to a missing /favicon.ico, an error in
    // its console.
    ruta("GET", "/icono.svg", Acceso::libre, [](Contexto& c) {
        c.res.set_header("Cache-Control", "max-age=86400");
        c.res.set_content(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\"><rect width=\"32\" "
            "height=\"32\" rx=\"8\" fill=\"#3B6CF6\"/><path d=\"M9 9h14v3L13 21h10v3H9v-3l10-9H9z\" "
            "fill=\"#fff\"/></svg>",
            "image/svg+xml");
    });

    struct PaginaWeb {
        const char* ruta;
        const char* titulo;
        const char* texto;
    };
    // Titles and texts go into the page body without escaping, so entries here must be plain text
    // that is also valid HTML.
    static const PaginaWeb paginas[] = {
        {"/", "Zelvo", "Sus archivos en la nube de Zelvo. Abra la aplicación para trabajar con ellos."},
        {"/privacidad", "Privacidad",
         "Zelvo guarda sus archivos solo para usted y las personas con quienes los "
         "comparte. El asistente lee únicamente las áreas que su empresa permite."},
        {"/terminos", "Términos de uso",
         "Al usar Zelvo acepta guardar en el servicio solo contenido que le "
         "pertenece o que tiene derecho a compartir."},
        {"/profile", "Perfil", "Su perfil se administra desde la aplicación Zelvo."},
        {"/zelvomisarchivos", "Mis archivos",
         "Sus archivos se ven y se administran desde la aplicación Zelvo."},
    };
    for (const auto& p : paginas) {
        // Each handler keeps its own copy of the entry, which is just three pointers to literals
        // that live as long as the program.
        ruta("GET", p.ruta, Acceso::libre, [p](Contexto& c) {
            responderPagina(c.res, 200,
                            paginaHtml(std::string(p.titulo) + " · Zelvo",
                                       std::string("<h1>") + p.titulo + "</h1><p>" + p.texto + "</p>"));
        });
    }
}

namespace {
// What a content address signs. One handed out by a public page says so, and serves only while the link
// lives.
std::string firmado(const std::string& itemId, const std::string& expira, bool ver, bool publico) {
    // Newlines keep the fields apart, so digits cannot move from one to the next and yield the
    // same text. A public download signs the id, the expiry, "0" and "publico", one per line.
    return itemId + "\n" + expira + "\n" + (ver ? "1" : "0") + (publico ? "\npublico" : "");
}
} // namespace

// The lifetime is in seconds: with a clock at 1000 and a life of 3600, exp is 4600. The tag is
// base64url and needs no escaping in the query.
std::string Servicio::urlContenido(const std::string& itemId, bool ver, int64_t vida, bool publico) {
    auto expira = std::to_string(ahora() + vida);
    auto firma = firmar(secretoFirma_, firmado(itemId, expira, ver, publico));
    return base() + "/contenido/" + itemId + "?exp=" + expira + (ver ? "&ver=1" : "") +
           (publico ? "&pub=1" : "") + "&firma=" + firma;
}

// Gives a path without a leading slash; the caller adds it or the base. The item must have a
// thumbnail code, since the route does not match an empty one. The address carries no expiry:
// access is decided at each request. The "miniatura" prefix keeps these tags distinct from others
// made with the same secret.
std::string Servicio::rutaMiniatura(const Item& it, int64_t personaId) {
    auto persona = std::to_string(personaId);
    return "storage/m/" + it.miniatura.value_or("") + "." + extension(it.nombre) + "?p=" + persona +
           "&f=" + firmar(secretoFirma_, "miniatura\n" + it.miniatura.value_or("") + "\n" + persona);
}

bool Servicio::contenidoFirmado(const std::string& itemId, const std::string& expira, bool ver,
                                const std::string& firma, bool publico) {
    auto exp = enteroDecimal(expira);
    // The second named by exp still counts as valid. Text that is not a decimal number is refused
    // before any signature is computed.
    if (!exp || *exp < ahora()) return false;
    return firmaValida(secretoFirma_, firmado(itemId, expira, ver, publico), firma);
}

} // namespace servicio

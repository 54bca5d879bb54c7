/*
 * Checks and converts the text the service handles: names, dates, numbers, HTML and header values.
 * The functions keep no state and work on bytes, treating the input as UTF-8 where accents matter.
 * File types follow one path: the extension is cut from the name and folded to plain lower case,
 * then looked up in a single table that gives both the viewer and the MIME type. Checks report
 * failure through their return value and don't throw.
 */
#include "servicio_texto.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <httplib.h>

namespace servicio {

// The lead byte tells how many continuation bytes follow, and each of those adds six bits to the
// code point. For "é" (C3 A9) the lead leaves 3, and 3 shifted by six plus 0x29 gives 0xE9. Empty
// text is valid.
bool utf8Valido(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        int resto;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            resto = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            resto = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            resto = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // i + resto is the index of the last byte of the sequence, so text cut off in the middle
        // of a character is refused before anything past its end is read.
        if (i + resto >= s.size()) return false;
        for (int k = 1; k <= resto; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((resto == 1 && cp < 0x80) || (resto == 2 && cp < 0x800) || (resto == 3 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += resto + 1;
    }
    return true;
}

// Counts the bytes that don't continue a character, so "año" gives 3 although it takes 4 bytes.
// The text should already be valid UTF-8. A letter followed by a separate combining accent counts
// as two.
std::size_t caracteres(std::string_view s) {
    return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Returns the message for the first rule broken, and nullopt when the name is good, so a value
// means failure. The empty check has to stay ahead of front() and back(), which are undefined on
// empty text.
std::optional<std::string> problemaNombre(std::string_view nombre) {
    if (nombre.empty()) return "El nombre no puede estar vacío.";
    // The limit is in bytes, not characters: 128 times "ñ" is 256 bytes and is refused.
    if (nombre.size() > 255) return "El nombre es demasiado largo (máximo 255 bytes).";
    if (!utf8Valido(nombre)) return "El nombre no es texto UTF-8 válido.";
    // The loop variable must be unsigned: where char is signed, the bytes of accented letters
    // would be negative and pass for control characters.
    for (unsigned char c : nombre)
        if (c < 0x20 || c == 0x7F) return "El nombre no puede contener caracteres de control.";
    if (nombre.find('/') != std::string_view::npos || nombre.find('\\') != std::string_view::npos)
        return "El nombre no puede contener «/» ni «\\».";
    if (nombre == "." || nombre == "..") return "El nombre no puede ser «.» ni «..».";
    if (nombre.front() == ' ' || nombre.back() == ' ')
        return "El nombre no puede empezar ni terminar con espacios.";
    return std::nullopt;
}

// Goes over the input once, so the ampersands it adds aren't escaped again. Text that is already
// escaped gets escaped a second time, so call it just once, on output. With both kinds of quotes
// covered, the result also fits inside a quoted attribute.
std::string escaparHtml(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&':
            r += "&amp;";
            break;
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        case '"':
            r += "&quot;";
            break;
        case '\'':
            r += "&#39;";
            break;
        default:
            r += c;
        }
    }
    return r;
}

// Takes seconds since 1970 and gives UTC, as the final Z says: 0 becomes 1970-01-01T00:00:00Z.
// gmtime_r fills a local struct, so threads don't share a buffer as they would with gmtime.
std::string fechaIso(int64_t segundos) {
    std::time_t t = static_cast<std::time_t>(segundos);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return b;
}

// Folds case and Spanish accents so texts can be compared: "Ñandú" becomes "nandu". Letters
// outside the table, such as "ç", and accents written as separate combining marks are copied
// unchanged. The result can be shorter than the input, so positions in one don't match the other.
std::string plegar(std::string_view s) {
    static const std::array<std::pair<std::string_view, char>, 14> acentos{{{"á", 'a'},
                                                                            {"é", 'e'},
                                                                            {"í", 'i'},
                                                                            {"ó", 'o'},
                                                                            {"ú", 'u'},
                                                                            {"ü", 'u'},
                                                                            {"ñ", 'n'},
                                                                            {"Á", 'a'},
                                                                            {"É", 'e'},
                                                                            {"Í", 'i'},
                                                                            {"Ó", 'o'},
                                                                            {"Ú", 'u'},
                                                                            {"Ü", 'u'},
                                                                            {"Ñ", 'n'}}};
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        bool hecho = false;
        for (const auto& [acento, letra] : acentos) {
            if (s.substr(i, acento.size()) == acento) {
                r += letra;
                i += acento.size();
                hecho = true;
                break;
            }
        }
        if (!hecho) {
            char c = s[i++];
            // Limited to A-Z by hand so that the locale plays no part and the bytes of other UTF-8
            // characters stay intact.
            r += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return r;
}

// Only the last dot counts, and a leading one doesn't start an extension: "copia.tar.PNG" gives
// "png", while ".perfil" and "informe." give empty text.
std::string extension(std::string_view nombre) {
    auto punto = nombre.rfind('.');
    if (punto == std::string_view::npos || punto == 0) return "";
    return plegar(nombre.substr(punto + 1));
}

namespace {
struct TipoArchivo {
    std::string_view ext;
    std::string_view vista;
    std::string_view mime;
};
// Extensions must be written as plegar leaves them, in lower case without accents, or they never
// match. Keep the size equal to the number of rows: a spare slot would have an empty extension and
// match names that have none, giving them an empty MIME type.
constexpr std::array<TipoArchivo, 19> tipos{{
    {"txt", "texto", "text/plain; charset=utf-8"},
    {"md", "texto", "text/plain; charset=utf-8"},
    {"csv", "texto", "text/plain; charset=utf-8"},
    {"log", "texto", "text/plain; charset=utf-8"},
    {"json", "texto", "text/plain; charset=utf-8"},
    {"xml", "texto", "text/plain; charset=utf-8"},
    {"ini", "texto", "text/plain; charset=utf-8"},
    {"yaml", "texto", "text/plain; charset=utf-8"},
    {"yml", "texto", "text/plain; charset=utf-8"},
    {"png", "imagen", "image/png"},
    {"jpg", "imagen", "image/jpeg"},
    {"jpeg", "imagen", "image/jpeg"},
    {"gif", "imagen", "image/gif"},
    {"webp", "imagen", "image/webp"},
    {"bmp", "imagen", "image/bmp"},
    {"svg", "imagen", "image/svg+xml"},
    {"ico", "imagen", "image/x-icon"},
    {"pdf", "", "application/pdf"},
    {"zip", "", "application/zip"},
}};
const TipoArchivo* tipoDe(std::string_view nombre) {
    auto ext = extension(nombre);
    for (const auto& t : tipos)
        if (t.ext == ext) return &t;
    return nullptr;
}
} // namespace

// nullopt covers both an unknown extension and a known one without a viewer, such as "pdf".
std::optional<std::string> vistaDe(std::string_view nombre) {
    auto* t = tipoDe(nombre);
    if (!t || t->vista.empty()) return std::nullopt;
    return std::string(t->vista);
}

std::string tipoContenido(std::string_view nombre) {
    auto* t = tipoDe(nombre);
    return t ? std::string(t->mime) : "application/octet-stream";
}

std::string codificarUrl(const std::string& s) {
    // Relies on httplib's internal detail namespace, so check this call when updating that
    // library.
    return httplib::detail::encode_query_param(s);
}

// Gives the name twice: a plain ASCII form, and an encoded one that carries the real name for
// clients that understand filename*. In the first, each byte outside printable ASCII, each quote
// and each backslash turns into "_", so nothing can end the quoted text early; "año.txt" becomes
// "a__o.txt" because "ñ" is two bytes.
std::string nombreParaCabecera(const std::string& nombre) {
    std::string ascii;
    for (unsigned char c : nombre)
        ascii += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? c : '_';
    return "filename=\"" + ascii + "\"; filename*=UTF-8''" + codificarUrl(nombre);
}

// The whole text has to be the number: "80a", " 80", "+80" and empty text give nullopt, as does a
// value too big for 64 bits. A minus sign is accepted, so callers that need a positive number must
// check the range.
std::optional<int64_t> enteroDecimal(std::string_view s) {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

} // namespace servicio

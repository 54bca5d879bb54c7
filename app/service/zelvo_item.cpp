#include "zelvo_item.h"

#include "api.h"
#include "lexico_json.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {

const Json* entrada(const Json& objeto, const char* clave) {
    auto it = objeto.find(clave);
    if (it == objeto.end() || it->is_null()) return nullptr;
    return &*it;
}

// Whether the path part of `ruta` has a "." or ".." segment, either dot perhaps written %2e: Qt
// removes those before sending, so the address would be fetched from elsewhere than it reads.
bool tieneSegmentoPunto(QStringView ruta) {
    qsizetype fin = ruta.size();
    for (qsizetype k = 0; k < ruta.size(); ++k) {
        if (ruta[k] == u'?' || ruta[k] == u'#') {
            fin = k;
            break;
        }
    }
    int puntos = 0;
    bool otro = false;
    for (qsizetype k = 0; k <= fin; ++k) {
        if (k == fin || ruta[k] == u'/') {
            if (!otro && (puntos == 1 || puntos == 2)) return true;
            puntos = 0;
            otro = false;
        } else if (ruta[k] == u'.') {
            ++puntos;
        } else if (ruta[k] == u'%' && k + 2 < fin && ruta[k + 1] == u'2' &&
                   (ruta[k + 2] == u'e' || ruta[k + 2] == u'E')) {
            ++puntos;
            k += 2;
        } else {
            otro = true;
        }
    }
    return false;
}

qint64 truncar(double n) {
    if (std::isnan(n)) return 0;
    constexpr double maximo = 9.2e18;
    if (n >= maximo) return std::numeric_limits<qint64>::max();
    if (n <= -maximo) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(n);
}

// Digits at s[i, i + n) as a number, or -1.
int numero(std::string_view s, size_t i, size_t n) {
    int v = 0;
    for (size_t k = i; k < i + n; ++k) {
        if (s[k] < '0' || s[k] > '9') return -1;
        v = v * 10 + (s[k] - '0');
    }
    return v;
}

// The service's own form, "2024-05-06T07:08:09Z" with optional milliseconds and a "+hh:mm" offset
// instead of Z, read by hand: Qt's parser costs more than the rest of an item. None for anything else.
std::optional<QDateTime> fechaRapida(std::string_view s) {
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    const int anio = numero(s, 0, 4), mes = numero(s, 5, 2), dia = numero(s, 8, 2);
    const int hora = numero(s, 11, 2), minuto = numero(s, 14, 2), segundo = numero(s, 17, 2);
    if (anio < 0 || mes < 0 || dia < 0 || hora < 0 || minuto < 0 || segundo < 0) return std::nullopt;
    size_t i = 19;
    int ms = 0;
    if (s[i] == '.') {
        if (s.size() < i + 5 || (ms = numero(s, i + 1, 3)) < 0) return std::nullopt;
        i += 4;
    }
    const QDate fecha(anio, mes, dia);
    const QTime tiempo(hora, minuto, segundo, ms);
    if (!fecha.isValid() || !tiempo.isValid()) return std::nullopt;
    if (s[i] == 'Z' && i + 1 == s.size()) return QDateTime(fecha, tiempo, Qt::UTC);
    if ((s[i] == '+' || s[i] == '-') && i + 6 == s.size() && s[i + 3] == ':') {
        const int h = numero(s, i + 1, 2), m = numero(s, i + 4, 2);
        if (h < 0 || h > 14 || m < 0 || m > 59) return std::nullopt;
        const int desfase = (h * 3600 + m * 60) * (s[i] == '-' ? -1 : 1);
        return QDateTime(fecha, tiempo, Qt::OffsetFromUTC, desfase);
    }
    return std::nullopt;
}

ZelvoItem desdeJson(const Json& o, const QString& base);

} // namespace

std::optional<QDateTime> fechaDelServicio(std::string_view texto) {
    if (auto d = fechaRapida(texto)) return d;
    const QDateTime d =
        QDateTime::fromString(QString::fromUtf8(texto.data(), qsizetype(texto.size())), Qt::ISODateWithMs);
    if (!d.isValid()) return std::nullopt;
    return d;
}

QString baseDeEnlaces(const QUrl& base) {
    return base.toString(QUrl::StripTrailingSlash | QUrl::FullyEncoded);
}

ZelvoItem ZelvoItem::fromJson(const Json& o, const QUrl& base) {
    return desdeJson(o, baseDeEnlaces(base));
}

namespace {

// The keys an item is built from, by position; every other key of an item is skipped unread.
enum Clave : unsigned char {
    kId,
    kIdAlterno,
    kNombre,
    kTipo,
    kTamano,
    kPreview,
    kMiniatura,
    kPropio,
    kVista,
    kAreaId,
    kAmbito,
    kFecha,
    kNumClaves
};
constexpr std::array<std::string_view, kNumClaves> kClaves = {
    "id",          "_id",    "name",  "type",    "size",   "preview",
    "img_preview", "propio", "vista", "area_id", "ambito", "updated_at"};

// The known key spelled `k`, or -1.
int claveDe(std::string_view k) {
    if (k.size() < 2 || k.size() > 11) return -1;
    for (int c = 0; c < kNumClaves; ++c)
        if (kClaves[size_t(c)] == k) return c;
    return -1;
}

// The item from its fields: `campo(clave)` gives a key's value, or null when the key is absent or null.
template <typename Campo> ZelvoItem construir(const Campo& campo, const QString& base) {
    ZelvoItem it;
    const Json* id = campo(kId);
    if (!id) id = campo(kIdAlterno);
    if (id) it.id = textoDe(*id);
    const Json* nombre = campo(kNombre);
    it.nombre = nombre ? textoDe(*nombre) : QStringLiteral("Sin nombre");
    const Json* tipo = campo(kTipo);
    it.esCarpeta = tipo && tipo->is_string() && tipo->template get_ref<const std::string&>() == "folder";
    if (const Json* tam = campo(kTamano)) {
        if (!tam->is_number()) throw ErrorRespuesta("El tamaño de un elemento no es un número.");
        it.tamano = tam->is_number_float() ? truncar(tam->template get<double>())
                    : tam->is_number_unsigned()
                        ? static_cast<qint64>(std::min<std::uint64_t>(tam->template get<std::uint64_t>(),
                                                                      std::numeric_limits<qint64>::max()))
                        : tam->template get<qint64>();
    }
    const auto textoOpcional = [&campo](Clave clave) -> std::optional<QString> {
        const Json* v = campo(clave);
        if (!v) return std::nullopt;
        if (!v->is_string())
            throw ErrorRespuesta("El campo «" + std::string(kClaves[clave]) +
                                 "» de un elemento no es texto.");
        return textoDe(*v);
    };
    it.preview = textoOpcional(kPreview);
    if (const Json* img = campo(kMiniatura)) {
        const QString ruta = textoDe(*img);
        if (ruta.startsWith(QLatin1String("storage/")) && !tieneSegmentoPunto(ruta))
            it.miniatura = base + '/' + ruta;
    }
    const Json* propio = campo(kPropio);
    it.propio = !(propio && propio->is_boolean() && !propio->template get<bool>());
    it.vista = textoOpcional(kVista);
    it.areaId = textoOpcional(kAreaId);
    const Json* ambito = campo(kAmbito);
    it.ambito = ambito ? textoDe(*ambito) : QString();
    if (const Json* fecha = campo(kFecha); fecha && fecha->is_string())
        it.modificado = fechaDelServicio(fecha->template get_ref<const std::string&>());
    if (it.preview) it.enlace = base + QStringLiteral("/archivoszelvoview/") + *it.preview;
    return it;
}

ZelvoItem desdeJson(const Json& o, const QString& base) {
    if (!o.is_object()) throw ErrorRespuesta("Un elemento de la lista no es un objeto.");
    return construir([&o](Clave clave) { return entrada(o, kClaves[clave].data()); }, base);
}

// Reads a listing's text straight into items, one object at a time, with a tokenizer made for the
// listing: the generic one cost most of the reading. Only the values of the known keys are kept; every
// other value is checked as JSON and skipped. The common values (plain strings, short integers,
// literals) are read here; anything rarer under a known key (escapes, other numbers, objects, lists)
// is handed to the generic parser as its own text, so both readers give the same values. Duplicate
// keys keep the last value, as the document does.
class LectorLista : LexicoJson {
public:
    LectorLista(std::string_view texto, const QString& base) : LexicoJson(texto), _base(base) {}

    // The items, or TextoRoto; ErrorRespuesta for well-formed JSON of another shape.
    QList<ZelvoItem> leer() {
        // The generic parser skips a byte order mark too.
        if (_fin - _p >= 3 && std::string_view(_p, 3) == "\xEF\xBB\xBF") _p += 3;
        _espacio();
        if (_p == _fin) throw TextoRoto();
        if (*_p != '[') {
            _saltarValor();
            _final();
            throw ErrorRespuesta("La respuesta no es una lista de elementos.");
        }
        ++_p;
        QList<ZelvoItem> items;
        _espacio();
        if (_hay(']')) {
            ++_p;
            _final();
            return items;
        }
        for (;;) {
            _espacio();
            if (!_hay('{')) {
                _saltarValor();
                throw ErrorRespuesta("Un elemento de la lista no es un objeto.");
            }
            ++_p;
            items.append(_objeto());
            _espacio();
            if (_hay(',')) {
                ++_p;
                continue;
            }
            if (!_hay(']')) throw TextoRoto();
            ++_p;
            _final();
            return items;
        }
    }

private:
    // Only white space may follow the list; the generic reader takes a NUL byte for the end of the text.
    void _final() {
        _espacio();
        if (_p != _fin && *_p != '\0') throw TextoRoto();
    }

    // An item's object, after its '{'.
    ZelvoItem _objeto() {
        for (Json& v : _campos)
            v = nullptr;
        _espacio();
        if (_hay('}')) {
            ++_p;
            return _construir();
        }
        for (;;) {
            _espacio();
            if (!_hay('"')) throw TextoRoto();
            bool escapes = false;
            const std::string_view k = _cadena(escapes);
            const int clave = escapes ? claveDe(_decodificada(k)) : claveDe(k);
            _espacio();
            if (!_hay(':')) throw TextoRoto();
            ++_p;
            _espacio();
            if (clave >= 0)
                _campos[size_t(clave)] = _valor();
            else
                _saltarValor();
            _espacio();
            if (_hay(',')) {
                ++_p;
                continue;
            }
            if (!_hay('}')) throw TextoRoto();
            ++_p;
            return _construir();
        }
    }
    ZelvoItem _construir() {
        return construir(
            [this](Clave clave) -> const Json* {
                return _campos[clave].is_null() ? nullptr : &_campos[clave];
            },
            _base);
    }

    // A value under a known key.
    Json _valor() {
        if (_p == _fin) throw TextoRoto();
        const char* inicio = _p;
        switch (*_p) {
        case '"': {
            bool escapes = false;
            const std::string_view v = _cadena(escapes);
            return escapes ? Json(_decodificada(v)) : Json(std::string(v));
        }
        case 't':
            _literal("true");
            return true;
        case 'f':
            _literal("false");
            return false;
        case 'n':
            _literal("null");
            return nullptr;
        case '{':
        case '[':
            _saltarValor();
            return _generico(inicio);
        default:
            break;
        }
        bool corto = false;
        _numero(corto);
        if (!corto) return _generico(inicio);
        // The generic parser gives the same types: a signed integer for a minus sign, else unsigned.
        const std::int64_t n = _enteroCorto(inicio);
        if (*inicio == '-') return Json(n);
        return Json(std::uint64_t(n));
    }
    // The generic parser's value for the text from `inicio` to here, already checked well-formed.
    Json _generico(const char* inicio) const {
        Json v = Json::parse(inicio, _p, nullptr, false);
        if (v.is_discarded()) throw TextoRoto(); // e.g. a number too large for a double
        return v;
    }
    std::string _decodificada(std::string_view cadena) const {
        // `cadena` is the text between the quotes; the generic parser reads the escapes.
        const Json v = Json::parse(cadena.data() - 1, cadena.data() + cadena.size() + 1, nullptr, false);
        if (v.is_discarded()) throw TextoRoto();
        return v.get<std::string>();
    }

    // Checks one value of any kind and moves past it, without keeping it. Iterative, so that deep
    // nesting costs no stack.
    void _saltarValor() {
        std::vector<char> abiertos; // '{' or '[' for each open container
        for (;;) {
            _espacio();
            if (_p == _fin) throw TextoRoto();
            bool escapes = false;
            switch (*_p) {
            case '{':
                ++_p;
                _espacio();
                if (_hay('}')) {
                    ++_p;
                    break;
                }
                abiertos.push_back('{');
                _claveSaltada();
                continue;
            case '[':
                ++_p;
                _espacio();
                if (_hay(']')) {
                    ++_p;
                    break;
                }
                abiertos.push_back('[');
                continue;
            case '"':
                _cadena(escapes);
                break;
            case 't':
                _literal("true");
                break;
            case 'f':
                _literal("false");
                break;
            case 'n':
                _literal("null");
                break;
            default: {
                const char* inicio = _p;
                bool corto = false;
                _numero(corto);
                // The generic reader refuses a number too large for a double.
                if (!corto) _generico(inicio);
            }
            }
            // A value is done: close what ends here, or go on to the next value of a container.
            for (;;) {
                if (abiertos.empty()) return;
                _espacio();
                if (_hay(',')) {
                    ++_p;
                    if (abiertos.back() == '{') _claveSaltada();
                    break;
                }
                if (!_hay(abiertos.back() == '{' ? '}' : ']')) throw TextoRoto();
                ++_p;
                abiertos.pop_back();
            }
        }
    }
    // An object's key and its colon, inside a skipped value.
    void _claveSaltada() {
        _espacio();
        if (!_hay('"')) throw TextoRoto();
        bool escapes = false;
        _cadena(escapes);
        _espacio();
        if (!_hay(':')) throw TextoRoto();
        ++_p;
    }

    const QString& _base;
    std::array<Json, kNumClaves> _campos;
};

} // namespace

QList<ZelvoItem> ZelvoItem::listaDe(const std::optional<Json>& valor, const QUrl& base) {
    return listaDe(valor, baseDeEnlaces(base));
}

QList<ZelvoItem> ZelvoItem::listaDe(const std::optional<Json>& valor, const QString& base) {
    if (!valor || !valor->is_array()) throw ErrorRespuesta("La respuesta no es una lista de elementos.");
    QList<ZelvoItem> items;
    items.reserve(static_cast<qsizetype>(valor->size()));
    for (const Json& o : *valor)
        items.append(desdeJson(o, base));
    return items;
}

std::optional<QList<ZelvoItem>> ZelvoItem::listaDeTexto(std::string_view texto, const QString& base) {
    try {
        return LectorLista(texto, base).leer();
    } catch (const TextoRoto&) {
        return std::nullopt;
    }
}

void ordenar(QList<ZelvoItem>& items) {
    // Each key is lower-cased once and sits beside its folder mark, so a comparison reads no item.
    struct Clave {
        bool carpeta;
        QString nombre;
        qsizetype indice;
    };
    std::vector<Clave> claves;
    claves.reserve(size_t(items.size()));
    for (qsizetype k = 0; k < items.size(); ++k)
        claves.push_back({items[k].esCarpeta, items[k].nombre.toLower(), k});
    const auto antes = [](const Clave& a, const Clave& b) {
        if (a.carpeta != b.carpeta) return a.carpeta;
        return a.nombre < b.nombre; // QString's operator< compares UTF-16 code units
    };
    // The service mostly lists in this order already: then there is nothing to move.
    if (std::is_sorted(claves.begin(), claves.end(), antes)) return;
    std::stable_sort(claves.begin(), claves.end(), antes);
    QList<ZelvoItem> ordenados;
    ordenados.reserve(items.size());
    for (const auto& c : claves)
        ordenados.append(std::move(items[c.indice]));
    items = std::move(ordenados);
}

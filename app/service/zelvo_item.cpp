#include "zelvo_item.h"

#include "api.h"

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

// The item from its fields: `campo(clave)` gives a key's value, or null when the key is absent or null.
template <typename Campo> ZelvoItem construir(const Campo& campo, const QString& base) {
    ZelvoItem it;
    const Json* id = campo("id");
    if (!id) id = campo("_id");
    if (id) it.id = textoDe(*id);
    const Json* nombre = campo("name");
    it.nombre = nombre ? textoDe(*nombre) : QStringLiteral("Sin nombre");
    const Json* tipo = campo("type");
    it.esCarpeta = tipo && tipo->is_string() && tipo->template get_ref<const std::string&>() == "folder";
    if (const Json* tam = campo("size")) {
        if (!tam->is_number()) throw ErrorRespuesta("El tamaño de un elemento no es un número.");
        it.tamano = tam->is_number_float() ? truncar(tam->template get<double>())
                    : tam->is_number_unsigned()
                        ? static_cast<qint64>(std::min<std::uint64_t>(tam->template get<std::uint64_t>(),
                                                                      std::numeric_limits<qint64>::max()))
                        : tam->template get<qint64>();
    }
    const auto textoOpcional = [&campo](const char* clave) -> std::optional<QString> {
        const Json* v = campo(clave);
        if (!v) return std::nullopt;
        if (!v->is_string())
            throw ErrorRespuesta(std::string("El campo «") + clave + "» de un elemento no es texto.");
        return textoDe(*v);
    };
    it.preview = textoOpcional("preview");
    if (const Json* img = campo("img_preview")) {
        const QString ruta = textoDe(*img);
        if (ruta.startsWith(QLatin1String("storage/"))) it.miniatura = base + '/' + ruta;
    }
    const Json* propio = campo("propio");
    it.propio = !(propio && propio->is_boolean() && !propio->template get<bool>());
    it.vista = textoOpcional("vista");
    it.areaId = textoOpcional("area_id");
    const Json* ambito = campo("ambito");
    it.ambito = ambito ? textoDe(*ambito) : QString();
    if (const Json* fecha = campo("updated_at"); fecha && fecha->is_string())
        it.modificado = fechaDelServicio(fecha->template get_ref<const std::string&>());
    if (it.preview) it.enlace = base + QStringLiteral("/archivoszelvoview/") + *it.preview;
    return it;
}

ZelvoItem desdeJson(const Json& o, const QString& base) {
    if (!o.is_object()) throw ErrorRespuesta("Un elemento de la lista no es un objeto.");
    return construir([&o](const char* clave) { return entrada(o, clave); }, base);
}

// The keys an item is built from; every other key of an item is skipped unread.
constexpr std::array<std::string_view, 12> kClaves = {"id",    "_id",     "name",        "type",
                                                      "size",  "preview", "img_preview", "propio",
                                                      "vista", "area_id", "ambito",      "updated_at"};

// Reads a listing's text straight into items, one object at a time, keeping only the values of the
// keys above: no document of the whole answer is built and then freed. A value under a known key that
// is itself an object or a list is built whole, as the item's rules may print it. Duplicate keys keep
// the last value, as the document does.
class LectorLista {
public:
    using Cadena = Json::string_t;

    explicit LectorLista(const QString& base) : _base(base) {}

    QList<ZelvoItem> items;
    bool roto = false; // the text is not well-formed JSON

    bool null() { return _valor(Json()); }
    bool boolean(bool v) { return _valor(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return _valor(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return _valor(Json(v)); }
    bool number_float(Json::number_float_t v, const Cadena&) { return _valor(Json(v)); }
    bool string(Cadena& v) {
        // Only a kept value costs a copy.
        if ((_nivel == 2 && _clave < 0) || (_nivel > 2 && _pila.empty())) return true;
        return _valor(Json(v));
    }
    bool binary(Json::binary_t&) { return true; }

    bool start_object(std::size_t) {
        if (_nivel == 0) throw ErrorRespuesta("La respuesta no es una lista de elementos.");
        if (_nivel == 1) {
            for (Json& v : _campos)
                v = nullptr;
            ++_nivel;
            return true;
        }
        _abrir(Json::object());
        return true;
    }
    bool key(Cadena& k) {
        if (_nivel == 2) {
            _clave = -1;
            for (size_t c = 0; c < kClaves.size(); ++c)
                if (kClaves[c] == k) _clave = int(c);
        } else if (!_pila.empty()) {
            _claveAnidada = k;
        }
        return true;
    }
    bool end_object() {
        if (_nivel == 2) {
            items.append(construir(
                [this](const char* clave) -> const Json* {
                    for (size_t c = 0; c < kClaves.size(); ++c)
                        if (kClaves[c] == clave) return _campos[c].is_null() ? nullptr : &_campos[c];
                    return nullptr;
                },
                _base));
            --_nivel;
            _clave = -1;
            return true;
        }
        _cerrar();
        return true;
    }
    bool start_array(std::size_t) {
        if (_nivel == 0) {
            _nivel = 1;
            return true;
        }
        if (_nivel == 1) throw ErrorRespuesta("Un elemento de la lista no es un objeto.");
        _abrir(Json::array());
        return true;
    }
    bool end_array() {
        if (_nivel == 1) {
            _nivel = 0;
            return true;
        }
        _cerrar();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        roto = true;
        return false;
    }

private:
    // A value at the current place: kept when it is (inside) a known key's value of an item.
    bool _valor(Json v) {
        if (_nivel == 0) throw ErrorRespuesta("La respuesta no es una lista de elementos.");
        if (_nivel == 1) throw ErrorRespuesta("Un elemento de la lista no es un objeto.");
        if (_nivel == 2) {
            if (_clave >= 0) _campos[size_t(_clave)] = std::move(v);
            return true;
        }
        if (!_pila.empty()) _poner(std::move(v));
        return true;
    }
    // An object or a list opens below an item's key: built when the key is known, skipped when not.
    void _abrir(Json v) {
        ++_nivel;
        if (_nivel == 3) {
            if (_clave < 0) return;
            _campos[size_t(_clave)] = std::move(v);
            _pila.push_back(&_campos[size_t(_clave)]);
            return;
        }
        if (_pila.empty()) return;
        _pila.push_back(_poner(std::move(v)));
    }
    void _cerrar() {
        --_nivel;
        if (!_pila.empty()) _pila.pop_back();
    }
    Json* _poner(Json v) {
        Json& padre = *_pila.back();
        if (padre.is_array()) {
            padre.push_back(std::move(v));
            return &padre.back();
        }
        Json& hueco = padre[_claveAnidada];
        hueco = std::move(v);
        return &hueco;
    }

    const QString& _base;
    int _nivel = 0;  // 0 outside the list, 1 in the list, 2 in an item, more inside an item's value
    int _clave = -1; // the known key whose value comes next in an item, or -1
    std::array<Json, kClaves.size()> _campos;
    std::vector<Json*> _pila; // the values being built under a known key
    Cadena _claveAnidada;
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
    LectorLista lector(base);
    const bool entero = Json::sax_parse(texto.begin(), texto.end(), &lector);
    if (lector.roto || !entero) return std::nullopt;
    return std::move(lector.items);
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

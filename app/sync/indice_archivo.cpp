#include "indice_archivo.h"

#include "../service/lexico_json.h"
#include "archivo_durable.h"

#include <QSet>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using nlohmann::ordered_json;

namespace {

QString texto(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// An integer the entry's fields hold as they are (written back as the same digits).
bool entero(const ordered_json& v) {
    return v.is_number_integer() &&
           (!v.is_number_unsigned() ||
            v.get<ordered_json::number_unsigned_t>() <= ordered_json::number_unsigned_t(INT64_MAX));
}

bool utf8Valido(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size())).toUtf8() ==
           QByteArrayView(s.data(), qsizetype(s.size()));
}

void anadirEntero(std::string& salida, qint64 n) {
    char cifras[24];
    const auto fin = std::to_chars(cifras, cifras + sizeof cifras, n).ptr;
    salida.append(cifras, fin);
}

// Builds one JSON value from events, as the library's own tree builder does: a later duplicate key
// replaces the value in the earlier place.
class Constructor {
public:
    void empezar(ordered_json& raiz) {
        _raiz = &raiz;
        _pila.clear();
        _miembro = nullptr;
    }
    bool terminado() const { return _pila.empty(); }

    void valor(ordered_json&& v) {
        if (_pila.empty()) {
            *_raiz = std::move(v);
        } else if (_pila.back()->is_array()) {
            _pila.back()->push_back(std::move(v));
        } else {
            *_miembro = std::move(v);
        }
    }
    // The new container stays open until `cerrar`.
    void abrir(ordered_json&& v) {
        ordered_json* nuevo;
        if (_pila.empty()) {
            *_raiz = std::move(v);
            nuevo = _raiz;
        } else if (_pila.back()->is_array()) {
            _pila.back()->push_back(std::move(v));
            nuevo = &_pila.back()->back();
        } else {
            *_miembro = std::move(v);
            nuevo = _miembro;
        }
        // File entries have three members; growing from none would reallocate twice.
        if (nuevo->is_object()) nuevo->get_ptr<ordered_json::object_t*>()->reserve(4);
        _pila.push_back(nuevo);
    }
    void clave(std::string& k) { _miembro = &(*_pila.back())[std::move(k)]; }
    void cerrar() { _pila.pop_back(); }

private:
    ordered_json* _raiz = nullptr;
    std::vector<ordered_json*> _pila;
    ordered_json* _miembro = nullptr;
};

// The events of the whole index, straight into the maps. Where a value lands is decided by the
// top-level key it belongs to; "v", "archivos" and "carpetas" keep the state of their last occurrence,
// and the rules are checked once the text has parsed.
class LectorIndice {
public:
    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using string_t = ordered_json::string_t;
    using binary_t = ordered_json::binary_t;

    // `reserva`: about how many files the text holds.
    LectorIndice(IndiceLeido& salida, qsizetype reserva) : _salida(salida), _reserva(reserva) {}

    // After a successful parse: the load rules, in their order.
    void concluir() {
        if (!_esObjeto) return;
        if (_v == V::mala) return;
        _salida.version = _v == V::entera ? _version : 1;
        if (!_hayArchivos || !_archivosBien || !_hayCarpetas || !_carpetasBien || !_malas.isEmpty()) {
            _salida.archivos.vaciar();
            _salida.carpetas.vaciar();
            return;
        }
        _salida.completo = true;
    }

    bool null() { return escalar(ordered_json(nullptr)); }
    bool boolean(bool b) { return escalar(ordered_json(b)); }
    bool number_integer(number_integer_t n) {
        if (_compacta && (_paso == 3 || _paso == 5)) return campo(n);
        return escalar(ordered_json(n));
    }
    bool number_unsigned(number_unsigned_t n) {
        if (_compacta && (_paso == 3 || _paso == 5) && n <= number_unsigned_t(INT64_MAX))
            return campo(qint64(n));
        return escalar(ordered_json(n));
    }
    bool number_float(number_float_t n, const string_t&) { return escalar(ordered_json(n)); }
    bool string(string_t& s) {
        if (_compacta && _paso == 1) {
            // Copied, not moved: the parser keeps its buffer for the next text.
            _id.assign(s);
            ++_paso;
            return true;
        }
        if (_nivel == 2 && _en == En::carpetas && _saltar == 0) {
            _salida.carpetas.poner(_clave2, texto(s));
            _malas.remove(_clave2);
            return true;
        }
        return escalar(ordered_json(std::move(s)));
    }
    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return abrir(true); }
    bool start_array(std::size_t) { return abrir(false); }
    bool end_object() { return cerrar(); }
    bool end_array() { return cerrar(); }

    bool key(string_t& k) {
        if (_saltar > 0) return true;
        if (_nivel == 1) {
            _en = k == "v"          ? En::v
                  : k == "archivos" ? En::archivos
                  : k == "carpetas" ? En::carpetas
                                    : En::otro;
        } else if (_nivel == 2 && _en != En::otro) {
            _clave2 = texto(k);
        } else if (_compacta) {
            if ((_paso == 0 && k == "id") || (_paso == 2 && k == "tam") || (_paso == 4 && k == "mod")) {
                ++_paso;
            } else {
                generalizar();
                _constructor.clave(k);
            }
        } else if (_construyendo) {
            _constructor.clave(k);
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    enum class En { nada, v, archivos, carpetas, otro };
    enum class V { ausente, nula, entera, mala };

    bool campo(qint64 n) {
        (_paso == 3 ? _tam : _mod) = n;
        ++_paso;
        return true;
    }

    // The entry is not of the usual shape: what was read of it so far goes into a JSON object, and the
    // rest of it is built there.
    void generalizar() {
        _compacta = false;
        _construyendo = true;
        _entrada = ordered_json();
        _constructor.empezar(_entrada);
        _constructor.abrir(ordered_json::object());
        static const char* const kClaves[] = {"id", "tam", "mod"};
        for (int k = 0; k < _paso; ++k) {
            if (k % 2 == 0) {
                std::string clave = kClaves[k / 2];
                _constructor.clave(clave);
            } else {
                _constructor.valor(k == 1 ? ordered_json(_id) : ordered_json(k == 3 ? _tam : _mod));
            }
        }
    }

    bool escalar(ordered_json&& valor) {
        if (_saltar > 0) return true;
        if (_compacta) generalizar();
        if (_nivel == 0) return true; // a bare value: not an object
        if (_nivel == 1) {
            if (_en == En::v) {
                if (valor.is_null()) {
                    _v = V::nula;
                } else if (valor.is_number_integer()) {
                    _v = V::entera;
                    _version = valor.get<int>();
                } else {
                    _v = V::mala;
                }
            } else if (_en == En::archivos) {
                _hayArchivos = true;
                _archivosBien = false;
                _salida.archivos.vaciar();
            } else if (_en == En::carpetas) {
                _hayCarpetas = true;
                _carpetasBien = false;
                _salida.carpetas.vaciar();
                _malas.clear();
            }
            return true;
        }
        if (_construyendo) {
            _constructor.valor(std::move(valor));
            return true;
        }
        if (_nivel == 2 && _en == En::archivos) {
            _salida.archivos.poner(_clave2, std::move(valor));
        } else if (_nivel == 2 && _en == En::carpetas) {
            // Keeps the key's place: a later string value for it makes the index good again.
            _salida.carpetas.poner(_clave2, QString());
            _malas.insert(_clave2);
        }
        return true;
    }

    bool abrir(bool objeto) {
        ++_nivel;
        if (_saltar > 0) {
            ++_saltar;
            return true;
        }
        if (_compacta) generalizar();
        if (_nivel == 1) {
            _esObjeto = objeto;
            if (!objeto) _saltar = 1;
            return true;
        }
        if (_nivel == 2) {
            if (_en == En::archivos) {
                _hayArchivos = true;
                _archivosBien = objeto;
                _salida.archivos.vaciar();
                if (objeto) _salida.archivos.reservar(_reserva);
            } else if (_en == En::carpetas) {
                _hayCarpetas = true;
                _carpetasBien = objeto;
                _salida.carpetas.vaciar();
                _malas.clear();
            } else if (_en == En::v) {
                _v = V::mala;
            }
            if (!objeto || _en == En::v || _en == En::otro) _saltar = 1;
            return true;
        }
        if (_nivel == 3 && _en == En::carpetas) {
            _salida.carpetas.poner(_clave2, QString());
            _malas.insert(_clave2);
            _saltar = 1;
            return true;
        }
        if (_nivel == 3 && _en == En::archivos && objeto) {
            _compacta = true;
            _paso = 0;
            return true;
        }
        if (_nivel == 3 && _en == En::archivos) {
            _construyendo = true;
            _entrada = ordered_json();
            _constructor.empezar(_entrada);
        }
        _constructor.abrir(objeto ? ordered_json::object() : ordered_json::array());
        return true;
    }

    bool cerrar() {
        --_nivel;
        if (_saltar > 0) {
            --_saltar;
            return true;
        }
        if (_compacta) {
            // Only the entry itself can close here: anything nested made it general.
            if (_paso == 6) {
                _compacta = false;
                _salida.archivos.poner(_clave2, EntradaIndice(_id, _tam, _mod));
                return true;
            }
            generalizar();
        }
        if (_construyendo) {
            _constructor.cerrar();
            if (_constructor.terminado()) {
                _construyendo = false;
                _salida.archivos.poner(_clave2, std::move(_entrada));
            }
        }
        return true;
    }

    IndiceLeido& _salida;
    const qsizetype _reserva;
    int _nivel = 0;
    int _saltar = 0; // depth inside a value that is not kept
    bool _esObjeto = false;
    En _en = En::nada;
    V _v = V::ausente;
    int _version = 0;
    bool _hayArchivos = false, _archivosBien = false;
    bool _hayCarpetas = false, _carpetasBien = false;
    QSet<QString> _malas; // folder keys whose current value is not a string
    QString _clave2;
    bool _construyendo = false;
    // An entry read straight into fields while it has the usual shape; `_paso` counts what was read:
    // key "id", its string, key "tam", its integer, key "mod", its integer.
    bool _compacta = false;
    int _paso = 0;
    std::string _id;
    qint64 _tam = 0, _mod = 0;
    ordered_json _entrada;
    Constructor _constructor;
};

// The index in exactly the form `escribirIndice` gives it, the form of nearly every index on disk:
// {"v":N,"archivos":{"<key>":{"id":"<id>","tam":N,"mod":N},...},"carpetas":{"<key>":"<id>",...}}
// without white space, strings without escapes, integers of at most 18 digits. Anything else (another
// text, or well-formed JSON of any other form) throws TextoRoto, and the general reader reads the whole
// text: this one only takes the common case faster, keys and ids straight from the text.
class LectorExacto : LexicoJson {
public:
    explicit LectorExacto(std::string_view texto) : LexicoJson(texto) {}

    IndiceLeido leer(qsizetype reserva) {
        IndiceLeido salida;
        _literal("{\"v\":");
        // As the general reader takes it: the integer's low bits.
        salida.version = int(_entero());
        _literal(",\"archivos\":{");
        salida.archivos.reservar(reserva);
        if (_hay('}')) {
            ++_p;
        } else {
            for (;;) {
                const std::string_view clave = _sinEscapes();
                _literal(":{\"id\":");
                const std::string_view id = _sinEscapes();
                _literal(",\"tam\":");
                const qint64 tam = _entero();
                _literal(",\"mod\":");
                const qint64 mod = _entero();
                _literal("}");
                salida.archivos.poner(QString::fromUtf8(clave.data(), qsizetype(clave.size())),
                                      EntradaIndice(id, tam, mod));
                if (_siguiente()) break;
            }
        }
        _literal(",\"carpetas\":{");
        if (_hay('}')) {
            ++_p;
        } else {
            for (;;) {
                const std::string_view clave = _sinEscapes();
                _literal(":");
                const std::string_view id = _sinEscapes();
                salida.carpetas.poner(QString::fromUtf8(clave.data(), qsizetype(clave.size())),
                                      QString::fromUtf8(id.data(), qsizetype(id.size())));
                if (_siguiente()) break;
            }
        }
        _literal("}");
        if (_p != _fin) throw TextoRoto();
        salida.completo = true;
        return salida;
    }

private:
    std::string_view _sinEscapes() {
        if (!_hay('"')) throw TextoRoto();
        bool escapes = false;
        const std::string_view v = _cadena(escapes);
        if (escapes) throw TextoRoto();
        return v;
    }
    qint64 _entero() {
        const char* inicio = _p;
        bool corto = false;
        _numero(corto);
        if (!corto) throw TextoRoto();
        return _enteroCorto(inicio);
    }
    // After a member: true at the end of its object (then past it), false before the next member.
    bool _siguiente() {
        if (_hay(',')) {
            ++_p;
            return false;
        }
        _literal("}");
        return true;
    }
};

quint64 mezclar(quint64 h, quint64 palabra) {
    h ^= palabra;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

std::optional<QString> cadena(const ordered_json& objeto, const char* clave) {
    const auto it = objeto.find(clave);
    if (it == objeto.end() || !it->is_string()) return std::nullopt;
    return texto(it->get_ref<const std::string&>());
}

} // namespace

// What an entry keeps on the heap; never changed once made, so copies (and snapshots read on other
// threads) share it.
struct EntradaIndice::Fuera {
    std::atomic<int> usos{1};
    std::string id;    // kLargo: the id; size and time stay in the entry
    ordered_json otra; // kOtra: the value as read
};

static_assert(sizeof(void*) != 8 || sizeof(EntradaIndice) == 56, "an entry grew");

EntradaIndice::EntradaIndice(std::string_view id, qint64 tam, qint64 mod) : _tam(tam), _mod(mod) {
    _ponerId(id);
}

EntradaIndice::EntradaIndice(ordered_json valor) {
    if (valor.is_object() && valor.size() == 3) {
        auto it = valor.begin();
        const auto& id = *it;
        const bool esId = it.key() == "id" && id.is_string();
        const auto& tam = *++it;
        const bool esTam = it.key() == "tam" && entero(tam);
        const auto& mod = *++it;
        const bool esMod = it.key() == "mod" && entero(mod);
        // Text that is not UTF-8 is written with replacements, which only the JSON writer makes.
        if (esId && esTam && esMod && utf8Valido(id.get_ref<const std::string&>())) {
            _tam = tam.get<qint64>();
            _mod = mod.get<qint64>();
            _ponerId(id.get_ref<const std::string&>());
            return;
        }
    }
    auto* fuera = new Fuera;
    fuera->otra = std::move(valor);
    std::memcpy(_datos, &fuera, sizeof fuera);
    _datos[kIdEnLinea] = kOtra;
}

EntradaIndice::EntradaIndice(const EntradaIndice& otra) noexcept {
    _tomar(otra);
}

EntradaIndice::EntradaIndice(EntradaIndice&& otra) noexcept : _tam(otra._tam), _mod(otra._mod) {
    std::memcpy(_datos, otra._datos, sizeof _datos);
    otra._datos[kIdEnLinea] = 0;
}

EntradaIndice& EntradaIndice::operator=(const EntradaIndice& otra) noexcept {
    if (this != &otra) {
        _soltar();
        _tomar(otra);
    }
    return *this;
}

EntradaIndice& EntradaIndice::operator=(EntradaIndice&& otra) noexcept {
    if (this != &otra) {
        _soltar();
        _tam = otra._tam;
        _mod = otra._mod;
        std::memcpy(_datos, otra._datos, sizeof _datos);
        otra._datos[kIdEnLinea] = 0;
    }
    return *this;
}

EntradaIndice::~EntradaIndice() {
    _soltar();
}

void EntradaIndice::_ponerId(std::string_view id) {
    if (id.size() <= kIdEnLinea) {
        std::memcpy(_datos, id.data(), id.size());
        _datos[kIdEnLinea] = static_cast<unsigned char>(id.size());
        return;
    }
    auto* fuera = new Fuera;
    fuera->id.assign(id);
    std::memcpy(_datos, &fuera, sizeof fuera);
    _datos[kIdEnLinea] = kLargo;
}

EntradaIndice::Fuera* EntradaIndice::_fuera() const {
    if (_marca() < kLargo) return nullptr;
    Fuera* fuera;
    std::memcpy(&fuera, _datos, sizeof fuera);
    return fuera;
}

void EntradaIndice::_tomar(const EntradaIndice& otra) noexcept {
    _tam = otra._tam;
    _mod = otra._mod;
    std::memcpy(_datos, otra._datos, sizeof _datos);
    if (Fuera* fuera = _fuera()) fuera->usos.fetch_add(1, std::memory_order_relaxed);
}

void EntradaIndice::_soltar() noexcept {
    Fuera* fuera = _fuera();
    if (fuera && fuera->usos.fetch_sub(1, std::memory_order_acq_rel) == 1) delete fuera;
    _datos[kIdEnLinea] = 0;
}

std::string_view EntradaIndice::_idPropio() const {
    if (_marca() == kLargo) return _fuera()->id;
    return {reinterpret_cast<const char*>(_datos), _marca()};
}

std::optional<qint64> EntradaIndice::_entero(const char* clave, qint64 propio) const {
    if (_marca() != kOtra) return propio;
    const ordered_json& otra = _fuera()->otra;
    if (!otra.is_object()) return std::nullopt;
    const auto it = otra.find(clave);
    if (it == otra.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

std::optional<qint64> EntradaIndice::tam() const {
    return _entero("tam", _tam);
}

std::optional<qint64> EntradaIndice::mod() const {
    return _entero("mod", _mod);
}

std::optional<QString> EntradaIndice::id() const {
    if (_marca() != kOtra) {
        const std::string_view id = _idPropio();
        return QString::fromUtf8(id.data(), qsizetype(id.size()));
    }
    const ordered_json& otra = _fuera()->otra;
    if (!otra.is_object()) return std::nullopt;
    const auto it = otra.find("id");
    if (it == otra.end()) return std::nullopt;
    if (it->is_string()) return texto(it->get_ref<const std::string&>());
    return QString::fromStdString(it->dump());
}

ordered_json EntradaIndice::json() const {
    if (_marca() == kOtra) return _fuera()->otra;
    return ordered_json{{"id", std::string(_idPropio())}, {"tam", _tam}, {"mod", _mod}};
}

void EntradaIndice::escribir(std::string& salida) const {
    if (_marca() == kOtra) {
        salida += _fuera()->otra.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        return;
    }
    salida += "{\"id\":";
    anadirTextoJson(salida, _idPropio());
    salida += ",\"tam\":";
    anadirEntero(salida, _tam);
    salida += ",\"mod\":";
    anadirEntero(salida, _mod);
    salida += '}';
}

namespace {
// A file's member takes a hundred bytes or more as written: too few slots cost one more growth of the
// look-up table, too many a few bytes each.
qsizetype reservaPara(std::string_view texto) {
    return qsizetype(texto.size() / 128);
}
} // namespace

std::optional<IndiceLeido> leerIndiceExacto(std::string_view texto) {
    try {
        return LectorExacto(texto).leer(reservaPara(texto));
    } catch (const TextoRoto&) {
        return std::nullopt;
    }
}

IndiceLeido leerIndice(std::string_view texto) {
    if (auto exacto = leerIndiceExacto(texto)) return std::move(*exacto);
    return leerIndiceGeneral(texto);
}

IndiceLeido leerIndiceGeneral(std::string_view texto) {
    IndiceLeido salida;
    LectorIndice lector(salida, reservaPara(texto));
    const bool bien = ordered_json::sax_parse(texto.begin(), texto.end(), &lector);
    if (bien) lector.concluir();
    if (!salida.completo) {
        salida.archivos.vaciar();
        salida.carpetas.vaciar();
    }
    return salida;
}

std::string identidadIndice(std::optional<std::string_view> texto) {
    if (!texto) return "ninguno";
    // Not a defence against anyone: it tells whether the index was replaced since the journal began.
    quint64 h = 0xCBF29CE484222325ull ^ texto->size();
    const char* p = texto->data();
    size_t falta = texto->size();
    for (; falta >= 8; p += 8, falta -= 8) {
        quint64 palabra;
        std::memcpy(&palabra, p, 8);
        h = mezclar(h, palabra);
    }
    quint64 resto = 0;
    std::memcpy(&resto, p, falta);
    h = mezclar(h, resto ^ (quint64(falta) << 56));
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::to_string(texto->size()) + '-' + hex;
}

DiarioLeido aplicarDiario(IndiceLeido& indice, std::string_view diario, const std::string& identidad) {
    DiarioLeido salida;
    std::vector<std::string_view> lineas;
    for (size_t inicio = 0; inicio < diario.size();) {
        const size_t fin = diario.find('\n', inicio);
        if (fin == std::string_view::npos) break; // torn by a crash
        lineas.push_back(diario.substr(inicio, fin - inicio));
        inicio = fin + 1;
        salida.finValido = inicio;
    }
    if (lineas.empty()) return {};
    const auto leer = [](std::string_view linea) {
        return ordered_json::parse(linea.begin(), linea.end(), nullptr, false);
    };
    // The journal counts when it began on this index, or when this index is a fold of it.
    const auto nombra = [&](const ordered_json& r, const char* clave) {
        const auto v = r.is_object() ? cadena(r, clave) : std::nullopt;
        return v && v->toStdString() == identidad;
    };
    bool aceptado = nombra(leer(lineas.front()), "indice");
    for (size_t k = 1; k < lineas.size() && !aceptado; ++k)
        if (lineas[k].find("\"pliegue\"") != std::string_view::npos)
            aceptado = nombra(leer(lineas[k]), "pliegue");
    if (!aceptado) return {};
    salida.valido = true;
    for (size_t k = 1; k < lineas.size(); ++k) {
        ordered_json r = leer(lineas[k]);
        if (!r.is_object()) continue;
        if (const auto a = cadena(r, "a")) {
            const auto e = r.find("e");
            if (e == r.end() || !e->is_object()) continue;
            indice.archivos.poner(*a, std::move(*e));
        } else if (const auto c = cadena(r, "c")) {
            const auto id = cadena(r, "id");
            if (!id) continue;
            indice.carpetas.poner(*c, *id);
        } else if (const auto q = cadena(r, "q")) {
            indice.carpetas.quitar(*q);
        } else {
            continue;
        }
        ++salida.registros;
    }
    return salida;
}

void escribirIndice(int version, const MapaArchivos::Instantanea& archivos,
                    const MapaCarpetas::Instantanea& carpetas, std::string& texto,
                    const std::function<void()>& soltar) {
    texto += "{\"v\":" + std::to_string(version) + ",\"archivos\":{";
    bool primero = true;
    archivos.paraCada([&](const QString& clave, const EntradaIndice& entrada) {
        if (!std::exchange(primero, false)) texto += ',';
        anadirTextoJson(texto, clave);
        texto += ':';
        entrada.escribir(texto);
        soltar();
    });
    texto += "},\"carpetas\":{";
    primero = true;
    carpetas.paraCada([&](const QString& clave, const QString& id) {
        if (!std::exchange(primero, false)) texto += ',';
        anadirTextoJson(texto, clave);
        texto += ':';
        anadirTextoJson(texto, id);
        soltar();
    });
    texto += "}}";
}

std::string textoIndice(int version, const MapaArchivos::Instantanea& archivos,
                        const MapaCarpetas::Instantanea& carpetas) {
    std::string texto;
    texto.reserve(size_t(archivos.size()) * 96 + size_t(carpetas.size()) * 48 + 64);
    escribirIndice(version, archivos, carpetas, texto, [] {});
    return texto;
}

std::string lineaCabecera(const std::string& identidad) {
    return "{\"indice\":\"" + identidad + "\"}\n";
}

std::string lineaPliegue(const std::string& identidad) {
    return "{\"pliegue\":\"" + identidad + "\"}\n";
}

std::string lineaArchivo(const QString& clave, const EntradaIndice& entrada) {
    std::string linea = "{\"a\":";
    anadirTextoJson(linea, clave);
    linea += ",\"e\":";
    entrada.escribir(linea);
    linea += "}\n";
    return linea;
}

std::string lineaCarpeta(const QString& clave, const QString& id) {
    std::string linea = "{\"c\":";
    anadirTextoJson(linea, clave);
    linea += ",\"id\":";
    anadirTextoJson(linea, id);
    linea += "}\n";
    return linea;
}

std::string lineaSinCarpeta(const QString& clave) {
    std::string linea = "{\"q\":";
    anadirTextoJson(linea, clave);
    linea += "}\n";
    return linea;
}

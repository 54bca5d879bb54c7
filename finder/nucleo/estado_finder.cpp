#include "estado_finder.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace zelvofinder {

const char* identificador(Insignia insignia) {
    switch (insignia) {
    case Insignia::ok:
        return "ok";
    case Insignia::sync:
        return "sync";
    case Insignia::ninguna:
        break;
    }
    return "";
}

// Gives nullptr for no emblem, where identificador gives an empty text, so callers can test the
// pointer before adding anything.
const char* emblema(Insignia insignia) {
    switch (insignia) {
    case Insignia::ok:
        return "emblem-zelvo-ok";
    case Insignia::sync:
        return "emblem-zelvo-sync";
    case Insignia::ninguna:
        break;
    }
    return nullptr;
}

namespace {

// The part of `ruta` below `raiz`; `raiz` itself gives an empty view, anything else nullopt.
std::optional<std::string_view> debajo(std::string_view ruta, std::string_view raiz) {
    if (raiz.empty()) return std::nullopt;
    // "/" is its own separator; any other root is written without a trailing one.
    const bool conBarra = raiz.back() == '/';
    if (!ruta.starts_with(raiz)) return std::nullopt;
    // With root "/s/Zelvo", the path "/s/Zelvo/d/e.txt" leaves "/d/e.txt" and ends as "d/e.txt",
    // while "/s/Zelvo2" leaves "2" and is refused. The result points into `ruta` and must not
    // outlive it.
    std::string_view resto = ruta.substr(raiz.size());
    if (conBarra) return resto;
    if (resto.empty()) return resto;
    if (resto.front() != '/') return std::nullopt; // a sibling such as "Zelvo2"
    return resto.substr(1);
}

} // namespace

Insignia Estado::decision(std::string_view relativa) const {
    const std::string clave(relativa);
    // Asked first, so a path in both lists, such as a file being uploaded again, shows as
    // uploading.
    if (subiendo.contains(clave)) return Insignia::sync;
    if (subidos.contains(clave)) return Insignia::ok;
    return Insignia::ninguna;
}

// Tries the root as written, then its resolved form. The root itself has an empty rest and gives
// nullopt, so it never gets an emblem. The view points into `rutaItem`.
std::optional<std::string_view> Estado::relativa(std::string_view rutaItem) const {
    for (const auto* forma : {&raiz, &raizResuelta}) {
        if (!*forma) continue;
        if (auto resto = debajo(rutaItem, **forma); resto && !resto->empty()) return resto;
    }
    return std::nullopt;
}

// Unlike relativa, this accepts the root itself, so menus also work on the folder as a whole.
bool Estado::contiene(std::string_view ruta) const {
    for (const auto* forma : {&raiz, &raizResuelta})
        if (*forma && debajo(ruta, **forma)) return true;
    return false;
}

Insignia Estado::insignia(std::string_view rutaItem) const {
    const auto rel = relativa(rutaItem);
    return rel ? decision(*rel) : Insignia::ninguna;
}

namespace {

// Pulls the three values straight out of the token stream: a status file can hold a large folder's
// every path, and building a document tree first would double its memory inside the file manager.
class Recolector : public nlohmann::json_sax<nlohmann::json> {
public:
    // Values go straight into the caller's Estado, which may be half filled if the parse stops
    // early; leerEstado then discards it.
    explicit Recolector(Estado& estado) : _estado(estado) {}

    bool null() override { return valor(nullptr); }
    bool boolean(bool) override { return valor(nullptr); }
    bool number_integer(number_integer_t) override { return valor(nullptr); }
    bool number_unsigned(number_unsigned_t) override { return valor(nullptr); }
    bool number_float(number_float_t, const string_t&) override { return valor(nullptr); }
    bool binary(binary_t&) override { return valor(nullptr); }
    bool string(string_t& texto) override { return valor(&texto); }

    bool start_object(std::size_t) override { return abrir(false); }
    bool key(string_t& clave) override {
        // Keys of nested objects are passed over, so a "raiz" deeper down cannot replace the real
        // one.
        if (_profundidad == 1) {
            // A repeated key replaces the earlier value, as a document reader would.
            _clave = clave == "raiz"       ? Clave::raiz
                     : clave == "subidos"  ? Clave::subidos
                     : clave == "subiendo" ? Clave::subiendo
                                           : Clave::otra;
        }
        return true;
    }
    bool end_object() override { return cerrar(); }
    bool start_array(std::size_t) override { return abrir(true); }
    bool end_array() override {
        // Depth 2 with a list open means the path array itself is closing; an array nested in it
        // closes at depth 3 or more.
        if (_profundidad == 2 && _lista) {
            auto& destino = _clave == Clave::subidos ? _estado.subidos : _estado.subiendo;
            // One entry that is not a string voids the whole list: ["a.txt", 5] gives an empty
            // set, not one with a.txt.
            destino = _listaValida ? std::move(*_lista) : std::unordered_set<std::string>{};
            _lista.reset();
        }
        return cerrar();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    // True once a top-level object has begun, whether or not it has a "raiz" key.
    bool raizVista() const { return _objeto; }

private:
    enum class Clave { ninguna, raiz, subidos, subiendo, otra };

    bool abrir(bool esLista) {
        if (_profundidad == 0) {
            if (esLista) return false; // not an object: nothing to read
            _objeto = true;
        } else if (_profundidad == 1) {
            // An array or object is no valid root, so it leaves none, also when an earlier "raiz"
            // had set one.
            if (_clave == Clave::raiz) _estado.raiz.reset();
            if (_clave == Clave::subidos || _clave == Clave::subiendo) {
                auto& destino = _clave == Clave::subidos ? _estado.subidos : _estado.subiendo;
                destino.clear();
                if (esLista) {
                    _lista.emplace();
                    _listaValida = true;
                }
            }
        } else if (_profundidad == 2 && _lista) {
            _listaValida = false; // a nested array or object among the paths
        }
        ++_profundidad;
        return true;
    }

    bool cerrar() {
        --_profundidad;
        return true;
    }

    // Takes each scalar, with nullptr for those that are not strings. Returning false ends the
    // parse.
    bool valor(std::string* texto) {
        if (_profundidad == 0) return false; // a scalar at the top
        if (_profundidad == 1) {
            switch (_clave) {
            case Clave::raiz:
                // Only an absolute path counts as a root; null, a number, an empty text or a
                // relative path leaves the state without one.
                if (texto && !texto->empty() && texto->front() == '/')
                    _estado.raiz = std::move(*texto);
                else
                    _estado.raiz.reset();
                break;
            case Clave::subidos:
                _estado.subidos.clear();
                break;
            case Clave::subiendo:
                _estado.subiendo.clear();
                break;
            default:
                break;
            }
        } else if (_profundidad == 2 && _lista) {
            if (texto)
                _lista->insert(std::move(*texto));
            else
                _listaValida = false;
        }
        return true;
    }

    Estado& _estado;
    // 0 is outside everything, 1 inside the top object, 2 inside the value of one of its keys.
    int _profundidad = 0;
    bool _objeto = false;
    Clave _clave = Clave::ninguna;
    // Holds a value only while a "subidos" or "subiendo" array is open; its paths reach the Estado
    // when the array closes.
    std::optional<std::unordered_set<std::string>> _lista;
    bool _listaValida = true;
};

} // namespace

Estado leerEstado(std::string_view texto) {
    Estado estado;
    try {
        Recolector recolector(estado);
        const bool bien = nlohmann::json::sax_parse(texto.begin(), texto.end(), &recolector);
        // A text cut off halfway fails here and yields an empty state, not the part read so far.
        // An object without known keys is accepted and has no root.
        if (bien && recolector.raizVista()) return estado;
    } catch (...) {
    }
    return {};
}

namespace {

// Covers one direction only, what `a` has and `b` lacks, so comparar calls it twice per list.
void anadirDiferencia(const std::unordered_set<std::string>& a, const std::unordered_set<std::string>& b,
                      std::unordered_set<std::string>& salida) {
    for (const auto& ruta : a)
        if (!b.contains(ruta)) salida.insert(ruta);
}

} // namespace

Cambio comparar(const Estado& antes, const Estado& despues) {
    Cambio cambio;
    if (antes.raiz != despues.raiz) {
        cambio.raizCambio = true;
        cambio.raizAnterior = antes.raiz;
        cambio.raizAnteriorResuelta = antes.raizResuelta;
    }
    // A set, because a path that moves from "subiendo" to "subidos" turns up in two of the
    // differences but must be reported once. The order of the resulting list is unspecified.
    std::unordered_set<std::string> rutas;
    anadirDiferencia(antes.subidos, despues.subidos, rutas);
    anadirDiferencia(despues.subidos, antes.subidos, rutas);
    anadirDiferencia(antes.subiendo, despues.subiendo, rutas);
    anadirDiferencia(despues.subiendo, antes.subiendo, rutas);
    cambio.rutas.assign(rutas.begin(), rutas.end());
    return cambio;
}

namespace {

// `rel` below `raiz`, with "/" being its own separator.
std::string unir(const std::string& raiz, const std::string& rel) {
    return raiz.back() == '/' ? raiz + rel : raiz + "/" + rel;
}

void anadirBajo(const Estado& estado, const std::unordered_set<std::string>& rutas,
                std::unordered_set<std::string>& salida) {
    for (const auto* forma : {&estado.raiz, &estado.raizResuelta}) {
        if (!*forma || (*forma)->empty()) continue;
        for (const auto& rel : rutas)
            if (!rel.empty()) salida.insert(unir(**forma, rel));
    }
}

} // namespace

std::vector<std::string> itemsAfectados(const Estado& antes, const Estado& despues, const Cambio& cambio) {
    std::unordered_set<std::string> items;
    if (cambio.raizCambio) {
        // The old folder's badges go, the new folder's come: both sets, each under its own root.
        anadirBajo(antes, antes.subidos, items);
        anadirBajo(antes, antes.subiendo, items);
        anadirBajo(despues, despues.subidos, items);
        anadirBajo(despues, despues.subiendo, items);
    } else {
        anadirBajo(despues, std::unordered_set<std::string>(cambio.rutas.begin(), cambio.rutas.end()), items);
    }
    return {items.begin(), items.end()};
}

std::optional<std::string> leerAcotado(const std::filesystem::path& archivo, std::size_t limite) {
    try {
        // Look before opening: opening a device node can act on it (a watchdog, a tape, a terminal).
        struct stat datos {};
        if (::stat(archivo.c_str(), &datos) != 0 || !S_ISREG(datos.st_mode)) return std::nullopt;
        // Not blocking: the path may have been replaced by a FIFO since the look, whose open would wait
        // for a writer for good. The kind is checked again on what was actually opened.
        int fd;
        do
            fd = ::open(archivo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return std::nullopt;
        struct Cerrar {
            int fd;
            ~Cerrar() { ::close(fd); }
        } cerrar{fd};
        if (::fstat(fd, &datos) != 0 || !S_ISREG(datos.st_mode) || datos.st_size < 0 ||
            std::uintmax_t(datos.st_size) > limite)
            return std::nullopt;

        // The size is only a hint (a file may grow, and some report 0): the loop holds the bound itself,
        // reading at most one byte past it to know it was passed.
        std::string texto(std::size_t(datos.st_size) + 1, '\0');
        std::size_t leidos = 0;
        for (;;) {
            if (leidos == texto.size()) {
                if (texto.size() > limite) return std::nullopt;
                const std::size_t mas = std::max<std::size_t>(texto.size(), std::size_t(64) << 10);
                texto.resize(std::min(limite + 1, texto.size() + mas));
            }
            const ssize_t n = ::read(fd, texto.data() + leidos, texto.size() - leidos);
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (n == 0) break;
            leidos += std::size_t(n);
        }
        texto.resize(leidos);
        return texto;
    } catch (...) {
        return std::nullopt; // no memory for it: as good as unreadable
    }
}

// Starting from an empty state makes the first load report the root and all listed paths as
// changes.
Lector::Lector(std::filesystem::path archivo)
    : _archivo(std::move(archivo)), _estado(std::make_shared<const Estado>()) {}

std::optional<Lectura> Lector::cargar(bool forzar) {
    std::error_code error;
    std::optional<std::filesystem::file_time_type> fecha;
    if (const auto f = std::filesystem::last_write_time(_archivo, error); !error) fecha = f;
    if (!forzar && fecha == _ultimaFecha) return std::nullopt;
    _ultimaFecha = fecha;

    auto nuevo = std::make_shared<Estado>(leerEstado(leerAcotado(_archivo).value_or(std::string())));
    if (nuevo->raiz) {
        const auto resuelta = std::filesystem::canonical(*nuevo->raiz, error);
        if (!error && resuelta.string() != *nuevo->raiz) nuevo->raizResuelta = resuelta.string();
    }
    Lectura lectura{nuevo, _estado, comparar(*_estado, *nuevo)};
    _estado = std::move(nuevo);
    return lectura;
}

// With no usable XDG_DATA_HOME and home "/home/u", the result is
// "/home/u/.local/share/app.qn.zelvo/finder.json". Either argument may be null.
std::filesystem::path rutaEstadoXdg(const char* xdgDataHome, const char* home) {
    std::filesystem::path datos;
    // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
    if (xdgDataHome && xdgDataHome[0] == '/')
        datos = xdgDataHome;
    else
        datos = std::filesystem::path(home ? home : "") / ".local/share";
    return datos / "app.qn.zelvo" / "finder.json";
}

} // namespace zelvofinder

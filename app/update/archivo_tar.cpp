#include "archivo_tar.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t bloque = 512;
// Names and link targets beyond this are not ours; refusing them also bounds what a header can make us
// hold in memory.
constexpr std::uint64_t largoMaximoNombre = 4096;
// An extended header holds a few names and times.
constexpr std::uint64_t largoMaximoPax = 65536;
// What a whole archive may make the check hold and do. An install tree has a handful of entries.
constexpr std::size_t entradasMaximas = 100000;
constexpr std::size_t bytesMaximos = 16u << 20;
constexpr std::size_t pasosMaximos = 1u << 20;
// Links followed while resolving one target, as the kernel allows.
constexpr int saltosMaximos = 40;
// Compared with a whole first part, letter case included, so "Zelvo2/x" and "zelvo/x" are both
// refused.
constexpr const char* raiz = "Zelvo";

// Reads a numeric header field, octal or base-256. Octal "0000644" followed by NUL gives 420. A
// blank field gives nothing rather than zero, so callers can tell a missing number from a real 0.
std::optional<std::uint64_t> numero(const char* campo, std::size_t largo) {
    // Base-256 form of GNU tar for sizes that do not fit in octal.
    if (static_cast<unsigned char>(campo[0]) & 0x80) {
        if (static_cast<unsigned char>(campo[0]) != 0x80) return std::nullopt; // negative or too large
        std::uint64_t v = 0;
        for (std::size_t k = 1; k < largo; ++k) {
            // A bit set in the top byte would be lost by the shift below, so the number no longer
            // fits in 64 bits.
            if (v >> 56) return std::nullopt;
            v = (v << 8) | static_cast<unsigned char>(campo[k]);
        }
        return v;
    }
    std::size_t k = 0;
    while (k < largo && campo[k] == ' ')
        ++k;
    std::uint64_t v = 0;
    bool digitos = false;
    for (; k < largo && campo[k] >= '0' && campo[k] <= '7'; ++k) {
        // Below 2^60, multiplying by 8 and adding a digit cannot overflow.
        if (v >> 60) return std::nullopt;
        v = v * 8 + static_cast<std::uint64_t>(campo[k] - '0');
        digitos = true;
    }
    // Only padding may follow the digits; "12x" is refused instead of being read as 10.
    for (; k < largo; ++k)
        if (campo[k] != ' ' && campo[k] != '\0') return std::nullopt;
    if (!digitos) return std::nullopt;
    return v;
}

// A name that fills its field has no closing NUL, so the length is bounded by the field.
std::string texto(const char* campo, std::size_t largo) {
    return std::string(campo, strnlen(campo, largo));
}

// The checksum is the sum of the header's bytes taken as unsigned, with its own eight bytes
// counted as spaces (8 * 32 = 256), because it was computed before it was written there.
bool sumaCorrecta(const std::array<char, bloque>& h) {
    const auto guardada = numero(h.data() + 148, 8);
    if (!guardada) return false;
    std::uint64_t suma = 0;
    for (std::size_t k = 0; k < bloque; ++k)
        suma += (k >= 148 && k < 156) ? ' ' : static_cast<unsigned char>(h[k]);
    return suma == *guardada;
}

// Splits a relative name into its parts, dropping "." and empty parts; nothing for an absolute name or
// one with "..".
std::optional<std::vector<std::string>> partes(const std::string& nombre) {
    if (nombre.empty() || nombre[0] == '/') return std::nullopt;
    std::vector<std::string> r;
    std::size_t p = 0;
    // Each pass handles the text up to the next slash; `p` passes the end after the last part.
    // "./Zelvo//bin/" gives {"Zelvo", "bin"}.
    while (p <= nombre.size()) {
        auto q = nombre.find('/', p);
        if (q == std::string::npos) q = nombre.size();
        std::string parte = nombre.substr(p, q - p);
        if (parte == "..") return std::nullopt;
        if (!parte.empty() && parte != ".") r.push_back(std::move(parte));
        p = q + 1;
    }
    return r;
}

std::string unir(const std::vector<std::string>& p) {
    std::string r;
    for (const auto& parte : p) {
        if (!r.empty()) r += '/';
        r += parte;
    }
    return r;
}

// The records of a pax extended header, in order; nothing when one is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> registrosPax(const std::string& datos) {
    std::vector<std::pair<std::string, std::string>> r;
    std::size_t p = 0;
    while (p < datos.size()) {
        std::size_t espacio = datos.find(' ', p);
        if (espacio == std::string::npos || espacio == p || espacio - p > 20) return std::nullopt;
        std::uint64_t largo = 0;
        for (std::size_t k = p; k < espacio; ++k) {
            if (datos[k] < '0' || datos[k] > '9') return std::nullopt;
            largo = largo * 10 + static_cast<std::uint64_t>(datos[k] - '0');
        }
        if (largo <= espacio - p + 1 || largo > datos.size() - p) return std::nullopt;
        const std::string registro = datos.substr(espacio + 1, largo - (espacio - p) - 1);
        if (registro.empty() || registro.back() != '\n') return std::nullopt;
        const auto igual = registro.find('=');
        if (igual == std::string::npos) return std::nullopt;
        std::string valor = registro.substr(igual + 1, registro.size() - igual - 2);
        if (valor.find('\0') != std::string::npos) return std::nullopt;
        r.emplace_back(registro.substr(0, igual), std::move(valor));
        p += largo;
    }
    return r;
}

// Records that change neither a name nor where the next header starts, as GNU tar extracts without
// options; every other one is refused rather than guessed at.
bool registroInofensivo(std::string_view clave) {
    static constexpr std::array<std::string_view, 15> exactas{
        "atime",      "ctime",      "mtime",        "uid",           "gid",
        "uname",      "gname",      "comment",      "charset",       "hdrcharset",
        "SCHILY.dev", "SCHILY.ino", "SCHILY.nlink", "SCHILY.fflags", "LIBARCHIVE.creationtime"};
    if (std::find(exactas.begin(), exactas.end(), clave) != exactas.end()) return true;
    for (std::string_view prefijo : {"SCHILY.xattr.", "LIBARCHIVE.xattr.", "SCHILY.acl."})
        if (clave.substr(0, prefijo.size()) == prefijo) return true;
    return false;
}

// A decimal size as GNU tar takes it from a pax record: digits only.
std::optional<std::uint64_t> tamPax(const std::string& v) {
    if (v.empty() || v.size() > 18) return std::nullopt;
    std::uint64_t r = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        r = r * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return r;
}

// What the records before an entry say about it. GNU tar keeps only the last pax header, lets its path
// win over a long name whatever the order, and takes the last of two long names: one of each kind at
// most, and never pax with GNU, so that there is nothing to rank.
struct Registros {
    bool largoNombre = false, largoEnlace = false, pax = false;
    std::optional<std::string> nombre, enlace;
    std::optional<std::uint64_t> tam;
    bool ninguno() const { return !largoNombre && !largoEnlace && !pax; }
};

enum class Clase { carpeta, archivo, enlace };
struct Entrada {
    Clase clase;
    std::string destino; // of a symbolic link
};
using Arbol = std::unordered_map<std::string, Entrada>;

// A path inside the tree as the kernel walks it: parts, each a real folder or a name not in the tree.
struct Camino {
    std::string ruta;
    std::vector<std::size_t> cortes;
    std::size_t partes() const { return cortes.size(); }
    void entrar(const std::string& parte) {
        cortes.push_back(ruta.size());
        if (!ruta.empty()) ruta += '/';
        ruta += parte;
    }
    void salir() {
        ruta.resize(cortes.back());
        cortes.pop_back();
    }
};

// Follows `destino` from `camino` as the kernel would once the tree is laid out, every link on the way
// included: false when it climbs above "Zelvo" at any step (the tree is moved whole after extraction,
// so even a climb that comes back in would point elsewhere), is absolute, or does not end.
bool seguir(const Arbol& arbol, Camino& camino, const std::string& destino, int& saltos, std::size_t& pasos) {
    if (destino.empty() || destino[0] == '/') return false;
    std::size_t p = 0;
    while (p <= destino.size()) {
        if (++pasos > pasosMaximos) return false;
        auto q = destino.find('/', p);
        if (q == std::string::npos) q = destino.size();
        const std::string parte = destino.substr(p, q - p);
        p = q + 1;
        if (parte.empty() || parte == ".") continue;
        if (parte == "..") {
            if (camino.partes() <= 1) return false;
            camino.salir();
            continue;
        }
        camino.entrar(parte);
        if (camino.ruta.size() > largoMaximoNombre) return false;
        const auto e = arbol.find(camino.ruta);
        if (e != arbol.end() && e->second.clase == Clase::enlace) {
            if (++saltos > saltosMaximos) return false;
            camino.salir();
            if (!seguir(arbol, camino, e->second.destino, saltos, pasos)) return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> problemaDeArchivo(std::istream& entrada) {
    std::array<char, bloque> h{};
    Registros registros;
    Arbol arbol;
    std::vector<std::string> enlaces;
    std::size_t guardados = 0;
    bool hayIdentidad = false, hayEjecutable = false;

    auto leerDatos = [&](std::uint64_t tam, std::uint64_t maximo, std::string& destino) -> bool {
        if (tam > maximo) return false;
        const std::uint64_t relleno = (tam + bloque - 1) / bloque * bloque;
        destino.assign(relleno, '\0');
        if (!entrada.read(destino.data(), static_cast<std::streamsize>(relleno))) return false;
        destino.resize(tam);
        return true;
    };

    for (;;) {
        if (!entrada.read(h.data(), bloque)) return "el archivo termina antes de su final";
        // tar ends at the first zero block, even a lone one.
        if (std::all_of(h.begin(), h.end(), [](char c) { return c == '\0'; })) break;
        if (!sumaCorrecta(h)) return "cabecera dañada";
        const auto tamCabecera = numero(h.data() + 124, 12);
        if (!tamCabecera) return "tamaño ilegible";
        const char tipo = h[156];

        std::string datos;
        if (tipo == 'L' || tipo == 'K') {
            bool& visto = tipo == 'L' ? registros.largoNombre : registros.largoEnlace;
            if (visto || registros.pax) return "registros extendidos repetidos o mezclados";
            if (!leerDatos(*tamCabecera, largoMaximoNombre, datos)) return "cabecera extendida no válida";
            visto = true;
            (tipo == 'L' ? registros.nombre : registros.enlace) = texto(datos.data(), datos.size());
            continue;
        }
        if (tipo == 'x' || tipo == 'g') {
            if (!registros.ninguno()) return "registros extendidos repetidos o mezclados";
            if (!leerDatos(*tamCabecera, largoMaximoPax, datos)) return "cabecera pax no válida";
            const auto leidos = registrosPax(datos);
            if (!leidos) return "cabecera pax no válida";
            for (const auto& [clave, valor] : *leidos) {
                // Global records hold for every entry after them: none may rename or resize.
                if (tipo == 'x' && clave == "path") {
                    registros.nombre = valor;
                } else if (tipo == 'x' && clave == "linkpath") {
                    registros.enlace = valor;
                } else if (tipo == 'x' && clave == "size") {
                    registros.tam = tamPax(valor);
                    if (!registros.tam) return "tamaño pax ilegible";
                } else if (!registroInofensivo(clave)) {
                    return "registro pax no admitido: " + clave;
                }
            }
            if (tipo == 'x') registros.pax = true;
            continue;
        }

        std::string nombre = texto(h.data(), 100);
        // GNU tar joins the prefix only under the POSIX magic; its own magic keeps other fields there.
        if (std::memcmp(h.data() + 257, "ustar\0", 6) == 0 && h[345] != '\0')
            nombre = texto(h.data() + 345, 155) + "/" + nombre;
        if (registros.nombre) nombre = *registros.nombre;
        const std::string enlace = registros.enlace ? *registros.enlace : texto(h.data() + 157, 100);
        const std::uint64_t tam = registros.tam ? *registros.tam : *tamCabecera;
        registros = {};

        const auto p = partes(nombre);
        if (!p) return "nombre absoluto o con «..»: " + nombre;
        if (p->empty() || (*p)[0] != raiz) return "entrada fuera de Zelvo/: " + nombre;
        // tar makes a folder of any entry whose name ends in "/", and reads on after its header.
        if (nombre.back() == '/' && tipo != '5') return "entrada con nombre de carpeta: " + nombre;
        std::string clave = unir(*p);
        guardados += clave.size() + enlace.size();
        if (arbol.size() >= entradasMaximas || guardados > bytesMaximos) return "demasiadas entradas";
        // A later entry replaces an earlier one, whatever was checked of it.
        if (arbol.count(clave)) return "entrada repetida: " + clave;

        Entrada e{Clase::archivo, {}};
        std::uint64_t saltar = tam;
        switch (tipo) {
        case '0':
        case '\0':
        case '7': {
            const auto modo = numero(h.data() + 100, 8);
            if (!modo) return "modo ilegible";
            if (*p == std::vector<std::string>{raiz, "share", "zelvo", "identidad"}) {
                if (!leerDatos(tam, largoMaximoNombre, datos)) return "archivo de identidad no válido";
                saltar = 0;
                while (!datos.empty() && (datos.back() == '\n' || datos.back() == ' '))
                    datos.pop_back();
                if (datos != identidadCliente) return "identidad ajena";
                hayIdentidad = true;
            }
            if (*p == std::vector<std::string>{raiz, "bin", "zelvo"} && (*modo & 0111)) hayEjecutable = true;
            break;
        }
        case '5':
        case '2':
        case '1':
            // Extracting, tar reads no data after these headers; listing, it skips a symbolic link's. A
            // stated size would make the two see different entries after it.
            if (tam != 0) return "entrada con datos que no es un archivo: " + nombre;
            if (tipo == '5') {
                e.clase = Clase::carpeta;
            } else if (tipo == '2') {
                if (enlace.empty() || enlace[0] == '/')
                    return "enlace que sale del árbol: " + nombre + " -> " + enlace;
                e = {Clase::enlace, enlace};
                enlaces.push_back(clave);
            } else {
                // A hard link names an earlier entry by its path from the archive's root. To a symbolic
                // link it would make another one, read from its own folder: only files.
                const auto destino = partes(enlace);
                const auto previa = destino ? arbol.find(unir(*destino)) : arbol.end();
                if (previa == arbol.end() || previa->second.clase != Clase::archivo)
                    return "enlace duro que no lleva a un archivo anterior: " + nombre + " -> " + enlace;
            }
            break;
        default:
            return std::string("tipo de entrada no admitido: ") +
                   (tipo >= 32 && tipo < 127 ? std::string(1, tipo) : "?");
        }
        arbol.emplace(std::move(clave), std::move(e));
        const std::uint64_t relleno = (saltar + bloque - 1) / bloque * bloque;
        if (relleno > 0) {
            if (relleno > static_cast<std::uint64_t>(INT64_MAX)) return "tamaño ilegible";
            entrada.seekg(static_cast<std::streamoff>(relleno), std::ios::cur);
            if (!entrada) return "el archivo termina antes de su final";
        }
    }
    if (!registros.ninguno()) return "registros extendidos sin entrada";
    if (arbol.empty()) return "archivo vacío";

    // The layout once tar is done. tar writes through a link on the way to a later entry, so no entry
    // may lie below anything but folders; then every link must resolve inside the tree.
    if (const auto r = arbol.find(raiz); r != arbol.end() && r->second.clase != Clase::carpeta)
        return "Zelvo no es una carpeta";
    for (const auto& [clave, e] : arbol) {
        for (std::size_t barra = clave.find('/'); barra != std::string::npos;
             barra = clave.find('/', barra + 1)) {
            const auto arriba = arbol.find(clave.substr(0, barra));
            if (arriba != arbol.end() && arriba->second.clase != Clase::carpeta)
                return "entrada dentro de algo que no es una carpeta: " + clave;
        }
    }
    std::size_t pasos = 0;
    for (const auto& clave : enlaces) {
        Camino camino;
        const auto p = *partes(clave);
        for (std::size_t k = 0; k + 1 < p.size(); ++k)
            camino.entrar(p[k]);
        int saltos = 0;
        const auto& destino = arbol.at(clave).destino;
        if (!seguir(arbol, camino, destino, saltos, pasos))
            return "enlace que sale del árbol: " + clave + " -> " + destino;
    }
    if (!hayIdentidad) return "falta el archivo de identidad";
    if (!hayEjecutable) return "falta el ejecutable bin/zelvo";
    return std::nullopt;
}

/*
 * Walks a tar stream block by block, front to back, and stops at the first problem, returning its
 * text. Each header's checksum is proved before its other fields are used. Long-name headers leave
 * their text in two pending values that the next ordinary entry takes and clears. That entry's
 * name and link are then split into parts and compared with the root folder, by text alone and
 * without touching the disk. What the whole archive must contain is collected in flags and judged
 * after the end marker.
 */
#include "archivo_tar.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Headers take one block, and contents are padded up to a whole number of them, so 513 bytes of
// data occupy 1024.
constexpr std::size_t bloque = 512;
// Names and link targets beyond this are not ours; refusing them also bounds what a header can make us
// hold in memory.
constexpr std::uint64_t largoMaximoNombre = 4096;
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

// A symbolic link's target, read from the folder that holds the link, must stay inside the tree.
bool enlaceDentro(const std::vector<std::string>& enlace, const std::string& destino) {
    if (destino.empty() || destino[0] == '/') return false;
    // Starts from the link's own folder, so `enlace` must not be empty; the caller has checked
    // that. For "Zelvo/lib/a" pointing to "../bin/b" the path goes {Zelvo, lib}, {Zelvo}, {Zelvo,
    // bin, b} and is accepted, while "Zelvo/a" pointing to "../b" is refused at the first "..".
    std::vector<std::string> ruta(enlace.begin(), enlace.end() - 1);
    std::size_t p = 0;
    while (p <= destino.size()) {
        auto q = destino.find('/', p);
        if (q == std::string::npos) q = destino.size();
        const std::string parte = destino.substr(p, q - p);
        if (parte == "..") {
            // Climbing out of "Zelvo" itself is leaving the tree.
            if (ruta.size() <= 1) return false;
            ruta.pop_back();
        } else if (!parte.empty() && parte != ".") {
            ruta.push_back(parte);
        }
        p = q + 1;
    }
    return !ruta.empty() && ruta[0] == raiz;
}

// The "path" and "linkpath" records of a pax extended header.
bool leerPax(const std::string& datos, std::optional<std::string>& nombre,
             std::optional<std::string>& enlace) {
    std::size_t p = 0;
    while (p < datos.size()) {
        // A record is "LENGTH KEY=VALUE" and a newline, where the length counts the whole record,
        // its own digits included. "18 path=Zelvo/bin" plus newline is 18 bytes: two digits and a
        // space, then 15 bytes of `registro`, whose last 9 before the newline are the value.
        std::size_t espacio = datos.find(' ', p);
        if (espacio == std::string::npos || espacio == p || espacio - p > 20) return false;
        std::uint64_t largo = 0;
        for (std::size_t k = p; k < espacio; ++k) {
            if (datos[k] < '0' || datos[k] > '9') return false;
            largo = largo * 10 + static_cast<std::uint64_t>(datos[k] - '0');
        }
        // The record must hold something after the space and end within the data; this also keeps
        // the `substr` length from wrapping below zero.
        if (largo <= espacio - p + 1 || largo > datos.size() - p) return false;
        const std::string registro = datos.substr(espacio + 1, largo - (espacio - p) - 1);
        if (registro.empty() || registro.back() != '\n') return false;
        const auto igual = registro.find('=');
        if (igual == std::string::npos) return false;
        const std::string clave = registro.substr(0, igual);
        const std::string valor = registro.substr(igual + 1, registro.size() - igual - 2);
        // Code that handles names as C strings would stop at the NUL and see a shorter name than
        // the one checked here.
        if (valor.find('\0') != std::string::npos) return false;
        // Other keys are ignored, and a later record with the same key replaces the earlier one.
        if (clave == "path") nombre = valor;
        if (clave == "linkpath") enlace = valor;
        p += largo;
    }
    return true;
}

} // namespace

std::optional<std::string> problemaDeArchivo(std::istream& entrada) {
    std::array<char, bloque> h{};
    std::optional<std::string> nombreLargo, enlaceLargo;
    bool hayIdentidad = false, hayEjecutable = false, hayEntradas = false;

    // Reads an entry's contents with their padding, leaving the stream at the next header. The
    // limit is tested before memory is taken; 20 bytes read one block and are cut back to 20.
    auto leerDatos = [&](std::uint64_t tam, std::string& destino) -> bool {
        if (tam > largoMaximoNombre) return false;
        const std::uint64_t relleno = (tam + bloque - 1) / bloque * bloque;
        destino.assign(relleno, '\0');
        if (!entrada.read(destino.data(), static_cast<std::streamsize>(relleno))) return false;
        destino.resize(tam);
        return true;
    };

    for (;;) {
        if (!entrada.read(h.data(), bloque)) return "el archivo termina antes de su final";
        // Has to come before the checksum test, which an all-zero block would fail for having no
        // digits in its checksum field.
        if (std::all_of(h.begin(), h.end(), [](char c) { return c == '\0'; })) break;
        if (!sumaCorrecta(h)) return "cabecera dañada";
        const auto tam = numero(h.data() + 124, 12);
        if (!tam) return "tamaño ilegible";
        const char tipo = h[156];

        std::string datos;
        // These headers describe the entry that follows. `continue` skips the reset further down,
        // so a long name and a long link can both wait for the same entry.
        if (tipo == 'L' || tipo == 'K' || tipo == 'x') {
            if (!leerDatos(*tam, datos)) return "cabecera extendida no válida";
            if (tipo == 'L') nombreLargo = texto(datos.data(), datos.size());
            if (tipo == 'K') enlaceLargo = texto(datos.data(), datos.size());
            if (tipo == 'x' && !leerPax(datos, nombreLargo, enlaceLargo)) return "cabecera pax no válida";
            continue;
        }
        if (tipo == 'g') {
            // Global pax records carry times and charsets for the whole archive; names never.
            const std::uint64_t relleno = (*tam + bloque - 1) / bloque * bloque;
            if (!entrada.seekg(static_cast<std::streamoff>(relleno), std::ios::cur)) return "archivo corto";
            continue;
        }

        std::string nombre = texto(h.data(), 100);
        // The ustar format splits a long path in two: prefix "Zelvo/share" and name "a" make
        // "Zelvo/share/a".
        if (std::memcmp(h.data() + 257, "ustar", 5) == 0 && h[345] != '\0')
            nombre = texto(h.data() + 345, 155) + "/" + nombre;
        if (nombreLargo) nombre = *nombreLargo;
        std::string enlace = enlaceLargo ? *enlaceLargo : texto(h.data() + 157, 100);
        // Cleared once used, or the next entry would inherit this one's name or link.
        nombreLargo.reset();
        enlaceLargo.reset();

        const auto p = partes(nombre);
        if (!p) return "nombre absoluto o con «..»: " + nombre;
        if (p->empty() || (*p)[0] != raiz) return "entrada fuera de Zelvo/: " + nombre;
        hayEntradas = true;

        // Content bytes still unread after the switch; cases that carry none, or have read it
        // themselves, set this to 0.
        std::uint64_t saltar = *tam;
        switch (tipo) {
        // '0' and NUL both mark a regular file, NUL in older archives; '7', a contiguous file, is
        // treated alike.
        case '0':
        case '\0':
        case '7': {
            const auto modo = numero(h.data() + 100, 8);
            if (!modo) return "modo ilegible";
            if (*p == std::vector<std::string>{raiz, "share", "zelvo", "identidad"}) {
                if (!leerDatos(*tam, datos)) return "archivo de identidad no válido";
                saltar = 0;
                while (!datos.empty() && (datos.back() == '\n' || datos.back() == ' '))
                    datos.pop_back();
                // Compared after trailing newlines and spaces are cut. If the name appears twice,
                // each copy has to match.
                if (datos != identidadCliente) return "identidad ajena";
                hayIdentidad = true;
            }
            // One execute bit is enough: 0755 & 0111 is nonzero, 0644 & 0111 is zero.
            if (*p == std::vector<std::string>{raiz, "bin", "zelvo"} && (*modo & 0111)) hayEjecutable = true;
            break;
        }
        case '5':
            saltar = 0;
            break;
        case '2':
            if (!enlaceDentro(*p, enlace)) return "enlace que sale del árbol: " + nombre + " -> " + enlace;
            saltar = 0;
            break;
        case '1': {
            // A hard link names another entry of the archive by its path from the archive's root.
            const auto destino = partes(enlace);
            if (!destino || destino->empty() || (*destino)[0] != raiz)
                return "enlace duro que sale del árbol: " + nombre + " -> " + enlace;
            saltar = 0;
            break;
        }
        // Devices and pipes end here, as does each type not listed above; an unprintable type is
        // shown as "?".
        default:
            return std::string("tipo de entrada no admitido: ") +
                   (tipo >= 32 && tipo < 127 ? std::string(1, tipo) : "?");
        }
        const std::uint64_t relleno = (saltar + bloque - 1) / bloque * bloque;
        if (relleno > 0) {
            if (relleno > static_cast<std::uint64_t>(INT64_MAX)) return "tamaño ilegible";
            // A file stream may accept a position past its end; the next header read then fails
            // and reports the cut.
            entrada.seekg(static_cast<std::streamoff>(relleno), std::ios::cur);
            if (!entrada) return "el archivo termina antes de su final";
        }
    }
    // Tested first, since an archive without entries would otherwise be reported as lacking its
    // identity file.
    if (!hayEntradas) return "archivo vacío";
    if (!hayIdentidad) return "falta el archivo de identidad";
    if (!hayEjecutable) return "falta el ejecutable bin/zelvo";
    return std::nullopt;
}

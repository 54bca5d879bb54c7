#pragma once
// The load rules of the index written the plain way, through a whole JSON tree: slow on large indexes,
// obviously right on small ones. The streaming reader must give the same result for every text.

#include "sync/indice_archivo.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace prueba {

// What a reader made of a text, comparable as a whole.
struct LecturaPlana {
    bool tieneVersion = false;
    int version = 0;
    bool completo = false;
    std::vector<std::pair<std::string, std::string>> archivos; // key, entry as JSON text
    std::vector<std::pair<std::string, std::string>> carpetas;
    bool operator==(const LecturaPlana&) const = default;
};

inline LecturaPlana aplanar(const IndiceLeido& leido) {
    LecturaPlana p;
    p.tieneVersion = leido.version.has_value();
    p.version = leido.version.value_or(0);
    p.completo = leido.completo;
    leido.archivos.paraCada([&](const QString& k, const EntradaIndice& v) {
        p.archivos.emplace_back(
            k.toStdString(), v.json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    });
    leido.carpetas.paraCada([&](const QString& k, const QString& v) {
        p.carpetas.emplace_back(k.toStdString(), v.toStdString());
    });
    return p;
}

inline LecturaPlana leerReferencia(std::string_view texto) {
    using nlohmann::ordered_json;
    LecturaPlana p;
    ordered_json datos = ordered_json::parse(texto.begin(), texto.end(), nullptr, false);
    if (datos.is_discarded() || !datos.is_object()) return p;
    const auto v = datos.find("v");
    if (v == datos.end() || v->is_null()) {
        p.version = 1;
    } else if (v->is_number_integer()) {
        p.version = v->get<int>();
    } else {
        return p;
    }
    p.tieneVersion = true;
    const auto archivos = datos.find("archivos");
    if (archivos == datos.end() || !archivos->is_object()) return p;
    const auto carpetas = datos.find("carpetas");
    if (carpetas == datos.end() || !carpetas->is_object()) return p;
    // A failing index leaves both maps empty: the folders are kept only once all are strings.
    std::vector<std::pair<std::string, std::string>> leidas;
    for (const auto& [clave, id] : carpetas->items()) {
        if (!id.is_string()) return p;
        // Through QString, as the reader keeps it.
        leidas.emplace_back(QString::fromStdString(clave).toStdString(),
                            QString::fromStdString(id.get<std::string>()).toStdString());
    }
    p.carpetas = std::move(leidas);
    for (const auto& [clave, entrada] : archivos->items())
        p.archivos.emplace_back(QString::fromStdString(clave).toStdString(),
                                entrada.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    p.completo = true;
    return p;
}

} // namespace prueba

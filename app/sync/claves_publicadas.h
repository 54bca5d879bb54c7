#pragma once

#include "archivo_durable.h"

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The relative paths of the index, in its order, as the file manager's status lists them. Kept in
// frozen blocks that any thread may read: a publication takes the blocks by pointer and only the short
// open tail by copy, so what the event loop does for it does not grow with the index; the text is
// built on the writing thread, in pieces, and not kept: at 100,000 paths a copy of it would cost more
// memory than the encoding, at most once a second, costs time.
class ClavesPublicadas {
public:
    using Bloque = std::vector<QString>;

    // What one publication lists; owns or shares everything it reads, so it may travel to a thread.
    struct Instantanea {
        std::vector<std::shared_ptr<const Bloque>> bloques;
        std::vector<QString> cola;

        // Appends the paths as the members of a JSON array (without the brackets); `soltar` is called
        // after each block and may take the text written so far.
        void escribir(std::string& salida, const std::function<void()>& soltar = {}) const {
            bool primero = true;
            const auto lista = [&](const std::vector<QString>& claves) {
                for (const QString& clave : claves) {
                    if (!std::exchange(primero, false)) salida += ',';
                    anadirTextoJson(salida, clave);
                }
                if (soltar) soltar();
            };
            for (const auto& b : bloques)
                lista(*b);
            lista(cola);
        }
    };

    // Brings the list in line with `mapa` when anything but additions at its end changed it (a load, a
    // repair): those are rare and rebuild it whole. `mapa` gives size() and paraCada(f(clave, valor)).
    template <typename Mapa> void ajustar(const Mapa& mapa) {
        if (_valida && _total == qsizetype(mapa.size())) return;
        _bloques.clear();
        _cola.clear();
        _total = 0;
        mapa.paraCada([this](const QString& clave, const auto&) { _poner(clave); });
        _valida = true;
    }

    // A key added at the end of the index. Ignored while the list is waiting for a rebuild.
    void anadir(const QString& clave) {
        if (_valida) _poner(clave);
    }

    // The index changed in another way than by additions at its end.
    void invalidar() { _valida = false; }

    qsizetype size() const { return _total; }

    Instantanea tomar() const { return Instantanea{_bloques, _cola}; }

    static constexpr size_t kBloque = 1024;

private:
    void _poner(const QString& clave) {
        _cola.push_back(clave);
        ++_total;
        if (_cola.size() >= kBloque) {
            _bloques.push_back(std::make_shared<const Bloque>(std::move(_cola)));
            _cola = {};
            _cola.reserve(kBloque);
        }
    }

    std::vector<std::shared_ptr<const Bloque>> _bloques;
    std::vector<QString> _cola;
    qsizetype _total = 0;
    bool _valida = false;
};

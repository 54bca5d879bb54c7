#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// A map that keeps its keys in insertion order (a replaced value keeps its place) with hashed look-ups:
// the index holds a whole folder tree, and every pass looks each file up in it.
//
// Each key is stored once, in its slot; the look-up table holds only slot numbers and hashes (open
// addressing, linear probing, at most half full), so a large index costs a few bytes per key there.
//
// The entries live in blocks shared between the map and its snapshots (`instantanea`): taking one costs
// a pointer per block, so the index can be written on another thread while uploads go on, and a change
// made meanwhile copies only the block it touches.
template <typename V> class MapaOrdenado {
    using Par = std::pair<QString, V>;
    static constexpr size_t kBloque = 256;
    // A removed key's slot stays, empty and marked, until the map is compacted.
    struct Bloque {
        std::vector<Par> pares;
        std::bitset<kBloque> quitados;
        template <typename F> void paraCada(F& f) const {
            for (size_t k = 0; k < pares.size(); ++k)
                if (!quitados[k]) f(pares[k].first, pares[k].second);
        }
    };

public:
    // What the map held when it was taken; never changes, may be read on any thread.
    class Instantanea {
    public:
        template <typename F> void paraCada(F&& f) const {
            for (const auto& bloque : _bloques)
                bloque->paraCada(f);
        }
        qsizetype size() const { return _total; }

    private:
        friend class MapaOrdenado;
        std::vector<std::shared_ptr<const Bloque>> _bloques;
        qsizetype _total = 0;
    };

    const V* buscar(const QString& clave) const {
        if (_tabla.empty()) return nullptr;
        const Celda& c = _tabla[_celda(clave, _hash(clave))];
        return c.pos == kLibre ? nullptr : &_en(c.pos).second;
    }
    bool contiene(const QString& clave) const { return buscar(clave) != nullptr; }

    void poner(const QString& clave, V valor) {
        if (2 * (_cuenta + 1) > _tabla.size()) _crecer(std::max<size_t>(16, 2 * _tabla.size()));
        const uint32_t h = _hash(clave);
        Celda& c = _tabla[_celda(clave, h)];
        if (c.pos != kLibre) {
            _propio(c.pos).second = std::move(valor);
            return;
        }
        if (_bloques.empty() || _bloques.back()->pares.size() == kBloque) {
            _bloques.push_back(std::make_shared<Bloque>());
            _bloques.back()->pares.reserve(kBloque);
        } else if (_bloques.back().use_count() > 1) {
            _bloques.back() = std::make_shared<Bloque>(*_bloques.back());
            _bloques.back()->pares.reserve(kBloque);
        }
        c = {uint32_t(_ocupados), h};
        _bloques.back()->pares.emplace_back(clave, std::move(valor));
        ++_ocupados;
        ++_cuenta;
    }

    bool quitar(const QString& clave) {
        if (_tabla.empty()) return false;
        const size_t i = _celda(clave, _hash(clave));
        if (_tabla[i].pos == kLibre) return false;
        const size_t pos = _tabla[i].pos;
        _propio(pos) = Par(); // the key and value go now, the slot at compaction
        _bloques[pos / kBloque]->quitados.set(pos % kBloque);
        _soltarCelda(i);
        --_cuenta;
        if (_ocupados > 64 && _ocupados > 2 * _cuenta) _compactar();
        return true;
    }

    // Room for about `n` keys, so that a large load does not grow the table step by step.
    void reservar(qsizetype n) {
        size_t tam = 16;
        while (tam < 2 * size_t(n))
            tam *= 2;
        if (tam > _tabla.size()) _crecer(tam);
        _bloques.reserve(size_t(n) / kBloque + 1);
    }

    qsizetype size() const { return qsizetype(_cuenta); }
    bool isEmpty() const { return _cuenta == 0; }
    void vaciar() {
        _bloques.clear();
        _tabla.clear();
        _ocupados = 0;
        _cuenta = 0;
    }

    // Calls f(clave, valor) in order.
    template <typename F> void paraCada(F&& f) const {
        for (const auto& bloque : _bloques)
            bloque->paraCada(f);
    }

    QStringList claves() const {
        QStringList salida;
        salida.reserve(size());
        paraCada([&](const QString& k, const V&) { salida.append(k); });
        return salida;
    }

    Instantanea instantanea() const {
        Instantanea foto;
        foto._bloques.assign(_bloques.begin(), _bloques.end());
        foto._total = size();
        return foto;
    }

private:
    // A slot's number and its key's hash; kLibre marks an empty cell.
    struct Celda {
        uint32_t pos;
        uint32_t hash;
    };
    static constexpr uint32_t kLibre = UINT32_MAX;

    static uint32_t _hash(const QString& clave) {
        const size_t h = qHash(clave, QHashSeed::globalSeed());
        return uint32_t(h ^ (h >> 32));
    }
    // The cell holding `clave`, or the empty cell where it would go. The table is never full.
    size_t _celda(const QString& clave, uint32_t h) const {
        const size_t mascara = _tabla.size() - 1;
        for (size_t i = h & mascara;; i = (i + 1) & mascara) {
            const Celda& c = _tabla[i];
            if (c.pos == kLibre || (c.hash == h && _en(c.pos).first == clave)) return i;
        }
    }
    void _crecer(size_t tam) {
        std::vector<Celda> vieja(tam, Celda{kLibre, 0});
        vieja.swap(_tabla);
        const size_t mascara = tam - 1;
        for (const Celda& c : vieja) {
            if (c.pos == kLibre) continue;
            size_t i = c.hash & mascara;
            while (_tabla[i].pos != kLibre)
                i = (i + 1) & mascara;
            _tabla[i] = c;
        }
    }
    // Empties cell `i` and moves later cells of its run back, so that no probe stops short of its key.
    void _soltarCelda(size_t i) {
        const size_t mascara = _tabla.size() - 1;
        for (size_t j = (i + 1) & mascara; _tabla[j].pos != kLibre; j = (j + 1) & mascara) {
            const size_t propia = _tabla[j].hash & mascara;
            // Movable when its own cell is not between the hole and it.
            if (((j - propia) & mascara) >= ((j - i) & mascara)) {
                _tabla[i] = _tabla[j];
                i = j;
            }
        }
        _tabla[i].pos = kLibre;
    }

    const Par& _en(size_t i) const { return _bloques[i / kBloque]->pares[i % kBloque]; }
    // The slot to change; its block is copied first when a snapshot still reads it.
    Par& _propio(size_t i) {
        auto& bloque = _bloques[i / kBloque];
        if (bloque.use_count() > 1) bloque = std::make_shared<Bloque>(*bloque);
        return bloque->pares[i % kBloque];
    }

    void _compactar() {
        std::vector<std::shared_ptr<Bloque>> nuevos;
        std::vector<uint32_t> nuevaPos(_ocupados, kLibre);
        size_t n = 0, viejo = 0;
        for (const auto& bloque : _bloques)
            for (size_t k = 0; k < bloque->pares.size(); ++k, ++viejo) {
                if (bloque->quitados[k]) continue;
                if (n % kBloque == 0) {
                    nuevos.push_back(std::make_shared<Bloque>());
                    nuevos.back()->pares.reserve(kBloque);
                }
                nuevaPos[viejo] = uint32_t(n++);
                nuevos.back()->pares.push_back(bloque->pares[k]);
            }
        for (Celda& c : _tabla)
            if (c.pos != kLibre) c.pos = nuevaPos[c.pos];
        _bloques = std::move(nuevos);
        _ocupados = n;
    }

    std::vector<std::shared_ptr<Bloque>> _bloques;
    std::vector<Celda> _tabla; // a power of two in size, or empty
    size_t _ocupados = 0;      // slots used, removed ones included
    size_t _cuenta = 0;        // keys held
};

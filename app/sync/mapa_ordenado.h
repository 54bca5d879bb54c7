#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A map that keeps its keys in insertion order (a replaced value keeps its place) with hashed look-ups:
// the index holds a whole folder tree, and every pass looks each file up in it.
//
// The entries live in blocks shared between the map and its snapshots (`instantanea`): taking one costs
// a pointer per block, so the index can be written on another thread while uploads go on, and a change
// made meanwhile copies only the block it touches.
template <typename V> class MapaOrdenado {
    using Par = std::optional<std::pair<QString, V>>;
    using Bloque = std::vector<Par>;
    static constexpr size_t kBloque = 256;

public:
    // What the map held when it was taken; never changes, may be read on any thread.
    class Instantanea {
    public:
        template <typename F> void paraCada(F&& f) const {
            for (const auto& bloque : _bloques)
                for (const auto& par : *bloque)
                    if (par) f(par->first, par->second);
        }
        qsizetype size() const { return _total; }

    private:
        friend class MapaOrdenado;
        std::vector<std::shared_ptr<const Bloque>> _bloques;
        qsizetype _total = 0;
    };

    const V* buscar(const QString& clave) const {
        const auto it = _posicion.constFind(clave);
        return it == _posicion.cend() ? nullptr : &_en(*it)->second;
    }
    bool contiene(const QString& clave) const { return _posicion.contains(clave); }

    void poner(const QString& clave, V valor) {
        if (const auto it = _posicion.constFind(clave); it != _posicion.cend()) {
            _propio(*it)->second = std::move(valor);
            return;
        }
        if (_bloques.empty() || _bloques.back()->size() == kBloque) {
            _bloques.push_back(std::make_shared<Bloque>());
            _bloques.back()->reserve(kBloque);
        } else if (_bloques.back().use_count() > 1) {
            _bloques.back() = std::make_shared<Bloque>(*_bloques.back());
            _bloques.back()->reserve(kBloque);
        }
        _posicion.insert(clave, _ocupados);
        _bloques.back()->emplace_back(std::in_place, clave, std::move(valor));
        ++_ocupados;
    }

    bool quitar(const QString& clave) {
        const auto it = _posicion.constFind(clave);
        if (it == _posicion.cend()) return false;
        _propio(*it).reset();
        _posicion.erase(it);
        if (_ocupados > 64 && _ocupados > 2 * size_t(_posicion.size())) _compactar();
        return true;
    }

    // Room for about `n` keys, so that a large load does not grow the table step by step.
    void reservar(qsizetype n) { _posicion.reserve(n); }

    qsizetype size() const { return _posicion.size(); }
    bool isEmpty() const { return _posicion.isEmpty(); }
    void vaciar() {
        _bloques.clear();
        _posicion.clear();
        _ocupados = 0;
    }

    // Calls f(clave, valor) in order.
    template <typename F> void paraCada(F&& f) const {
        for (const auto& bloque : _bloques)
            for (const auto& par : *bloque)
                if (par) f(par->first, par->second);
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
    const Par& _en(size_t i) const { return (*_bloques[i / kBloque])[i % kBloque]; }
    // The slot to change; its block is copied first when a snapshot still reads it.
    Par& _propio(size_t i) {
        auto& bloque = _bloques[i / kBloque];
        if (bloque.use_count() > 1) bloque = std::make_shared<Bloque>(*bloque);
        return (*bloque)[i % kBloque];
    }

    void _compactar() {
        std::vector<std::shared_ptr<Bloque>> nuevos;
        size_t n = 0;
        for (const auto& bloque : _bloques)
            for (const auto& par : *bloque) {
                if (!par) continue;
                if (n % kBloque == 0) {
                    nuevos.push_back(std::make_shared<Bloque>());
                    nuevos.back()->reserve(kBloque);
                }
                _posicion[par->first] = n++;
                nuevos.back()->push_back(par);
            }
        _bloques = std::move(nuevos);
        _ocupados = n;
    }

    std::vector<std::shared_ptr<Bloque>> _bloques;
    QHash<QString, size_t> _posicion;
    size_t _ocupados = 0; // slots used, removed ones included
};

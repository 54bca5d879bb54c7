#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// A map that keeps its keys in insertion order (a replaced value keeps its place) with hashed look-ups:
// the index holds a whole folder tree, and every pass looks each file up in it.
template <typename V> class MapaOrdenado {
public:
    const V* buscar(const QString& clave) const {
        const auto it = _posicion.constFind(clave);
        return it == _posicion.cend() ? nullptr : &_orden[*it]->second;
    }
    bool contiene(const QString& clave) const { return _posicion.contains(clave); }

    void poner(const QString& clave, V valor) {
        if (const auto it = _posicion.constFind(clave); it != _posicion.cend()) {
            _orden[*it]->second = std::move(valor);
            return;
        }
        _posicion.insert(clave, _orden.size());
        _orden.emplace_back(std::in_place, clave, std::move(valor));
    }

    bool quitar(const QString& clave) {
        const auto it = _posicion.constFind(clave);
        if (it == _posicion.cend()) return false;
        _orden[*it].reset();
        _posicion.erase(it);
        if (_orden.size() > 64 && _orden.size() > 2 * size_t(_posicion.size())) _compactar();
        return true;
    }

    qsizetype size() const { return _posicion.size(); }
    bool isEmpty() const { return _posicion.isEmpty(); }
    void vaciar() {
        _orden.clear();
        _posicion.clear();
    }

    // Calls f(clave, valor) in order.
    template <typename F> void paraCada(F&& f) const {
        for (const auto& par : _orden)
            if (par) f(par->first, par->second);
    }

    QStringList claves() const {
        QStringList salida;
        salida.reserve(size());
        paraCada([&](const QString& k, const V&) { salida.append(k); });
        return salida;
    }

private:
    void _compactar() {
        std::vector<std::optional<std::pair<QString, V>>> nuevo;
        nuevo.reserve(_posicion.size());
        for (auto& par : _orden)
            if (par) {
                _posicion[par->first] = nuevo.size();
                nuevo.push_back(std::move(par));
            }
        _orden = std::move(nuevo);
    }

    std::vector<std::optional<std::pair<QString, V>>> _orden;
    QHash<QString, size_t> _posicion;
};

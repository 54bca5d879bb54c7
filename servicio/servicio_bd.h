#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace servicio {

// A bound parameter or a column value.
struct Valor {
    enum class Tipo { nulo, entero, texto } tipo = Tipo::nulo;
    int64_t entero = 0;
    std::string texto;

    Valor() = default;
    Valor(std::nullptr_t) {}
    template <std::integral T> Valor(T v) : tipo(Tipo::entero), entero(static_cast<int64_t>(v)) {}
    Valor(std::string v) : tipo(Tipo::texto), texto(std::move(v)) {}
    Valor(const char* v) : tipo(Tipo::texto), texto(v) {}
    template <class T> Valor(const std::optional<T>& v) {
        if (v) *this = Valor(*v);
    }
};

class Fila {
public:
    std::vector<Valor> columnas;
    bool nulo(std::size_t i) const { return columnas.at(i).tipo == Valor::Tipo::nulo; }
    int64_t entero(std::size_t i) const { return columnas.at(i).entero; }
    const std::string& texto(std::size_t i) const { return columnas.at(i).texto; }
    std::optional<std::string> textoONulo(std::size_t i) const {
        if (nulo(i)) return std::nullopt;
        return texto(i);
    }
    std::optional<int64_t> enteroONulo(std::size_t i) const {
        if (nulo(i)) return std::nullopt;
        return entero(i);
    }
};

// One SQLite connection shared by every request thread. Statements are always prepared with bound
// parameters, and kept prepared for the next request with the same text (a first pass runs the same
// handful by the hundred thousand); callers hold `bloquear()` across a group of statements that must
// see one state.
class Bd {
public:
    explicit Bd(const std::string& ruta);
    ~Bd();
    Bd(const Bd&) = delete;
    Bd& operator=(const Bd&) = delete;

    void guion(const std::string& sql);
    std::vector<Fila> consultar(const std::string& sql, std::initializer_list<Valor> parametros = {});
    std::optional<Fila> una(const std::string& sql, std::initializer_list<Valor> parametros = {});
    // Runs a statement and returns the number of rows it changed.
    int cambiar(const std::string& sql, std::initializer_list<Valor> parametros = {});
    int64_t ultimoId();

    std::unique_lock<std::recursive_mutex> bloquear() { return std::unique_lock(mutex_); }

    // Commits on `confirmar()`, rolls back when left without it.
    class Transaccion {
    public:
        explicit Transaccion(Bd& bd);
        ~Transaccion();
        void confirmar();

    private:
        Bd& bd_;
        std::unique_lock<std::recursive_mutex> bloqueo_;
        bool hecha_ = false;
    };

private:
    class Uso;
    struct Preparada {
        sqlite3_stmt* s = nullptr;
        bool enUso = false;
    };

    sqlite3* db_ = nullptr;
    std::recursive_mutex mutex_;
    // Keyed by the statement's text. The texts are the program's own, so the set is small; a cap
    // keeps a slip that builds them from data from growing it without end.
    std::unordered_map<std::string, Preparada> preparadas_;
};

} // namespace servicio

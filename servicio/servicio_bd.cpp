/*
 * Wraps one SQLite connection so that results come back as plain rows and failures as exceptions.
 * Queries and changes take the lock, prepare a statement, bind its values in order and step it.
 * The lock is recursive, so a transaction can hold it from BEGIN to its end while the same thread
 * keeps calling the other methods and other threads wait.
 */
#include "servicio_bd.h"

#include <stdexcept>

namespace servicio {

namespace {

// Finalizes the statement on every way out, including an exception from preparar or a step;
// finalizing null does nothing.
struct Sentencia {
    sqlite3_stmt* s = nullptr;
    ~Sentencia() { sqlite3_finalize(s); }
};

void fallar(sqlite3* db, const char* donde) {
    throw std::runtime_error(std::string(donde) + ": " + sqlite3_errmsg(db));
}

void preparar(sqlite3* db, Sentencia& st, const std::string& sql, std::initializer_list<Valor> parametros) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st.s, nullptr) != SQLITE_OK)
        fallar(db, "sqlite prepare");
    // SQLite numbers parameters from 1, so the first value goes to ?1.
    int i = 1;
    for (const auto& p : parametros) {
        int rc = SQLITE_OK;
        switch (p.tipo) {
        case Valor::Tipo::nulo:
            rc = sqlite3_bind_null(st.s, i);
            break;
        case Valor::Tipo::entero:
            rc = sqlite3_bind_int64(st.s, i, p.entero);
            break;
        case Valor::Tipo::texto:
            // SQLITE_TRANSIENT makes SQLite copy the text, so the statement does not depend on the
            // parameter's lifetime.
            rc = sqlite3_bind_text(st.s, i, p.texto.data(), static_cast<int>(p.texto.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK) fallar(db, "sqlite bind");
        ++i;
    }
}

} // namespace

Bd::Bd(const std::string& ruta) {
    if (sqlite3_open_v2(ruta.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still returns a handle, which holds the message and must be
        // closed; it is null only when memory ran out.
        std::string error = db_ ? sqlite3_errmsg(db_) : "sin memoria";
        sqlite3_close(db_);
        throw std::runtime_error("no se pudo abrir la base de datos: " + error);
    }
    sqlite3_busy_timeout(db_, 5000);
    // SQLite keeps foreign_keys per connection, so it has to be set on each open.
    guion("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;");
}

Bd::~Bd() {
    sqlite3_close(db_);
}

void Bd::guion(const std::string& sql) {
    auto b = bloquear();
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string texto = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("sqlite: " + texto);
    }
}

std::vector<Fila> Bd::consultar(const std::string& sql, std::initializer_list<Valor> parametros) {
    auto b = bloquear();
    Sentencia st;
    preparar(db_, st, sql, parametros);
    std::vector<Fila> filas;
    for (;;) {
        int rc = sqlite3_step(st.s);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fallar(db_, "sqlite step");
        Fila f;
        int n = sqlite3_column_count(st.s);
        f.columnas.reserve(n);
        for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st.s, c)) {
            case SQLITE_NULL:
                f.columnas.emplace_back();
                break;
            case SQLITE_INTEGER:
                f.columnas.emplace_back(sqlite3_column_int64(st.s, c));
                break;
            default: {
                // Real and blob columns also arrive here as text. The text is fetched before the
                // byte count, so that the count refers to the converted value.
                auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st.s, c));
                f.columnas.emplace_back(std::string(t ? t : "", sqlite3_column_bytes(st.s, c)));
            }
            }
        }
        filas.push_back(std::move(f));
    }
    return filas;
}

std::optional<Fila> Bd::una(const std::string& sql, std::initializer_list<Valor> parametros) {
    auto filas = consultar(sql, parametros);
    if (filas.empty()) return std::nullopt;
    return std::move(filas.front());
}

int Bd::cambiar(const std::string& sql, std::initializer_list<Valor> parametros) {
    auto b = bloquear();
    Sentencia st;
    preparar(db_, st, sql, parametros);
    int rc = sqlite3_step(st.s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) fallar(db_, "sqlite step");
    return sqlite3_changes(db_);
}

// Takes no lock itself: hold a Transaccion or bloquear() from the insert to this call, or another
// thread's insert may come between.
int64_t Bd::ultimoId() {
    return sqlite3_last_insert_rowid(db_);
}

// The lock is taken before BEGIN. Transactions do not nest: the recursive lock would let the same
// thread in, but SQLite refuses a second BEGIN.
Bd::Transaccion::Transaccion(Bd& bd) : bd_(bd), bloqueo_(bd.bloquear()) {
    bd_.guion("BEGIN IMMEDIATE");
}

Bd::Transaccion::~Transaccion() {
    if (!hecha_) {
        // An exception leaving a destructor would end the program.
        try {
            bd_.guion("ROLLBACK");
        } catch (...) {
        }
    }
}

void Bd::Transaccion::confirmar() {
    bd_.guion("COMMIT");
    // Set only after COMMIT succeeds, so a failed commit is still rolled back.
    hecha_ = true;
}

} // namespace servicio

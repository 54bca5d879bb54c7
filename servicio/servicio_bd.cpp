/*
 * Runs SQL on one SQLite connection that several threads share, and copies the rows out so that
 * they outlive the statement. consultar() and cambiar() lock the recursive mutex, obtain a bound
 * statement from Uso and step it; Uso's destructor releases it before the lock goes. Transaccion
 * holds that same lock for its whole life, so other threads' statements cannot slip into it.
 * Outside destructors, a failed step, bind or prepare surfaces as std::runtime_error.
 */
#include "servicio_bd.h"

#include <stdexcept>

namespace servicio {

namespace {

constexpr std::size_t kMaxPreparadas = 256;

// The text is the connection's latest error, so this must run before another call on the
// connection replaces it.
void fallar(sqlite3* db, const char* donde) {
    throw std::runtime_error(std::string(donde) + ": " + sqlite3_errmsg(db));
}

void enlazar(sqlite3* db, sqlite3_stmt* s, std::initializer_list<Valor> parametros) {
    int i = 1;
    for (const auto& p : parametros) {
        int rc = SQLITE_OK;
        switch (p.tipo) {
        case Valor::Tipo::nulo:
            rc = sqlite3_bind_null(s, i);
            break;
        case Valor::Tipo::entero:
            rc = sqlite3_bind_int64(s, i, p.entero);
            break;
        case Valor::Tipo::texto:
            // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not point into p.
            rc = sqlite3_bind_text(s, i, p.texto.data(), static_cast<int>(p.texto.size()), SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK) fallar(db, "sqlite bind");
        ++i;
    }
}

} // namespace

// A statement for one run, from the kept ones when its text was seen before. On leaving it is reset and
// its parameters cleared, so that a kept statement holds neither a read of the database nor a bound
// value; one that could not be kept (in use further up the same thread, or past the cap) is finalized.
class Bd::Uso {
public:
    Uso(Bd& bd, const std::string& sql, std::initializer_list<Valor> parametros) : db_(bd.db_) {
        auto it = bd.preparadas_.find(sql);
        if (it == bd.preparadas_.end() && bd.preparadas_.size() < kMaxPreparadas) {
            sqlite3_stmt* nueva = nullptr;
            if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                   &nueva, nullptr) != SQLITE_OK)
                fallar(db_, "sqlite prepare");
            it = bd.preparadas_.emplace(sql, Preparada{nueva}).first;
        }
        if (it != bd.preparadas_.end() && !it->second.enUso) {
            // unordered_map does not move its elements when it grows, so this pointer stays valid
            // while nested runs add statements.
            guardada_ = &it->second;
            guardada_->enUso = true;
            s = guardada_->s;
        } else if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s, nullptr) !=
                   SQLITE_OK) {
            fallar(db_, "sqlite prepare");
        }
        // A destructor does not run for an object whose constructor throws; without this catch a
        // kept statement would stay marked as in use.
        try {
            enlazar(db_, s, parametros);
        } catch (...) {
            soltar();
            throw;
        }
    }
    ~Uso() { soltar(); }
    Uso(const Uso&) = delete;
    Uso& operator=(const Uso&) = delete;

    sqlite3_stmt* s = nullptr;

private:
    void soltar() {
        if (!s) return;
        if (guardada_) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            guardada_->enUso = false;
        } else {
            sqlite3_finalize(s);
        }
        s = nullptr;
    }

    sqlite3* db_;
    Preparada* guardada_ = nullptr;
};

Bd::Bd(const std::string& ruta) {
    if (sqlite3_open_v2(ruta.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite may hand back a connection even when opening fails: its message is copied first,
        // then it is closed.
        std::string error = db_ ? sqlite3_errmsg(db_) : "sin memoria";
        sqlite3_close(db_);
        throw std::runtime_error("no se pudo abrir la base de datos: " + error);
    }
    sqlite3_busy_timeout(db_, 5000);
    guion("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL;");
}

Bd::~Bd() {
    // Statements go first: sqlite3_close() refuses a connection that still has some.
    for (auto& [sql, p] : preparadas_)
        sqlite3_finalize(p.s);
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
    Uso st(*this, sql, parametros);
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
            // Reals and blobs also arrive as text. sqlite3_column_text() comes first because its
            // conversion can change the byte count.
            default: {
                auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st.s, c));
                f.columnas.emplace_back(std::string(t ? t : "", sqlite3_column_bytes(st.s, c)));
            }
            }
        }
        filas.push_back(std::move(f));
    }
    return filas;
}

// Fetches all the rows and keeps the first, so the cost is that of the whole query.
std::optional<Fila> Bd::una(const std::string& sql, std::initializer_list<Valor> parametros) {
    auto filas = consultar(sql, parametros);
    if (filas.empty()) return std::nullopt;
    return std::move(filas.front());
}

int Bd::cambiar(const std::string& sql, std::initializer_list<Valor> parametros) {
    auto b = bloquear();
    Uso st(*this, sql, parametros);
    int rc = sqlite3_step(st.s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) fallar(db_, "sqlite step");
    return sqlite3_changes(db_);
}

// Takes no lock: the caller must hold one from the INSERT to here.
int64_t Bd::ultimoId() {
    return sqlite3_last_insert_rowid(db_);
}

Bd::Transaccion::Transaccion(Bd& bd) : bd_(bd), bloqueo_(bd.bloquear()) {
    // IMMEDIATE takes the write lock at the start, so a competing writer is met here and not
    // halfway through.
    bd_.cambiar("BEGIN IMMEDIATE");
}

Bd::Transaccion::~Transaccion() {
    if (!hecha_) {
        try {
            // A destructor must not throw, so a failed rollback is swallowed. The lock is released
            // after this body.
            bd_.cambiar("ROLLBACK");
        } catch (...) {
        }
    }
}

void Bd::Transaccion::confirmar() {
    bd_.cambiar("COMMIT");
    // Set only once COMMIT has succeeded; if it throws, the destructor attempts the rollback.
    hecha_ = true;
}

} // namespace servicio

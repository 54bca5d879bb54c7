// The database layer on its own: statements kept prepared between runs behave as fresh ones.
#include "servicio_bd.h"
#include "servicio_prueba.h"

#include <stdexcept>
#include <unistd.h>

using namespace prueba;

namespace {

struct BdTemporal {
    std::filesystem::path carpeta;
    BdTemporal() {
        std::string plantilla = (std::filesystem::temp_directory_path() / "zelvo-bd.XXXXXX").string();
        carpeta = mkdtemp(plantilla.data());
    }
    ~BdTemporal() { std::filesystem::remove_all(carpeta); }
    std::string ruta() const { return (carpeta / "prueba.db").string(); }
};

template <class F> bool lanza(F&& f) {
    try {
        f();
    } catch (const std::runtime_error&) {
        return true;
    }
    return false;
}

} // namespace

// Each run of a kept statement starts clean: no value bound by the run before, no error carried over,
// no read or transaction left open for the next statement or another connection.
PRUEBA(bd, sentenciasGuardadas) {
    BdTemporal t;
    servicio::Bd bd(t.ruta());
    bd.guion("CREATE TABLE t(k TEXT PRIMARY KEY, v INTEGER)");

    const std::string leer = "SELECT ?1 IS NULL, ?2 IS NULL";
    auto f = bd.una(leer, {5, "x"});
    IGUALES(f->entero(0), 0);
    // Fewer values than the run before: the others are NULL, not what that run bound.
    f = bd.una(leer, {5});
    IGUALES(f->entero(0), 0);
    IGUALES(f->entero(1), 1);
    f = bd.una(leer);
    IGUALES(f->entero(0), 1);

    const std::string poner = "INSERT INTO t(k, v) VALUES(?1, ?2)";
    IGUALES(bd.cambiar(poner, {"a", 1}), 1);
    COMPROBAR(lanza([&] { bd.cambiar(poner, {"a", 2}); }), "la clave repetida se rechaza");
    IGUALES(bd.cambiar(poner, {"b", 2}), 1);

    // A transaction left without confirming rolls back, twice in a row with the same statements.
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        servicio::Bd::Transaccion tr(bd);
        bd.cambiar(poner, {"c", 3});
    }
    const std::string contar = "SELECT COUNT(*), COALESCE(SUM(v), 0) FROM t";
    IGUALES(bd.una(contar)->entero(0), 2);
    {
        servicio::Bd::Transaccion tr(bd);
        bd.cambiar(poner, {"c", 3});
        tr.confirmar();
    }
    IGUALES(bd.una(contar)->entero(1), 6);

    // A second connection writes between two runs of the same reading statement: the second run sees it,
    // so the kept statement held no snapshot; and it could write at all, so no transaction was left open.
    servicio::Bd otra(t.ruta());
    IGUALES(otra.cambiar(poner, {"d", 4}), 1);
    IGUALES(bd.una(contar)->entero(1), 10);
    IGUALES(bd.cambiar("DELETE FROM t WHERE k = ?1", {"d"}), 1);
    IGUALES(otra.una(contar)->entero(1), 6);
}

// More distinct statements than are kept still run, each with its own values, and a bad one fails alone.
PRUEBA(bd, masSentenciasQueLasGuardadas) {
    BdTemporal t;
    servicio::Bd bd(t.ruta());
    for (int k = 0; k < 600; ++k) {
        const std::string sql = "SELECT ?1 + " + std::to_string(k);
        IGUALES(bd.una(sql, {k})->entero(0), 2 * k);
        IGUALES(bd.una(sql, {1})->entero(0), 1 + k);
    }
    COMPROBAR(lanza([&] { bd.una("SELECT * FROM no_existe"); }), "una tabla que no existe");
    IGUALES(bd.una("SELECT ?1 + 1", {1})->entero(0), 2);
}

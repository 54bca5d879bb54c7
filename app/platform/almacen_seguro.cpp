/*
 * Keeps key-value pairs in a map; every operation first checks the availability flag and throws
 * the shared "ALMACEN" error when it is off.
 */
#include "almacen_seguro.h"

#include "errores.h"

QString mensajeAlmacenAusente() {
    return QStringLiteral("No hay un almacén seguro de contraseñas disponible en este equipo; "
                          "Zelvo solo guarda su sesión allí.");
}

void AlmacenMemoria::_comprobar() const {
    if (!disponible) throw ErrorPlataforma(QStringLiteral("ALMACEN"), mensajeAlmacenAusente());
}

QCoro::Task<std::optional<QString>> AlmacenMemoria::leer(QString clave) {
    _comprobar();
    auto it = datos.constFind(clave);
    // A missing key gives nullopt and a key stored with an empty text gives that text, so callers
    // can tell them apart.
    if (it == datos.cend()) co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> AlmacenMemoria::escribir(QString clave, QString valor) {
    _comprobar();
    datos.insert(clave, valor);
    co_return;
}

QCoro::Task<> AlmacenMemoria::borrar(QString clave) {
    _comprobar();
    datos.remove(clave);
    co_return;
}

QCoro::Task<> AlmacenMemoria::borrarTodo() {
    _comprobar();
    datos.clear();
    co_return;
}

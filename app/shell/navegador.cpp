#include "navegador.h"

#include <QCoroSignal>

Navegador& Navegador::i() {
    static Navegador* unico = new Navegador;
    return *unico;
}

Navegador* Navegador::create(QQmlEngine*, QJSEngine*) {
    QQmlEngine::setObjectOwnership(&i(), QQmlEngine::CppOwnership);
    return &i();
}

void Navegador::retirarRaiz() {
    if (_raices > 0 && --_raices == 0) _cerrarTodas();
}

void Navegador::reemplazarTodo(const QString& pantalla) {
    if (!existe()) return;
    // The pages pushed over the old screens go with them.
    _cerrarTodas();
    emit reemplazarTodoPedido(pantalla);
}

QCoro::Task<> Navegador::empujar(QString pantalla, QVariantMap propiedades) {
    if (!existe()) co_return;
    const int id = ++_siguiente;
    _abiertas.insert(id);
    _orden.append(id);
    // The root may close the page while the signal is delivered (a page it does not know).
    emit empujarPedido(id, pantalla, propiedades);
    co_await _esperas.esperar(id);
}

void Navegador::cerrada(int id) {
    if (!_abiertas.remove(id)) return;
    _orden.removeOne(id);
    _paginas.remove(id);
    _esperas.despertar(id);
    emit paginaCerrada(id);
}

void Navegador::_cerrarTodas() {
    const QList<int> ids = _abiertas.values();
    _abiertas.clear();
    _orden.clear();
    _paginas.clear();
    for (int id : ids)
        _esperas.despertar(id);
    for (int id : ids)
        emit paginaCerrada(id);
}

void Navegador::asociar(int id, QObject* pagina) {
    if (_abiertas.contains(id)) _paginas.insert(id, pagina);
}

namespace {
bool conserva(const QObject* pagina) {
    if (!pagina) return false;
    if (pagina->property("conserva").toBool()) return true;
    const auto hijos = pagina->findChildren<QObject*>();
    for (const QObject* o : hijos)
        if (o->property("conserva").toBool()) return true;
    return false;
}
} // namespace

void Navegador::volverAlInicio() {
    while (!_orden.isEmpty()) {
        const int id = _orden.last();
        if (conserva(_paginas.value(id))) return;
        emit cerrarPedido(id);
        // A root that could not take it off leaves it, and what is under it, where they are.
        if (_abiertas.contains(id)) return;
    }
}

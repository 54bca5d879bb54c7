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
    // The root may close the page while the signal is delivered (a page it does not know).
    emit empujarPedido(id, pantalla, propiedades);
    co_await _esperas.esperar(id);
}

void Navegador::cerrada(int id) {
    if (!_abiertas.remove(id)) return;
    _esperas.despertar(id);
    emit paginaCerrada(id);
}

void Navegador::_cerrarTodas() {
    const QList<int> ids = _abiertas.values();
    _abiertas.clear();
    for (int id : ids)
        _esperas.despertar(id);
    for (int id : ids)
        emit paginaCerrada(id);
}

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

void Navegador::reemplazarTodo(const QString& pantalla) {
    if (existe()) emit reemplazarTodoPedido(pantalla);
}

QCoro::Task<> Navegador::empujar(QString pantalla, QVariantMap propiedades) {
    if (!existe()) co_return;
    const int id = ++_siguiente;
    // Also heard when the root closes the page while it is being pushed.
    bool cerrado = false;
    QObject contexto;
    connect(this, &Navegador::paginaCerrada, &contexto, [&cerrado, id](int otra) {
        if (otra == id) cerrado = true;
    });
    connect(this, &Navegador::reemplazarTodoPedido, &contexto, [&cerrado] { cerrado = true; });
    emit empujarPedido(id, pantalla, propiedades);
    while (!cerrado && existe())
        co_await qCoro(this, &Navegador::paginaCerrada);
}

void Navegador::cerrada(int id) {
    emit paginaCerrada(id);
}

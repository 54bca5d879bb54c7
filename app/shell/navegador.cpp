#include "navegador.h"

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

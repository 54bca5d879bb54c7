#pragma once

#include <QObject>
#include <QQmlEngine>

// The root navigator, reached from C++ without a screen. The application root registers itself when
// it is built; until then nothing can be navigated.
class Navegador : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Navegador& i();
    static Navegador* create(QQmlEngine*, QJSEngine*);

    bool existe() const { return _raices > 0; }
    // Leaves `pantalla` as the only screen.
    void reemplazarTodo(const QString& pantalla);

    Q_INVOKABLE void registrarRaiz() { ++_raices; }
    Q_INVOKABLE void retirarRaiz() {
        if (_raices > 0) --_raices;
    }

signals:
    void reemplazarTodoPedido(const QString& pantalla);

private:
    Navegador() = default;
    int _raices = 0;
};

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

class Api;

// What the home screen does beyond its layout: signing out.
class Inicio : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Inicio& i();
    static Inicio* create(QQmlEngine*, QJSEngine*);

    Q_INVOKABLE void cerrarSesion() { _cerrarSesion(); }
    QCoro::Task<> _cerrarSesion();

    // The service client; Api::i() unless a test gives another.
    Api* api = nullptr;

private:
    Inicio() = default;
};

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <functional>

class Api;

// State and actions of the sign-in screen; the view is LoginPage.qml.
class LoginEstado : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString usuario MEMBER _usuario NOTIFY cambiado)
    Q_PROPERTY(QString clave MEMBER _clave NOTIFY cambiado)
    Q_PROPERTY(bool verClave MEMBER _verClave NOTIFY cambiado)
    Q_PROPERTY(bool cargando READ cargando NOTIFY cambiado)
    Q_PROPERTY(QString error READ error NOTIFY cambiado)
    Q_PROPERTY(bool esperandoNavegador READ esperandoNavegador NOTIFY cambiado)

public:
    explicit LoginEstado(QObject* parent = nullptr);

    bool cargando() const { return _cargando; }
    QString error() const { return _error.value_or(QString()); }
    bool esperandoNavegador() const { return _cargando && _enNavegador; }

    Q_INVOKABLE void entrarConClave() { _entrarConClave(); }
    Q_INVOKABLE void entrarConNavegador();
    // The desktop cannot tell that the browser tab was closed, so the person can give up here.
    Q_INVOKABLE void cancelarNavegador();

    QCoro::Task<> _entrarConClave();
    QCoro::Task<> _entrar(std::function<QCoro::Task<>()> accion);

    // The service client; Api::i() unless a test gives another.
    Api* api;

signals:
    void cambiado();

private:
    QString _usuario, _clave;
    bool _verClave = false;
    bool _cargando = false;
    bool _enNavegador = false;
    std::optional<QString> _error;
};

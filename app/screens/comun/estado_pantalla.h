#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>

class Api;
class Dialogos;

// Back to sign-in when the failure is an expired session: the whole navigation is replaced by the
// sign-in screen. Any other failure is left to the caller. True when it sent the person to sign-in.
bool siExpiro(const std::exception_ptr& fallo);

// The text shown for a failure: the service's own message, or `otro` for anything else.
QString mensajeDe(const std::exception_ptr& fallo, const QString& otro);

// A failure handed back by a task (a task cannot give back a bare exception_ptr: its promise keeps that
// type for its own exception).
struct Fallo {
    std::exception_ptr valor;
    operator std::exception_ptr() const { return valor; }
};

// What the state of every screen shares: the service client and dialogs a test may replace, the start
// once QML has set the inputs, the reload when a section is shown again, and the way a failure is met
// (the session-expiry check first, then a message).
class EstadoPantalla : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ANONYMOUS
    Q_INTERFACES(QQmlParserStatus)

    // The home screen's section of this state is the one shown.
    Q_PROPERTY(bool activa READ activa WRITE setActiva NOTIFY activaCambiada)

public:
    using QObject::QObject;

    void classBegin() override {}
    void componentComplete() override { iniciar(); }
    // The start, once; the view calls it through componentComplete, a test directly.
    void iniciar();

    bool activa() const { return _activa; }
    void setActiva(bool activa);

    // The dialogs' transient message.
    void _aviso(const QString& texto, bool error = false);
    // Sends the person to sign-in when the session expired; true when it did.
    bool _manejar(const std::exception_ptr& fallo) { return siExpiro(fallo); }
    // Awaits `operacion` and gives back its failure, null when it went well. A failure meets the
    // session-expiry check first unless `vigilarSesion` is false; nothing is checked once the screen is gone.
    QCoro::Task<Fallo> _probar(std::function<QCoro::Task<>()> operacion, bool vigilarSesion = true);
    // The message after an operation: `exito`, or the failure's as an error (`otro` for what is not the
    // service's).
    void _avisoDe(const std::exception_ptr& fallo, const QString& exito,
                  const QString& otro = QStringLiteral("No se pudo completar. Revise su conexión."));

    // Opens `direccion` with the desktop's handler; when that fails, `fallo` as an error message if the
    // screen is still there. Whether it opened.
    QCoro::Task<bool> _abrirFuera(QUrl direccion, QString fallo);

    // Api::i() and Dialogos::i() unless a test gives others.
    Api* api = nullptr;
    Dialogos* dialogos = nullptr;

signals:
    void activaCambiada();

protected:
    // What the start does, and what showing the section again does; the first showing is the start's own.
    virtual void _alIniciar() {}
    virtual void _alVolver() {}

    Api& _api() const;
    Dialogos& _dialogos() const;

    bool _iniciado = false;

private:
    bool _activa = false;
};

#pragma once

#include "../../service/api.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>
#include <coroutine>
#include <QUrl>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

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

// Waits for one signal of `objeto` that carries one value, and ends with none when `objeto` is destroyed
// first: a wait for the person never outlives the screen that asked. Resumed through the event loop, as
// qCoro does: emit after the wait has begun. The awaiter holds only plain values, since GCC 12 copies an
// awaited object and destroys a temporary one twice; the connections live in the slots themselves.
template <typename Objeto, typename Valor> class EsperaSenal {
    using Dato = std::remove_cvref_t<Valor>;
    static_assert(std::is_trivially_copyable_v<Dato> && std::is_trivially_destructible_v<Dato>);

public:
    using Senal = void (Objeto::*)(Valor);
    EsperaSenal(Objeto* objeto, Senal senal) : _objeto(objeto), _senal(senal) {}

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        using Conexiones = std::pair<QMetaObject::Connection, QMetaObject::Connection>;
        auto conexiones = std::make_shared<Conexiones>();
        // Whichever comes first ends the wait and drops the other (and itself) before resuming.
        const auto terminar = [conexiones, h] {
            const auto propias = conexiones;
            const auto seguir = h;
            QObject::disconnect(propias->first);
            QObject::disconnect(propias->second);
            seguir.resume();
        };
        conexiones->first = QObject::connect(
            _objeto, _senal, _objeto,
            [this, terminar](Valor v) {
                _valor = v;
                terminar();
            },
            Qt::QueuedConnection);
        // Called from inside the object's destruction, where the screen's QPointers already read null.
        conexiones->second = QObject::connect(_objeto, &QObject::destroyed, terminar);
    }
    std::optional<Dato> await_resume() const { return _valor; }

private:
    Objeto* _objeto;
    Senal _senal;
    std::optional<Dato> _valor;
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

    // Starts `llamada` on the service client as this screen's own: its requests are aborted when the screen
    // goes, and the awaiting code resumes with ErrorRed (see Api::Dueno). For what only this screen shows
    // (loads, questions); an action the person asked for runs to its end, and so does whatever the start
    // hands to others (the synchronizer).
    template <typename Llamada> auto _propia(Llamada&& llamada) {
        Api::Dueno dueno(this);
        return std::forward<Llamada>(llamada)(_api());
    }
    // Awaits one of this screen's own signals; none when the screen goes first.
    template <typename Objeto, typename Valor> auto _esperar(void (Objeto::*senal)(Valor)) {
        return EsperaSenal<Objeto, Valor>(static_cast<Objeto*>(this), senal);
    }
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

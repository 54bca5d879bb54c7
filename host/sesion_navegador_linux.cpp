#include "sesion_navegador_linux.h"

#include "platform/borrar_despues.h"

#include <QCoroSignal>
#include <memory>

SesionNavegadorLinux::SesionNavegadorLinux(Abrir abrir, QObject* parent)
    : QObject(parent), _abrir(std::move(abrir)) {}

namespace {
ErrorPlataforma sinNavegador() {
    return ErrorPlataforma(QStringLiteral("NAVEGADOR"), QStringLiteral("No se pudo abrir el navegador."));
}
} // namespace

// The opener's answer can come after the browser has already sent the person back: the wait starts
// first, and a failure ends it.
QCoro::Task<> SesionNavegadorLinux::_abrirPara(QUrl direccion, QPointer<EsperaNavegador> espera) {
    QPointer<SesionNavegadorLinux> yo(this);
    Abrir abrir = _abrir;
    const bool abierta = co_await abrir(std::move(direccion));
    if (!abierta && yo && espera && _espera == espera) _terminar(std::nullopt, sinNavegador());
}

QCoro::Task<QUrl> SesionNavegadorLinux::autenticar(QUrl direccion, QString esquema,
                                                   OpcionesNavegador opciones) {
    // One sign-in at a time: a new one ends the one before as cancelled.
    cancelar();
    std::unique_ptr<EsperaNavegador, BorrarDespues> espera(new EsperaNavegador);
    espera->esquema = esquema.toLower();
    _espera = espera.get();
    espera->limite.setSingleShot(true);
    connect(&espera->limite, &QTimer::timeout, this, [this] {
        _terminar(
            std::nullopt,
            ErrorPlataforma(
                QStringLiteral("TIMEOUT"),
                QStringLiteral("El inicio de sesión en el navegador tardó demasiado. Intente de nuevo.")));
    });
    espera->limite.start(opciones.limite);
    _abrirPara(std::move(direccion), espera.get());
    // An opener that failed at once has ended the wait already.
    if (_espera == espera.get()) co_await qCoro(espera.get(), &EsperaNavegador::terminada);

    if (espera->error) throw *espera->error;
    co_return *espera->retorno;
}

void SesionNavegadorLinux::cancelar() {
    _terminar(std::nullopt, ErrorPlataforma(QStringLiteral("CANCELED")));
}

bool SesionNavegadorLinux::recibir(const QUrl& retorno) {
    // esquema was lowercased in autenticar, so the comparison ignores case.
    if (!_espera || retorno.scheme().toLower() != _espera->esquema) return false;
    _terminar(retorno, std::nullopt);
    return true;
}

void SesionNavegadorLinux::_terminar(std::optional<QUrl> retorno, std::optional<ErrorPlataforma> error) {
    if (!_espera) return;
    EsperaNavegador* espera = _espera;
    // Cleared before the signal, since the woken coroutine may lead to a new sign-in. The outcome
    // must also be stored before the signal, because the coroutine reads it on waking.
    _espera = nullptr;
    espera->limite.stop();
    espera->retorno = std::move(retorno);
    espera->error = std::move(error);
    emit espera->terminada();
}

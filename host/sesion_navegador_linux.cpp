/*
 * Runs a browser sign-in as a coroutine that opens the address and then sleeps until _terminar
 * wakes it. The returned address, a cancellation and the time limit all end in _terminar, and the
 * first to arrive decides the outcome. _espera points to the current wait and is null when there
 * is none, so later arrivals do nothing.
 */
#include "sesion_navegador_linux.h"

#include "platform/borrar_despues.h"

#include <QCoroSignal>
#include <memory>

SesionNavegadorLinux::SesionNavegadorLinux(std::function<bool(const QUrl&)> abrir, QObject* parent)
    : QObject(parent), _abrir(std::move(abrir)) {}

QCoro::Task<QUrl> SesionNavegadorLinux::autenticar(QUrl direccion, QString esquema,
                                                   OpcionesNavegador opciones) {
    // One sign-in at a time: a new one ends the one before as cancelled.
    cancelar();
    std::unique_ptr<EsperaNavegador, BorrarDespues> espera(new EsperaNavegador);
    espera->esquema = esquema.toLower();
    // Thrown before _espera is set, so a browser that does not open leaves no session waiting.
    if (!_abrir(direccion))
        throw ErrorPlataforma(QStringLiteral("NAVEGADOR"), QStringLiteral("No se pudo abrir el navegador."));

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
    co_await qCoro(espera.get(), &EsperaNavegador::terminada);

    // _terminar is given either an address or an error, so without an error retorno holds a value.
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

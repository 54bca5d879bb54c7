#include "almacen_keychain.h"

#include "platform/borrar_despues.h"
#include "platform/errores.h"

#include <QCoroSignal>
#include <memory>
#include <qt6keychain/keychain.h>

namespace {

// Runs a job to its end. A backend that fails at once may finish inside start(), before an
// awaiter could connect, so the first signal is caught by a plain connection too.
QCoro::Task<> ejecutar(QKeychain::Job* job) {
    bool hecho = false;
    QObject::connect(job, &QKeychain::Job::finished, job, [&hecho] { hecho = true; });
    job->start();
    if (!hecho) co_await qCoro(job, &QKeychain::Job::finished);
}

template <typename T>
std::unique_ptr<T, BorrarDespues> nuevoTrabajo(const QString& servicio, const QString& clave) {
    std::unique_ptr<T, BorrarDespues> job(new T(servicio));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(clave);
    return job;
}

[[noreturn]] void fallar() {
    throw ErrorPlataforma(QStringLiteral("ALMACEN"), mensajeAlmacenAusente());
}

} // namespace

AlmacenKeychain::AlmacenKeychain(QString servicio, QStringList claves)
    : _servicio(std::move(servicio)), _claves(std::move(claves)) {}

QCoro::Task<std::optional<QString>> AlmacenKeychain::leer(QString clave) {
    auto job = nuevoTrabajo<QKeychain::ReadPasswordJob>(_servicio, clave);
    co_await ejecutar(job.get());
    if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
    if (job->error() != QKeychain::NoError) fallar();
    co_return job->textData();
}

QCoro::Task<> AlmacenKeychain::escribir(QString clave, QString valor) {
    auto job = nuevoTrabajo<QKeychain::WritePasswordJob>(_servicio, clave);
    job->setTextData(valor);
    co_await ejecutar(job.get());
    if (job->error() != QKeychain::NoError) fallar();
}

QCoro::Task<> AlmacenKeychain::borrar(QString clave) {
    auto job = nuevoTrabajo<QKeychain::DeletePasswordJob>(_servicio, clave);
    co_await ejecutar(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) fallar();
}

QCoro::Task<> AlmacenKeychain::borrarTodo() {
    // The store cannot list a program's entries, so the known keys are deleted one by one.
    for (const QString& clave : _claves)
        co_await borrar(clave);
}

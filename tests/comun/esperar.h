/*
 * Lets an ordinary test function wait for a coroutine. correr awaits the task and leaves its
 * result or exception in the caller's variables, girar spins a nested event loop until that has
 * happened or the limit passes, and esperar joins the two, then returns the value or rethrows.
 * girarBucle spins a loop for a fixed time, with no task to watch.
 */
#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <optional>
#include <stdexcept>

namespace prueba {

namespace detalle {
template <typename T>
QCoro::Task<> correr(QCoro::Task<T> tarea, std::optional<T>* valor, std::exception_ptr* error, bool* hecho,
                     QEventLoop* bucle) {
    try {
        valor->emplace(co_await tarea);
    } catch (...) {
        *error = std::current_exception();
    }
    *hecho = true;
    bucle->quit();
}

inline QCoro::Task<> correr(QCoro::Task<> tarea, std::exception_ptr* error, bool* hecho, QEventLoop* bucle) {
    try {
        co_await tarea;
    } catch (...) {
        *error = std::current_exception();
    }
    *hecho = true;
    bucle->quit();
}

inline void girar(QEventLoop& bucle, const bool& hecho, int limiteMs) {
    // A task that ended without suspending has already called quit, which does nothing to a loop
    // not yet running; exec would then wait out the whole limit.
    if (hecho) return;
    // The loop is the timer's context, so destroying it cancels a timer still pending.
    QTimer::singleShot(limiteMs, &bucle, [&bucle] { bucle.exit(1); });
    bucle.exec();
    if (!hecho) throw std::runtime_error("la tarea no terminó a tiempo");
}
} // namespace detalle

// Runs a task to its end on a nested event loop; rethrows what it threw.
template <typename T> T esperar(QCoro::Task<T> tarea, int limiteMs = 15000) {
    QEventLoop bucle;
    std::optional<T> valor;
    std::exception_ptr error;
    bool hecho = false;
    detalle::correr<T>(std::move(tarea), &valor, &error, &hecho, &bucle);
    detalle::girar(bucle, hecho, limiteMs);
    if (error) std::rethrow_exception(error);
    return std::move(*valor);
}

inline void esperar(QCoro::Task<> tarea, int limiteMs = 15000) {
    QEventLoop bucle;
    std::exception_ptr error;
    bool hecho = false;
    detalle::correr(std::move(tarea), &error, &hecho, &bucle);
    detalle::girar(bucle, hecho, limiteMs);
    if (error) std::rethrow_exception(error);
}

// Runs the event loop for a while, for work started without waiting.
inline void girarBucle(int ms) {
    QEventLoop bucle;
    QTimer::singleShot(ms, &bucle, &QEventLoop::quit);
    bucle.exec();
}

} // namespace prueba

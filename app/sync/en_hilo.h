#pragma once

#include <QFuture>
#include <QPromise>
#include <exception>
#include <thread>
#include <type_traits>

// Runs `trabajo` on a thread of its own and gives a future that the event loop can await (`co_await`);
// a failure reaches the awaiting side as the exception thrown. The work must not touch state that the
// event loop changes.
template <typename F> auto enHilo(F trabajo) -> QFuture<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    QPromise<T> promesa;
    QFuture<T> futuro = promesa.future();
    promesa.start();
    std::thread([promesa = std::move(promesa), trabajo = std::move(trabajo)]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                trabajo();
            } else {
                promesa.addResult(trabajo());
            }
        } catch (...) {
            promesa.setException(std::current_exception());
        }
        promesa.finish();
    }).detach();
    return futuro;
}

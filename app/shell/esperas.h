#pragma once

#include <QHash>
#include <QSet>
#include <QTimer>
#include <coroutine>

// Coroutines that wait each for its own id until someone marks it done. A waiter is resumed from the
// event loop, never inside the call that woke it: that caller may be a QML handler that is about to
// destroy the dialog or page the coroutine was waiting for. Several ids can be woken in one go, which
// a queued signal awaiter would mishandle.
class Esperas {
public:
    struct Espera {
        Esperas* esperas;
        int id;
        bool await_ready() const noexcept { return esperas->_listos.contains(id); }
        void await_suspend(std::coroutine_handle<> h) { esperas->_suspendidos.insert(id, h); }
        void await_resume() const noexcept { esperas->_listos.remove(id); }
    };

    Espera esperar(int id) { return {this, id}; }

    void despertar(int id) {
        _listos.insert(id);
        if (std::coroutine_handle<> h = _suspendidos.take(id)) QTimer::singleShot(0, [h] { h.resume(); });
    }

private:
    QSet<int> _listos;
    QHash<int, std::coroutine_handle<>> _suspendidos;
};

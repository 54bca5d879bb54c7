/*
 * Keeps the file manager's copy of the client's status current. The D-Bus signal and the timer
 * both lead to pedir, which hands one read to the worker; the result returns to the main thread in
 * aplicar, which swaps the state, announces the change and starts a read requested meanwhile. The
 * flag _leyendo, set before a read and cleared in aplicar, keeps _lector from being used twice at
 * once.
 */
#include "seguidor.h"

#include "menu_finder.h"

#include <QDBusConnection>
#include <QDir>

using namespace zelvofinder;

Seguidor& Seguidor::i() {
    static Seguidor* seguidor = new Seguidor; // lives as long as the file manager
    return *seguidor;
}

Seguidor::Seguidor() : _estado(std::make_shared<const Estado>()) {
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    const QByteArray home = QDir::homePath().toLocal8Bit();
    _archivo = rutaEstadoXdg(xdg.isEmpty() ? nullptr : xdg.constData(), home.constData());
    _lector = std::make_unique<Lector>(_archivo);
    _trabajador.setMaxThreadCount(1);
    QDBusConnection::sessionBus().connect(QString(), QString::fromLatin1(kSenalRuta),
                                          QString::fromLatin1(kSenalInterfaz),
                                          QString::fromLatin1(kSenalMiembro), this, SLOT(alCambiar()));
    connect(&_temporizador, &QTimer::timeout, this, [this] { pedir(false); });
    _temporizador.start(int(kIntervaloSegundos) * 1000);
    pedir(true);
}

void Seguidor::alCambiar() {
    pedir(true);
}

void Seguidor::pedir(bool forzar) {
    if (_leyendo) {
        // One read at a time; requests meanwhile fold into one more, forced if any of them was.
        _otraPedida = true;
        _otraForzada = _otraForzada || forzar;
        return;
    }
    _leyendo = true;
    _trabajador.start([this, forzar] {
        // Stays empty when the date is unchanged or the read throws. It is posted back even then,
        // since aplicar is what clears _leyendo.
        std::optional<Lectura> lectura;
        try {
            lectura = _lector->cargar(forzar);
        } catch (...) {
        }
        QMetaObject::invokeMethod(
            this, [this, lectura = std::move(lectura)]() mutable { aplicar(std::move(lectura)); },
            Qt::QueuedConnection);
    });
}

// The state read here is not stored, so _lector still reports its own first read as a full change
// to the listeners.
std::shared_ptr<const Estado> Seguidor::estadoAlDia() const {
    if (_leido) return _estado;
    try {
        // A reader of its own: the follower's reader belongs to its worker.
        Lector lector(_archivo);
        if (auto lectura = lector.cargar(true)) return lectura->estado;
    } catch (...) {
    }
    return _estado;
}

void Seguidor::aplicar(std::optional<Lectura> lectura) {
    _leyendo = false;
    if (lectura) {
        // The new state is in place before the signal, so a listener calling estado() already gets
        // it.
        auto antes = std::exchange(_estado, lectura->estado);
        _leido = true;
        if (!lectura->cambio.vacio()) emit cambiado(antes, lectura->cambio);
    }
    // With _leyendo cleared above, this call starts a read instead of folding into the flags
    // again.
    if (std::exchange(_otraPedida, false)) pedir(std::exchange(_otraForzada, false));
}

#include "seguidor.h"

#include "menu_finder.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>

using namespace zelvofinder;

namespace {

// How long a menu built before the first read waits for it. A status file is read in milliseconds;
// a huge one must not freeze the menu, which then goes without its Zelvo entry this once.
constexpr int kEsperaPrimeraLecturaMs = 300;

} // namespace

Seguidor& Seguidor::i() {
    static Seguidor* seguidor = [] {
        const QByteArray xdg = qgetenv("XDG_DATA_HOME");
        const QByteArray home = QDir::homePath().toLocal8Bit();
        return new Seguidor(rutaEstadoXdg(xdg.isEmpty() ? nullptr : xdg.constData(), home.constData()));
    }(); // lives as long as the file manager
    return *seguidor;
}

Seguidor::Seguidor(std::filesystem::path archivo, Leer leer, QObject* padre)
    : QObject(padre), _estado(std::make_shared<const Estado>()),
      _lector(std::make_unique<Lector>(std::move(archivo))), _leer(std::move(leer)) {
    if (!_leer) _leer = [](Lector& lector, bool forzar) { return lector.cargar(forzar); };
    _trabajador.setMaxThreadCount(1);
    QDBusConnection::sessionBus().connect(QString(), QString::fromLatin1(kSenalRuta),
                                          QString::fromLatin1(kSenalInterfaz),
                                          QString::fromLatin1(kSenalMiembro), this, SLOT(alCambiar()));
    connect(&_temporizador, &QTimer::timeout, this, [this] { pedir(false); });
    _temporizador.start(int(kIntervaloSegundos) * 1000);
    pedir(true);
}

Seguidor::~Seguidor() {
    // The worker uses the reader: let a read in progress end before the members go.
    _trabajador.waitForDone();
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
        std::optional<Lectura> lectura;
        std::vector<std::string> items;
        try {
            lectura = _leer(*_lector, forzar);
        } catch (...) {
        }
        try {
            // Worked out here: after a change of folder it is every path of both states.
            if (lectura && !lectura->cambio.vacio())
                items = itemsAfectados(*lectura->anterior, *lectura->estado, lectura->cambio);
        } catch (...) {
            items.clear();
        }
        QMetaObject::invokeMethod(
            this,
            [this, lectura = std::move(lectura), items = std::move(items)]() mutable {
                aplicar(std::move(lectura), std::move(items));
            },
            Qt::QueuedConnection);
    });
}

std::shared_ptr<const Estado> Seguidor::estadoAlDia() {
    if (!_leido && _leyendo && _trabajador.waitForDone(kEsperaPrimeraLecturaMs)) {
        // The read is done and its result waits in the queue: take it now, and only it.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    return _estado;
}

void Seguidor::aplicar(std::optional<Lectura> lectura, std::vector<std::string> items) {
    _leyendo = false;
    if (lectura) {
        _estado = lectura->estado;
        _leido = true;
        if (!items.empty()) emit cambiado(items);
    }
    if (std::exchange(_otraPedida, false)) pedir(std::exchange(_otraForzada, false));
}

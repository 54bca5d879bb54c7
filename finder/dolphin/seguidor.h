#pragma once

#include "estado_finder.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <memory>

// Follows the status file inside Dolphin: reads on a worker thread of its own, one read at a time, on
// the client's signal and when the periodic check sees a new modification time; the main thread only
// swaps in the finished state and hears what changed.
class Seguidor : public QObject {
    Q_OBJECT

public:
    // One per plugin library in the process, started on first use.
    static Seguidor& i();

    std::shared_ptr<const zelvofinder::Estado> estado() const { return _estado; }
    // Whether a read has finished since the start.
    bool leido() const { return _leido; }
    // The state, read here and now when no read has finished yet: for a menu opened before the first one.
    std::shared_ptr<const zelvofinder::Estado> estadoAlDia() const;

signals:
    void cambiado(const std::shared_ptr<const zelvofinder::Estado>& antes, const zelvofinder::Cambio& cambio);

private slots:
    void alCambiar();

private:
    Seguidor();
    void pedir(bool forzar);
    void aplicar(std::optional<zelvofinder::Lectura> lectura);

    std::shared_ptr<const zelvofinder::Estado> _estado;
    std::filesystem::path _archivo;
    std::unique_ptr<zelvofinder::Lector> _lector; // only inside a read, one at a time
    QThreadPool _trabajador;
    QTimer _temporizador;
    bool _leido = false;
    bool _leyendo = false;
    bool _otraPedida = false;
    bool _otraForzada = false;
};

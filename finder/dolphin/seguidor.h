#pragma once

#include "estado_finder.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Follows the status file inside Dolphin: reads on a worker thread of its own, one read at a time, on
// the client's signal and when the periodic check sees a new modification time; the main thread only
// swaps in the finished states, in the order they were read, and hears which items they touched. The
// main thread never reads the file: Dolphin's views and menus run there.
class Seguidor : public QObject {
    Q_OBJECT

public:
    // One read of the file on the worker; replaceable so a test can hold a read where it stands.
    using Leer = std::function<std::optional<zelvofinder::Lectura>(zelvofinder::Lector&, bool forzar)>;

    // One per plugin library in the process, started on first use.
    static Seguidor& i();

    explicit Seguidor(std::filesystem::path archivo, Leer leer = {}, QObject* padre = nullptr);
    ~Seguidor() override;

    std::shared_ptr<const zelvofinder::Estado> estado() const { return _estado; }
    // Whether a read has finished since the start.
    bool leido() const { return _leido; }
    // The state for a menu opened before the first read landed: gives that read on its worker a short
    // moment to finish, then answers with whatever is known. Never reads here.
    std::shared_ptr<const zelvofinder::Estado> estadoAlDia();

signals:
    // The absolute paths of the items whose emblem the last read may have changed.
    void cambiado(const std::vector<std::string>& items);

private slots:
    void alCambiar();

private:
    void pedir(bool forzar);
    void aplicar(std::optional<zelvofinder::Lectura> lectura, std::vector<std::string> items);

    std::shared_ptr<const zelvofinder::Estado> _estado;
    std::unique_ptr<zelvofinder::Lector> _lector; // only inside a read, one at a time
    Leer _leer;
    QThreadPool _trabajador;
    QTimer _temporizador;
    bool _leido = false;
    bool _leyendo = false;
    bool _otraPedida = false;
    bool _otraForzada = false;
};

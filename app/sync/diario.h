#pragma once

#include "indice_archivo.h"

#include <QCoroTask>
#include <QString>
#include <exception>
#include <memory>
#include <string>

// An open file that the threads flushing it keep open while they use it.
struct Descriptor {
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

// The journal of the index (format in indice_archivo.h): every change of the maps is appended as one
// line at once, so a killed process keeps every record it had made; `asegurar` flushes to the disk.
// Folding it into the index is driven by the synchronizer's save, in three steps: `empezarPliegue` before
// the index text is taken, the fold mark and the new index written off the loop, `terminarPliegue` when
// the new index is in place. Used on the event loop only.
class Diario {
public:
    explicit Diario(QString ruta) : _ruta(std::move(ruta)) {}

    // After loading: the index on disk and what the journal there held.
    void empezar(std::string identidad, const DiarioLeido& leido);

    // Appends one line. A failure is kept, and `asegurar` reports it until a fold makes the journal
    // unnecessary.
    void anotar(const std::string& linea);
    qint64 registros() const { return _registros; }

    // Flushes what was appended (and the folder entry of a journal begun since) to the disk, off the loop.
    QCoro::Task<> asegurar();

    // The journal that the fold marks (none when no record was made since the last fold).
    std::shared_ptr<Descriptor> empezarPliegue();
    // The index with `identidad` holds every record made before `empezarPliegue`.
    void terminarPliegue(const std::string& identidad);
    void cancelarPliegue();

private:
    void _abrir();

    const QString _ruta;
    std::string _identidad = identidadIndice(std::nullopt);
    std::shared_ptr<Descriptor> _fd;
    bool _existenteValido = false; // the journal on disk extends the index: append to it
    size_t _finValido = 0;
    qint64 _registros = 0;
    bool _plegando = false;
    std::string _posteriores; // records made while a fold runs, for the journal that follows it
    qint64 _nPosteriores = 0;
    std::exception_ptr _error;
    bool _errorEnPliegue = false;
    bool _carpetaSinAsegurar = false;
};

// Appends `texto` to `fd` whole; throws ErrorSincronizacion naming `ruta`.
void anadirATodo(int fd, const std::string& texto, const QString& ruta);

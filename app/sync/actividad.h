#pragma once

#include <QObject>
#include <QString>
#include <deque>

// One thing the synchronizer did that the person may want to see later.
struct EventoActividad {
    enum class Tipo { subido, fallo, pase };
    Tipo tipo = Tipo::subido;
    qint64 hora = 0;  // ms since the epoch
    QString relativa; // subido, fallo: the file's relative path
    qint64 tam = 0;   // subido: its size
    QString motivo;   // fallo: why, in plain words
    int subidos = 0;  // pase
    int fallos = 0;   // pase

    QString nombre() const;
    // The folder part of `relativa`; empty at the sync folder's root.
    QString carpeta() const;
    bool operator==(const EventoActividad&) const = default;
};

// The last events of one sync folder, kept across restarts in the client's data folder. Each event
// is one line appended at once, so a kill loses at most the line being written, which the next load
// leaves out. The disk holds two files of at most `kMaximo` lines each: when the current one is
// full it replaces the previous one, so neither time nor space grows with the number of events.
class Actividad : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaximo = 200;
    // A longer text (a path, a reason) is cut here: one line never grows without bound.
    static constexpr int kTextoMaximo = 4096;

    // `archivo` is the current file; the previous one is beside it with ".1" appended.
    explicit Actividad(QString archivo);
    ~Actividad() override;

    // Where the events of the sync folder `carpeta` live, under the data folder `datos`: the file
    // is named by a digest of the path, so the folder's name is not written in the data folder.
    static QString archivoPara(const QString& datos, const QString& carpeta);

    // Reads what the disk holds; lines that do not read (a torn last one) are left out.
    void cargar();
    void anotar(EventoActividad evento);
    // Oldest first; at most `kMaximo`.
    const std::deque<EventoActividad>& eventos() const { return _eventos; }
    QString archivo() const { return _archivo; }

    // For the benchmark that weighs the list against a pass without it: nothing is kept.
    inline static bool apagada = false;

signals:
    void anotado();

private:
    bool _abrir();
    void _rotar();

    QString _archivo;
    std::deque<EventoActividad> _eventos;
    int _fd = -1;
    int _lineas = 0; // lines in the current file
};

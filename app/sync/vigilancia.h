#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;

// Change events over a whole folder tree, on Linux through inotify with one watch per folder, kept up
// to date as folders appear, move and vanish, and after each scan. Links inside the tree are never
// followed; the folder itself may be one. Hidden and regenerable folders are not watched: nothing
// in them is ever uploaded, and the index lives in one of them. Where no watch can be set up (no
// inotify, the per-user limit reached) it watches what it could, or nothing, and says so.
class Vigilancia : public QObject {
    Q_OBJECT
public:
    explicit Vigilancia(QString carpeta, std::function<void()> alCambiar);
    ~Vigilancia() override;

    // Sets up the watches off the event loop; false when not even the folder itself is watched.
    QCoro::Task<bool> empezar();
    int vigiladas() const { return int(_rutas.size()); }
    // Watches those of `carpetas` (folders a scan walked) that are not watched yet: a folder that was
    // left out as hidden or regenerable and no longer is, where that change made no event here (its
    // pyvenv.cfg was deleted, or the go.mod beside a vendor folder).
    void vigilarTambien(const QStringList& carpetas);

    // The per-user limit of watches (or the kernel's memory for them) refused one.
    bool limiteAlcanzado() const { return _lleno; }
    // How many of `carpetas` are not watched.
    int sinVigilar(const QStringList& carpetas) const;

    // The watched folders, in path order.
    QStringList rutas() const;

    // For tests: behave as if the per-user limit allowed this many watches (-1: the system's).
    inline static int limitePruebas = -1;

private:
    void _leer();
    bool _sinNombre(int wd, const QString& nombre) const;
    void _anadir(const QString& ruta);
    void _quitarBajo(const QString& ruta);
    void _registrar(int wd, const QString& ruta);
    void _olvidar(int wd);

    QString _carpeta;
    std::function<void()> _alCambiar;
    int _fd = -1;
    bool _lleno = false;
    std::unique_ptr<QSocketNotifier> _aviso;
    // Both ways: events name a watch, moves name a path. Ordered by path, so the watches under a
    // folder are one range and a folder moving out costs what it held, not what the tree holds.
    QHash<int, QString> _rutas;
    std::map<QString, int> _porRuta;
};

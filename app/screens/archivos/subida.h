#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <optional>

class EnvioSubida;

// Whether an upload of the files screen runs anywhere in the process. The updater waits for it: an
// installation must not end the process in the middle of one.
class Subidas : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enCurso READ enCurso NOTIFY enCursoCambiado)
public:
    static Subidas& i();
    bool enCurso() const { return _corriendo > 0; }
    void empezar();
    void terminar();

signals:
    void enCursoCambiado(bool enCurso);

private:
    Subidas() = default;
    int _corriendo = 0;
};

// The name a dropped path gives its file: the last piece after the platform's separator. On Linux a
// backslash belongs to the name.
QString nombreDeRuta(const QString& ruta);

// Files a dropped folder leaves out by the sync folder's rules, by reason. Folders left out whole count
// with every file under them.
struct Omitidos {
    qint64 ocultos = 0;
    qint64 temporales = 0;   // temporary and system files by name
    qint64 regenerables = 0; // under folders a tool can regenerate
    qint64 enlaces = 0;      // symbolic links
    QStringList carpetas;    // names of those regenerable folders, each once

    qint64 total() const { return ocultos + temporales + regenerables + enlaces; }
    void sumar(const Omitidos& otros);
    // "2 oculto(s), 1 temporal(es) o de sistema y 1 enlace(s)"
    QString detalle() const;
};

// Where the files of one pick or drop go, fixed when they were picked or dropped.
struct DestinoSubida {
    std::optional<QString> carpetaId;
    QString ambito;
};

// One upload of the files screen: the files still to send, in order, and how far it has got. A pick or
// a drop while it runs adds to it.
struct Subida {
    // A folder of a dropped tree, created on the service once, before the first file that needs it.
    struct Carpeta {
        QString nombre;
        int padre = -1; // index in `carpetas`; -1: the destination itself
        DestinoSubida destino;
        std::optional<QString> id;    // once created
        std::optional<QString> fallo; // its creation failed with this text
    };
    struct Archivo {
        QString nombre;
        QString ruta;
        qint64 tam = 0;
        DestinoSubida destino;
        int carpeta = -1;    // index in `carpetas`; -1: `destino` itself
        bool porRuta = true; // dropped (`subirRuta`) or picked (`subir`)
        // Refused before anything opens it, with this reason ("no es un archivo normal").
        QString rechazo;
        // Not a file: makes sure every folder of a dropped tree exists, empty ones too.
        int cierreDesde = -1, cierreHasta = -1;
    };

    QList<Carpeta> carpetas;
    QList<Archivo> archivos;
    qsizetype siguiente = 0; // index of the next entry of `archivos` to send
    int n = 0;               // files in all
    int i = 0;               // number of the file being sent
    int subidos = 0;
    int fallidos = 0;
    bool cancelada = false;
    bool expirada = false;       // the sign-in expired: nothing more is sent
    QPointer<EnvioSubida> envio; // the request under way
    // The whole body of the request under way has gone out: the service may store the file even if the
    // answer never comes.
    bool cuerpoEnviado = false;
    bool sinRespuesta = false; // cancelled after its body went, its answer not heard
    QString quizas;            // the file that may have gone up although no answer said so
    Omitidos omitidos;

    // Bytes of the files of the whole upload, and of those done (sent, failed or skipped).
    qint64 total = 0;
    qint64 hechos = 0;
    QElapsedTimer reloj;
};

// The progress of the running upload as the banner shows it.
class ProgresoSubida : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    // 0 to 1: bytes of the whole upload sent so far.
    Q_PROPERTY(double fraccion READ fraccion NOTIFY cambiado)
    // "45 %", and after a few seconds "45 % · 3,2 MB/s · quedan 12 s".
    Q_PROPERTY(QString detalle READ detalle NOTIFY cambiado)
    Q_PROPERTY(bool cancelando READ cancelando NOTIFY cambiado)
public:
    using QObject::QObject;
    double fraccion() const { return _fraccion; }
    QString detalle() const { return _detalle; }
    bool cancelando() const { return _cancelando; }

    // `enviados` bytes of the whole; `ms` since the upload began. Speed shows only after `msVelocidad`.
    void poner(qint64 enviados, qint64 total, qint64 ms, bool cancelando);
    void vaciar();

    static constexpr qint64 msVelocidad = 3000;

signals:
    void cambiado();

private:
    double _fraccion = 0;
    QString _detalle;
    bool _cancelando = false;
};

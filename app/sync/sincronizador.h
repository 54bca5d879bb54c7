#pragma once

#include "../service/api_remoto.h"
#include "actividad.h"
#include "claves_publicadas.h"
#include "diario.h"
#include "indice_archivo.h"
#include "mapa_ordenado.h"

#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

class QTimer;
class Vigilancia;
struct CanalFinder;

// A local file-system failure of the synchronizer (folder, index, scan); its text ends a pass.
class ErrorSincronizacion : public std::runtime_error {
public:
    explicit ErrorSincronizacion(const QString& mensaje)
        : std::runtime_error(mensaje.toStdString()), mensaje(mensaje) {}
    QString mensaje;
};

// Where a path splits into its parts. Outside Windows "\" is a character of a name like any other.
inline bool esSeparador(QChar c) {
#if defined(Q_OS_WIN)
    return c == u'/' || c == u'\\';
#else
    return c == u'/';
#endif
}

// The position of the last separator of `ruta`, or -1.
inline qsizetype ultimoSeparador(QStringView ruta) {
#if defined(Q_OS_WIN)
    return std::max(ruta.lastIndexOf(u'/'), ruta.lastIndexOf(u'\\'));
#else
    return ruta.lastIndexOf(u'/');
#endif
}

// What `Sincronizador::medir` found.
struct Medida {
    qint64 archivos = 0;
    qint64 bytes = 0;
};

// One file of the scan with its status as the file system gave it.
struct Candidato {
    QString relativa;
    qint64 tam = 0;
    qint64 modUs = 0; // modification time, microseconds since the epoch
    bool regular = false;
};

// How a pass of the active synchronizer ended, for the desktop's notices.
struct ResumenPase {
    quint64 numero = 0; // unique among the passes of the process
    int fallos = 0;
    // Failed files that did not fail the same way in the pass before: only these are news.
    int fallosNuevos = 0;
    QString primerFallo; // "{name}: {reason}" of the first new failure
    bool planLleno = false;
    bool carpetaPerdida = false;
};

// Tells listeners (the tray) that the running synchronizer's status changed or that synchronizing was
// switched on or off.
class AvisosSincronizacion : public QObject {
    Q_OBJECT
signals:
    void cambio();
    // The stored sync folder was changed.
    void carpetaCambiada();
    // A pass of the active synchronizer ended.
    void paseTerminado(const ResumenPase& resumen);
    // The per-user limit of watches left `carpetas` folders unwatched (once per synchronizer).
    void limiteVigilancia(int carpetas, quint64 pase);
    // Someone (a notice) asks for the window on the sync panel.
    void panelPedido();
};

// The folder synchronizer: uploads what is saved in one local folder into the root of the person's own
// files. At most one runs (`activo`). Only adds: nothing is ever deleted remotely because of a local
// change, except the previous copy of a file that was just uploaded again.
class Sincronizador : public QObject, public std::enable_shared_from_this<Sincronizador> {
    Q_OBJECT
    Q_PROPERTY(QString estado READ estado NOTIFY estadoCambiado)
public:
    // Built through `crear` only: the object lives as long as a pass, a timer or `activo` holds it.
    static std::shared_ptr<Sincronizador> crear(QString carpeta, Api& api = Api::i(),
                                                std::unique_ptr<ApiRemoto> remoto = {});
    ~Sincronizador() override;

    inline static std::shared_ptr<Sincronizador> activo;
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN) || defined(Q_OS_LINUX)
    static constexpr bool disponible = true;
#else
    static constexpr bool disponible = false;
#endif

    // Emits `cambio` on every status change of the active synchronizer and when synchronizing is
    // switched off; the tray rebuilds its menu from it.
    static AvisosSincronizacion& avisos();

    static QString porDefecto();
    static bool rutaProhibida(QString ruta);
    // Whether one folder lies inside the other, or both are one: compared part by part as absolute
    // paths, symbolic links resolved where the path exists.
    static bool anidadas(const QString& a, const QString& b);
    // Whether `ruta` and the client's install tree lie one inside the other. An update replaces that
    // tree whole, so no sync folder may be there.
    static bool anidadaConPrograma(const QString& ruta);
    static QCoro::Task<Medida> medir(QString ruta);

    // Scan: calls `alArchivo` with the path of every file that passes the rules, depth first, in the
    // order of each listing; it returns false to stop the walk.
    static void recorrer(const QString& carpeta, const std::function<bool(const QString&)>& alArchivo);
    static bool ignorado(const QString& nombre);
    static bool regenerable(const QString& carpeta);
    // The scan with each file's status, as a pass needs it (runs on any thread); `carpetas`, when
    // given, receives the path of every folder walked, the folder itself first.
    static std::shared_ptr<std::vector<Candidato>> explorar(const QString& carpeta,
                                                            QStringList* carpetas = nullptr);

    const QString carpeta;
    QString estado() const {
        return _estado;
    }

    QCoro::Task<> iniciar();
    QCoro::Task<> detener();
    QCoro::Task<> sincronizar();
    QSet<QString> idsSubidos() const;

    // Pause. While paused no pass starts (the timers, the watch and requests are ignored) and a
    // running pass takes no further file: the uploads already under way finish and are recorded.
    // `hasta` none: until resumed. It ends by itself at `hasta`, with a pass at once.
    void pausar(std::optional<QDateTime> hasta);
    void reanudar();
    bool enPausa() const {
        return _pausa;
    }
    std::optional<QDateTime> pausaHasta() const {
        return _pausaHasta;
    }
    // The status text of the pause, as of `ahora`.
    static QString textoPausa(const std::optional<QDateTime>& hasta, const QDateTime& ahora);

    // What happened in this folder; created with the synchronizer, loaded from the data folder.
    Actividad& actividad();
    // Folders the watch could not take because of the per-user limit, as the last pass counted them.
    int carpetasSinVigilar() const {
        return _sinVigilar;
    }

    // Index.
    QString _indice() const;
    QCoro::Task<> _cargarIndice();
    // Writes the whole index and folds the journal into it.
    QCoro::Task<> _guardarIndice();
    QString _diarioIndice() const;
    // Changes of the maps that passes make, each recorded in the journal at once.
    void _anotarArchivo(const QString& relativa, EntradaIndice entrada);
    void _anotarCarpeta(const QString& relativa, const QString& id);
    void _olvidarCarpeta(const QString& relativa);
    // Flushes the journal to the disk, and starts folding it into the index once it has grown past a
    // quarter of it. The fold goes on without the caller; its failure comes out of the next call or of
    // `_esperarPliegue`, which waits for it.
    QCoro::Task<> _asegurarIndice();
    QCoro::Task<> _esperarPliegue();
    QCoro::Task<> _repararPrimeraLetra();

    // Pass.
    // The files of a scan that a pass started at `inicioUs` uploads, in scan order.
    std::vector<Candidato> _seleccionar(std::vector<Candidato> hallados, qint64 inicioUs);
    QCoro::Task<QString> _subir(QString relativa, QString ruta, QString nombre);
    QCoro::Task<std::optional<QString>> _carpetaDe(QString relativa);
    static QString _dirDe(const QString& relativa);

    // Status for the file manager.
    static QString _archivoFinder();
    QCoro::Task<> _publicarFinder(bool apagar = false, QStringList subiendo = {});
    // From this many pending files on, a pass publishes its status at most once per interval.
    static constexpr size_t kPendientesMuchos = 20;

    MapaArchivos _archivos;
    MapaOrdenado<QString> _carpetas;
    int _version = 2;
    bool _ocupado = false;
    bool _otraVez = false;
    bool _detenido = false;

signals:
    void estadoCambiado(const QString& estado);
    void _guardadoTerminado();

private:
    Sincronizador(QString carpeta, Api& api, std::unique_ptr<ApiRemoto> remoto);
    struct Pase;
    void _ponerEstado(const QString& texto);
    void _programar(QTimer*& temporizador);
    QCoro::Task<> _pase();
    QCoro::Task<> _trabajador(std::shared_ptr<Sincronizador> yo, std::shared_ptr<Pase> pase);
    void _adelantarCarpeta(Pase& pase, const QString& dir);
    QCoro::Task<> _buscarCarpeta(QString relativa, QPromise<std::optional<QString>> promesa);
    void _aplicarIndice(const nlohmann::ordered_json& datos);
    QCoro::Task<> _publicarEnPase(std::shared_ptr<Pase> pase);
    void _alVencerDiferida();
    qint64 _faltaParaPublicar() const;
    void _alVencerPausa();
    void _anotarFallo(const QString& relativa, const QString& motivo);
    void _contarSinVigilar(const QStringList& recorridas);

    Api& _api;
    std::unique_ptr<ApiRemoto> _remoto;
    QString _estado = QStringLiteral("Detenido");
    QHash<QString, QFuture<std::optional<QString>>> _enCurso;
    // The remote folders listed in each parent (by its relative path) during this pass, by name, plus
    // those the pass made there: a parent is listed once per pass, not once per new folder in it.
    QHash<QString, QHash<QString, QString>> _listados;
    QHash<QString, QFuture<void>> _listando;
    std::unique_ptr<Vigilancia> _vigilancia;
    QTimer* _espera = nullptr;
    QTimer* _periodico = nullptr;
    bool _guardando = false;
    std::optional<QCoro::Task<>> _pliegue;
    std::exception_ptr _falloPliegue;
    Diario _diario{_diarioIndice()};
    // Changes of the index maps, and how many of them the file holds: a pass that changed nothing
    // does not rewrite a large index.
    quint64 _cambios = 0;
    quint64 _guardadoEn = 0;
    // The file manager's status: the index's paths ready to publish; publications under way, when the
    // last one ended, the one put off to keep large passes at one a second, and the running pass whose
    // in-flight set that one shows.
    ClavesPublicadas _clavesFinder;
    std::shared_ptr<CanalFinder> _canalFinder;
    int _publicando = 0;
    QElapsedTimer _ultimaPublicacion;
    QTimer* _diferida = nullptr;
    std::weak_ptr<Pase> _paseEnCurso;
    // Pause: the deadline is looked at every minute at most, so a machine that slept ends it on waking.
    bool _pausa = false;
    std::optional<QDateTime> _pausaHasta;
    QTimer* _finPausa = nullptr;
    std::unique_ptr<Actividad> _actividad;
    // Failures of the last pass and of this one, by relative path: a failure the last pass already
    // had is not news for a notice.
    QHash<QString, QString> _fallosPrevios;
    QHash<QString, QString> _fallosPase;
    ResumenPase _resumen;
    int _sinVigilar = 0;
    bool _limiteDicho = false;
    // Files seen with a modification time in the future, as the last pass saw them.
    QHash<QString, std::pair<qint64, qint64>> _futuros;
};

QCoro::Task<QString> rutaSincronizacion();
QCoro::Task<> activarSincronizacion();
QCoro::Task<> desactivarSincronizacion(bool recordar = true);
QCoro::Task<> cambiarCarpetaSincronizada(QString ruta);
// Pauses the active synchronizer for `duracion` (none: until resumed) and stores it, so that the pause
// outlives a restart; resuming forgets it and starts a pass at once.
QCoro::Task<> pausarSincronizacion(std::optional<std::chrono::seconds> duracion);
QCoro::Task<> reanudarSincronizacion();
QCoro::Task<> prepararCarpetaEnFinder(QString ruta);

#include "sincronizador.h"

#include "../platform/instalacion.h"
#include "../platform/plataforma.h"
#include "../platform/tiempos.h"
#include "en_hilo.h"
#include "vigilancia.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString kPrefSync = QStringLiteral("sync");
const QString kPrefRuta = QStringLiteral("sync_ruta");
// "siempre", or the end of the pause in ms since the epoch.
const QString kPrefPausa = QStringLiteral("sync_pausa");
const QString kPausaSiempre = QStringLiteral("siempre");
// A timed pause looks at the clock at least this often.
constexpr qint64 kMiradaPausaMs = 60'000;

// Set while an activation reads the stored folder, so that a second one does nothing.
bool activando = false;

// "/" comes out empty and "C:\" as "C:"; `rutaProhibida` relies on both to recognise a root.
QString sinSeparadoresFinales(QString ruta) {
    while (!ruta.isEmpty() && (ruta.endsWith(u'/') || ruta.endsWith(u'\\')))
        ruta.chop(1);
    return ruta;
}

// The folder itself: a trailing "\" is part of its name where it is not a separator.
QString carpetaInicial(const QString& ruta) {
    if (ruta.size() <= 1) return ruta;
    QString limpia = ruta;
    while (!limpia.isEmpty() && esSeparador(limpia.back()))
        limpia.chop(1);
    return limpia.isEmpty() ? ruta.left(1) : limpia;
}

std::optional<QString> hogar() {
    // HOME wins when both are set.
    for (const char* nombre : {"HOME", "USERPROFILE"})
        if (qEnvironmentVariableIsSet(nombre)) return qEnvironmentVariable(nombre);
    return std::nullopt;
}

// The absolute path with symbolic links resolved as far as it exists; the missing rest is only cleaned.
QString resuelta(const QString& ruta) {
    if (ruta.isEmpty()) return {};
    QString existente = QDir(ruta).absolutePath();
    QString resto;
    while (!QFileInfo::exists(existente)) {
        const qsizetype barra = existente.lastIndexOf(u'/');
        if (barra <= 0) return QDir::cleanPath(QDir(ruta).absolutePath());
        resto = existente.mid(barra) + resto;
        existente.truncate(barra);
    }
    const QString canonica = QFileInfo(existente).canonicalFilePath();
    if (canonica.isEmpty()) return QDir::cleanPath(QDir(ruta).absolutePath());
    return QDir::cleanPath(canonica + resto);
}

bool dentroDe(const QString& ruta, const QString& carpeta) {
    if (carpeta == QLatin1String("/")) return ruta.startsWith(u'/');
    return ruta == carpeta || ruta.startsWith(carpeta + u'/');
}

// A sync folder that meets a place the client itself uses, whatever path or link leads to it: one
// that holds the home folder would upload all of it; one that holds the client's data folder would
// upload the status file, which lists the synced names and is rewritten by every pass; one inside an
// update image folder (a name the updater's clean-up takes, case aside, at every start) is deleted.
bool chocaConLugaresPropios(const QString& ruta) {
    if (!QDir::isAbsolutePath(ruta)) return false;
    const QString real = resuelta(ruta);
    if (const auto h = hogar(); h && QDir::isAbsolutePath(*h) && dentroDe(resuelta(*h), real)) return true;
    if (dentroDe(resuelta(QFileInfo(Sincronizador::_archivoFinder()).path()), real)) return true;
    const QString temporal = resuelta(QDir::tempPath());
    if (real.size() > temporal.size() && dentroDe(real, temporal)) {
        const qsizetype desde = temporal == QLatin1String("/") ? 1 : temporal.size() + 1;
        if (real.mid(desde).startsWith(QLatin1String("zelvo_act"), Qt::CaseInsensitive)) return true;
    }
    return false;
}

// Runs a task that nobody waits for; its failure has nowhere to go.
QCoro::Task<> suelta(QCoro::Task<> tarea) {
    try {
        co_await tarea;
    } catch (...) {
    }
}

} // namespace

std::shared_ptr<Sincronizador> Sincronizador::crear(QString carpeta, Api& api,
                                                    std::unique_ptr<ApiRemoto> remoto) {
    if (!remoto) remoto = std::make_unique<ApiRemoto>(api);
    // Deleted on the event loop: the last holder may be a pass that is still unwinding.
    return std::shared_ptr<Sincronizador>(new Sincronizador(std::move(carpeta), api, std::move(remoto)),
                                          [](Sincronizador* s) { s->deleteLater(); });
}

Sincronizador::Sincronizador(QString carpeta, Api& api, std::unique_ptr<ApiRemoto> remoto)
    : carpeta(carpetaInicial(carpeta)), _api(api), _remoto(std::move(remoto)) {}

Sincronizador::~Sincronizador() = default;

Actividad& Sincronizador::actividad() {
    if (!_actividad) {
        _actividad = std::make_unique<Actividad>(
            Actividad::archivoPara(QFileInfo(_archivoFinder()).path(), QDir(carpeta).absolutePath()));
        _actividad->cargar();
    }
    return *_actividad;
}

QString Sincronizador::textoPausa(const std::optional<QDateTime>& hasta, const QDateTime& ahora) {
    if (!hasta) return QStringLiteral("En pausa");
    const QDateTime local = hasta->toLocalTime();
    const QString hora = local.toString(QStringLiteral("HH:mm"));
    const qint64 dias = ahora.toLocalTime().date().daysTo(local.date());
    if (dias <= 0) return QStringLiteral("En pausa hasta las ") + hora;
    if (dias == 1) return QStringLiteral("En pausa hasta mañana a las ") + hora;
    return QStringLiteral("En pausa hasta el %1 a las %2").arg(local.toString(QStringLiteral("dd/MM")), hora);
}

void Sincronizador::_alVencerPausa() {
    if (!_pausa || !_pausaHasta) return;
    const qint64 falta = QDateTime::currentDateTime().msecsTo(*_pausaHasta);
    if (falta <= 0) {
        reanudar();
        return;
    }
    _finPausa->start(int(std::min(falta, kMiradaPausaMs)));
}

void Sincronizador::reanudar() {
    if (!_pausa) return;
    _pausa = false;
    _pausaHasta.reset();
    if (_finPausa) _finPausa->stop();
    if (_detenido) return;
    sincronizar();
}

AvisosSincronizacion& Sincronizador::avisos() {
    // Never destroyed, so listeners and emitters can use it until the process ends.
    static auto* unico = new AvisosSincronizacion;
    return *unico;
}

QString Sincronizador::porDefecto() {
    return hogar().value_or(QStringLiteral(".")) + QStringLiteral("/Zelvo");
}

bool Sincronizador::rutaProhibida(QString ruta) {
    ruta = sinSeparadoresFinales(std::move(ruta));
    if (ruta.isEmpty()) return true;
    if (const auto h = hogar(); h && ruta == *h) return true;
    if (ruta.size() == 2 && ruta[1] == u':' && ruta[0].unicode() < 128 && ruta[0].isLetter()) return true;
    static const QStringList sistema{"/Users",   "/System",     "/Applications",
                                     "/Library", "C:\\Windows", "C:\\Users"};
    return sistema.contains(ruta) || chocaConLugaresPropios(ruta);
}

bool Sincronizador::anidadas(const QString& a, const QString& b) {
    const QString x = resuelta(a);
    const QString y = resuelta(b);
    if (x.isEmpty() || y.isEmpty()) return false;
    return dentroDe(x, y) || dentroDe(y, x);
}

bool Sincronizador::anidadaConPrograma(const QString& ruta) {
    auto* instalacion = Plataforma::i().instalacion;
    if (!instalacion) return false;
    const auto arbol = instalacion->appDe(instalacion->ejecutable());
    return arbol && anidadas(ruta, *arbol);
}

void Sincronizador::_ponerEstado(const QString& texto) {
    if (texto == _estado) return;
    _estado = texto;
    emit estadoCambiado(_estado);
    if (activo.get() == this) emit avisos().cambio();
}

void Sincronizador::_programar(QTimer*& temporizador) {
    if (!temporizador) {
        temporizador = new QTimer(this);
        temporizador->setSingleShot(true);
        connect(temporizador, &QTimer::timeout, this, [this] { sincronizar(); });
    }
    // Starting a running timer begins its wait again, so a burst of changes leads to one pass
    // after the last of them.
    temporizador->start(Tiempos::i().esperaCambios);
}

QCoro::Task<> Sincronizador::iniciar() {
    auto yo = shared_from_this();
    _detenido = false;
    if (!QDir().mkpath(carpeta)) throw ErrorSincronizacion(QStringLiteral("No se pudo crear ") + carpeta);
    co_await _cargarIndice();
    if (_detenido) co_return;

    // Kept here while it sets up: a stop meanwhile must not destroy it under its own feet.
    auto vigilancia = std::make_unique<Vigilancia>(carpeta, [this] {
        if (!_detenido && !_pausa) _programar(_espera);
    });
    const bool vigila = co_await vigilancia->empezar();
    if (_detenido) co_return;
    // Kept at the limit even when it watches nothing: the passes then count what it misses.
    if (vigila || vigilancia->limiteAlcanzado()) _vigilancia = std::move(vigilancia);
    actividad();

    _periodico = new QTimer(this);
    connect(_periodico, &QTimer::timeout, this, [this] { sincronizar(); });
    _periodico->start(Tiempos::i().periodoSincronizacion);

    co_await _publicarFinder();
    co_await sincronizar();
}

QCoro::Task<> Sincronizador::detener() {
    auto yo = shared_from_this();
    _detenido = true;
    _vigilancia.reset();
    if (_espera) _espera->stop();
    if (_periodico) _periodico->stop();
    if (_finPausa) _finPausa->stop();
    co_await _publicarFinder(true);
    _ponerEstado(QStringLiteral("Detenido"));
}

QCoro::Task<QString> rutaSincronizacion() {
    if (auto ruta = co_await Api::i().leerPref(kPrefRuta)) co_return *ruta;
    co_return Sincronizador::porDefecto();
}

QCoro::Task<> activarSincronizacion() {
    if (!Sincronizador::disponible || Sincronizador::activo || activando) co_return;
    activando = true;
    QString ruta;
    std::optional<QString> pausa;
    try {
        ruta = co_await rutaSincronizacion();
        pausa = co_await Api::i().leerPref(kPrefPausa);
    } catch (...) {
        activando = false;
        throw;
    }
    activando = false;
    if (Sincronizador::activo) co_return;
    auto s = Sincronizador::crear(ruta);
    // A pause of an earlier run goes on; one that ended meanwhile is simply over.
    if (pausa == kPausaSiempre) {
        s->pausar(std::nullopt);
    } else if (pausa) {
        bool numero = false;
        const qint64 hasta = pausa->toLongLong(&numero);
        if (numero && hasta > QDateTime::currentMSecsSinceEpoch())
            s->pausar(QDateTime::fromMSecsSinceEpoch(hasta));
    }
    Sincronizador::activo = s;
    emit Sincronizador::avisos().cambio();
    suelta(prepararCarpetaEnFinder(s->carpeta));
    co_await Api::i().guardarPref(kPrefSync, QStringLiteral("1"));
    // Switched off (or on elsewhere) meanwhile: this one must not start.
    if (Sincronizador::activo != s) co_return;
    suelta(s->iniciar());
}

QCoro::Task<> desactivarSincronizacion(bool recordar) {
    if (auto s = Sincronizador::activo) co_await s->detener();
    Sincronizador::activo.reset();
    emit Sincronizador::avisos().cambio();
    if (recordar) {
        co_await Api::i().guardarPref(kPrefSync, std::nullopt);
        // Switched on again, it synchronizes: a pause belonged to the synchronizing that was switched off.
        co_await Api::i().guardarPref(kPrefPausa, std::nullopt);
    }
}

QCoro::Task<> pausarSincronizacion(std::optional<std::chrono::seconds> duracion) {
    auto s = Sincronizador::activo;
    if (!s) co_return;
    std::optional<QDateTime> hasta;
    if (duracion) hasta = QDateTime::currentDateTime().addSecs(duracion->count());
    s->pausar(hasta);
    emit Sincronizador::avisos().cambio();
    // Named first: a temporary inside the awaited call does not outlive its first suspension here.
    const QString valor = hasta ? QString::number(hasta->toMSecsSinceEpoch()) : kPausaSiempre;
    co_await Api::i().guardarPref(kPrefPausa, valor);
}

QCoro::Task<> reanudarSincronizacion() {
    if (auto s = Sincronizador::activo) s->reanudar();
    emit Sincronizador::avisos().cambio();
    co_await Api::i().guardarPref(kPrefPausa, std::nullopt);
}

QCoro::Task<> cambiarCarpetaSincronizada(QString ruta) {
    const bool estaba = Sincronizador::activo != nullptr;
    co_await desactivarSincronizacion(false);
    co_await Api::i().guardarPref(kPrefRuta, ruta);
    emit Sincronizador::avisos().carpetaCambiada();
    if (estaba) co_await activarSincronizacion();
}

// The files screen's sync chip and panel, the change of the sync folder and the check mark rule.
#include "../../platform/errores.h"
#include "../../platform/escritorio.h"
#include "../../platform/plataforma.h"
#include "../../service/api.h"
#include "../../sync/sincronizador.h"
#include "../comun/dialogos.h"
#include "../estilo.h"
#include "archivos_estado.h"

#include <QTimer>
#include <QUrl>

namespace {

// Above either, a new folder is confirmed before anything goes up.
constexpr qint64 kArchivosSinPreguntar = 300;
// Two GiB in bytes. Both limits are compared with a strict greater-than, so 300 files of exactly
// this size go through without a question, while 301 tiny files ask.
constexpr qint64 kBytesSinPreguntar = 2147483648LL;
// `medir` stops counting here.
constexpr qint64 kTopeMedida = 20000;
// While a pass uploads, the status changes with every file: the ids are read again at most this often.
constexpr int kRelecturaIdsMs = 500;

const QColor kAzul(0x3B, 0x6C, 0xF6);
const QColor kVerde(0x16, 0xA3, 0x4A);
const QColor kAmbar(0xD9, 0x77, 0x06);

// What a failure of switching, measuring or changing the folder says to the person.
QString detalleDe(const std::exception_ptr& fallo) {
    // Rethrowing lets the catch clauses sort the failure by type. They are tried from top to
    // bottom, so the general ones must stay last. The pointer must not be null: rethrowing a null
    // one is undefined, and callers here check it first.
    try {
        std::rethrow_exception(fallo);
    } catch (const ApiError& e) {
        return e.mensaje;
    } catch (const ErrorSincronizacion& e) {
        return e.mensaje;
    } catch (const ErrorPlataforma& e) {
        return e.mensaje.isEmpty() ? e.codigo : e.mensaje;
    } catch (const ErrorRed&) {
        return QStringLiteral("Sin conexión con zelvo.");
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}

bool empiezaCon(const QString& texto, const char* inicio) {
    return texto.startsWith(QLatin1String(inicio));
}

} // namespace

void ModeloItems::refrescarSincronizado() {
    // An empty model has no first or last row to name in the signal. Otherwise only the
    // Sincronizado role is announced, so views need not read the rest of each row again.
    if (rowCount() == 0) return;
    emit dataChanged(index(0), index(rowCount() - 1), {Sincronizado});
}

void ArchivosEstado::_seguirSincronizacion() {
    _modelo.sincronizado = [this](const ZelvoItem& item) { return _sincronizado(item); };
    _relecturaIds = new QTimer(this);
    _relecturaIds->setSingleShot(true);
    _relecturaIds->setInterval(kRelecturaIdsMs);
    connect(_relecturaIds, &QTimer::timeout, this, &ArchivosEstado::_refrescarIdsSync);
    connect(&Sincronizador::avisos(), &AvisosSincronizacion::cambio, this,
            &ArchivosEstado::_alCambiarSincronizacion);
    // The chip's colours of the theme follow a switch between light and dark.
    connect(&Estilo::i(), &Estilo::coloresCambiados, this, &ArchivosEstado::syncCambiado);
    // The panel's path follows the stored folder, which the screen's own changes carry.
    connect(this, &ArchivosEstado::cambiado, this, &ArchivosEstado::syncCambiado);
    _syncVisto = Sincronizador::activo.get();
    _refrescarIdsSync();
    _controlSync = new ControlSync(this);
    _controlSync->aviso = [this](const QString& texto, bool error) { _aviso(texto, error); };
    // A notice was clicked: the window is shown, and this screen opens its panel.
    connect(&Sincronizador::avisos(), &AvisosSincronizacion::panelPedido, this,
            &ArchivosEstado::_panelSincronizacion);
}

void ArchivosEstado::_alCambiarSincronizacion() {
    if (Sincronizador::activo.get() != _syncVisto) {
        // Switched on, off or to another folder: the marks follow at once.
        _syncVisto = Sincronizador::activo.get();
        _relecturaIds->stop();
        _refrescarIdsSync();
    } else if (!_relecturaIds->isActive()) {
        // Changes at 0, 100 and 400 ms give one reading at 500 ms. Restarting the timer on each
        // change would put the reading off for as long as files kept going up.
        _relecturaIds->start();
    }
    // Not held back like the ids: the chip's text follows each status change.
    emit syncCambiado();
}

void ArchivosEstado::_refrescarIdsSync() {
    QSet<QString> ids;
    if (const auto s = Sincronizador::activo) ids = s->idsSubidos();
    // With synchronizing off the new set is empty, which clears the marks. An equal set ends here,
    // so the rows are not announced for nothing.
    if (ids == _idsSync) return;
    _idsSync = std::move(ids);
    _modelo.refrescarSincronizado();
}

bool ArchivosEstado::_sincronizado(const ZelvoItem& item) const {
    // Shared items and the NAS never carry it, nor does a folder.
    if (!_ambito.isEmpty() || item.esCarpeta) return false;
    // Synchronizing is checked as well as the set, because the ids are a copy that can outlive the
    // synchronizer until they are read again.
    return Sincronizador::activo && _idsSync.contains(item.id);
}

bool ArchivosEstado::syncActivo() const {
    return Sincronizador::activo != nullptr;
}

QString ArchivosEstado::estadoSync() const {
    const auto s = Sincronizador::activo;
    return s ? s->estado() : QString();
}

AspectoChip ArchivosEstado::chipPara(const std::optional<QString>& estado) {
    if (!estado)
        return {QStringLiteral("Carpeta Zelvo"), QStringLiteral("nube_tachada"),
                Estilo::i().enSuperficieVariante()};
    if (empiezaCon(*estado, "Error"))
        return {*estado, QStringLiteral("sincronizar_alerta"), Estilo::i().error()};
    if (empiezaCon(*estado, "Subiendo") || empiezaCon(*estado, "Revisando"))
        return {*estado, QStringLiteral("sincronizar"), kAzul};
    if (empiezaCon(*estado, "En pausa")) return {*estado, QStringLiteral("pausa"), kAmbar};
    return {*estado, QStringLiteral("nube_visto"), kVerde};
}

AspectoChip ArchivosEstado::_chip() const {
    const auto s = Sincronizador::activo;
    // Off is passed as no value. Passing estadoSync() instead would give an empty string, which
    // chipPara shows as green.
    return chipPara(s ? std::optional<QString>(s->estado()) : std::nullopt);
}

QString ArchivosEstado::rutaPanel() const {
    // The folder in use wins over the stored one; the default is shown only when neither exists.
    if (const auto s = Sincronizador::activo) return s->carpeta;
    return _carpetaSync.value_or(Sincronizador::porDefecto());
}

QString ArchivosEstado::textoPanel() {
#if defined(Q_OS_MACOS)
    const QString donde = QStringLiteral("en el Finder");
#else
    const QString donde = QStringLiteral("en el gestor de archivos");
#endif
    return QStringLiteral("Todo lo que guarde en esta carpeta se sube solo a «Mis archivos», con sus "
                          "subcarpetas, y %1 lleva un chulito verde cuando ya está en la nube. Si borra "
                          "algo de la carpeta, no se borra de la nube.")
        .arg(donde);
}

void ArchivosEstado::_panelSincronizacion() {
    if (_panelSync) return;
    _panelSync = true;
    emit syncCambiado();
}

void ArchivosEstado::panelSyncCerrado() {
    // A second close does nothing, so the list is loaded once for each time the panel was open.
    if (!_panelSync) return;
    _panelSync = false;
    emit syncCambiado();
    _cargar();
}

QCoro::Task<> ArchivosEstado::_ponerSincronizacion(bool encender) {
    // Refuses a second switch while one is under way, and a switch to the state already in force.
    if (_syncOcupado || encender == syncActivo()) co_return;
    // The screen can be closed during a co_await; this pointer then turns null, and no member may
    // be touched after that.
    QPointer<ArchivosEstado> yo(this);
    _syncOcupado = true;
    _syncPedido = encender;
    emit syncCambiado();
    std::exception_ptr fallo;
    try {
        if (encender)
            co_await activarSincronizacion();
        else
            co_await desactivarSincronizacion(true);
    } catch (...) {
        fallo = std::current_exception();
    }
    if (!yo) co_return;
    // Cleared on success and on failure alike; left set, it would block every later switch.
    _syncOcupado = false;
    emit cambiado();
    if (!fallo) co_return;
    _manejar(fallo);
    // Checked again because handling the failure may itself end this object.
    if (!yo) co_return;
    _aviso((encender ? QStringLiteral("No se pudo activar la sincronización: ")
                     : QStringLiteral("No se pudo desactivar la sincronización: ")) +
               detalleDe(fallo),
           true);
}

void ArchivosEstado::abrirCarpetaSync() {
    _abrirFuera(QUrl::fromLocalFile(rutaPanel()), QStringLiteral("No se pudo abrir la carpeta."));
}

void ArchivosEstado::sincronizarAhora() {
    if (const auto s = Sincronizador::activo) s->sincronizar();
}

QCoro::Task<> ArchivosEstado::_cambiarCarpeta() {
    QPointer<ArchivosEstado> yo(this);
    auto* selector = Plataforma::i().selector;
    if (!selector) co_return;
    std::optional<QString> elegida;
    try {
        elegida = co_await selector->elegirCarpeta(QStringLiteral("Elija la carpeta que se subirá a Zelvo"));
    } catch (...) {
        // A picker that could not open is a cancel to the person: nothing changes.
        co_return;
    }
    if (!yo || !elegida || elegida->isEmpty()) co_return;
    const QString ruta = *elegida;

    if (Sincronizador::rutaProhibida(ruta)) {
        _aviso(QStringLiteral("Por seguridad, elija una carpeta concreta (no su carpeta personal completa ni "
                              "una del sistema)."),
               true);
        co_return;
    }
    // An update replaces the program's folder whole, with whatever lies inside it.
    if (Sincronizador::anidadaConPrograma(ruta)) {
        _aviso(
            QStringLiteral("Por seguridad, elija una carpeta que no esté dentro de la carpeta del programa "
                           "Zelvo ni la contenga."),
            true);
        co_return;
    }

    Medida medida;
    std::exception_ptr fallo;
    try {
        medida = co_await Sincronizador::medir(ruta);
    } catch (...) {
        fallo = std::current_exception();
    }
    if (!yo) co_return;
    if (fallo) {
        _aviso(QStringLiteral("No se pudo cambiar la carpeta sincronizada: ") + detalleDe(fallo), true);
        co_return;
    }

    if (medida.archivos > kArchivosSinPreguntar || medida.bytes > kBytesSinPreguntar) {
        const QString n = medida.archivos >= kTopeMedida ? QStringLiteral("más de 20.000")
                                                         : QString::number(medida.archivos);
        Confirmacion c;
        c.titulo = QStringLiteral("¿Sincronizar esta carpeta?");
        c.texto = ruta + QStringLiteral(
                             "\n\nTiene %1 archivo(s) (%2). Todo se subirá a «Mis archivos» y contará en el "
                             "espacio de su plan.")
                             .arg(n, peso(medida.bytes));
        c.aceptar = QStringLiteral("Sí, sincronizar");
        c.cancelar = QStringLiteral("Cancelar");
        const bool si = co_await _dialogos().confirmar(c);
        if (!yo || !si) co_return;
    }

    try {
        co_await cambiarCarpetaSincronizada(ruta);
    } catch (...) {
        fallo = std::current_exception();
    }
    if (!yo) co_return;
    if (fallo) {
        // The folder may be half changed (stored, or synchronizing stopped): show what is stored now.
        _leerCarpetaSync();
        _manejar(fallo);
        if (!yo) co_return;
        _aviso(QStringLiteral("No se pudo cambiar la carpeta sincronizada: ") + detalleDe(fallo), true);
        co_return;
    }
    _carpetaSync = ruta;
    emit cambiado();
    _aviso(QStringLiteral("Carpeta sincronizada: ") + ruta);
}

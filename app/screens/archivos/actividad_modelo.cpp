/*
 * Turns the sync folder's event log into list rows and passes the panel's buttons on to the active
 * synchronizer. A new event only starts a short timer; when it fires, the whole log is copied into
 * the model, so the rows are a snapshot and never point into the log. The getters for the pause,
 * the watch limit and the notices ask their source on each call, so QML sees a change only once
 * `cambiado` is emitted. When another synchronizer becomes active, the connection moves to its log
 * and the list is read again at once.
 */
#include "actividad_modelo.h"

#include "../../platform/escritorio.h"
#include "../../platform/plataforma.h"
#include "../../shell/bandeja_avisos.h"
#include "../../sync/sincronizador.h"
#include "visuales.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

// Counted from the first event after a reading: events at 0, 100 and 200 ms share one reading at
// 250.
constexpr int kLatidoMs = 250;

// The opener's answer, whether it gives it at once or once the desktop's program has ended.
QCoro::Task<bool> respuestaDe(bool abierta) {
    co_return abierta;
}
QCoro::Task<bool> respuestaDe(QCoro::Task<bool> abierta) {
    co_return co_await std::move(abierta);
}

// Both moments are taken in local time. The date is left out only when they fall on the same day:
// an event of 23:59 read at 00:01 shows its date.
QString horaDe(qint64 ms, qint64 ahoraMs) {
    const QDateTime cuando = QDateTime::fromMSecsSinceEpoch(ms);
    if (cuando.date() == QDateTime::fromMSecsSinceEpoch(ahoraMs).date())
        return cuando.toString(QStringLiteral("HH:mm"));
    return cuando.toString(QStringLiteral("dd/MM HH:mm"));
}

QString carpetaVisible(const EventoActividad& e) {
    const QString c = e.carpeta();
    return c.isEmpty() ? QStringLiteral("Carpeta Zelvo") : c;
}

} // namespace

int ModeloActividad::rowCount(const QModelIndex& padre) const {
    return padre.isValid() ? 0 : int(_filas.size());
}

QHash<int, QByteArray> ModeloActividad::roleNames() const {
    return {{Tipo, "tipo"}, {Titulo, "titulo"}, {Detalle, "detalle"}, {Relativa, "relativa"}};
}

QString ModeloActividad::tituloDe(const EventoActividad& e) {
    if (e.tipo == EventoActividad::Tipo::pase) return QStringLiteral("Sincronización terminada");
    return e.nombre();
}

QString ModeloActividad::detalleDe(const EventoActividad& e, qint64 ahoraMs) {
    const QString hora = horaDe(e.hora, ahoraMs);
    switch (e.tipo) {
    case EventoActividad::Tipo::subido:
        // One arg() call takes the three texts together, so a folder name holding "%3" is not
        // itself filled in.
        return QStringLiteral("%1 · %2 · %3").arg(carpetaVisible(e), peso(e.tam), hora);
    case EventoActividad::Tipo::fallo:
        return QStringLiteral("%1 · %2 · %3").arg(e.motivo, carpetaVisible(e), hora);
    case EventoActividad::Tipo::pase: {
        // Counts of zero are left out: 3 uploads and 1 failure at 10:05 give "3 archivo(s)
        // subido(s), 1 con error · 10:05".
        QStringList partes;
        if (e.subidos > 0) partes << QStringLiteral("%1 archivo(s) subido(s)").arg(e.subidos);
        if (e.fallos > 0) partes << QStringLiteral("%1 con error").arg(e.fallos);
        return partes.join(QStringLiteral(", ")) + QStringLiteral(" · ") + hora;
    }
    }
    return {};
}

QVariant ModeloActividad::data(const QModelIndex& indice, int rol) const {
    if (!indice.isValid() || indice.row() >= int(_filas.size())) return {};
    const EventoActividad& e = _filas[size_t(indice.row())];
    switch (rol) {
    case Tipo:
        return e.tipo == EventoActividad::Tipo::subido  ? QStringLiteral("subido")
               : e.tipo == EventoActividad::Tipo::fallo ? QStringLiteral("fallo")
                                                        : QStringLiteral("pase");
    case Titulo:
        return tituloDe(e);
    case Detalle:
        // Uses the time of the last reading, not the clock, so all rows agree on what "today" is
        // until the next reset.
        return detalleDe(e, _ahora);
    case Relativa:
        return e.relativa;
    }
    return {};
}

void ModeloActividad::leer(const Actividad* actividad, qint64 ahoraMs) {
    std::vector<EventoActividad> filas;
    if (actividad) filas.assign(actividad->eventos().rbegin(), actividad->eventos().rend());
    // A reset makes views rebuild their rows, so it is skipped when the events are equal and the
    // minute is the same. A new minute lets it through because the hour's text depends on today's
    // date: 119,999 ms is minute 1, 120,000 is minute 2.
    if (filas == _filas && ahoraMs / 60000 == _ahora / 60000) return;
    beginResetModel();
    _filas = std::move(filas);
    _ahora = ahoraMs;
    endResetModel();
}

ControlSync::ControlSync(QObject* parent) : QObject(parent) {
    _latido.setSingleShot(true);
    _latido.setInterval(kLatidoMs);
    connect(&_latido, &QTimer::timeout, this, &ControlSync::releer);
    connect(&Sincronizador::avisos(), &AvisosSincronizacion::cambio, this, &ControlSync::_seguir);
    connect(&AvisosEscritorio::i(), &AvisosEscritorio::activosCambiado, this, &ControlSync::cambiado);
    // The files screen starts after every sign-in: the switch is read again for whoever signed in.
    AvisosEscritorio::i().leer();
    // Takes up a synchronizer that was already active before the connections above were made.
    _seguir();
}

void ControlSync::_seguir() {
    Sincronizador* s = Sincronizador::activo.get();
    if (s != _sincronizador) {
        // Otherwise events of the former log would go on starting the timer. The pointer is null
        // if that log is already destroyed.
        if (_actividad) disconnect(_actividad, nullptr, this, nullptr);
        _sincronizador = s;
        _actividad = s ? &s->actividad() : nullptr;
        if (_actividad)
            connect(_actividad, &Actividad::anotado, this, [this] {
                // A running timer is left alone: restarting it at each event would put the reading
                // off for as long as events kept coming.
                if (!_latido.isActive()) _latido.start();
            });
        releer();
        return;
    }
    emit cambiado();
}

void ControlSync::releer() {
    // This reading covers whatever the pending beat was waiting for.
    _latido.stop();
    _modelo.leer(_actividad, QDateTime::currentMSecsSinceEpoch());
    emit cambiado();
}

bool ControlSync::activo() const {
    return Sincronizador::activo != nullptr;
}

bool ControlSync::enPausa() const {
    return Sincronizador::activo && Sincronizador::activo->enPausa();
}

bool ControlSync::puedeSincronizar() const {
    return Sincronizador::activo && !Sincronizador::activo->enPausa();
}

int ControlSync::sinVigilar() const {
    return Sincronizador::activo ? Sincronizador::activo->carpetasSinVigilar() : 0;
}

QString ControlSync::textoLimite() const {
    const int n = sinVigilar();
    if (n <= 0) return {};
    return QStringLiteral("%1 carpeta(s) no se vigilan: el sistema llegó a su límite de vigilancias. Los "
                          "cambios en ellas se ven cada 5 minutos. Para subir el límite, ejecute en una "
                          "terminal:")
        .arg(n);
}

QString ControlSync::comandoLimite() {
    return comandoLimiteVigilancia();
}

bool ControlSync::avisos() const {
    return AvisosEscritorio::i().activos();
}

void ControlSync::pausar(int horas) {
    // 2 becomes 7,200 seconds; 0 or less becomes no duration.
    pausarSincronizacion(horas > 0 ? std::optional<std::chrono::seconds>(std::chrono::hours(horas))
                                   : std::nullopt);
}

void ControlSync::reanudar() {
    reanudarSincronizacion();
}

void ControlSync::reintentar() {
    // Asked again here, whatever the button showed, because `activo` may be null and is
    // dereferenced.
    if (puedeSincronizar()) Sincronizador::activo->sincronizar();
}

void ControlSync::mostrarEnCarpeta(const QString& relativa) {
    _mostrarEnCarpeta(relativa);
}

QCoro::Task<> ControlSync::_mostrarEnCarpeta(QString relativa) {
    QPointer<ControlSync> yo(this);
    const auto s = Sincronizador::activo;
    auto* abridor = Plataforma::i().abridor;
    if (!s || relativa.isEmpty()) co_return;
    // A path of the list names a file inside the folder; one that climbs out of it is not followed.
    const QString carpeta = QDir::cleanPath(s->carpeta);
    const QString dir = QFileInfo(QDir::cleanPath(carpeta + u'/' + relativa)).path();
    // The slash matters: with the folder /z/Zelvo, "docs/a.txt" gives /z/Zelvo/docs and passes,
    // while "../Zelvo2/a.txt" gives /z/Zelvo2, which a bare prefix test would accept. A file at
    // the top level gives the folder itself, hence the equality.
    const bool dentro = dir == carpeta || dir.startsWith(carpeta + u'/');
    bool abierta = false;
    if (dentro && QFileInfo(dir).isDir() && abridor)
        abierta = co_await respuestaDe(abridor->abrir(QUrl::fromLocalFile(dir)));
    // A path outside, a missing folder, no opener and a failed opener all end in this one message.
    // `yo` comes first: the panel may have been destroyed during the wait, and `aviso` is its
    // member.
    if (yo && !abierta && aviso) aviso(QStringLiteral("No se pudo abrir la carpeta."), true);
}

void ControlSync::copiarComando() {
    if (auto* p = Plataforma::i().portapapeles) {
        p->copiar(comandoLimite());
        if (aviso) aviso(QStringLiteral("Orden copiada"), false);
    }
}

void ControlSync::ponerAvisos(bool activos) {
    AvisosEscritorio::i().ponerActivos(activos);
}

/*
 * Turns what the synchronizer reports into desktop notifications, subject to a stored on/off
 * switch. `iniciar` connects the end of a pass and the watch limit to their handlers and then
 * reads the switch. Both handlers only choose the kind and the wording; `_enviar` is the single
 * way out, where the switch, the presence of a notifier and the rules decide whether anything is
 * shown.
 */
#include "bandeja_avisos.h"

#include "../platform/escritorio.h"
#include "../platform/plataforma.h"
#include "../screens/inicio_page.h"
#include "../service/api.h"
#include "../sync/sincronizador.h"
#include "bandeja.h"

#include <QDateTime>

namespace {
const QString kPrefAvisos = QStringLiteral("sync_avisos");
} // namespace

QString comandoLimiteVigilancia() {
    return QStringLiteral("echo fs.inotify.max_user_watches=524288 | sudo tee /etc/sysctl.d/60-zelvo.conf && "
                          "sudo sysctl --system");
}

AvisosEscritorio& AvisosEscritorio::i() {
    static auto* unico = new AvisosEscritorio;
    return *unico;
}

AvisosEscritorio::AvisosEscritorio() : reloj([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

// `Bandeja::iniciar` calls this on each run of the tray. `_conectado` keeps a second call from
// connecting again, which would run each handler twice per signal. `leer` is not awaited, so
// notices raised before it answers follow the current `_activos`.
void AvisosEscritorio::iniciar() {
    if (!_conectado) {
        _conectado = true;
        connect(&Sincronizador::avisos(), &AvisosSincronizacion::paseTerminado, this,
                &AvisosEscritorio::_alTerminarPase);
        connect(&Sincronizador::avisos(), &AvisosSincronizacion::limiteVigilancia, this,
                &AvisosEscritorio::_alLimite);
    }
    leer();
}

QCoro::Task<> AvisosEscritorio::leer() {
    // A client without a secure store (some tests) has nothing stored.
    if (!Api::i().tieneAlmacen()) co_return;
    std::optional<QString> valor;
    try {
        valor = co_await Api::i().leerPref(kPrefAvisos);
    } catch (...) {
        // Unreadable: notices stay as they are.
        co_return;
    }
    // Only a stored "0" means off: with nothing stored, the empty optional differs from "0" and
    // notices are on.
    const bool activos = valor != QStringLiteral("0");
    if (activos == _activos) co_return;
    _activos = activos;
    emit activosCambiado();
}

// The new value applies and is announced before it is stored, so it holds for this process even
// without a store.
QCoro::Task<> AvisosEscritorio::ponerActivos(bool activos) {
    if (activos != _activos) {
        _activos = activos;
        emit activosCambiado();
    }
    if (!Api::i().tieneAlmacen()) co_return;
    const std::optional<QString> valor = activos ? std::nullopt : std::optional(QStringLiteral("0"));
    co_await Api::i().guardarPref(kPrefAvisos, valor);
}

void AvisosEscritorio::_enviar(TipoAviso tipo, quint64 pase, const QString& titulo, const QString& texto) {
    auto* notificador = Plataforma::i().notificador;
    if (!_activos || !notificador) return;
    // Asked last, so a notice stopped by the switch or by a missing notifier never reaches the
    // rules.
    if (!_reglas.permitir(tipo, pase, reloj())) return;
    // The window goes first: after a hidden start, the scene is built on its first show.
    notificador->notificar(titulo, texto, [] {
        Bandeja::i().mostrarVentana();
        Inicio::i().mostrarPanelSync();
    });
}

// Sends at most one notice per pass: with a full plan and 3 new failures, only the plan's goes
// out.
void AvisosEscritorio::_alTerminarPase(const ResumenPase& r) {
    // The plan's and the folder's notices say more than a count of failures of the same cause.
    if (r.carpetaPerdida) {
        // The synchronizer may already be gone here; the path is then empty.
        const QString ruta = Sincronizador::activo ? Sincronizador::activo->carpeta : QString();
        _enviar(TipoAviso::carpetaPerdida, r.numero, QStringLiteral("No se encuentra su carpeta Zelvo"),
                QStringLiteral("%1 se movió o se borró. Abra Zelvo para elegir dónde está ahora.").arg(ruta));
    } else if (r.planLleno) {
        _enviar(TipoAviso::planLleno, r.numero, QStringLiteral("Su plan está lleno"),
                QStringLiteral("Sin espacio en su plan. Libere espacio o mejore el plan."));
    } else if (r.fallosNuevos > 0) {
        _enviar(TipoAviso::fallos, r.numero,
                QStringLiteral("No se pudieron subir %1 archivo(s)").arg(r.fallosNuevos), r.primerFallo);
    }
}

void AvisosEscritorio::_alLimite(int carpetas, quint64 pase) {
    _enviar(TipoAviso::limiteVigilancia, pase, QStringLiteral("Zelvo no vigila %1 carpeta(s)").arg(carpetas),
            QStringLiteral("El sistema llegó a su límite de vigilancias: los cambios en esas carpetas se ven "
                           "cada 5 minutos. Abra Zelvo para ver cómo subir el límite."));
}

#include "bandeja.h"

#include "../platform/escritorio.h"
#include "../platform/plataforma.h"
#include "../service/api.h"
#include "../sync/sincronizador.h"
#include "../update/actualizador.h"
#include "bandeja_avisos.h"

Bandeja& Bandeja::i() {
    static Bandeja* unica = new Bandeja;
    return *unica;
}

EstadoMenu Bandeja::estadoMenu() const {
    EstadoMenu e;
    if (const auto& s = Sincronizador::activo) {
        e.estadoSincronizador = s->estado();
        e.enPausa = s->enPausa();
    }
    if (const auto novedad = Actualizador::i().novedadActual()) {
        e.versionNovedad = novedad->version;
        if (const QString aviso = Actualizador::i().avisoBandeja(); !aviso.isEmpty()) e.avisoNovedad = aviso;
    }
    e.host = Api::i().base().host();
    return e;
}

QCoro::Task<> Bandeja::iniciar() {
    Plataforma& p = Plataforma::i();
    // A new run of the tray (tests start several in one process).
    _avisadoSegundoPlano = false;
    _saliendo = false;
    p.ventana->prevenirCierre(true);
    p.ventana->alCerrar = [this] { onWindowClose(); };
    // Without a tray host the window's own shortcut is the only way to quit.
    p.ventana->alPedirSalida = [this] { _salir(); };
#if defined(Q_OS_MACOS)
    p.bandeja->ponerIcono(QStringLiteral(":/Zelvo/assets/tray_mac.png"), QStringLiteral("Zelvo"));
#else
    // Linux trays draw icons as they are, so the brand mark stands in for the template image.
    p.bandeja->ponerIcono(QStringLiteral(":/Zelvo/assets/marca.png"), QStringLiteral("Zelvo"));
#endif
    p.bandeja->alPulsarItem = [this](const QString& clave) { onTrayMenuItemClick(clave); };
    // Once: the tray lives as long as the process.
    static const auto conexion =
        connect(&Sincronizador::avisos(), &AvisosSincronizacion::cambio, this, [this] { actualizarMenu(); });
    Q_UNUSED(conexion)
    // A new offer shows in the menu at once.
    static const auto conexionNovedad =
        connect(&Actualizador::i(), &Actualizador::novedadCambiada, this, [this] { actualizarMenu(); });
    Q_UNUSED(conexionNovedad)
    static const auto conexionAviso =
        connect(&Actualizador::i(), &Actualizador::avisoCambiado, this, [this] { actualizarMenu(); });
    Q_UNUSED(conexionAviso)
    AvisosEscritorio::i().iniciar();
    co_await actualizarMenu();
}

QCoro::Task<> Bandeja::actualizarMenu() {
    Plataforma::i().bandeja->ponerMenu(menuBandeja(estadoMenu()));
    co_return;
}

void Bandeja::onTrayMenuItemClick(const QString& clave) {
    if (clave == QLatin1String("actualizar")) {
        Actualizador::i().aplicar();
    } else if (clave == QLatin1String("abrir")) {
        mostrarVentana();
    } else if (clave == QLatin1String("web")) {
        Plataforma::i().abridor->abrir(Api::i().base());
    } else if (clave == QLatin1String("salir")) {
        _salir();
    } else if (clave == QLatin1String("carpeta")) {
        if (const auto& s = Sincronizador::activo)
            Plataforma::i().abridor->abrir(QUrl::fromLocalFile(s->carpeta));
    } else if (clave == QLatin1String("sync")) {
        if (const auto& s = Sincronizador::activo) s->sincronizar();
    } else if (clave == QLatin1String("pausar")) {
        pausarSincronizacion(std::nullopt);
    } else if (clave == QLatin1String("pausar_1h")) {
        pausarSincronizacion(std::chrono::hours(1));
    } else if (clave == QLatin1String("pausar_24h")) {
        pausarSincronizacion(std::chrono::hours(24));
    } else if (clave == QLatin1String("reanudar")) {
        reanudarSincronizacion();
    }
}

QCoro::Task<> Bandeja::mostrarVentana() {
    Plataforma::i().ventana->mostrar();
    Plataforma::i().ventana->enfocar();
    co_return;
}

QCoro::Task<> Bandeja::_salir() {
    // "Salir de Zelvo" and Ctrl+Q may both come while the synchronizer stops; the window goes once.
    if (_saliendo) co_return;
    _saliendo = true;
    // The file manager hears that synchronizing is off before the process ends.
    if (auto s = Sincronizador::activo) co_await s->detener();
    Plataforma& p = Plataforma::i();
    p.bandeja->quitar();
    p.ventana->prevenirCierre(false);
    p.ventana->destruir();
    p.proceso->salir(0);
    co_return;
}

QCoro::Task<> Bandeja::onWindowClose() {
    Plataforma& p = Plataforma::i();
    p.ventana->ocultar();
    // Without a tray host nothing of the client is left on screen: say once where it went.
    if (!_avisadoSegundoPlano && !p.bandeja->disponible() && p.notificador) {
        _avisadoSegundoPlano = true;
        p.notificador->notificar(
            QStringLiteral("Zelvo sigue en segundo plano"),
            QStringLiteral("Ábralo de nuevo desde el menú de aplicaciones. Para salir, pulse Ctrl+Q en la "
                           "ventana de Zelvo."));
    }
    // With the window hidden, a ready update may install itself now.
    co_await Actualizador::i().aplicarSiPuede();
}

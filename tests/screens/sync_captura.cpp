// The files screen with its sync chip and panel over the local service at the build's address, for the
// screenshots. Signs in, and with MODO "verde" ("Al día"), "subido" ("… archivo(s) subido(s) · …"), "azul" or
// "rojo" switches synchronizing on for CARPETA and waits for a status of that colour ("azul" and "rojo" need
// the service to stall or refuse uploads); "apagado" leaves it off; "actividad" waits for a pass that
// uploaded some files and failed others (CARPETA holds a name the service refuses); "pausa" pauses for an
// hour after the first pass. With PANEL "1" the sync panel opens. The window is 900 × 640 unless ANCHO and
// ALTO (or ZELVO_VENTANA "ANCHOxALTO") say otherwise. It is titled "Zelvo" once the picture is ready.
//
// Usage: zelvo_sync_captura CORREO CLAVE CARPETA MODO PANEL [ANCHO ALTO]
#include "captura.h"
#include "comun/esperar.h"
#include "platform/plataforma.h"
#include "screens/archivos/archivos_estado.h"
#include "sync/sincronizador.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

namespace {

bool colorListo(const QString& modo, const QString& estado) {
    // Green once a pass has ended: "Al día" when there was nothing new, "… subido(s)" after an upload (the
    // client's own writes in the folder start no second pass). Not a Latin-1 view: the source is UTF-8,
    // and "Al día" read as Latin-1 never matches.
    const bool subido = estado.contains(QStringLiteral(" archivo(s) subido(s) · "));
    if (modo == QLatin1String("verde")) return estado.startsWith(QStringLiteral("Al día")) || subido;
    if (modo == QLatin1String("subido")) return subido;
    if (modo == QLatin1String("azul")) return estado.startsWith(QLatin1String("Subiendo"));
    if (modo == QLatin1String("rojo") || modo == QLatin1String("actividad"))
        return estado.startsWith(QLatin1String("Error"));
    if (modo == QLatin1String("pausa")) return estado.startsWith(QLatin1String("En pausa"));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication aplicacion(argc, argv);
    if (!captura::argumentos(argc, argv, argc > 6 ? 7 : 5, "CORREO CLAVE CARPETA MODO PANEL [ANCHO ALTO]"))
        return 2;
    const QString carpeta = QString::fromUtf8(argv[3]);
    const QString modo = QString::fromUtf8(argv[4]);
    const bool panel = QByteArray(argv[5]) == "1";
    // Pictures of the panel's content may go without its slide.
    if (qEnvironmentVariableIsSet("ZELVO_SIN_MOVIMIENTO"))
        Plataforma::i().movimientoReducido = [] { return true; };
    int ancho = argc > 6 ? QByteArray(argv[6]).toInt() : 900;
    int alto = argc > 6 ? QByteArray(argv[7]).toInt() : 640;
    if (const QStringList t = qEnvironmentVariable("ZELVO_VENTANA").split(u'x'); t.size() == 2) {
        ancho = t[0].toInt();
        alto = t[1].toInt();
    }
    captura::Captura c;
    if (!c.entrar(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2]))) return 1;
    prueba::esperar(c.api().guardarPref(QStringLiteral("sync_ruta"), carpeta));
    if (modo != QLatin1String("apagado")) prueba::esperar(activarSincronizacion());
    if (modo == QLatin1String("pausa")) {
        if (!captura::hasta(
                [] {
                    const QString e = Sincronizador::activo ? Sincronizador::activo->estado() : QString();
                    return e.startsWith(QStringLiteral("Al día")) || e.contains(QLatin1String("subido(s)"));
                },
                120000))
            return captura::fallar("la sincronización no llegó a", modo);
        prueba::esperar(pausarSincronizacion(std::chrono::hours(1)));
    }

    ArchivosEstado* estado = c.mostrarArchivos(ancho, alto, false);
    if (!estado) return 1;

    using captura::hasta;
    const auto color = [&] {
        const auto s = Sincronizador::activo;
        return colorListo(modo, s ? s->estado() : QString()) && !estado->cargando();
    };
    if (!hasta(color, 120000)) return captura::fallar("la sincronización no llegó a", modo);
    // Once more, so that a file just uploaded shows its check mark: until one does, when the folder's
    // files are up (the load may not have begun when the call returns).
    estado->cargar();
    const bool conMarca = modo == QLatin1String("verde") || modo == QLatin1String("subido");
    const auto cargada = [estado, conMarca] {
        if (estado->cargando()) return false;
        if (!conMarca) return true;
        auto* m = estado->modelo();
        for (int i = 0; i < m->rowCount(); ++i)
            if (m->data(m->index(i), ModeloItems::Sincronizado).toBool()) return true;
        return false;
    };
    if (!hasta(cargada)) return captura::fallar("no cargó con la marca de lo subido");
    estado->controlSync()->releer();
    if (panel) estado->abrirPanelSync();
    c.cuando([&] { return !panel || captura::emergenteAbierta(c.ventana()) != nullptr; }, "abrir el panel");
    return aplicacion.exec();
}

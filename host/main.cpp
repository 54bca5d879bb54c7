#include "shell/main.h"

#include "almacen_keychain.h"
#include "ejecutor_qt.h"
#include "escritorio_linux.h"
#include "finder_linux.h"
#include "instalacion_linux.h"
#include "instancia_unica.h"
#include "platform/plataforma.h"
#include "portapapeles_linux.h"
#include "registro_esquema.h"
#include "selector_linux.h"
#include "service/api.h"
#include "sesion_navegador_linux.h"
#include "shell/bandeja.h"
#include "shell/configuracion.h"
#include "zelvo_config.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <memory>
#include <utility>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

int main(int argc, char** argv) {
    QApplication aplicacion(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo"));
    QApplication::setDesktopFileName(QStringLiteral("app.qn.zelvo.zelvo"));
    // The client lives in the tray: closing the window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Asked now, read when the scene is built: the child runs while the rest starts.
    PreguntaMovimiento movimiento;

    if (const auto problema = problemaDeBase(QStringLiteral(ZELVO_BASE_URL))) {
        std::fprintf(stderr, "zelvo: %s\n", qPrintable(*problema));
        return 2;
    }

    // A zelvo:// address on the command line is the browser returning from the sign-in page.
    QString retorno;
    const QStringList argumentos = QCoreApplication::arguments();
    for (qsizetype k = 1; k < argumentos.size(); ++k) {
        if (argumentos[k].startsWith(QLatin1String("zelvo:"), Qt::CaseInsensitive)) retorno = argumentos[k];
    }

    InstanciaUnica instancia;
    // The launcher's activation token goes along, for the running one to be raised with.
    const QString ficha = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (instancia.enviar(retorno.isEmpty() ? mensajeMostrar(ficha) : "url " + retorno.toUtf8())) return 0;
    if (!instancia.escuchar())
        std::fprintf(stderr, "zelvo: no se pudo abrir el canal de la instancia única\n");

    // The desktop entry and icons change only with a new install: nothing on the way to the first frame
    // waits for them.
    const auto registrar = [] {
        registrarEsquema(QCoreApplication::applicationFilePath(),
                         QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                         QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                         QImage(QStringLiteral(":/Zelvo/assets/marca.png")));
    };

    AlmacenKeychain almacen(QStringLiteral("app.qn.zelvo.zelvo"), Api::clavesAlmacen());
    SesionNavegadorLinux navegador(abrirEnEscritorio);
    BandejaLinux bandeja;
    VentanaLinux ventana(esInicioOculto(argumentos));
    AbridorLinux abridor;
    ProcesoLinux proceso;
    EjecutorQt ejecutor;
    AvisoFinderLinux finder;
    DecoradorLinux decorador(ejecutor);
    NotificadorLinux notificador;
    SelectorLinux selector([&ventana]() -> QWindow* { return ventana.ventana(); });
    PortapapelesLinux portapapeles;
    InstalacionLinux instalacion;
    Plataforma& plataforma = Plataforma::i();
    plataforma.almacen = &almacen;
    plataforma.navegador = &navegador;
    plataforma.bandeja = &bandeja;
    plataforma.ventana = &ventana;
    plataforma.abridor = &abridor;
    plataforma.proceso = &proceso;
    plataforma.ejecutor = &ejecutor;
    plataforma.finder = &finder;
    plataforma.decorador = &decorador;
    plataforma.notificador = &notificador;
    plataforma.selector = &selector;
    plataforma.portapapeles = &portapapeles;
    plataforma.instalacion = &instalacion;
    plataforma.movimientoReducido = [&movimiento] { return movimiento.respuesta(); };

    QQmlApplicationEngine motor;
    QObject::connect(
        &motor, &QQmlApplicationEngine::objectCreated, &ventana, [&](QObject* raiz, const QUrl&) {
            auto* w = qobject_cast<QQuickWindow*>(raiz);
            if (!w) return;
            // Before the window is first mapped, so that it carries the icon from the start.
            QApplication::setWindowIcon(iconoDeMarca(QImage(QStringLiteral(":/Zelvo/assets/marca.png"))));
            ventana.adjuntar(w);
            // Once, after the first frame; frames already queued find it done.
            auto hecho = std::make_shared<bool>(false);
            auto conexion = std::make_shared<QMetaObject::Connection>();
            *conexion = QObject::connect(
                w, &QQuickWindow::frameSwapped, &ventana,
                [hecho, conexion, registrar] {
                    if (std::exchange(*hecho, true)) return;
                    QObject::disconnect(*conexion);
                    registrar();
                },
                Qt::QueuedConnection);
        });

    QObject::connect(&instancia, &InstanciaUnica::mensajeRecibido, &motor, [&](const QByteArray& mensaje) {
        if (mensaje.startsWith("url ")) {
            navegador.recibir(QUrl(QString::fromUtf8(mensaje.mid(4)), QUrl::StrictMode));
        } else {
            ventana.ponerFicha(fichaDeMostrar(mensaje).value_or(QString()));
            Bandeja::i().mostrarVentana();
        }
    });

    auto inicio = app::main(motor);
    app::precargarRaiz(motor);
    // A hidden start draws no frame: the registration runs once the loop is idle.
    if (motor.rootObjects().isEmpty()) QTimer::singleShot(0, registrar);
    return QApplication::exec();
}

#include "shell/main.h"

#include "almacen_keychain.h"
#include "instancia_unica.h"
#include "platform/plataforma.h"
#include "registro_esquema.h"
#include "service/api.h"
#include "sesion_navegador_linux.h"
#include "shell/configuracion.h"
#include "zelvo_config.h"

#include <QApplication>
#include <QDesktopServices>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

namespace {

void mostrarVentana(QQmlApplicationEngine& motor) {
    for (QObject* o : motor.rootObjects()) {
        if (auto* ventana = qobject_cast<QQuickWindow*>(o)) {
            ventana->show();
            ventana->raise();
            ventana->requestActivate();
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication aplicacion(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo"));
    QApplication::setDesktopFileName(QStringLiteral("app.qn.zelvo.zelvo"));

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
    if (instancia.enviar(retorno.isEmpty() ? QByteArray("mostrar") : "url " + retorno.toUtf8())) return 0;
    if (!instancia.escuchar())
        std::fprintf(stderr, "zelvo: no se pudo abrir el canal de la instancia única\n");

    registrarEsquema(QCoreApplication::applicationFilePath(),
                     QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                     QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));

    AlmacenKeychain almacen(QStringLiteral("app.qn.zelvo.zelvo"), Api::clavesAlmacen());
    SesionNavegadorLinux navegador([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    Plataforma::i().almacen = &almacen;
    Plataforma::i().navegador = &navegador;

    QQmlApplicationEngine motor;

    QObject::connect(&instancia, &InstanciaUnica::mensajeRecibido, &motor, [&](const QByteArray& mensaje) {
        if (mensaje.startsWith("url ")) {
            navegador.recibir(QUrl(QString::fromUtf8(mensaje.mid(4)), QUrl::StrictMode));
        } else {
            mostrarVentana(motor);
        }
    });

    auto inicio = app::main(motor);
    return QApplication::exec();
}

// The files screen with one item's actions open, for the screenshots: signs in to the local service of
// tests/capturas.sh, opens a scope and a folder, and shows over the listing the actions sheet, the rename
// dialog or the area dialog of an item, in a window titled "Zelvo".
// Usage: zelvo_acciones_captura BASE CORREO CLAVE AMBITO CARPETAS NOMBRE hoja|renombrar|area
// AMBITO is "", "compartido" or "nas"; CARPETAS the folders to open from the root, joined by "/".
#include "comun/esperar.h"
#include "platform/almacen_seguro.h"
#include "platform/plataforma.h"
#include "screens/archivos/archivos_estado.h"
#include "screens/estilo.h"
#include "service/api.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

namespace {

const char* kVentana = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvo

ApplicationWindow {
    id: ventana

    title: "Zelvo"
    width: 1100
    height: 720
    visible: true
    color: Estilo.fondo
    font.capitalization: Font.MixedCase
    Material.accent: Estilo.acento
    Material.primary: Estilo.primario
    Material.foreground: Estilo.enSuperficie
    Material.background: Estilo.fondo

    ArchivosPage {
        anchors.fill: parent
        activa: true
    }

    CapaDialogos {
        anchors.fill: parent
        z: 1
    }

    Binding {
        target: Estilo
        property: "oscuro"
        value: ventana.Material.theme === Material.Dark
    }
}
)";

// Runs the event loop until `listo` holds or the time is up; whether it held.
bool hasta(const std::function<bool()>& listo, int ms = 15000) {
    QDeadlineTimer limite(ms);
    while (!listo()) {
        if (limite.hasExpired()) return false;
        prueba::girarBucle(20);
    }
    return true;
}

int fila(ArchivosEstado& e, const QString& nombre) {
    for (int i = 0; i < e.modelo()->rowCount(); ++i)
        if (e.modelo()->en(i)->nombre == nombre) return i;
    return -1;
}

int fallar(const char* que, const QString& nombre) {
    std::fprintf(stderr, "%s: %s\n", que, qPrintable(nombre));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication aplicacion(argc, argv);
    if (argc != 8) {
        std::fprintf(stderr, "uso: %s BASE CORREO CLAVE AMBITO CARPETAS NOMBRE hoja|renombrar|area\n",
                     argv[0]);
        return 2;
    }
    const QString ambito = QString::fromUtf8(argv[4]);
    const QStringList carpetas = QString::fromUtf8(argv[5]).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString nombre = QString::fromUtf8(argv[6]);
    const QString que = QString::fromUtf8(argv[7]);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    AlmacenMemoria almacen;
    Plataforma::i().almacen = &almacen;
    QNetworkAccessManager red;
    Api api(QUrl(QString::fromUtf8(argv[1])), &red, &almacen);
    prueba::esperar(api.login(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3])));

    QQmlApplicationEngine motor;
    motor.addImportPath(QStringLiteral("qrc:/"));
    motor.addImageProvider(QStringLiteral("marca"), new ProveedorMarca);
    motor.loadData(kVentana);
    if (motor.rootObjects().isEmpty()) return 1;
    auto* pagina = motor.rootObjects().first()->findChild<QObject*>(QStringLiteral("ArchivosPage"));
    auto* estado = pagina ? pagina->property("estado").value<ArchivosEstado*>() : nullptr;
    if (!estado) return fallar("sin pantalla", {});
    // The page started on the app's own service; this one's load supersedes it.
    estado->api = &api;
    estado->setCuadricula(false);
    estado->cargar();
    if (!hasta([estado] { return !estado->cargando(); })) return fallar("no cargó", {});
    estado->cambiarAmbito(ambito);
    if (!hasta([estado] { return !estado->cargando(); })) return fallar("no cargó", ambito);
    for (const QString& carpeta : carpetas) {
        const int i = fila(*estado, carpeta);
        if (i < 0) return fallar("no está la carpeta", carpeta);
        estado->pulsar(i);
        if (!hasta([estado] { return !estado->cargando(); })) return fallar("no cargó", carpeta);
    }
    const int i = fila(*estado, nombre);
    if (i < 0) return fallar("no está", nombre);
    const ZelvoItem item = *estado->modelo()->en(i);
    // The company's name decides whether "Área" is offered; the person may have none.
    hasta([estado] { return estado->hayEmpresa(); }, 3000);

    if (que == QLatin1String("hoja"))
        estado->opciones(i);
    else if (que == QLatin1String("renombrar"))
        estado->_renombrar(item);
    else if (que == QLatin1String("area"))
        estado->_elegirArea(item);
    else
        return fallar("no sé mostrar", que);
    return aplicacion.exec();
}

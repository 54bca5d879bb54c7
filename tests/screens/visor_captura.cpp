// The file viewer alone over the local service, for the screenshots: signs in, finds a file by its name
// at the top level or one folder down, and shows VisorPage for it in a window titled "Zelvo".
// Usage: zelvo_visor_captura BASE CORREO CLAVE NOMBRE
#include "comun/esperar.h"
#include "platform/almacen_seguro.h"
#include "screens/archivos/visor_estado.h"
#include "service/api.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

namespace {

std::optional<ZelvoItem> buscar(Api& api, const QString& nombre) {
    const QList<ZelvoItem> raiz = prueba::esperar(api.listar(std::nullopt));
    for (const ZelvoItem& item : raiz)
        if (!item.esCarpeta && item.nombre == nombre) return item;
    for (const ZelvoItem& carpeta : raiz) {
        if (!carpeta.esCarpeta) continue;
        for (const ZelvoItem& item : prueba::esperar(api.listar(carpeta.id)))
            if (!item.esCarpeta && item.nombre == nombre) return item;
    }
    return std::nullopt;
}

const char* kVentana = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Zelvo

ApplicationWindow {
    id: ventana

    required property VisorEstado estado

    title: "Zelvo"
    width: 900
    height: 640
    visible: true
    color: Estilo.fondo
    font.capitalization: Font.MixedCase
    Material.accent: Estilo.acento
    Material.primary: Estilo.primario
    Material.foreground: Estilo.enSuperficie
    Material.background: Estilo.fondo

    StackView {
        anchors.fill: parent
        initialItem: VisorPage { estado: ventana.estado }
    }

    Binding {
        target: Estilo
        property: "oscuro"
        value: ventana.Material.theme === Material.Dark
    }
}
)";

} // namespace

int main(int argc, char** argv) {
    QGuiApplication aplicacion(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "uso: %s BASE CORREO CLAVE NOMBRE\n", argv[0]);
        return 2;
    }
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    Api api(QUrl(QString::fromUtf8(argv[1])), &red, &almacen);
    prueba::esperar(api.login(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3])));
    const auto item = buscar(api, QString::fromUtf8(argv[4]));
    if (!item) {
        std::fprintf(stderr, "no se encontró %s\n", argv[4]);
        return 1;
    }
    VisorEstado estado(*item, QString(), [] {});
    estado.api = &api;

    QQmlApplicationEngine motor;
    motor.addImportPath(QStringLiteral("qrc:/"));
    motor.addImageProvider(QStringLiteral("visor"), new ProveedorVisor);
    motor.setInitialProperties({{QStringLiteral("estado"), QVariant::fromValue<QObject*>(&estado)}});
    motor.loadData(kVentana);
    if (motor.rootObjects().isEmpty()) return 1;
    return aplicacion.exec();
}

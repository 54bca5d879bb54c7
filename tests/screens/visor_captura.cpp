// The file viewer alone over the local service, for the screenshots: signs in, finds a file by its name
// at the top level or one folder down, and shows VisorPage for it; the window is titled "Zelvo" once the
// file is shown.
// Usage: zelvo_visor_captura BASE CORREO CLAVE NOMBRE
#include "captura.h"
#include "comun/esperar.h"
#include "screens/archivos/visor_estado.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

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

const char* kContenido = R"qml(
    required property VisorEstado estado

    StackView {
        anchors.fill: parent
        initialItem: VisorPage { estado: ventana.estado }
    }
)qml";

} // namespace

int main(int argc, char** argv) {
    QGuiApplication aplicacion(argc, argv);
    if (!captura::argumentos(argc, argv, 4, "BASE CORREO CLAVE NOMBRE")) return 2;
    captura::Captura c(QString::fromUtf8(argv[1]));
    if (!c.entrar(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]))) return 1;
    const auto item = buscar(c.api(), QString::fromUtf8(argv[4]));
    if (!item) return captura::fallar("no se encontró", QString::fromUtf8(argv[4]));
    VisorEstado estado(*item, QString(), [] {});
    estado.api = &c.api();

    if (!c.mostrar(900, 640, QString::fromUtf8(kContenido), false,
                   {{QStringLiteral("estado"), QVariant::fromValue<QObject*>(&estado)}}))
        return 1;
    c.cuando([&estado] { return estado.estado() != QLatin1String("cargando"); }, "ver el archivo");
    return aplicacion.exec();
}

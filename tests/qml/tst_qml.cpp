// Qt Quick tests of the screens' own rules: widths, enabled states, texts.
#include "platform/almacen_seguro.h"
#include "platform/plataforma.h"
#include "screens/estilo.h"
#include "sesion_navegador_linux.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

class Preparacion : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* motor) {
        motor->addImportPath(QStringLiteral("qrc:/"));
        motor->addImageProvider(QStringLiteral("marca"), new ProveedorMarca);
        // A browser that never comes back: the sign-in waits until it is cancelled.
        static SesionNavegadorLinux navegador([](const QUrl&) { return true; });
        Plataforma::i().navegador = &navegador;
        // The files screen reads its preferences: from memory, never the desktop's keyring.
        static AlmacenMemoria almacen;
        Plataforma::i().almacen = &almacen;
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_qml, Preparacion)
#include "tst_qml.moc"

// Qt Quick tests of the screens' own rules: widths, enabled states, texts.
#include "platform/plataforma.h"
#include "screens/archivos/visor_estado.h"
#include "screens/estilo.h"
#include "sesion_navegador_linux.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

// Viewer states for the viewer page's tests, without a service: a picture already decoded.
class FabricaVisor : public QObject {
    Q_OBJECT
    Q_PROPERTY(int descargas MEMBER descargas NOTIFY descargasCambiadas)
public:
    Q_INVOKABLE QObject* imagen(int ancho, int alto) {
        ZelvoItem item;
        item.nombre = QStringLiteral("foto.png");
        item.vista = QStringLiteral("imagen");
        auto* estado = new VisorEstado(item, QString(), [this] {
            ++descargas;
            emit descargasCambiadas();
        });
        QImage imagen(ancho, alto, QImage::Format_RGB32);
        imagen.fill(Qt::darkCyan);
        estado->_mostrarImagen(imagen);
        QQmlEngine::setObjectOwnership(estado, QQmlEngine::JavaScriptOwnership);
        return estado;
    }
    int descargas = 0;
signals:
    void descargasCambiadas();
};

class Preparacion : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* motor) {
        motor->addImportPath(QStringLiteral("qrc:/"));
        motor->addImageProvider(QStringLiteral("marca"), new ProveedorMarca);
        motor->addImageProvider(QStringLiteral("visor"), new ProveedorVisor);
        static FabricaVisor fabrica;
        motor->rootContext()->setContextProperty(QStringLiteral("fabricaVisor"), &fabrica);
        // A browser that never comes back: the sign-in waits until it is cancelled.
        static SesionNavegadorLinux navegador([](const QUrl&) { return true; });
        Plataforma::i().navegador = &navegador;
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_qml, Preparacion)
#include "tst_qml.moc"

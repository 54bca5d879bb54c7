// Qt Quick tests of the screens' own rules: widths, enabled states, texts.
#include "platform/almacen_seguro.h"
#include "platform/escritorio.h"
#include "platform/plataforma.h"
#include "screens/archivos/visor_estado.h"
#include "screens/estilo.h"
#include "screens/inicio_page.h"
#include "service/api.h"
#include "sesion_navegador_linux.h"
#include "shell/navegador.h"

#include <QNetworkAccessManager>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

// Viewer states for the viewer page's tests, without a service: a text or a picture already decoded, or
// a fetch that fails.
class FabricaVisor : public QObject {
    Q_OBJECT
    Q_PROPERTY(int descargas MEMBER descargas NOTIFY descargasCambiadas)
public:
    Q_INVOKABLE QObject* imagen(int ancho, int alto) {
        auto* estado = nuevo(QStringLiteral("foto.png"), QStringLiteral("imagen"));
        QImage imagen(ancho, alto, QImage::Format_RGB32);
        imagen.fill(Qt::darkCyan);
        estado->_mostrarImagen(imagen);
        return estado;
    }
    // A picture still on its way: `llega` shows it later.
    Q_INVOKABLE QObject* imagenEnCamino() {
        return nuevo(QStringLiteral("foto.png"), QStringLiteral("imagen"));
    }
    Q_INVOKABLE void llega(QObject* estado, int ancho, int alto) {
        QImage imagen(ancho, alto, QImage::Format_RGB32);
        imagen.fill(Qt::darkCyan);
        static_cast<VisorEstado*>(estado)->_mostrarImagen(imagen);
    }
    Q_INVOKABLE QObject* texto(const QString& texto, bool recortado) {
        auto* estado = nuevo(QStringLiteral("nota.txt"), QStringLiteral("texto"));
        estado->_mostrarTexto(texto, recortado);
        return estado;
    }
    // A viewer whose fetch fails: nothing listens where its service should be.
    Q_INVOKABLE QObject* sinServicio() {
        auto* estado = nuevo(QStringLiteral("nota.txt"), QStringLiteral("texto"));
        estado->api = &_api;
        return estado;
    }
    int descargas = 0;

private:
    VisorEstado* nuevo(const QString& nombre, const QString& vista) {
        ZelvoItem item;
        item.nombre = nombre;
        item.vista = vista;
        auto* estado = new VisorEstado(item, QString(), [this] {
            ++descargas;
            emit descargasCambiadas();
        });
        QQmlEngine::setObjectOwnership(estado, QQmlEngine::JavaScriptOwnership);
        return estado;
    }
    QNetworkAccessManager _red;
    AlmacenMemoria _almacen;
    Api _api{QUrl(QStringLiteral("http://127.0.0.1:1")), &_red, &_almacen};

signals:
    void descargasCambiadas();
};

// A file picker that records what it was asked and picks nothing.
class SelectorPrueba : public QObject, public SelectorArchivos {
    Q_OBJECT
    Q_PROPERTY(QStringList titulos MEMBER titulos NOTIFY pedido)
public:
    QCoro::Task<QStringList> elegirArchivos(QString titulo) override {
        titulos.append(titulo);
        emit pedido();
        co_return QStringList();
    }
    QCoro::Task<std::optional<QString>> elegirCarpeta(QString titulo) override {
        titulos.append(titulo);
        emit pedido();
        co_return std::nullopt;
    }
    Q_INVOKABLE void vaciar() { titulos.clear(); }
    QStringList titulos;

signals:
    void pedido();
};

// Pages pushed through the navigator and a sync notice clicked, as C++ does them, for the root's tests.
class NavegacionPrueba : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void empujar(const QString& pagina, const QVariantMap& propiedades) {
        Navegador::i().empujar(pagina, propiedades);
    }
    Q_INVOKABLE void pulsarAvisoSync() { Inicio::i().mostrarPanelSync(); }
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
        static SesionNavegadorLinux navegador([](QUrl) -> QCoro::Task<bool> { co_return true; });
        Plataforma::i().navegador = &navegador;
        // The files screen reads its preferences: from memory, never the desktop's keyring.
        static AlmacenMemoria almacen;
        Plataforma::i().almacen = &almacen;
        // Pages list against a port nobody listens on, whatever runs on the build's service address.
        static QNetworkAccessManager red;
        static Api api(QUrl(QStringLiteral("http://127.0.0.1:1")), &red, &almacen);
        Api::poner(&api);
        static SelectorPrueba selector;
        Plataforma::i().selector = &selector;
        motor->rootContext()->setContextProperty(QStringLiteral("selectorPrueba"), &selector);
        static NavegacionPrueba navegacion;
        motor->rootContext()->setContextProperty(QStringLiteral("navegacionPrueba"), &navegacion);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_qml, Preparacion)
#include "tst_qml.moc"

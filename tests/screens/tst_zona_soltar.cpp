// The drop target: which drags it takes, what it reports while files hover and leave, the local paths
// of a drop, and how dropped addresses become paths.
#include "screens/comun/zona_soltar.h"

#include <QMimeData>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

namespace {

const char* kEscena = R"(
import QtQuick
import Zelvo

ZonaSoltar {
    width: 200
    height: 200
    property int entradas: 0
    property int salidas: 0
    property var soltadas: []
    onEntrado: entradas++
    onSalido: salidas++
    onSoltado: rutas => soltadas.push(rutas)
}
)";

QMimeData* conUrls(const QList<QUrl>& urls) {
    auto* datos = new QMimeData;
    datos->setUrls(urls);
    return datos;
}

} // namespace

class TstZonaSoltar : public QObject {
    Q_OBJECT

    QQmlEngine motor;
    QQuickWindow ventana;
    std::unique_ptr<QQuickItem> zona;

    // Sends a drag event to the window the way the platform does; gives the action it was taken with,
    // or IgnoreAction when it was refused.
    Qt::DropAction entrar(const QMimeData& datos, Qt::KeyboardModifiers teclas = Qt::NoModifier) {
        QDragEnterEvent evento(QPoint(100, 100), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &datos,
                               Qt::LeftButton, teclas);
        QCoreApplication::sendEvent(&ventana, &evento);
        return evento.isAccepted() ? evento.dropAction() : Qt::IgnoreAction;
    }
    Qt::DropAction mover(const QMimeData& datos, Qt::KeyboardModifiers teclas = Qt::NoModifier) {
        QDragMoveEvent evento(QPoint(110, 100), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &datos,
                              Qt::LeftButton, teclas);
        QCoreApplication::sendEvent(&ventana, &evento);
        return evento.isAccepted() ? evento.dropAction() : Qt::IgnoreAction;
    }
    Qt::DropAction soltar(const QMimeData& datos, Qt::KeyboardModifiers teclas = Qt::NoModifier) {
        QDropEvent evento(QPointF(100, 100), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &datos,
                          Qt::LeftButton, teclas);
        QCoreApplication::sendEvent(&ventana, &evento);
        return evento.isAccepted() ? evento.dropAction() : Qt::IgnoreAction;
    }
    void salir() {
        QDragLeaveEvent evento;
        QCoreApplication::sendEvent(&ventana, &evento);
    }
    QVariantList soltadas() { return zona->property("soltadas").toList(); }

private slots:
    void initTestCase() {
        motor.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent componente(&motor);
        componente.setData(kEscena, QUrl(QStringLiteral("escena.qml")));
        zona.reset(qobject_cast<QQuickItem*>(componente.create()));
        QVERIFY2(zona, qPrintable(componente.errorString()));
        zona->setParentItem(ventana.contentItem());
        ventana.resize(200, 200);
        ventana.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ventana));
    }
    void init() {
        salir();
        zona->setProperty("entradas", 0);
        zona->setProperty("salidas", 0);
        zona->setProperty("soltadas", QVariantList());
    }

    void rutasLocales_data() {
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<QStringList>("rutas");
        QTest::newRow("barra invertida")
            << QStringList{"file:///tmp/a%5Cb.txt"} << QStringList{"/tmp/a\\b.txt"};
        QTest::newRow("espacios y acentos")
            << QStringList{"file:///tmp/mis%20fotos/ni%C3%B1o%20%C3%A1rbol.jpg"}
            << QStringList{QStringLiteral("/tmp/mis fotos/niño árbol.jpg")};
        QTest::newRow("otros caracteres legales")
            << QStringList{"file:///tmp/%23uno%3F%25dos;tres:*%22'%0A.txt"}
            << QStringList{"/tmp/#uno?%dos;tres:*\"'\n.txt"};
        QTest::newRow("otras direcciones fuera, orden guardado")
            << QStringList{"file:///tmp/1", "http://ejemplo.org/a.txt", "https://ejemplo.org/b",
                           "file:///tmp/2", "mailto:ana@ejemplo.org"}
            << QStringList{"/tmp/1", "/tmp/2"};
        QTest::newRow("localhost es esta máquina")
            << QStringList{"file://localhost/tmp/x"} << QStringList{"/tmp/x"};
        QTest::newRow("otro anfitrión fuera") << QStringList{"file://servidor/compartido/x"} << QStringList();
    }
    void rutasLocales() {
        QFETCH(QStringList, urls);
        QFETCH(QStringList, rutas);
        QList<QUrl> direcciones;
        for (const QString& u : std::as_const(urls))
            direcciones << QUrl(u);
        QCOMPARE(::rutasLocales(direcciones), rutas);
    }

    // Files hover, leave, come back and are dropped: the target reports each step and gives the local
    // paths, decoded as the platform handed them over.
    void arrastreDeArchivos() {
        std::unique_ptr<QMimeData> datos(conUrls({QUrl(QStringLiteral("file:///tmp/a%5Cb%20c.txt")),
                                                  QUrl(QStringLiteral("https://ejemplo.org/x")),
                                                  QUrl(QStringLiteral("file:///tmp/ni%C3%B1o"))}));
        QCOMPARE(entrar(*datos), Qt::CopyAction);
        QCOMPARE(zona->property("encima").toBool(), true);
        QCOMPARE(zona->property("entradas").toInt(), 1);
        salir();
        QCOMPARE(zona->property("encima").toBool(), false);
        QCOMPARE(zona->property("salidas").toInt(), 1);

        // Shift asks the source for a move; the originals must stay where they are, so it is still a copy.
        // The platform answers the source with the move that follows every enter.
        QVERIFY(entrar(*datos, Qt::ShiftModifier) != Qt::IgnoreAction);
        QCOMPARE(zona->property("encima").toBool(), true);
        QCOMPARE(mover(*datos, Qt::ShiftModifier), Qt::CopyAction);
        QCOMPARE(soltar(*datos, Qt::ShiftModifier), Qt::CopyAction);
        QCOMPARE(zona->property("encima").toBool(), false);
        QCOMPARE(zona->property("salidas").toInt(), 2);
        const QVariantList caidas = soltadas();
        QCOMPARE(caidas.size(), 1);
        QCOMPARE(caidas.first().toStringList(),
                 (QStringList{QStringLiteral("/tmp/a\\b c.txt"), QStringLiteral("/tmp/niño")}));
    }

    // A drag without file addresses (text from an editor) is refused and reports nothing.
    void arrastreSinArchivos() {
        QMimeData texto;
        texto.setText(QStringLiteral("file:///tmp/a.txt"));
        QCOMPARE(entrar(texto), Qt::IgnoreAction);
        QCOMPARE(zona->property("encima").toBool(), false);
        QCOMPARE(soltar(texto), Qt::IgnoreAction);
        QCOMPARE(zona->property("entradas").toInt(), 0);
        QCOMPARE(soltadas().size(), 0);
    }
};

QTEST_MAIN(TstZonaSoltar)
#include "tst_zona_soltar.moc"

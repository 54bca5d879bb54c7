// One light of the brand background as it comes out on screen: a disc fading evenly from its colour at
// the centre to nothing at the edge, drawn alike by the software renderer and by OpenGL, and drawn
// anew when it moves, changes colour or changes size.
#include "screens/estilo.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtTest>

class TstLuzMarca : public QObject {
    Q_OBJECT
private slots:
    void gradienteEnPantalla();
};

namespace {
struct Disco {
    QColor color;
    QPointF centro;
    double radio;
};

// Over black, each channel is the colour times its alpha, times (1 - distance / radius), times the
// opacity; nothing outside the disc. Returns the first pixel off by more than `tolerancia` levels, or an
// empty text.
QString primeraDiferencia(const QImage& img, const Disco& d, double opacidad, int tolerancia) {
    for (int y = 0; y < img.height(); y += 3) {
        for (int x = 0; x < img.width(); x += 3) {
            const QPointF p(x + 0.5, y + 0.5);
            const double dist = QLineF(p, d.centro).length();
            const double peso = std::max(0.0, 1 - dist / d.radio) * d.color.alphaF() * opacidad;
            const QRgb real = img.pixel(x, y);
            const int esperado[3] = {qRound(d.color.red() * peso), qRound(d.color.green() * peso),
                                     qRound(d.color.blue() * peso)};
            const int obtenido[3] = {qRed(real), qGreen(real), qBlue(real)};
            for (int c = 0; c < 3; ++c) {
                if (std::abs(esperado[c] - obtenido[c]) > tolerancia)
                    return QStringLiteral("(%1, %2) a %3 px del centro: %4, se esperaba %5")
                        .arg(x)
                        .arg(y)
                        .arg(dist, 0, 'f', 1)
                        .arg(QColor(real).name(), QColor(esperado[0], esperado[1], esperado[2]).name());
            }
        }
    }
    return {};
}
} // namespace

void TstLuzMarca::gradienteEnPantalla() {
    QQuickWindow ventana;
    ventana.setColor(Qt::black);
    ventana.resize(260, 220);
    LuzMarca luz(ventana.contentItem());
    luz.setProperty("color", QColor(0x5AA9FF));
    luz.setSize(QSizeF(160, 160));
    luz.setPosition(QPointF(20, 20));
    luz.setOpacity(0.45);
    ventana.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ventana));
    if (qEnvironmentVariableIsSet("ZELVO_PRUEBA_OPENGL"))
        QCOMPARE(ventana.rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);

    // Two levels for 8-bit rounding on both sides, one more for the software path's texture filtering.
    constexpr int kTolerancia = 3;
    QString error =
        primeraDiferencia(ventana.grabWindow(), {QColor(0x5AA9FF), {100, 100}, 80}, 0.45, kTolerancia);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    luz.setPosition(QPointF(70, 40));
    error = primeraDiferencia(ventana.grabWindow(), {QColor(0x5AA9FF), {150, 120}, 80}, 0.45, kTolerancia);
    QVERIFY2(error.isEmpty(), qPrintable("movida: " + error));

    // A translucent colour too: what the renderer blends is premultiplied.
    const QColor otro = QColor::fromRgba(0xA01A1AE6);
    luz.setProperty("color", otro);
    error = primeraDiferencia(ventana.grabWindow(), {otro, {150, 120}, 80}, 0.45, kTolerancia);
    QVERIFY2(error.isEmpty(), qPrintable("otro color: " + error));

    luz.setSize(QSizeF(200, 200));
    error = primeraDiferencia(ventana.grabWindow(), {otro, {170, 140}, 100}, 0.45, kTolerancia);
    QVERIFY2(error.isEmpty(), qPrintable("otro tamaño: " + error));
}

QTEST_MAIN(TstLuzMarca)
#include "tst_luz_marca.moc"

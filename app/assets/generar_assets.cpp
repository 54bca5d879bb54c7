// Draws the client's image assets: the brand mark, the logo with its word, and the tray template.
// Run: zelvo_generar_assets <folder>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

QLinearGradient degradado(const QRectF& r) {
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor("#5AA9FF"));
    g.setColorAt(0.55, QColor("#3B6CF6"));
    g.setColorAt(1, QColor("#1A1AE6"));
    return g;
}

// The "Z" of the mark: a thick zigzag inside a unit square.
QPainterPath zeta(const QRectF& r) {
    auto p = [&](double x, double y) { return QPointF(r.left() + x * r.width(), r.top() + y * r.height()); };
    QPainterPath z;
    z.moveTo(p(0.22, 0.22));
    z.lineTo(p(0.78, 0.22));
    z.lineTo(p(0.78, 0.36));
    z.lineTo(p(0.43, 0.64));
    z.lineTo(p(0.78, 0.64));
    z.lineTo(p(0.78, 0.78));
    z.lineTo(p(0.22, 0.78));
    z.lineTo(p(0.22, 0.64));
    z.lineTo(p(0.57, 0.36));
    z.lineTo(p(0.22, 0.36));
    z.closeSubpath();
    return z;
}

QPainterPath fondoMarca(const QRectF& r) {
    QPainterPath fondo;
    fondo.addRoundedRect(r, r.width() * 0.24, r.height() * 0.24);
    return fondo;
}

// The mark with a white "Z", for places that draw it as it is (tray, window and launcher icons).
void marca(QPainter& g, const QRectF& r) {
    g.fillPath(fondoMarca(r), degradado(r));
    g.fillPath(zeta(r), Qt::white);
}

// The mark with the "Z" cut out: the dark theme fills the logo's shape white, and the letter must
// stay readable there.
void marcaHueca(QPainter& g, const QRectF& r) {
    g.fillPath(fondoMarca(r).subtracted(zeta(r)), degradado(r));
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");

    QImage m(256, 256, QImage::Format_ARGB32_Premultiplied);
    m.fill(Qt::transparent);
    {
        QPainter g(&m);
        g.setRenderHint(QPainter::Antialiasing);
        marca(g, QRectF(8, 8, 240, 240));
    }
    m.save(dir + "/marca.png");

    // Tray template: the mark's shape in black with alpha; the system tints it.
    QImage t(36, 36, QImage::Format_ARGB32_Premultiplied);
    t.fill(Qt::transparent);
    {
        QPainter g(&t);
        g.setRenderHint(QPainter::Antialiasing);
        QPainterPath borde;
        borde.addRoundedRect(QRectF(2, 2, 32, 32), 8, 8);
        QPainterPath hueco = borde.subtracted(zeta(QRectF(2, 2, 32, 32)));
        g.fillPath(hueco, Qt::black);
    }
    t.save(dir + "/tray_mac.png");

    // Logo: the mark and the word, 112 pixels high (56 points at 2x).
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(76);
    f.setWeight(QFont::Bold);
    f.setLetterSpacing(QFont::PercentageSpacing, 96);
    const QString palabra = QStringLiteral("Zelvo");
    const int anchoPalabra = QFontMetrics(f).horizontalAdvance(palabra);
    QImage l(112 + 24 + anchoPalabra + 8, 112, QImage::Format_ARGB32_Premultiplied);
    l.fill(Qt::transparent);
    {
        QPainter g(&l);
        g.setRenderHint(QPainter::Antialiasing);
        g.setRenderHint(QPainter::TextAntialiasing);
        marcaHueca(g, QRectF(4, 4, 104, 104));
        QPainterPath texto;
        texto.addText(136, 84, f, palabra);
        g.fillPath(texto, degradado(QRectF(136, 0, anchoPalabra, 112)));
    }
    l.save(dir + "/logo.webp", "WEBP", 100);
    return 0;
}

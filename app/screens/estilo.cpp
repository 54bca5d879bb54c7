/*
 * Supplies the app's colours, a radial glow and the logo image. `Estilo` builds a light and a dark
 * palette once from seed colours; `setOscuro` then animates `_t` between 0 and 1, and `_mezcla`
 * blends the two palettes by it, with `coloresCambiados` emitted at each step. `LuzMarca` draws
 * its glow as a coloured mesh, or as a painted image under the software renderer. `ProveedorMarca`
 * serves the logo, as it is or in white.
 */
#include "estilo.h"

#include "../platform/plataforma.h"

#include <QPainter>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QSGGeometryNode>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGVertexColorMaterial>
#include <QtMath>
#include <cmath>

QColor colorTipo(const QString& nombre, bool carpeta) {
    // Folders are settled first, so a folder named "fotos.zip" does not get the archive colour.
    if (carpeta) return QColor(0x3B6CF6);
    const auto punto = nombre.lastIndexOf(u'.');
    // Only what follows the last dot counts, in lower case: "copia.tar.GZ" gives "gz". Without a
    // dot the extension is empty, matches no row and falls through to the last colour.
    const QString ext = punto < 0 ? QString() : nombre.mid(punto + 1).toLower();
    static const QList<std::pair<QStringList, QRgb>> tabla{
        {{"jpg", "jpeg", "png", "gif", "webp", "heic", "svg"}, 0xEC4899},
        {{"mp4", "mov", "avi", "mkv", "webm"}, 0xF97316},
        {{"mp3", "wav", "m4a", "aac", "ogg"}, 0x14B8A6},
        {{"pdf"}, 0xEF4444},
        {{"zip", "rar", "7z", "gz"}, 0x78716C},
        {{"xls", "xlsx", "csv"}, 0x16A34A},
        {{"doc", "docx", "txt", "rtf"}, 0x6366F1},
    };
    for (const auto& [extensiones, color] : tabla) {
        if (extensiones.contains(ext)) return QColor(color);
    }
    return QColor(0x64748B);
}

QColor tonoDe(const QColor& semilla, int tono) {
    // Hue and chroma of the seed, lightness by tone; chroma eases off at the ends so that the
    // lightest and darkest tones stay near white and black.
    const double l = std::clamp(tono, 0, 100) / 100.0;
    // `extremo` is 1 at tone 50 and 0 at tones 0 and 100. For tone 90, |2 * 0.9 - 1| cubed is
    // 0.512, so `extremo` is 0.488 and the seed's saturation is multiplied by about 0.67; at
    // either end the factor is 0.35.
    const double extremo = 1.0 - std::pow(std::abs(2 * l - 1), 3);
    const double s = semilla.hslSaturationF() * (0.35 + 0.65 * extremo);
    // A grey seed reports hue -1, which is raised to 0; its saturation is 0, so that hue does not
    // show.
    return QColor::fromHslF(std::max(0.0f, semilla.hslHueF()), s, l);
}

namespace {
// Saturation is fixed at 0.12 whatever the seed's own, leaving a faint tint of its hue. The tone
// is not clamped here, so callers must keep it within 0 to 100.
QColor neutro(const QColor& semilla, int tono) {
    QColor n = QColor::fromHslF(std::max(0.0f, semilla.hslHueF()), 0.12, tono / 100.0);
    return n;
}
} // namespace

// The values fill `Tema` by position, so their order must follow its fields in both branches. The
// night palette mirrors the light one: where light takes tone 40 of the seed, night takes tone 80.
Estilo::Tema Estilo::tema(bool oscuro) {
    const QColor rojo(0xB3261E);
    if (!oscuro) {
        const QColor s(0x3B6CF6);
        return {QColor(0xF5F8FF), tonoDe(s, 40),    tonoDe(s, 100),  tonoDe(s, 90), tonoDe(s, 10),
                neutro(s, 99),    QColor(0x252525), neutro(s, 35),   neutro(s, 55), QColor(Qt::white),
                tonoDe(rojo, 40), tonoDe(rojo, 90), tonoDe(rojo, 10)};
    }
    const QColor s(0x5AA9FF);
    return {QColor(0x0B1020), tonoDe(s, 80),    tonoDe(s, 20),   tonoDe(s, 30), tonoDe(s, 90),
            neutro(s, 10),    neutro(s, 90),    neutro(s, 75),   neutro(s, 55), QColor(0x1A2138),
            tonoDe(rojo, 80), tonoDe(rojo, 30), tonoDe(rojo, 90)};
}

Estilo::Estilo()
    : _movimientoReducido(Plataforma::i().movimientoReducido && Plataforma::i().movimientoReducido()),
      _claro(tema(false)), _noche(tema(true)) {
    _animacion.setDuration(200);
    connect(&_animacion, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _t = v.toDouble();
        emit coloresCambiados();
    });
}

Estilo& Estilo::i() {
    static Estilo* unico = new Estilo;
    return *unico;
}

Estilo* Estilo::create(QQmlEngine*, QJSEngine*) {
    // Without this the QML engine would own the object and delete it at shutdown, while `i()`
    // still hands out the same pointer.
    QQmlEngine::setObjectOwnership(&i(), QQmlEngine::CppOwnership);
    return &i();
}

void Estilo::setOscuro(bool oscuro) {
    if (oscuro == _oscuro) return;
    _oscuro = oscuro;
    emit oscuroCambiado();
    _animacion.stop();
    // Starting from the current `_t` avoids a jump when the theme is switched midway: at 0.6,
    // going back to light runs from 0.6 to 0.
    _animacion.setStartValue(_t);
    _animacion.setEndValue(oscuro ? 1.0 : 0.0);
    _animacion.start();
}

// The member pointer reads the same field from both palettes. Each channel moves linearly from
// light at `_t` 0 to night at 1: a red of 245 against 11 gives 128 halfway.
QColor Estilo::_mezcla(QColor Tema::*color) const {
    const QColor a = _claro.*color, b = _noche.*color;
    auto m = [this](float x, float y) { return x + (y - x) * static_cast<float>(_t); };
    return QColor::fromRgbF(m(a.redF(), b.redF()), m(a.greenF(), b.greenF()), m(a.blueF(), b.blueF()),
                            m(a.alphaF(), b.alphaF()));
}

namespace {
// Sides of the polygon that stands for the disc: its flat edges put the gradient's end off by at most
// 1 - cos(pi / 96), under a thousandth of the radius, where the light is transparent anyway.
constexpr int kLados = 96;
} // namespace

LuzMarca::LuzMarca(QQuickItem* parent) : QQuickItem(parent) {
    setFlag(ItemHasContents);
    connect(this, &LuzMarca::colorCambiado, this, &QQuickItem::update);
}

QImage LuzMarca::_imagen(const QColor& color, int lado) {
    QImage img(lado, lado, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const QRectF r(0, 0, lado, lado);
    QRadialGradient g(r.center(), lado / 2.0);
    QColor transparente = color;
    transparente.setAlphaF(0);
    g.setColorAt(0, color);
    g.setColorAt(1, transparente);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(r);
    return img;
}

// `viejo` is the node returned last time and is reused. The casts below rely on the window keeping
// its kind of renderer, so that the old node came from the same branch.
QSGNode* LuzMarca::updatePaintNode(QSGNode* viejo, UpdatePaintNodeData*) {
    const QRectF r = boundingRect();
    const double radio = std::min(r.width(), r.height()) / 2;
    if (radio <= 0) {
        // Returning null does not free the old node, so an item without area deletes it here.
        delete viejo;
        return nullptr;
    }
    const QPointF centro = r.center();

    if (window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto* nodo = static_cast<QSGImageNode*>(viejo);
        if (!nodo) {
            nodo = window()->createImageNode();
            nodo->setOwnsTexture(true);
            nodo->setFiltering(QSGTexture::Linear);
        }
        // The image is sized in device pixels to stay sharp on scaled screens: radius 100 at ratio
        // 1.5 gives a side of 300. The rectangle below stays in item units.
        const int lado = qCeil(2 * radio * window()->effectiveDevicePixelRatio());
        nodo->setTexture(window()->createTextureFromImage(_imagen(_color, lado)));
        nodo->setRect(QRectF(centro - QPointF(radio, radio), QSizeF(2 * radio, 2 * radio)));
        return nodo;
    }

    auto* nodo = static_cast<QSGGeometryNode*>(viejo);
    if (!nodo) {
        // One centre vertex plus 96 on the rim, and three indices for each of the 96 triangles.
        // The indices never change, so they are written once; later paints only rewrite the
        // vertices.
        auto* g = new QSGGeometry(QSGGeometry::defaultAttributes_ColoredPoint2D(), kLados + 1, 3 * kLados,
                                  QSGGeometry::UnsignedShortType);
        g->setDrawingMode(QSGGeometry::DrawTriangles);
        quint16* indices = g->indexDataAsUShort();
        for (int k = 0; k < kLados; ++k) {
            indices[3 * k] = 0;
            indices[3 * k + 1] = static_cast<quint16>(1 + k);
            // The modulo closes the disc: the last triangle, k = 95, joins vertices 0, 96 and 1.
            indices[3 * k + 2] = static_cast<quint16>(1 + (k + 1) % kLados);
        }
        nodo = new QSGGeometryNode;
        nodo->setGeometry(g);
        nodo->setFlag(QSGNode::OwnsGeometry);
        nodo->setMaterial(new QSGVertexColorMaterial);
        nodo->setFlag(QSGNode::OwnsMaterial);
    }
    // The scene graph blends premultiplied colours: the centre carries the colour, the rim nothing.
    const QColor c = _color.toRgb();
    // Each channel is scaled by the alpha, so 200 at alpha 0.5 becomes 100. The alpha itself is
    // stored unscaled.
    auto premultiplicar = [a = c.alphaF()](int canal) { return static_cast<uchar>(qRound(canal * a)); };
    QSGGeometry::ColoredPoint2D* v = nodo->geometry()->vertexDataAsColoredPoint2D();
    v[0].set(float(centro.x()), float(centro.y()), premultiplicar(c.red()), premultiplicar(c.green()),
             premultiplicar(c.blue()), static_cast<uchar>(c.alpha()));
    for (int k = 0; k < kLados; ++k) {
        const double angulo = 2 * M_PI * k / kLados;
        v[1 + k].set(float(centro.x() + radio * std::cos(angulo)),
                     float(centro.y() + radio * std::sin(angulo)), 0, 0, 0, 0);
    }
    // The vertices were changed in place, which the renderer does not notice unless the node is
    // marked.
    nodo->markDirty(QSGNode::DirtyGeometry);
    return nodo;
}

ProveedorMarca::ProveedorMarca() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage ProveedorMarca::requestImage(const QString& id, QSize* tam, const QSize& pedido) {
    QImage logo(QStringLiteral(":/Zelvo/assets/logo.webp"));
    if (id == QLatin1String("logo-blanco")) {
        logo = logo.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&logo);
        // SourceIn keeps the logo's alpha and replaces its colour, so the white fill takes the
        // logo's shape. It needs an alpha channel, hence the conversion above.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(logo.rect(), Qt::white);
    }
    // The size reported is the one before scaling. Only the requested height is then used, and the
    // width follows the logo's proportions.
    if (tam) *tam = logo.size();
    if (pedido.height() > 0) return logo.scaledToHeight(pedido.height(), Qt::SmoothTransformation);
    return logo;
}

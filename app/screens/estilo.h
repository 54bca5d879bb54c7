#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QVariantAnimation>

// Colour of an item by its name: folders brand blue, files by their last extension.
QColor colorTipo(const QString& nombre, bool carpeta = false);

// One tone (0 black to 100 white) of the tonal palette of a seed colour.
QColor tonoDe(const QColor& semilla, int tono);

// The two themes. Every colour follows `oscuro`, blending over 200 ms when it changes.
class Estilo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool oscuro READ oscuro WRITE setOscuro NOTIFY oscuroCambiado)
    Q_PROPERTY(bool movimientoReducido MEMBER _movimientoReducido NOTIFY movimientoReducidoCambiado)
    Q_PROPERTY(QColor fondo READ fondo NOTIFY coloresCambiados)
    Q_PROPERTY(QColor primario READ primario NOTIFY coloresCambiados)
    Q_PROPERTY(QColor enPrimario READ enPrimario NOTIFY coloresCambiados)
    Q_PROPERTY(QColor contenedorPrimario READ contenedorPrimario NOTIFY coloresCambiados)
    Q_PROPERTY(QColor enContenedorPrimario READ enContenedorPrimario NOTIFY coloresCambiados)
    Q_PROPERTY(QColor superficie READ superficie NOTIFY coloresCambiados)
    Q_PROPERTY(QColor enSuperficie READ enSuperficie NOTIFY coloresCambiados)
    Q_PROPERTY(QColor enSuperficieVariante READ enSuperficieVariante NOTIFY coloresCambiados)
    Q_PROPERTY(QColor contorno READ contorno NOTIFY coloresCambiados)
    Q_PROPERTY(QColor campo READ campo NOTIFY coloresCambiados)
    Q_PROPERTY(QColor error READ error NOTIFY coloresCambiados)
    Q_PROPERTY(QColor contenedorError READ contenedorError NOTIFY coloresCambiados)
    Q_PROPERTY(QColor enContenedorError READ enContenedorError NOTIFY coloresCambiados)
    Q_PROPERTY(QColor acento READ acento CONSTANT)

public:
    static Estilo& i();
    static Estilo* create(QQmlEngine*, QJSEngine*);

    bool oscuro() const { return _oscuro; }
    void setOscuro(bool oscuro);
    bool movimientoReducido() const { return _movimientoReducido; }

    QColor fondo() const { return _mezcla(&Tema::fondo); }
    QColor primario() const { return _mezcla(&Tema::primario); }
    QColor enPrimario() const { return _mezcla(&Tema::enPrimario); }
    QColor contenedorPrimario() const { return _mezcla(&Tema::contenedorPrimario); }
    QColor enContenedorPrimario() const { return _mezcla(&Tema::enContenedorPrimario); }
    QColor superficie() const { return _mezcla(&Tema::superficie); }
    QColor enSuperficie() const { return _mezcla(&Tema::enSuperficie); }
    QColor enSuperficieVariante() const { return _mezcla(&Tema::enSuperficieVariante); }
    QColor contorno() const { return _mezcla(&Tema::contorno); }
    QColor campo() const { return _mezcla(&Tema::campo); }
    QColor error() const { return _mezcla(&Tema::error); }
    QColor contenedorError() const { return _mezcla(&Tema::contenedorError); }
    QColor enContenedorError() const { return _mezcla(&Tema::enContenedorError); }
    QColor acento() const { return QColor(0x3B6CF6); }

    Q_INVOKABLE QColor colorTipo(const QString& nombre, bool carpeta = false) const {
        return ::colorTipo(nombre, carpeta);
    }

    struct Tema {
        QColor fondo, primario, enPrimario, contenedorPrimario, enContenedorPrimario, superficie,
            enSuperficie, enSuperficieVariante, contorno, campo, error, contenedorError, enContenedorError;
    };
    static Tema tema(bool oscuro);

signals:
    void oscuroCambiado();
    void movimientoReducidoCambiado();
    void coloresCambiados();

private:
    Estilo();
    QColor _mezcla(QColor Tema::*color) const;

    bool _oscuro = false;
    bool _movimientoReducido;
    double _t = 0; // 0 light, 1 dark
    Tema _claro, _noche;
    QVariantAnimation _animacion;
};

// One soft light of the brand background: a disc whose colour fades from full at the centre to fully
// transparent at the edge. Under a graphics API it is a fan of triangles with a colour at each corner:
// the gradient comes out of the interpolation, with no texture to sample and no transparent corners to
// blend, which is what the lights cost on each frame under software OpenGL. The software renderer draws
// no such geometry, so there it is an image painted once.
class LuzMarca : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER _color NOTIFY colorCambiado)
public:
    explicit LuzMarca(QQuickItem* parent = nullptr);

signals:
    void colorCambiado();

protected:
    QSGNode* updatePaintNode(QSGNode* viejo, UpdatePaintNodeData*) override;

private:
    // The light as an image, `lado` pixels square, for the software renderer.
    static QImage _imagen(const QColor& color, int lado);

    QColor _color;
};

// "image://marca/logo" in its own colours, "image://marca/logo-blanco" as its shape filled white.
class ProveedorMarca : public QQuickImageProvider {
public:
    ProveedorMarca();
    QImage requestImage(const QString& id, QSize* tam, const QSize& pedido) override;
};

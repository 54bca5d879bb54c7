#pragma once

#include "../../service/zelvo_item.h"

#include <QCoroTask>
#include <QImage>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickTextDocument>
#include <functional>

class Api;

// Opens the item in the viewer, or its view address in the browser for kinds the viewer does not
// show. Ends when the viewer is closed or the address was handed over. Throws ApiError when the
// browser cannot be opened.
QCoro::Task<> verArchivo(ZelvoItem item, QString ambito, std::function<void()> alDescargar,
                         Api* api = nullptr);
// Opens the item's download address in the browser; ApiError when it cannot be opened.
QCoro::Task<> descargarArchivo(QString id, QString ambito, Api* api = nullptr);

// State of the viewer of one file; the view is VisorPage.qml, pushed over the screen that opened it.
class VisorEstado : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by verArchivo")
    Q_PROPERTY(QString nombre READ nombre CONSTANT)
    // "cargando", "fallo" (mensaje, with Reintentar), "noVisible" (mensaje, without), "texto" or "imagen".
    Q_PROPERTY(QString estado READ estado NOTIFY cambiado)
    Q_PROPERTY(QString mensaje READ mensaje NOTIFY cambiado)
    Q_PROPERTY(QString texto READ texto NOTIFY cambiado)
    // The same text in pieces of whole lines, laid out one by one as the view scrolls to them: one
    // layout of a long text would hold the window still for seconds.
    Q_PROPERTY(QStringList bloques READ bloques NOTIFY cambiado)
    // Only the first part of a long text is shown; the rest is in "Descargar".
    Q_PROPERTY(bool recortado READ recortado NOTIFY cambiado)
    // The decoded picture, the right way up, served to the view as "image://visor/<generation>".
    Q_PROPERTY(QString fuente READ fuente NOTIFY cambiado)
    Q_PROPERTY(QSize tamanoImagen READ tamanoImagen NOTIFY cambiado)

public:
    VisorEstado(ZelvoItem item, QString ambito, std::function<void()> alDescargar, QObject* parent = nullptr);
    ~VisorEstado() override;

    QString nombre() const { return _item.nombre; }
    QString estado() const { return _estado; }
    QString mensaje() const { return _mensaje; }
    QString texto() const { return _texto; }
    QStringList bloques() const { return _bloques; }
    bool recortado() const { return _recortado; }
    QString fuente() const;
    QSize tamanoImagen() const { return _imagen.size(); }
    const QImage& imagen() const { return _imagen; }

    // Starts the fetch; the view calls it once when it is first built.
    Q_INVOKABLE void iniciar();
    Q_INVOKABLE void reintentar();
    Q_INVOKABLE void descargar();
    // Lines of a text view 1.5 times apart; QML's TextEdit has no line height of its own.
    Q_INVOKABLE void espaciarLineas(QQuickTextDocument* documento);

    QCoro::Task<> _traer();
    void _mostrarTexto(QString texto, bool recortado);
    // Shows a decoded picture under a new generation, so the view asks for it again.
    void _mostrarImagen(QImage imagen);

    // Api::i() unless a test gives another.
    Api* api = nullptr;

    // Bytes of content that reached the client in the last fetch.
    qint64 recibidos() const { return _recibidos; }
    // At most this much text is fetched; the rest is left to "Descargar".
    static constexpr qint64 kMaxTexto = 2 * 1024 * 1024;
    // Lines, and characters when a line runs longer, in one piece of the text view.
    static constexpr int kLineasBloque = 100;
    static constexpr int kCaracteresBloque = 8192;
    // A picture larger than this download is not shown here.
    static inline qint64 maxImagen = 64 * 1024 * 1024; // tests lower it
    // Longest side of a picture as decoded: more than a screen shows even when zoomed in on.
    static constexpr int kLadoMaximo = 4096;
    // Memory a picture may take while it is decoded, in MB; tests lower it.
    static inline int limiteImagenMb = 256;

signals:
    void cambiado();

private:
    void _poner(QString estado, QString mensaje = {});

    ZelvoItem _item;
    QString _ambito;
    std::function<void()> _alDescargar;
    bool _iniciado = false;
    QString _estado = QStringLiteral("cargando");
    QString _mensaje;
    QString _texto;
    QStringList _bloques;
    bool _recortado = false;
    QImage _imagen;
    int _generacion = 0;
    qint64 _recibidos = 0;
    QPointer<QNetworkReply> _respuesta; // the fetch under way, if any
};

// Serves the viewers' pictures to QML as "image://visor/<generation>", without copying them.
class ProveedorVisor : public QQuickImageProvider {
public:
    ProveedorVisor();
    QImage requestImage(const QString& id, QSize* tam, const QSize& pedido) override;
};

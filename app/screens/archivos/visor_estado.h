#pragma once

#include "../../service/zelvo_item.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <functional>

class Api;

// Opens the item in the viewer, or its view address in the browser for kinds the viewer does not
// show. Ends when the viewer is closed or the address was handed over. Throws ApiError when the
// browser cannot be opened.
QCoro::Task<> verArchivo(ZelvoItem item, QString ambito, std::function<void()> alDescargar, Api* api = nullptr);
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
    bool recortado() const { return _recortado; }
    QString fuente() const;
    QSize tamanoImagen() const { return _imagen.size(); }
    const QImage& imagen() const { return _imagen; }

    // Starts the fetch; the view calls it once when it is first built.
    Q_INVOKABLE void iniciar();
    Q_INVOKABLE void reintentar();
    Q_INVOKABLE void descargar();

    QCoro::Task<> _traer();

    // Api::i() unless a test gives another.
    Api* api = nullptr;

signals:
    void cambiado();

private:
    ZelvoItem _item;
    QString _ambito;
    std::function<void()> _alDescargar;
    bool _iniciado = false;
    QString _estado = QStringLiteral("cargando");
    QString _mensaje;
    QString _texto;
    bool _recortado = false;
    QImage _imagen;
    int _generacion = 0;
};

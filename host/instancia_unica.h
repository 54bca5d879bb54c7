#pragma once

#include <QLocalServer>
#include <QObject>

// One `zelvo` per person and desktop session. A later start hands its request (bring the window
// forward, or a zelvo:// address from the browser) to the running one over a local socket that only
// the same user can reach, then exits.
class InstanciaUnica : public QObject {
    Q_OBJECT
public:
    // `ruta` is the socket's full path; by default one in the user's runtime folder.
    explicit InstanciaUnica(QString ruta = rutaPorDefecto(), QObject* parent = nullptr);
    static QString rutaPorDefecto();

    // True when a running instance took `mensaje`.
    bool enviar(const QByteArray& mensaje, int esperaMs = 2000);
    // Becomes the running instance. False when the socket cannot be created.
    bool escuchar();

signals:
    void mensajeRecibido(const QByteArray& mensaje);

private:
    void _aceptar();

    QString _ruta;
    QLocalServer _servidor;
};

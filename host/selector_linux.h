#pragma once

#include "platform/escritorio.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QVariantMap>
#include <functional>

class QWindow;

// File and folder pickers: the desktop portal's file chooser when the session bus offers one (the
// desktop's own dialog, also from inside a sandbox), Qt's file dialog otherwise. Neither blocks the event
// loop while the person chooses.
class SelectorLinux : public QObject, public SelectorArchivos {
    Q_OBJECT
public:
    // `ventana` gives the window the pickers belong to; it may give none.
    explicit SelectorLinux(std::function<QWindow*()> ventana = {},
                           QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    QCoro::Task<QStringList> elegirArchivos(QString titulo) override;
    QCoro::Task<std::optional<QString>> elegirCarpeta(QString titulo) override;

private:
    QCoro::Task<bool> _hayPortal();
    // The local paths chosen through the portal; none when the portal could not be used.
    QCoro::Task<std::optional<QStringList>> _porPortal(QString titulo, bool carpeta);
    QCoro::Task<QStringList> _porDialogo(QString titulo, bool carpeta);
    QCoro::Task<QStringList> _elegir(QString titulo, bool carpeta);
    QString _ventanaParaPortal() const;

    std::function<QWindow*()> _ventana;
    QDBusConnection _bus;
    quint64 _pedidos = 0;
};

// Receives the portal's answers to one request. Signals from anyone but the portal are set aside by the
// caller, so every arrival keeps its sender.
class RespuestaPortal : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    struct Llegada {
        QString remitente, ruta;
        uint codigo = 2;
        QVariantMap resultados;
    };
    QList<Llegada> llegadas;
    QStringList duenosIdos; // connections that gave up the portal's name

signals:
    void cambio();

public slots:
    void respuesta(uint codigo, const QVariantMap& resultados);
    void duenoCambiado(const QString& nombre, const QString& anterior, const QString& nuevo);
};

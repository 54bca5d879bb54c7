#pragma once

#include "../../sync/actividad.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>
#include <functional>

class Sincronizador;

// The sync folder's last events, newest first, as the panel lists them.
class ModeloActividad : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sync panel's state")
public:
    enum Rol { Tipo = Qt::UserRole + 1, Titulo, Detalle, Relativa };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& padre = {}) const override;
    QVariant data(const QModelIndex& indice, int rol) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Takes the events of `actividad` (none: an empty list) as they are now.
    void leer(const Actividad* actividad, qint64 ahoraMs);
    // The texts of one row: its title and its line below.
    static QString tituloDe(const EventoActividad& e);
    static QString detalleDe(const EventoActividad& e, qint64 ahoraMs);

private:
    std::vector<EventoActividad> _filas; // newest first
    qint64 _ahora = 0;
};

// The sync panel's controls for steering the synchronizer: the pause, the activity list with its
// retry and "show in folder", the watch-limit notice and the notices' switch. It follows the active
// synchronizer and switching on and off.
class ControlSync : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the files screen's state")
    Q_PROPERTY(bool activo READ activo NOTIFY cambiado)
    Q_PROPERTY(bool enPausa READ enPausa NOTIFY cambiado)
    // "Sincronizar ahora" and "Reintentar" start a pass at once: not while paused nor off.
    Q_PROPERTY(bool puedeSincronizar READ puedeSincronizar NOTIFY cambiado)
    Q_PROPERTY(ModeloActividad* actividad READ modelo CONSTANT)
    Q_PROPERTY(int eventos READ eventos NOTIFY cambiado)
    Q_PROPERTY(int sinVigilar READ sinVigilar NOTIFY cambiado)
    Q_PROPERTY(QString textoLimite READ textoLimite NOTIFY cambiado)
    Q_PROPERTY(QString comandoLimite READ comandoLimite CONSTANT)
    Q_PROPERTY(bool avisos READ avisos NOTIFY cambiado)
public:
    explicit ControlSync(QObject* parent = nullptr);

    bool activo() const;
    bool enPausa() const;
    bool puedeSincronizar() const;
    ModeloActividad* modelo() { return &_modelo; }
    int eventos() const { return _modelo.rowCount(); }
    int sinVigilar() const;
    QString textoLimite() const;
    static QString comandoLimite();
    bool avisos() const;

    // 0: until resumed.
    Q_INVOKABLE void pausar(int horas);
    Q_INVOKABLE void reanudar();
    Q_INVOKABLE void reintentar();
    Q_INVOKABLE void mostrarEnCarpeta(const QString& relativa);
    Q_INVOKABLE void copiarComando();
    Q_INVOKABLE void ponerAvisos(bool activos);

    // Set by the screen: a passing message, `error` in the error colour.
    std::function<void(const QString&, bool error)> aviso;
    // Reads the list again now instead of at the next beat (tests).
    void releer();

signals:
    void cambiado();

private:
    void _seguir();
    QCoro::Task<> _mostrarEnCarpeta(QString relativa);

    ModeloActividad _modelo;
    QPointer<Actividad> _actividad;
    QPointer<Sincronizador> _sincronizador;
    // A pass of 100,000 files adds as many events: the list is read again at most this often.
    QTimer _latido;
};

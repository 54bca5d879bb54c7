#pragma once

#include "../../service/api.h"
#include "../comun/estado_pantalla.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>
#include <exception>
#include <functional>
#include <optional>

class Dialogos;

// State and rules of the "Áreas" section; the view is AreasPage.qml.
class AreasEstado : public EstadoPantalla {
    Q_OBJECT
    QML_ELEMENT

    // The areas as last loaded: a list of {id, nombre, leer}; `cargadas` is false until a load succeeds.
    Q_PROPERTY(QVariantList areas READ areas NOTIFY cambiado)
    Q_PROPERTY(bool cargadas READ cargadas NOTIFY cambiado)
    Q_PROPERTY(bool gestionar READ gestionar NOTIFY cambiado)
    Q_PROPERTY(bool ocupado READ ocupado NOTIFY cambiado)
    Q_PROPERTY(QString error READ error NOTIFY cambiado)
    Q_PROPERTY(bool hayError READ hayError NOTIFY cambiado)

public:
    explicit AreasEstado(QObject* parent = nullptr);

    QVariantList areas() const;
    bool cargadas() const { return _areas.has_value(); }
    bool gestionar() const { return _gestionar; }
    bool ocupado() const { return _ocupado; }
    QString error() const { return _error.value_or(QString()); }
    bool hayError() const { return _error.has_value(); }
    const std::optional<QList<Area>>& listaAreas() const { return _areas; }

    Q_INVOKABLE void cargar() { _cargar(); }
    Q_INVOKABLE void crear() { _crear(); }
    Q_INVOKABLE void borrar(const QString& id);
    // The person moved the area's switch to `valor`; the switch shows it only after the reload.
    Q_INVOKABLE void leer(const QString& id, bool valor);
    // Pushes the page of the area's files.
    Q_INVOKABLE void abrir(const QString& id);

    // For the view's own tests only: areas (list of {id, nombre, leer}), gestionar, error; no service.
    Q_INVOKABLE void ponerParaPruebas(const QVariantMap& estado);

    QCoro::Task<> _cargar();
    QCoro::Task<> _crear();
    QCoro::Task<> _borrar(Area area);
    QCoro::Task<> _leer(Area area, bool valor);
    QCoro::Task<bool> _confirmar(QString titulo, QString texto, QString accion);
    QCoro::Task<> _hacer(std::function<QCoro::Task<>()> operacion, QString exito);
    // The text of the switch-on confirmation for these providers.
    static QString textoPermitir(const QStringList& proveedores);

signals:
    void cambiado();

protected:
    void _alIniciar() override { _cargar(); }
    void _alVolver() override { _cargar(); }

private:
    std::optional<Area> _area(const QString& id) const;

    std::optional<QList<Area>> _areas;
    bool _gestionar = false;
    bool _ocupado = false;
    std::optional<QString> _error;
};

// State of the page of one area's files; the view is AreaPage.qml, pushed over the home screen.
class AreaEstado : public EstadoPantalla {
    Q_OBJECT
    QML_ELEMENT

    // {id, nombre, leer}, as AreasEstado hands it over.
    Q_PROPERTY(QVariantMap area READ area WRITE setArea NOTIFY cambiado)
    Q_PROPERTY(QString nombre READ nombre NOTIFY cambiado)
    // "cargando", "fallo" (mensaje, with Reintentar), "vacia" or "lista".
    Q_PROPERTY(QString cuerpo READ cuerpo NOTIFY cambiado)
    Q_PROPERTY(QString mensaje READ mensaje NOTIFY cambiado)
    // The files: a list of {nombre, icono, color, subtitulo}, in the service's order.
    Q_PROPERTY(QVariantList archivos READ archivos NOTIFY cambiado)

public:
    explicit AreaEstado(QObject* parent = nullptr);

    QVariantMap area() const;
    void setArea(const QVariantMap& area);
    QString nombre() const { return _area.nombre; }
    QString cuerpo() const { return _cuerpo; }
    QString mensaje() const { return _mensaje; }
    QVariantList archivos() const;
    const QList<ZelvoItem>& items() const { return _items; }

    Q_INVOKABLE void reintentar() { _pedir(); }
    // A tap on the row: viewed when it can be, downloaded otherwise.
    Q_INVOKABLE void pulsar(int fila);
    Q_INVOKABLE void descargar(int fila);

    QCoro::Task<> _pedir();
    QCoro::Task<> _intentar(std::function<QCoro::Task<>()> operacion);
    QCoro::Task<> _abrir(ZelvoItem item);
    QCoro::Task<> _descargar(ZelvoItem item);

signals:
    void cambiado();

protected:
    void _alIniciar() override { _pedir(); }

private:
    Area _area;
    QString _cuerpo = QStringLiteral("cargando");
    QString _mensaje;
    QList<ZelvoItem> _items;
    quint64 _pedido = 0; // only the latest request writes the list
};

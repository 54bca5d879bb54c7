#pragma once

#include "../../service/api.h"
#include "../comun/estado_pantalla.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

class Dialogos;

// State and rules of the "Perfil" section; the view is PerfilPage.qml.
class PerfilEstado : public EstadoPantalla {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool hayPerfil READ hayPerfil NOTIFY cambiado)
    Q_PROPERTY(QString error READ error NOTIFY cambiado)
    Q_PROPERTY(bool hayError READ hayError NOTIFY cambiado)
    Q_PROPERTY(QString nombre READ nombre NOTIFY cambiado)
    // The avatar's letter: the name's first character upper-cased, or "?".
    Q_PROPERTY(QString inicial READ inicial NOTIFY cambiado)
    Q_PROPERTY(QString correo READ correo NOTIFY cambiado)
    // "Su cuenta se eliminará el {fecha}.", or "" when no deletion is scheduled.
    Q_PROPERTY(QString textoEliminacion READ textoEliminacion NOTIFY cambiado)
    Q_PROPERTY(QString textoEmpresa READ textoEmpresa NOTIFY cambiado)
    Q_PROPERTY(QString tituloPlan READ tituloPlan NOTIFY cambiado)
    Q_PROPERTY(QString textoEspacio READ textoEspacio NOTIFY cambiado)
    // The bar shows only with a limit; its fill is held between 0 and 1.
    Q_PROPERTY(bool conBarra READ conBarra NOTIFY cambiado)
    Q_PROPERTY(double fraccion READ fraccion NOTIFY cambiado)
    // 90 % of the plan or more is used: the bar turns red and `textoRestante` says what is left.
    Q_PROPERTY(bool cercaDelLimite READ cercaDelLimite NOTIFY cambiado)
    Q_PROPERTY(QString textoRestante READ textoRestante NOTIFY cambiado)
    Q_PROPERTY(QString textoDosPasos READ textoDosPasos NOTIFY cambiado)
    // "Eliminar mi cuenta" is offered.
    Q_PROPERTY(bool eliminable READ eliminable NOTIFY cambiado)

public:
    explicit PerfilEstado(QObject* parent = nullptr);

    bool hayPerfil() const { return _perfil.has_value(); }
    QString error() const { return _error.value_or(QString()); }
    bool hayError() const { return _error.has_value(); }
    QString nombre() const;
    QString inicial() const;
    QString correo() const;
    QString textoEliminacion() const;
    QString textoEmpresa() const;
    QString tituloPlan() const;
    QString textoEspacio() const;
    bool conBarra() const { return _total() >= 1; }
    double fraccion() const;
    bool cercaDelLimite() const;
    QString textoRestante() const;
    QString textoDosPasos() const;
    bool eliminable() const;
    std::optional<qint64> eliminarEn() const;

    Q_INVOKABLE void cargar() { _cargar(); }
    Q_INVOKABLE void cambiarNombre() { _nombre(); }
    Q_INVOKABLE void cancelarEliminacion();
    // Opens the service's page at `ruta` in the browser.
    Q_INVOKABLE void web(const QString& ruta);
    Q_INVOKABLE void abrirBloqueados();
    Q_INVOKABLE void abrirEliminar();
    Q_INVOKABLE void cerrarSesion();

    // For the view's own tests only: shows this profile (or, empty, none) without a service.
    Q_INVOKABLE void ponerParaPruebas(const QVariantMap& perfil);

    QCoro::Task<> _cargar();
    QCoro::Task<> _nombre();
    QCoro::Task<> _hacer(std::function<QCoro::Task<>()> operacion, QString exito);
    // A moment in seconds since the epoch as local day/month/year.
    static QString _dia(qint64 segundos);
    // What the deletion page shows of the profile: {correo, dias, solas}.
    QVariantMap datosEliminar() const;

signals:
    void cambiado();

protected:
    void _alIniciar() override { _cargar(); }
    // A deletion scheduled or cancelled elsewhere shows on coming back.
    void _alVolver() override { _cargar(); }

private:
    qint64 _usado() const;
    qint64 _total() const;

    std::optional<Json> _perfil;
    std::optional<QString> _error;
};

// State of the list of blocked people; the view is BloqueadosPage.qml.
class BloqueadosEstado : public EstadoPantalla {
    Q_OBJECT
    QML_ELEMENT
    // "cargando", "fallo", "vacia" or "lista".
    Q_PROPERTY(QString cuerpo READ cuerpo NOTIFY cambiado)
    // {id, nombre} per person, in the service's order.
    Q_PROPERTY(QVariantList personas READ personas NOTIFY cambiado)

public:
    explicit BloqueadosEstado(QObject* parent = nullptr);

    QString cuerpo() const { return _cuerpo; }
    QVariantList personas() const { return _personas; }

    Q_INVOKABLE void desbloquear(const QString& id) { _quitar(id); }
    QCoro::Task<> _pedir();
    QCoro::Task<> _quitar(QString id);

signals:
    void cambiado();

protected:
    void _alIniciar() override { _pedir(); }

private:
    QString _cuerpo = QStringLiteral("cargando");
    QVariantList _personas;
    quint64 _pedido = 0; // only the latest request writes the list
};

// State of the account deletion; the view is EliminarCuentaPage.qml.
class EliminarEstado : public EstadoPantalla {
    Q_OBJECT
    QML_ELEMENT
    // {correo, dias, solas} of the profile shown when the deletion was chosen.
    Q_PROPERTY(QVariantMap perfil READ perfil WRITE setPerfil NOTIFY cambiado)
    Q_PROPERTY(QString cuenta READ cuenta NOTIFY cambiado)
    Q_PROPERTY(QString textoDias READ textoDias NOTIFY cambiado)
    // The bulleted lines, each beginning with "•  ".
    Q_PROPERTY(QStringList lineas READ lineas NOTIFY cambiado)
    Q_PROPERTY(QString codigo READ codigo WRITE setCodigo NOTIFY cambiado)
    Q_PROPERTY(bool codigoEnviado READ codigoEnviado NOTIFY cambiado)
    Q_PROPERTY(bool ocupado READ ocupado NOTIFY cambiado)
    Q_PROPERTY(QString error READ error NOTIFY cambiado)
    Q_PROPERTY(bool hayError READ hayError NOTIFY cambiado)
    Q_PROPERTY(bool puedeEliminar READ puedeEliminar NOTIFY cambiado)
    Q_PROPERTY(QString textoEnviar READ textoEnviar NOTIFY cambiado)
    // A typed code or a request in flight: the page is not closed for the person.
    Q_PROPERTY(bool conserva READ conserva NOTIFY cambiado)

public:
    explicit EliminarEstado(QObject* parent = nullptr);

    QVariantMap perfil() const { return _perfil; }
    void setPerfil(const QVariantMap& perfil);
    QString cuenta() const;
    QString textoDias() const;
    QStringList lineas() const;
    QString codigo() const { return _codigo; }
    void setCodigo(const QString& codigo);
    bool codigoEnviado() const { return _codigoEnviado; }
    bool ocupado() const { return _ocupado; }
    QString error() const { return _error.value_or(QString()); }
    bool hayError() const { return _error.has_value(); }
    bool puedeEliminar() const { return !_ocupado && _codigo.trimmed().size() == 6; }
    QString textoEnviar() const;
    bool conserva() const { return _ocupado || !_codigo.isEmpty(); }

    Q_INVOKABLE void pedirCodigo();
    Q_INVOKABLE void eliminar();
    QCoro::Task<> _hacer(std::function<QCoro::Task<>()> operacion);
    QCoro::Task<> _pedirCodigo();
    QCoro::Task<> _eliminar();

signals:
    void cambiado();

private:
    QVariantMap _perfil;
    QString _codigo;
    bool _codigoEnviado = false;
    bool _ocupado = false;
    std::optional<QString> _error;
};

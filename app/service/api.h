#pragma once

#include "api_error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class AlmacenSeguro;
class QHttpMultiPart;
class QNetworkAccessManager;

using Json = nlohmann::ordered_json;
using Cabeceras = QList<QPair<QByteArray, QByteArray>>;
// Query parameters and form fields, sent in the order given.
using Parametros = QList<QPair<QString, QString>>;

struct Peticion {
    QByteArray metodo = "GET";
    QString ruta;
    Parametros query;
    Cabeceras cabeceras;
    QByteArray cuerpo;
    std::optional<std::chrono::milliseconds> limite; // whole call, from the start
};

// What came back from the service, with the Authorization header the request carried.
struct Respuesta {
    int estado = 0;
    QByteArray cuerpo;
    QByteArray tipo;
    QByteArray autorizacion;
    QByteArray ubicacion;
};

// The text form of a JSON value: strings without quotes, everything else as written.
QString textoDe(const Json& valor);

class Api : public QObject {
    Q_OBJECT
public:
    Api(QUrl base, QNetworkAccessManager* red, AlmacenSeguro* almacen, QObject* parent = nullptr);
    ~Api() override;
    static Api& i();
    // Every key the program keeps in the secure store.
    static QStringList clavesAlmacen();

    const QUrl& base() const { return _base; }
    AlmacenSeguro& almacen() const { return *_almacen; }

    std::optional<QString> token;
    QString nombre;
    std::function<QCoro::Task<>()> alExpirar;

    // Session and preferences.
    QCoro::Task<bool> cargarSesion();
    QCoro::Task<> _guardar(QString token, QString nombre);
    QCoro::Task<> _borrarSesion();
    QCoro::Task<> logout();
    QCoro::Task<std::optional<QString>> empresaActiva();
    QCoro::Task<> guardarPref(QString clave, std::optional<QString> valor);
    QCoro::Task<std::optional<QString>> leerPref(QString clave);

    // Sign-in.
    QCoro::Task<> login(QString usuario, QString clave);
    QCoro::Task<> loginNavegador();
    QCoro::Task<QString> retornoIngreso();
    QString _dispositivo() const;

    // Conventions shared by every call.
    Cabeceras _auth() const;
    Cabeceras _jsonAuth() const;
    static Cabeceras _cabecerasIngreso();
    static Parametros _amb(const QString& ambito);
    std::optional<Json> _json(const Respuesta& respuesta);
    void _expirar(const Respuesta& respuesta);
    std::optional<QString> _idDe(const Respuesta& respuesta) const;

    QUrl _url(const QString& ruta, const Parametros& query = {}) const;
    // Sends one request. Throws ErrorRed when no complete answer arrives; any HTTP status is an answer.
    // Redirects are never followed: a 3xx is the answer, and the token never travels to another host.
    QCoro::Task<Respuesta> _enviar(Peticion peticion);

private:
    QCoro::Task<> _tomarSesion(Respuesta respuesta, QString nombrePorDefecto);

    QUrl _base;
    QPointer<QNetworkAccessManager> _red;
    AlmacenSeguro* _almacen;
};

#pragma once

#include "api_error.h"
#include "zelvo_item.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

class AlmacenSeguro;
class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;
class QNetworkRequest;
using Cabeceras = QList<QPair<QByteArray, QByteArray>>;
// Query parameters and form fields, sent in the order given.
using Parametros = QList<QPair<QString, QString>>;

// Follows one upload from outside while it runs, and stops it.
class EnvioSubida : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Aborts the request under way; a request not yet sent is aborted as soon as it starts.
    void cancelar() {
        if (_cancelado) return;
        _cancelado = true;
        emit cancelado();
    }
    bool esCancelado() const { return _cancelado; }

signals:
    // Bytes of the request body sent so far, of `total`.
    void progreso(qint64 enviados, qint64 total);
    void cancelado();

private:
    bool _cancelado = false;
};

// An upload stopped through its EnvioSubida.
class SubidaCancelada : public std::runtime_error {
public:
    SubidaCancelada() : std::runtime_error("subida cancelada") {}
};

struct Peticion {
    QByteArray metodo = "GET";
    QString ruta;
    Parametros query;
    Cabeceras cabeceras;
    QByteArray cuerpo;
    std::shared_ptr<QIODevice> dispositivo;          // a body read while sending, instead of `cuerpo`
    std::optional<std::chrono::milliseconds> limite; // whole call, from the start
    bool seguirTrasLimite = false;                   // past the limit the request goes on, unheard
    QPointer<EnvioSubida> envio;                     // progress of the body, and a way to abort it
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

// A local file that could not be read for an upload.
class ErrorArchivo : public std::runtime_error {
public:
    ErrorArchivo(QString ruta, QString mensaje)
        : std::runtime_error(mensaje.toStdString()), ruta(std::move(ruta)), mensaje(std::move(mensaje)) {}
    QString ruta;
    QString mensaje;
};

// A file picked by the person: its name and, usually, its local path; without a path, its bytes.
struct ArchivoElegido {
    QString nombre;
    std::optional<QString> ruta;
    QByteArray datos;
};

// One area of the company.
struct Area {
    QString id;
    QString nombre;
    bool leer = false;
};

// What `Api::areas()` gives.
struct ListaAreas {
    QList<Area> areas;
    bool gestionar = false;
    bool ia = false;
};

class Api : public QObject {
    Q_OBJECT
public:
    Api(QUrl base, QNetworkAccessManager* red, AlmacenSeguro* almacen, QObject* parent = nullptr);
    ~Api() override;
    static Api& i();
    // Puts another client in place of the one `i()` gives (tests: a service that is never reached);
    // nullptr restores it.
    static void poner(Api* api);
    // Every key the program keeps in the secure store.
    static QStringList clavesAlmacen();

    const QUrl& base() const { return _base; }
    AlmacenSeguro& almacen() const { return *_almacen; }
    bool tieneAlmacen() const { return _almacen != nullptr; }

    // Requests sent while a Dueno is in scope belong to its object: when that object is destroyed they are
    // aborted, and whoever awaits them gets ErrorRed, so no coroutine is left waiting on an answer nobody
    // wants. Code resumed by an owned request's end runs under the same owner, so the next call of the same
    // work belongs to it too.
    class Dueno {
    public:
        explicit Dueno(QObject* objeto);
        ~Dueno();
        Dueno(const Dueno&) = delete;
        Dueno& operator=(const Dueno&) = delete;
        static QObject* actual();

    private:
        QObject* _anterior;
    };
    // Aborts every request under way; the client going away and the application quitting do it too.
    void cancelarTodo();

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
    // The answer's body as JSON by its charset, or none; touches nothing else, so any thread may call it.
    static std::optional<Json> _decodificar(const Respuesta& respuesta);
    // The answer's body is JSON in UTF-8 as its type says (the first way `_decodificar` reads it).
    static bool _textoUtf8(const Respuesta& respuesta);
    void _expirar(const Respuesta& respuesta);
    std::optional<QString> _idDe(const Respuesta& respuesta) const;
    // The answer was asked for with the session still held; false after a sign-out, expiry or new sign-in.
    bool _deSesionActual(const Respuesta& respuesta) const;

    // Files.
    QCoro::Task<QList<ZelvoItem>> listar(std::optional<QString> carpetaId, QString ambito = {});
    // `envio`, when given, hears the bytes sent and may cancel: the call then throws SubidaCancelada.
    QCoro::Task<> subir(std::optional<QString> carpetaId, ArchivoElegido archivo, QString ambito = {},
                        QPointer<EnvioSubida> envio = {});
    QCoro::Task<QString> subirRuta(std::optional<QString> carpetaId, QString ruta, QString nombre,
                                   QString ambito = {}, QPointer<EnvioSubida> envio = {});
    QCoro::Task<QString> crearCarpeta(std::optional<QString> carpetaId, QString nombre, QString ambito = {});
    QCoro::Task<> eliminar(QString id, QString ambito = {});
    QCoro::Task<> renombrar(QString id, QString nombre, QString ambito = {});
    QCoro::Task<> bloquear(QString id);
    QCoro::Task<> reportarArchivo(QString id, QString motivo);
    QCoro::Task<> asignarArea(ZelvoItem item, std::optional<QString> areaId, QString ambito = {});
    QCoro::Task<QString> enlaceCompartir(ZelvoItem item);
    QCoro::Task<QUrl> urlDescarga(QString id, QString ambito = {}, bool ver = false);

    // Areas.
    QCoro::Task<ListaAreas> areas();
    QCoro::Task<> crearArea(QString nombre);
    QCoro::Task<> leerArea(QString id, bool leer);
    QCoro::Task<> borrarArea(QString id);
    QCoro::Task<QList<ZelvoItem>> archivosDeArea(QString id);

    // Assistant. `conversacionId` is passed back as the service gave it; null for a new conversation.
    QCoro::Task<Json> preguntar(QString mensaje, std::optional<QString> areaId,
                                Json conversacionId = nullptr);
    QCoro::Task<Json> conversaciones();
    QCoro::Task<Json> conversacion(QString id);
    QCoro::Task<QStringList> proveedoresIa();
    QCoro::Task<> reportarRespuesta(Json conversacionId, QString texto, QString motivo);

    // Account.
    QCoro::Task<Json> perfil();
    QCoro::Task<> guardarNombre(QString nombre);
    QCoro::Task<Json> bloqueados();
    QCoro::Task<> desbloquear(QString id);
    QCoro::Task<> codigoEliminar();
    QCoro::Task<> eliminarCuenta(QString codigo);
    QCoro::Task<> cancelarEliminacion();

    QUrl _url(const QString& ruta, const Parametros& query = {}) const;
    // Sends one request. Throws ErrorRed when no complete answer arrives; any HTTP status is an answer.
    // Redirects are never followed: a 3xx is the answer, and the token never travels to another host.
    QCoro::Task<Respuesta> _enviar(Peticion peticion);

    // One call whose answer only goes through `_json`.
    QCoro::Task<std::optional<Json>> _llamar(Peticion peticion);
    Peticion _sinCuerpo(QByteArray metodo, QString ruta) const;
    Peticion _conJson(QByteArray metodo, QString ruta, const Json& cuerpo) const;
    Peticion _conFormulario(QByteArray metodo, QString ruta, const Parametros& campos) const;
    // An address the service handed back, accepted only as an absolute http or https address.
    std::optional<QUrl> _direccionSegura(const QString& texto) const;

signals:
    void _cancelandoTodo();

private:
    QNetworkRequest _peticionRed(const Peticion& peticion) const;
    void _avisarSalida(const QString& tokenViejo);
    QCoro::Task<> _tomarSesion(Respuesta respuesta, QString nombrePorDefecto);
    QCoro::Task<std::optional<Json>> _subirCuerpo(std::shared_ptr<class CuerpoMultiparte> cuerpo,
                                                  QPointer<EnvioSubida> envio);

    QUrl _base;
    // The address of the last route asked for without a query: uploads ask for the same one each time.
    mutable QString _rutaUltima;
    mutable QUrl _urlUltima;
    QPointer<QNetworkAccessManager> _red;
    AlmacenSeguro* _almacen;
};

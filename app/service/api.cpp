/*
 * Carries the application's calls to its service over HTTP and keeps the session: the token and
 * name in memory, with copies in the store. A call fills a `Peticion`, `_enviar` returns the
 * answer or throws when none came, and `_json` turns it into a value or an ApiError, ending the
 * session on a 401. Sign-in by password and by browser meet in `_tomarSesion`, which stores the
 * session through `_guardar`. An answer keeps the token it was asked with, because the session may
 * change while a call waits. Waiting requests are aborted when their owner is destroyed or the
 * application quits.
 */
#include "api.h"

#include "../platform/almacen_seguro.h"
#include "../platform/borrar_despues.h"
#include "../platform/errores.h"
#include "../platform/plataforma.h"
#include "../platform/sesion_navegador.h"
#include "../platform/tiempos.h"
#include "canal_subidas.h"
#include "pkce.h"
#include "zelvo_config.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringConverter>
#include <QTimer>
#include <QUrlQuery>
#include <memory>

namespace {

const QString kClaveToken = QStringLiteral("token");
const QString kClaveNombre = QStringLiteral("nombre");
const QString kClavePersona = QStringLiteral("persona");
const QString kPrefijoPref = QStringLiteral("pref_");

const QString kTextoExpirada = QStringLiteral("Su sesión expiró. Inicie sesión de nuevo.");
const QString kTextoNavegador = QStringLiteral("Respuesta no válida del navegador. Intente de nuevo.");
const QString kTextoSinToken = QStringLiteral("Respuesta no válida del servidor. Intente de nuevo.");

const QString kPaginaFinal = QStringLiteral(
    "<!DOCTYPE html><html lang=\"es\"><head><meta charset=\"utf-8\"><title>Zelvo</title></head>"
    "<body style=\"margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
    "font-family:-apple-system,system-ui,sans-serif\"><div style=\"text-align:center\">"
    "<h1>Listo</h1><p>Ya puede cerrar esta pesta&ntilde;a y volver a Zelvo.</p></div></body></html>");

// The errors Qt raises for an HTTP status that did arrive; everything else means no usable answer. A 407
// comes as a proxy error, though here it is the service's answer like any other status.
bool esEstadoHttp(QNetworkReply::NetworkError e) {
    // These are numbers of Qt's enum, not HTTP statuses: 201 to 299 are its content errors (a 404
    // is 203), 401 to 499 its server errors (a 500 is 401), and ProtocolInvalidOperationError
    // stands for a 400.
    return e == QNetworkReply::NoError || (e >= 201 && e <= 299) ||
           e == QNetworkReply::ProtocolInvalidOperationError || (e >= 401 && e <= 499) ||
           e == QNetworkReply::ProxyAuthenticationRequiredError;
}

// Charset named by a Content-Type, or none.
std::optional<QStringConverter::Encoding> codificacionDe(const QByteArray& tipo, bool& esJson) {
    // Sets `esJson` by the type alone, whatever the charset: `application/json; charset="UTF-8"`
    // gives true and Utf8. The first charset named decides, and one not known here gives none.
    const auto partes = tipo.split(';');
    const QByteArray mime = partes.value(0).trimmed().toLower();
    esJson = mime == "application/json";
    for (qsizetype k = 1; k < partes.size(); ++k) {
        const QByteArray parte = partes[k].trimmed();
        const auto igual = parte.indexOf('=');
        if (igual < 0 || parte.left(igual).trimmed().toLower() != "charset") continue;
        QByteArray nombre = parte.mid(igual + 1).trimmed();
        if (nombre.size() >= 2 && nombre.startsWith('"') && nombre.endsWith('"'))
            nombre = nombre.mid(1, nombre.size() - 2);
        nombre = nombre.toLower();
        if (nombre == "utf-8" || nombre == "utf8") return QStringConverter::Utf8;
        if (nombre == "iso-8859-1" || nombre == "latin1" || nombre == "latin-1" || nombre == "l1" ||
            nombre == "iso_8859-1" || nombre == "us-ascii" || nombre == "ascii")
            return QStringConverter::Latin1;
        if (nombre.startsWith("utf-16") || nombre.startsWith("utf-32")) {
            if (auto e = QStringConverter::encodingForName(nombre.constData())) return e;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// None for an empty body or one that is not JSON; the caller decides whether that matters. A known
// charset named in the type comes first, then UTF-8 for JSON, and Latin-1 for the rest, which
// accepts any byte.
std::optional<Json> decodificar(const Respuesta& r) {
    bool esJson = false;
    const auto cod = codificacionDe(r.tipo, esJson);
    // UTF-8 is read as it came: the parser takes only well-formed UTF-8, and anything it refuses takes
    // the way below, where broken sequences become U+FFFD as before.
    if (!r.cuerpo.isEmpty() && (cod ? *cod == QStringConverter::Utf8 : esJson)) {
        Json valor = Json::parse(r.cuerpo.cbegin(), r.cuerpo.cend(), nullptr, false);
        if (!valor.is_discarded()) return valor;
    }
    QString texto;
    if (cod) {
        texto = QStringDecoder(*cod).decode(r.cuerpo);
    } else if (esJson) {
        texto = QString::fromUtf8(r.cuerpo);
    } else {
        texto = QString::fromLatin1(r.cuerpo);
    }
    if (texto.isEmpty()) return std::nullopt;
    Json valor = Json::parse(texto.toStdString(), nullptr, false);
    if (valor.is_discarded()) return std::nullopt;
    return valor;
}

// JSON null counts as missing, so in `_json` an `error` of null gives way to `message`. The
// pointer leads into `objeto` and lasts no longer than it.
const Json* entrada(const Json& objeto, const char* clave) {
    if (!objeto.is_object()) return nullptr;
    auto it = objeto.find(clave);
    if (it == objeto.end() || it->is_null()) return nullptr;
    return &*it;
}

// The headers of an authorized call made with `token`.
Cabeceras cabecerasDe(const QString& token) {
    return {{"Authorization", "Bearer " + token.toUtf8()}, {"Accept", "application/json"}};
}

} // namespace

// A string comes without its quotation marks; anything else as its JSON text, so 30 gives "30" and
// null gives "null".
QString textoDe(const Json& valor) {
    if (valor.is_string()) return QString::fromStdString(valor.get_ref<const std::string&>());
    return QString::fromStdString(valor.dump());
}

Api::Api(QUrl base, QNetworkAccessManager* red, AlmacenSeguro* almacen, QObject* parent)
    : QObject(parent), _base(std::move(base)), _red(red), _almacen(almacen) {
    // The single instance is never destroyed: its requests end as the application quits, while every object
    // their coroutines may touch is still there.
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Api::cancelarTodo);
}

Api::~Api() {
    // Done here, while the members still exist: aborting resumes waiting coroutines, and these may
    // use them.
    cancelarTodo();
}

namespace {
// The object for which requests are being made on this thread; `_enviar` reads it once and ends
// the request if that object is destroyed.
thread_local QObject* duenoActual = nullptr;

// Resumes the request's coroutine when its reply ends, with the request's owner in scope. Plain pointers
// only: GCC 12 copies an awaited object and may destroy it twice.
struct FinDeRespuesta {
    QNetworkReply* reply;
    QObject* dueno;
    // A reply already finished, such as one aborted before the wait, will not emit `finished`
    // again, so waiting for it would never end.
    bool await_ready() const { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> h) {
        QObject::connect(
            reply, &QNetworkReply::finished, reply,
            [h, d = QPointer<QObject>(dueno)] {
                // Back from the event loop the scope of the first call is gone; it is set up again
                // so that further requests of the same coroutine keep their owner.
                Api::Dueno ambito(d);
                h.resume();
            },
            Qt::SingleShotConnection);
    }
    void await_resume() const {}
};
} // namespace

Api::Dueno::Dueno(QObject* objeto) : _anterior(duenoActual) {
    duenoActual = objeto;
}

Api::Dueno::~Dueno() {
    duenoActual = _anterior;
}

QObject* Api::Dueno::actual() {
    return duenoActual;
}

void Api::cancelarTodo() {
    // The replies of `_enviar` are connected straight to `abort`, so they have ended by the time
    // this returns.
    emit _cancelandoTodo();
}

namespace {
Api* reemplazoApi = nullptr;
}

void Api::poner(Api* api) {
    reemplazoApi = api;
}

Api& Api::i() {
    // Looked at on each call and ahead of the static, so with a replacement in place the real
    // client is not even built.
    if (reemplazoApi) return *reemplazoApi;
    // Lives until the process ends; never destroyed after the application object.
    static Api* unica = [] {
        auto* api = new Api(QUrl(QStringLiteral(ZELVO_BASE_URL)), nullptr, Plataforma::i().almacen);
        api->_red = new QNetworkAccessManager(api);
        return api;
    }();
    return *unica;
}

QStringList Api::clavesAlmacen() {
    return {kClaveToken,
            kClaveNombre,
            kClavePersona,
            kPrefijoPref + "sync",
            kPrefijoPref + "sync_ruta",
            kPrefijoPref + "sync_pausa",
            kPrefijoPref + "sync_avisos",
            kPrefijoPref + "ia_permiso",
            kPrefijoPref + "act_intento"};
}

// ---- conventions ----

Cabeceras Api::_auth() const {
    return cabecerasDe(token.value_or(QString()));
}

Cabeceras Api::_jsonAuth() const {
    auto c = _auth();
    c.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return c;
}

Cabeceras Api::_cabecerasIngreso() {
    return {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
}

Parametros Api::_amb(const QString& ambito) {
    if (ambito.isEmpty()) return {};
    return {{QStringLiteral("ambito"), ambito}};
}

QUrl Api::_url(const QString& ruta, const Parametros& query) const {
    // The last address without a query is kept, with the path alone as its key, which holds as
    // long as `_base` does not change.
    if (query.isEmpty() && !_urlUltima.isEmpty() && ruta == _rutaUltima) return _urlUltima;
    // `ruta` and the query come unencoded: a space becomes %20 and an & inside a value %26, while
    // a text already encoded would be encoded twice. The slashes of `ruta` stay as separators.
    QByteArray texto = _base.toEncoded(QUrl::StripTrailingSlash) + QUrl::toPercentEncoding(ruta, "/");
    for (qsizetype k = 0; k < query.size(); ++k) {
        texto += k == 0 ? '?' : '&';
        texto += QUrl::toPercentEncoding(query[k].first) + '=' + QUrl::toPercentEncoding(query[k].second);
    }
    QUrl url = QUrl::fromEncoded(texto, QUrl::StrictMode);
    if (query.isEmpty()) {
        _rutaUltima = ruta;
        _urlUltima = url;
    }
    return url;
}

QNetworkRequest Api::_peticionRed(const Peticion& p) const {
    QNetworkRequest req(_url(p.ruta, p.query));
    for (const auto& [nombreCab, valor] : p.cabeceras)
        req.setRawHeader(nombreCab, valor);
    // A redirect is handed back as an answer, with its target in `ubicacion`, instead of being
    // followed with the Authorization header.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return req;
}

// Any HTTP status that arrives in full is a result, 404 and 500 included; exceptions are for no
// usable answer, a time limit or a cancelled upload. `p` is taken by value so that its body and
// device last through the waits.
QCoro::Task<Respuesta> Api::_enviar(Peticion p) {
    // A body read from a device is an upload: it goes over connections of its own (see CanalSubidas).
    if (p.dispositivo && !p.limite) {
        auto* canal = findChild<CanalSubidas*>(QString(), Qt::FindDirectChildrenOnly);
        if (!canal) canal = new CanalSubidas(this);
        const QUrl url = _url(p.ruta, p.query);
        co_return co_await canal->enviar(url, std::move(p));
    }
    // Read before the first wait: once control goes back to the event loop, another owner may be
    // in scope.
    const QPointer<QObject> dueno = Dueno::actual();
    const QNetworkRequest req = _peticionRed(p);
    std::unique_ptr<QNetworkReply, BorrarDespues> reply(
        p.dispositivo ? _red->sendCustomRequest(req, p.metodo, p.dispositivo.get())
                      : _red->sendCustomRequest(req, p.metodo, p.cuerpo));
    // Aborting ends the reply at once (`finished` comes from inside abort), so the awaits below return.
    QObject::connect(this, &Api::_cancelandoTodo, reply.get(), &QNetworkReply::abort);
    // Qt clears QPointers before `destroyed` is emitted, so a coroutine resumed by this abort
    // already finds its owner null.
    if (dueno) QObject::connect(dueno.data(), &QObject::destroyed, reply.get(), &QNetworkReply::abort);
    // Qt reads the body until the reply is gone, which may be after this call returns.
    if (p.dispositivo) QObject::connect(reply.get(), &QObject::destroyed, [cuerpo = p.dispositivo] {});

    const QPointer<EnvioSubida> envio = p.envio;
    if (envio) {
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, envio.data(), &EnvioSubida::progreso);
        QObject::connect(envio.data(), &EnvioSubida::cancelado, reply.get(), &QNetworkReply::abort);
        // A cancel made before the connection above sends no second signal, so it is looked for
        // here.
        if (envio->esCancelado()) reply->abort();
    }

    // Tells the time limit from other aborts, as Qt reports OperationCanceledError for them all.
    bool vencido = false;
    QTimer limite;
    if (p.limite && p.seguirTrasLimite) {
        if (!co_await qCoro(reply.get()).waitForFinished(*p.limite)) {
            // Left to finish on its own; whatever it brings is not wanted any more.
            QNetworkReply* suelta = reply.release();
            QObject::connect(suelta, &QNetworkReply::finished, suelta, &QObject::deleteLater);
            vencido = true;
        }
    } else if (p.limite) {
        limite.setSingleShot(true);
        QObject::connect(&limite, &QTimer::timeout, reply.get(), [&vencido, r = reply.get()] {
            // Set before `abort`, which emits `finished` and resumes this coroutine from inside
            // the call.
            vencido = true;
            r->abort();
        });
        limite.start(*p.limite);
    }
    if (!vencido) co_await FinDeRespuesta{reply.get(), dueno.data()};
    limite.stop();

    if (vencido) throw ErrorRed(QNetworkReply::TimeoutError, QStringLiteral("Tiempo de espera agotado"));
    // Both tests are needed: an answer that was complete before the cancel is still returned, and
    // an abort from elsewhere stays a network error.
    if (envio && envio->esCancelado() && reply->error() == QNetworkReply::OperationCanceledError)
        throw SubidaCancelada();
    const QVariant estado = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A connection cut in the middle of the body has a status but also a network error, so a
    // partial 200 is not taken as an answer.
    if (!estado.isValid() || !esEstadoHttp(reply->error()))
        throw ErrorRed(reply->error(), reply->errorString());

    Respuesta r;
    r.estado = estado.toInt();
    r.cuerpo = reply->readAll();
    r.tipo = reply->rawHeader("Content-Type");
    r.ubicacion = reply->rawHeader("Location");
    // What was sent, not what came: `_expirar` and `_deSesionActual` use it to tell which session
    // the answer belongs to.
    r.autorizacion = reply->request().rawHeader("Authorization");
    co_return r;
}

bool Api::_textoUtf8(const Respuesta& r) {
    bool esJson = false;
    const auto cod = codificacionDe(r.tipo, esJson);
    return !r.cuerpo.isEmpty() && (cod ? *cod == QStringConverter::Utf8 : esJson);
}

std::optional<Json> Api::_decodificar(const Respuesta& r) {
    return decodificar(r);
}

// Below 400 the value is returned, or none if the body was no JSON. A 422 with {"error":"X"}
// throws an ApiError with "X" and 422; without a message in the body it says "Error del servidor
// (422)".
std::optional<Json> Api::_json(const Respuesta& r) {
    auto valor = decodificar(r);
    if (r.estado == 401) {
        _expirar(r);
        throw ApiError(kTextoExpirada, 0, true);
    }
    if (r.estado < 400) return valor;
    QString mensaje = QStringLiteral("Error del servidor (%1)").arg(r.estado);
    if (valor && valor->is_object()) {
        const Json* m = entrada(*valor, "error");
        if (!m) m = entrada(*valor, "message");
        if (m) mensaje = textoDe(*m);
    }
    throw ApiError(mensaje, r.estado, false);
}

void Api::_expirar(const Respuesta& r) {
    // Several calls may fail with 401 together: the first clears the token and the others stop
    // here, so `alExpirar` runs once for the session.
    if (!token) return;
    // A late 401 for token A must not end a session since opened with token B. An answer without a
    // recorded header is taken as the current session's.
    if (!r.autorizacion.isEmpty() && r.autorizacion != "Bearer " + token->toUtf8()) return;
    token.reset();
    nombre.clear();
    // Neither the store nor the action is waited for: the failing call reports the expiry now.
    [](AlmacenSeguro* almacen) -> QCoro::Task<> {
        // The store comes as a parameter and not as a capture: the lambda is gone once the call
        // returns, while parameters are kept in the coroutine.
        try {
            co_await almacen->borrar(kClaveToken);
            co_await almacen->borrar(kClaveNombre);
        } catch (...) {
        }
    }(_almacen);
    if (alExpirar) alExpirar();
}

std::optional<QString> Api::_idDe(const Respuesta& r) const {
    if (r.estado != 200) return std::nullopt;
    const auto valor = decodificar(r);
    if (!valor || !valor->is_object()) return std::nullopt;
    const Json* id = entrada(*valor, "id");
    if (!id) id = entrada(*valor, "_id");
    if (!id) return std::nullopt;
    return textoDe(*id);
}

bool Api::_deSesionActual(const Respuesta& r) const {
    return token && r.autorizacion == "Bearer " + token->toUtf8();
}

// ---- session and preferences ----

QCoro::Task<bool> Api::cargarSesion() {
    token = co_await _almacen->leer(kClaveToken);
    nombre = (co_await _almacen->leer(kClaveNombre)).value_or(QString());
    co_return token.has_value();
}

QCoro::Task<> Api::_guardar(QString nuevoToken, QString nuevoNombre) {
    token = nuevoToken;
    nombre = nuevoNombre;
    // `co_await` is not allowed inside a catch block, so the failure is kept and dealt with after
    // it.
    std::exception_ptr fallo;
    try {
        co_await _almacen->escribir(kClaveToken, nuevoToken);
        co_await _almacen->escribir(kClaveNombre, nuevoNombre);
    } catch (...) {
        fallo = std::current_exception();
    }
    if (fallo) {
        // A session that cannot be stored safely is not kept at all.
        if (token == nuevoToken) {
            // If another sign-in replaced the token during the writes, that session is left alone.
            token.reset();
            nombre.clear();
        }
        try {
            // The token may have been written before the name failed; left there, the next start
            // would load it. A failure here is swallowed so that the first one is reported.
            co_await _almacen->borrar(kClaveToken);
        } catch (...) {
        }
        std::rethrow_exception(fallo);
    }

    const auto persona = co_await _almacen->leer(kClavePersona);
    std::optional<QString> id;
    try {
        Peticion p;
        p.ruta = QStringLiteral("/api/user");
        p.cabeceras = _auth();
        p.limite = Tiempos::i().identidad;
        id = _idDe(co_await _enviar(std::move(p)));
    } catch (...) {
    }
    // These preferences go with a person: with "7" stored, signing in again as "7" keeps them,
    // while "8", or no identity at all, erases them.
    if (!id || id != persona) {
        for (const char* pref : {"sync", "sync_ruta", "ia_permiso"})
            co_await _almacen->borrar(kPrefijoPref + pref);
    }
    if (id) {
        co_await _almacen->escribir(kClavePersona, *id);
    } else {
        // With no person stored, the next sign-in compares unequal and clears the preferences too.
        co_await _almacen->borrar(kClavePersona);
    }
}

QCoro::Task<> Api::_borrarSesion() {
    // Memory first, so the session is over for this program even if the store then fails.
    token.reset();
    nombre.clear();
    co_await _almacen->borrarTodo();
}

// Signed out here first: a service that does not answer must not leave the session in the store. The
// service is told afterwards with the token just forgotten, and nobody waits for its answer.
QCoro::Task<> Api::logout() {
    // Copied before `_borrarSesion` clears it; the notice to the service needs it.
    const std::optional<QString> viejo = token;
    std::exception_ptr fallo;
    try {
        co_await _borrarSesion();
    } catch (...) {
        fallo = std::current_exception();
    }
    // Even when the store failed: a token the service no longer honours is harmless where it stays.
    if (viejo) _avisarSalida(*viejo);
    if (fallo) std::rethrow_exception(fallo);
}

void Api::_avisarSalida(const QString& tokenViejo) {
    if (!_red) return;
    Peticion p;
    p.metodo = "POST";
    p.ruta = QStringLiteral("/api/auth/logout");
    p.cabeceras = cabecerasDe(tokenViejo);
    // Sent on the next turn of the loop, once the caller has shown the sign-in screen. Not a coroutine: the
    // reply belongs to the network manager, ends itself at the limit and goes with the manager if that goes
    // first, so nobody waits on it and it keeps nothing else alive.
    QTimer::singleShot(0, _red.data(), [red = _red.data(), req = _peticionRed(p), metodo = p.metodo] {
        QNetworkReply* reply = red->sendCustomRequest(req, metodo, QByteArray());
        QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        QTimer::singleShot(Tiempos::i().avisoSalida, reply, &QNetworkReply::abort);
    });
}

// None stands for no company and for any failure alike. A 401 still ends the session, since
// `_json` does that before it throws.
QCoro::Task<std::optional<QString>> Api::empresaActiva() {
    try {
        Peticion p;
        p.ruta = QStringLiteral("/api/user");
        p.cabeceras = _auth();
        const Respuesta r = co_await _enviar(std::move(p));
        const auto datos = _json(r);
        const auto id = _idDe(r);
        // The person may have changed during the wait: storing the old id then would make
        // `_guardar` compare the next sign-in with the wrong person.
        if (id && _deSesionActual(r)) co_await _almacen->escribir(kClavePersona, *id);
        if (!datos) co_return std::nullopt;
        const Json* empresa = entrada(*datos, "empresa");
        if (!empresa || !empresa->is_object()) co_return std::nullopt;
        const Json* nombreEmpresa = entrada(*empresa, "nombre");
        co_return nombreEmpresa ? textoDe(*nombreEmpresa) : QStringLiteral("Mi empresa");
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> Api::guardarPref(QString clave, std::optional<QString> valor) {
    if (valor) {
        co_await _almacen->escribir(kPrefijoPref + clave, *valor);
    } else {
        co_await _almacen->borrar(kPrefijoPref + clave);
    }
}

QCoro::Task<std::optional<QString>> Api::leerPref(QString clave) {
    co_return co_await _almacen->leer(kPrefijoPref + clave);
}

// ---- sign-in ----

QString Api::_dispositivo() const {
#if defined(Q_OS_MACOS)
    return QStringLiteral("Mac");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

QCoro::Task<QString> Api::retornoIngreso() {
    co_return QStringLiteral("zelvo://callback");
}

QCoro::Task<> Api::_tomarSesion(Respuesta r, QString nombrePorDefecto) {
    const auto datos = _json(r);
    // A success without a token must not be stored as a session named "null".
    const Json* tok = datos ? entrada(*datos, "token") : nullptr;
    // Thrown before `_guardar`, so an answer without a token leaves the stored session as it was.
    if (!tok || textoDe(*tok).isEmpty()) throw ApiError(kTextoSinToken, 0, false);
    QString nombreSesion = nombrePorDefecto;
    if (const Json* usuario = entrada(*datos, "user"); usuario && usuario->is_object()) {
        if (const Json* n = entrada(*usuario, "name")) nombreSesion = textoDe(*n);
    }
    co_await _guardar(textoDe(*tok), nombreSesion);
}

QCoro::Task<> Api::login(QString usuario, QString clave) {
    Json cuerpo;
    cuerpo["username"] = usuario.toStdString();
    cuerpo["password"] = clave.toStdString();
    Peticion p;
    p.metodo = "POST";
    p.ruta = QStringLiteral("/api/auth/login");
    p.cabeceras = _cabecerasIngreso();
    p.cuerpo = QByteArray::fromStdString(cuerpo.dump());
    const Respuesta r = co_await _enviar(std::move(p));
    co_await _tomarSesion(r, usuario);
}

QCoro::Task<> Api::loginNavegador() {
    SesionNavegador* sesion = Plataforma::i().navegador;
    if (!sesion) {
        throw ErrorPlataforma(QStringLiteral("NO_DISPONIBLE"),
                              QStringLiteral("Este equipo no puede abrir el navegador para iniciar sesión."));
    }
    // Proof key of the exchange (PKCE): only its challenge travels through the browser, and the
    // verifier itself goes straight to the service with the code.
    const QString verificador = pkce::nuevoAleatorio();
    const QString estado = pkce::nuevoAleatorio(16);
    const QString retorno = co_await retornoIngreso();
    const QUrl direccion = _url(QStringLiteral("/app/conectar"),
                                {{QStringLiteral("redirect_uri"), retorno},
                                 {QStringLiteral("state"), estado},
                                 {QStringLiteral("code_challenge"), pkce::challengeDe(verificador)},
                                 {QStringLiteral("dispositivo"), _dispositivo()}});
    OpcionesNavegador opciones;
    opciones.limite = Tiempos::i().navegador;
    opciones.paginaFinal = kPaginaFinal;
    const QUrl vuelta = co_await sesion->autenticar(direccion, QStringLiteral("zelvo"), opciones);

    const QUrlQuery q(vuelta);
    const QString codigo = q.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // The state ties the return to this attempt. Its presence is tested apart, as a missing item
    // reads as an empty text.
    if (codigo.isEmpty() || !q.hasQueryItem(QStringLiteral("state")) ||
        q.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != estado)
        throw ApiError(kTextoNavegador, 0, false);

    Json cuerpo;
    cuerpo["code"] = codigo.toStdString();
    cuerpo["code_verifier"] = verificador.toStdString();
    Peticion p;
    p.metodo = "POST";
    p.ruta = QStringLiteral("/api/app/token");
    p.cabeceras = _cabecerasIngreso();
    p.cuerpo = QByteArray::fromStdString(cuerpo.dump());
    const Respuesta r = co_await _enviar(std::move(p));
    co_await _tomarSesion(r, QString());
}

// The files calls of the service client: listing, uploads, folders, renaming, deletion, reports, areas
// of items, public links and download addresses.
#include "api.h"
#include "cuerpo_multiparte.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QPromise>
#include <QThreadPool>
#include <utility>

namespace {

const QString kTextoSinDescarga = QStringLiteral("No se pudo obtener el enlace de descarga.");
const QString kTextoSinEnlace = QStringLiteral("No se pudo crear el enlace.");

// From this size on, a listing's answer is read off the event loop (about a thousand items).
constexpr qsizetype kListaGrande = 256 * 1024;

// Runs `trabajo` on the shared pool; the future carries its result or its exception.
template <typename F> auto enPiscina(F trabajo) -> QFuture<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    // Shared with the job, which keeps the promise alive after this function has returned.
    auto promesa = std::make_shared<QPromise<T>>();
    QFuture<T> futuro = promesa->future();
    promesa->start();
    QThreadPool::globalInstance()->start([promesa, trabajo = std::move(trabajo)]() mutable {
        try {
            promesa->addResult(trabajo());
        } catch (...) {
            promesa->setException(std::current_exception());
        }
        // Reached after a result and after an exception alike, since whoever waits on the future
        // is released when it finishes.
        promesa->finish();
    });
    return futuro;
}

// A null id is refused along with a missing one; `textoDe` would otherwise turn it into the text
// "null".
Json idDe(const std::optional<Json>& datos) {
    if (!datos || !datos->is_object()) throw ErrorRespuesta("La respuesta no trae el identificador.");
    auto it = datos->find("id");
    if (it == datos->end() || it->is_null()) throw ErrorRespuesta("La respuesta no trae el identificador.");
    return *it;
}

} // namespace

QCoro::Task<std::optional<Json>> Api::_llamar(Peticion p) {
    // For calls that need nothing but the JSON; `listar` and `urlDescarga` use `_enviar` directly
    // because they look at the answer itself.
    const Respuesta r = co_await _enviar(std::move(p));
    co_return _json(r);
}

Peticion Api::_sinCuerpo(QByteArray metodo, QString ruta) const {
    Peticion p;
    p.metodo = std::move(metodo);
    p.ruta = std::move(ruta);
    p.cabeceras = _auth();
    return p;
}

Peticion Api::_conJson(QByteArray metodo, QString ruta, const Json& cuerpo) const {
    Peticion p;
    p.metodo = std::move(metodo);
    p.ruta = std::move(ruta);
    p.cabeceras = _jsonAuth();
    p.cuerpo = QByteArray::fromStdString(cuerpo.dump());
    return p;
}

Peticion Api::_conFormulario(QByteArray metodo, QString ruta, const Parametros& campos) const {
    Peticion p;
    p.metodo = std::move(metodo);
    p.ruta = std::move(ruta);
    p.cabeceras = _auth();
    p.cabeceras.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    for (qsizetype k = 0; k < campos.size(); ++k) {
        // Names and values are escaped, so separators inside them cannot split a field: `id` 7 and
        // `name` "a&b c" become `id=7&name=a%26b%20c`.
        if (k > 0) p.cuerpo += '&';
        p.cuerpo +=
            QUrl::toPercentEncoding(campos[k].first) + '=' + QUrl::toPercentEncoding(campos[k].second);
    }
    return p;
}

std::optional<QUrl> Api::_direccionSegura(const QString& texto) const {
    QUrl url(texto, QUrl::StrictMode);
    if (!url.isValid() || texto.isEmpty()) return std::nullopt;
    // A Location may be relative to the service, as HTTP allows.
    if (url.isRelative()) url = _base.resolved(url);
    const QString esquema = url.scheme().toLower();
    // Refuses `file:` or `javascript:` addresses and those without a host. The host is not
    // compared with the service's, so a download may live elsewhere.
    if ((esquema != QLatin1String("http") && esquema != QLatin1String("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QCoro::Task<QList<ZelvoItem>> Api::listar(std::optional<QString> carpetaId, QString ambito) {
    Peticion p;
    p.ruta = QStringLiteral("/api/files");
    p.cabeceras = _auth();
    p.query = _amb(ambito);
    if (carpetaId) p.query.append({QStringLiteral("carpeta_id"), *carpetaId});
    const Respuesta r = co_await _enviar(std::move(p));
    if (r.estado >= 400) {
        _json(r); // throws the service's failure, or the expiry
        throw ErrorRespuesta("La respuesta no es una lista de elementos.");
    }
    // UTF-8 text is read straight into items; anything else, or text the strict reader refuses, the
    // tolerant way through a document.
    auto leer = [r, base = baseDeEnlaces(_base)] {
        // May run on a pool thread, so it works on its own copies of the answer and the base and
        // calls static functions, not the client object.
        std::optional<QList<ZelvoItem>> items;
        if (Api::_textoUtf8(r))
            items = ZelvoItem::listaDeTexto(std::string_view(r.cuerpo.constData(), size_t(r.cuerpo.size())),
                                            base);
        if (!items) items = ZelvoItem::listaDe(Api::_decodificar(r), base);
        // Sorted after either way of reading, so the order does not depend on which was taken.
        ordenar(*items);
        return std::move(*items);
    };
    // A large answer is read on a thread of its own, so the window keeps drawing meanwhile.
    if (r.cuerpo.size() >= kListaGrande) {
        // At 262144 bytes or more the work moves to the pool; the wait brings back the list or
        // rethrows what `leer` threw.
        QFuture<QList<ZelvoItem>> futuro = enPiscina(std::move(leer));
        co_return co_await futuro;
    }
    co_return leer();
}

QCoro::Task<std::optional<Json>> Api::_subirCuerpo(std::shared_ptr<CuerpoMultiparte> cuerpo,
                                                   QPointer<EnvioSubida> envio) {
    Peticion p;
    p.metodo = "POST";
    p.ruta = QStringLiteral("/api/files/upload");
    p.cabeceras = _auth();
    // Type and size are asked of the body before it is moved into `dispositivo` below; afterwards
    // `cuerpo` is null.
    p.cabeceras.append(qMakePair(QByteArray("Content-Type"), cuerpo->tipoContenido()));
    p.cabeceras.append(qMakePair(QByteArray("Content-Length"), QByteArray::number(cuerpo->size())));
    // A device without a time limit makes `_enviar` use the upload channel, so setting `limite`
    // here would change the route and not just the wait.
    p.dispositivo = std::move(cuerpo);
    p.envio = std::move(envio);
    co_return co_await _llamar(std::move(p));
}

namespace {

std::shared_ptr<CuerpoMultiparte> cuerpoSubida(const std::optional<QString>& carpetaId, const QString& ambito,
                                               const QString& nombre) {
    // `carpeta_id` is left out when no folder is given, just as `_amb` leaves out an empty
    // `ambito`.
    Parametros campos = Api::_amb(ambito);
    if (carpetaId) campos.append({QStringLiteral("carpeta_id"), *carpetaId});
    return std::make_shared<CuerpoMultiparte>(campos, QStringLiteral("file"), nombre);
}

void abrirDesde(CuerpoMultiparte& cuerpo, const QString& ruta) {
    // Fails before any request is made: both callers open the file ahead of `_subirCuerpo`. As
    // they are coroutines, the exception reaches whoever awaits them.
    if (!cuerpo.desdeArchivo(ruta)) throw ErrorArchivo(ruta, cuerpo.errorString());
}

} // namespace

QCoro::Task<> Api::subir(std::optional<QString> carpetaId, ArchivoElegido archivo, QString ambito,
                         QPointer<EnvioSubida> envio) {
    auto cuerpo = cuerpoSubida(carpetaId, ambito, archivo.nombre);
    // A path wins over the bytes, which are used when there is none. The JSON of the answer is
    // dropped, though a failed status still throws.
    if (archivo.ruta) {
        abrirDesde(*cuerpo, *archivo.ruta);
    } else {
        cuerpo->desdeMemoria(std::move(archivo.datos));
    }
    co_await _subirCuerpo(std::move(cuerpo), std::move(envio));
}

QCoro::Task<QString> Api::subirRuta(std::optional<QString> carpetaId, QString ruta, QString nombre,
                                    QString ambito, QPointer<EnvioSubida> envio) {
    auto cuerpo = cuerpoSubida(carpetaId, ambito, nombre);
    abrirDesde(*cuerpo, ruta);
    const auto datos = co_await _subirCuerpo(std::move(cuerpo), std::move(envio));
    // An accepted upload whose answer carries no id still throws here, after the file has been
    // sent.
    co_return textoDe(idDe(datos));
}

QCoro::Task<QString> Api::crearCarpeta(std::optional<QString> carpetaId, QString nombre, QString ambito) {
    Parametros campos = _amb(ambito);
    campos.append({QStringLiteral("name"), nombre});
    if (carpetaId) campos.append({QStringLiteral("carpeta_id"), *carpetaId});
    Peticion p = _conFormulario("POST", QStringLiteral("/api/files/folder"), campos);
    // A first pass makes folders by the thousand: they go over the connections the uploads use, which
    // read an answer at once (see CanalSubidas).
    auto cuerpo = std::make_shared<QBuffer>();
    // The form moves from `cuerpo` into the buffer, keeping the headers `_conFormulario` set. The
    // order matters: QBuffer ignores setData once it is open, and Qt needs an open device to send
    // from.
    cuerpo->setData(std::exchange(p.cuerpo, {}));
    cuerpo->open(QIODevice::ReadOnly);
    p.dispositivo = std::move(cuerpo);
    const auto datos = co_await _llamar(std::move(p));
    co_return textoDe(idDe(datos));
}

QCoro::Task<> Api::eliminar(QString id, QString ambito) {
    Parametros campos = _amb(ambito);
    campos.append({QStringLiteral("id"), id});
    // The id travels as a form body, not in the address, even though the method is DELETE.
    co_await _llamar(_conFormulario("DELETE", QStringLiteral("/api/files"), campos));
}

QCoro::Task<> Api::renombrar(QString id, QString nombre, QString ambito) {
    Parametros campos = _amb(ambito);
    campos.append({QStringLiteral("id"), id});
    campos.append({QStringLiteral("name"), nombre});
    co_await _llamar(_conFormulario("POST", QStringLiteral("/api/files/rename"), campos));
}

QCoro::Task<> Api::bloquear(QString id) {
    Json cuerpo;
    cuerpo["id"] = id.toStdString();
    co_await _llamar(_conJson("POST", QStringLiteral("/api/bloqueos"), cuerpo));
}

QCoro::Task<> Api::reportarArchivo(QString id, QString motivo) {
    Json cuerpo;
    cuerpo["id"] = id.toStdString();
    cuerpo["motivo"] = motivo.toStdString();
    co_await _llamar(_conJson("POST", QStringLiteral("/api/files/reportar"), cuerpo));
}

QCoro::Task<> Api::asignarArea(ZelvoItem item, std::optional<QString> areaId, QString ambito) {
    Json cuerpo = Json::object();
    // The rule of `_amb` written out for JSON: an empty `ambito` is not sent.
    if (!ambito.isEmpty()) cuerpo["ambito"] = ambito.toStdString();
    cuerpo["id"] = item.id.toStdString();
    cuerpo["tipo"] = item.esCarpeta ? "carpeta" : "archivo";
    // No area is sent as an explicit null, so the key is in the body either way.
    cuerpo["area_id"] = areaId ? Json(areaId->toStdString()) : Json(nullptr);
    co_await _llamar(_conJson("POST", QStringLiteral("/api/files/area"), cuerpo));
}

QCoro::Task<QString> Api::enlaceCompartir(ZelvoItem item) {
    Peticion p;
    p.ruta = QStringLiteral("/api/files/share");
    p.cabeceras = _auth();
    p.query = {{QStringLiteral("preview"), item.preview.value_or(QString())}};
    const auto datos = co_await _llamar(std::move(p));
    // The link is handed to others and opened in a browser: nothing but a web address will do.
    const Json* url = nullptr;
    if (datos && datos->is_object()) {
        auto it = datos->find("url");
        // A `url` that is not a string leaves the pointer null and ends in the same error as a
        // missing one.
        if (it != datos->end() && it->is_string()) url = &*it;
    }
    const auto direccion = url ? _direccionSegura(textoDe(*url)) : std::nullopt;
    if (!direccion) throw ApiError(kTextoSinEnlace, 0, false);
    const QString texto = textoDe(*url);
    // An absolute link is returned exactly as the service wrote it; a relative one is returned
    // resolved, since it would mean nothing outside the service.
    co_return QUrl(texto).isRelative() ? direccion->toString(QUrl::FullyEncoded) : texto;
}

QCoro::Task<QUrl> Api::urlDescarga(QString id, QString ambito, bool ver) {
    Peticion p;
    p.ruta = QStringLiteral("/api/files/download");
    p.cabeceras = _auth();
    p.query = _amb(ambito);
    p.query.append({QStringLiteral("id"), id});
    if (ver) p.query.append({QStringLiteral("ver"), QStringLiteral("1")});
    const Respuesta r = co_await _enviar(std::move(p));
    // The expected answer is a redirect that was not followed; its Location is the result.
    if (r.estado >= 300 && r.estado <= 399 && !r.ubicacion.isEmpty()) {
        // The address is opened by the browser or fetched without credentials; only the web will do.
        if (auto direccion = _direccionSegura(QString::fromUtf8(r.ubicacion))) co_return *direccion;
    } else {
        // A status of 400 or more throws here. A 200, a 3xx without Location, or an address turned
        // down above ends in the error below.
        _json(r);
    }
    throw ApiError(kTextoSinDescarga, 0, false);
}

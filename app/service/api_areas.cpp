// Areas of the company and the assistant.
#include "../platform/tiempos.h"
#include "api.h"

namespace {

// Shown by preguntar alone, when the answer outlasts its time limit.
const QString kTextoTardo = QStringLiteral("La respuesta tardó demasiado. Intente de nuevo.");

// An absent key, a null or a value of another type, such as 1 or "true", counts as false instead
// of failing the call.
bool verdadero(const Json& objeto, const char* clave) {
    auto it = objeto.find(clave);
    return it != objeto.end() && it->is_boolean() && it->get<bool>();
}

// An absent answer and one of the wrong type raise the same ErrorRespuesta, so callers can go
// straight on to look up keys in the result.
Json objetoDe(const std::optional<Json>& datos) {
    if (!datos || !datos->is_object()) throw ErrorRespuesta("La respuesta no es un objeto.");
    return *datos;
}

Json listaDe(const std::optional<Json>& datos) {
    if (!datos || !datos->is_array()) throw ErrorRespuesta("La respuesta no es una lista.");
    return *datos;
}

// Absent text becomes a JSON null, while present but empty text stays "", so the two remain
// distinct in the body sent.
Json textoONulo(const std::optional<QString>& texto) {
    return texto ? Json(texto->toStdString()) : Json(nullptr);
}

} // namespace

// One element that is not an object fails the whole call, so no partial list is returned. The
// flags ia and gestionar come from the outer object, not from an area.
QCoro::Task<ListaAreas> Api::areas() {
    const Json datos = objetoDe(co_await _llamar(_sinCuerpo("GET", QStringLiteral("/api/areas"))));
    auto lista = datos.find("areas");
    if (lista == datos.end() || !lista->is_array()) throw ErrorRespuesta("La respuesta no trae las áreas.");
    ListaAreas resultado;
    for (const Json& a : *lista) {
        if (!a.is_object()) throw ErrorRespuesta("Un área de la lista no es un objeto.");
        Area area;
        // A missing key is tolerated here: the field keeps the value that Area starts with.
        if (auto id = a.find("id"); id != a.end()) area.id = textoDe(*id);
        if (auto nombre = a.find("nombre"); nombre != a.end()) area.nombre = textoDe(*nombre);
        area.leer = verdadero(a, "leer");
        resultado.areas.append(std::move(area));
    }
    resultado.ia = verdadero(datos, "ia");
    resultado.gestionar = verdadero(datos, "gestionar");
    co_return resultado;
}

QCoro::Task<> Api::crearArea(QString nombre) {
    Json cuerpo;
    cuerpo["nombre"] = nombre.toStdString();
    co_await _llamar(_conJson("POST", QStringLiteral("/api/areas"), cuerpo));
}

QCoro::Task<> Api::leerArea(QString id, bool leer) {
    Json cuerpo;
    cuerpo["leer"] = leer;
    co_await _llamar(_conJson("PATCH", QStringLiteral("/api/areas/") + id, cuerpo));
}

QCoro::Task<> Api::borrarArea(QString id) {
    co_await _llamar(_sinCuerpo("DELETE", QStringLiteral("/api/areas/") + id));
}

QCoro::Task<QList<ZelvoItem>> Api::archivosDeArea(QString id) {
    co_return ZelvoItem::listaDe(
        co_await _llamar(_sinCuerpo("GET", QStringLiteral("/api/areas/") + id + QStringLiteral("/archivos"))),
        _base);
}

// The try covers only the sending. What _json or objetoDe throw about an answer that did arrive
// reaches the caller unchanged.
QCoro::Task<Json> Api::preguntar(QString mensaje, std::optional<QString> areaId, Json conversacionId) {
    Json cuerpo;
    cuerpo["mensaje"] = mensaje.toStdString();
    // Passed on as the JSON value received, so a null conversacionId is sent as null.
    cuerpo["conversacion_id"] = std::move(conversacionId);
    cuerpo["area_id"] = textoONulo(areaId);
    Peticion p = _conJson("POST", QStringLiteral("/api/ia/chat"), cuerpo);
    p.limite = Tiempos::i().pregunta;
    p.seguirTrasLimite = true;
    Respuesta r;
    try {
        r = co_await _enviar(std::move(p));
    } catch (const ErrorRed& e) {
        // Only the limit above raises a time-out; Qt's own transfer limit is not used.
        if (e.codigo == QNetworkReply::TimeoutError) throw ApiError(kTextoTardo, 0, false);
        // Other network failures keep their ErrorRed type and code.
        throw;
    }
    co_return objetoDe(_json(r));
}

QCoro::Task<Json> Api::conversaciones() {
    co_return listaDe(co_await _llamar(_sinCuerpo("GET", QStringLiteral("/api/ia/conversaciones"))));
}

QCoro::Task<Json> Api::conversacion(QString id) {
    co_return objetoDe(co_await _llamar(_sinCuerpo("GET", QStringLiteral("/api/ia/conversaciones/") + id)));
}

// Keeps the order of the service. An empty array gives an empty list, whereas a missing or
// non-array "proveedores" is an error.
QCoro::Task<QStringList> Api::proveedoresIa() {
    const Json datos = objetoDe(co_await _llamar(_sinCuerpo("GET", QStringLiteral("/api/ia/aviso"))));
    auto lista = datos.find("proveedores");
    if (lista == datos.end() || !lista->is_array())
        throw ErrorRespuesta("La respuesta no trae los proveedores.");
    QStringList proveedores;
    for (const Json& v : *lista)
        proveedores.append(textoDe(v));
    co_return proveedores;
}

// The three values travel together in one body; conversacionId stays JSON, so its type is kept as
// it came.
QCoro::Task<> Api::reportarRespuesta(Json conversacionId, QString texto, QString motivo) {
    Json cuerpo;
    cuerpo["conversacion_id"] = std::move(conversacionId);
    cuerpo["texto"] = texto.toStdString();
    cuerpo["motivo"] = motivo.toStdString();
    co_await _llamar(_conJson("POST", QStringLiteral("/api/ia/reportar"), cuerpo));
}

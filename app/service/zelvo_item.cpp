#include "zelvo_item.h"

#include "api.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const Json* entrada(const Json& objeto, const char* clave) {
    auto it = objeto.find(clave);
    if (it == objeto.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<QString> textoOpcional(const Json& objeto, const char* clave) {
    const Json* v = entrada(objeto, clave);
    if (!v) return std::nullopt;
    if (!v->is_string())
        throw ErrorRespuesta(std::string("El campo «") + clave + "» de un elemento no es texto.");
    return textoDe(*v);
}

qint64 truncar(double n) {
    if (std::isnan(n)) return 0;
    constexpr double maximo = 9.2e18;
    if (n >= maximo) return std::numeric_limits<qint64>::max();
    if (n <= -maximo) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(n);
}

QString baseTexto(const QUrl& base) {
    return base.toString(QUrl::StripTrailingSlash | QUrl::FullyEncoded);
}

} // namespace

ZelvoItem ZelvoItem::fromJson(const Json& o, const QUrl& base) {
    if (!o.is_object()) throw ErrorRespuesta("Un elemento de la lista no es un objeto.");
    ZelvoItem it;
    const Json* id = entrada(o, "id");
    if (!id) id = entrada(o, "_id");
    if (id) it.id = textoDe(*id);
    const Json* nombre = entrada(o, "name");
    it.nombre = nombre ? textoDe(*nombre) : QStringLiteral("Sin nombre");
    const auto tipo = o.find("type");
    it.esCarpeta = tipo != o.end() && tipo->is_string() && tipo->get<std::string>() == "folder";
    if (const Json* tam = entrada(o, "size")) {
        if (!tam->is_number()) throw ErrorRespuesta("El tamaño de un elemento no es un número.");
        it.tamano = tam->is_number_float() ? truncar(tam->get<double>())
                    : tam->is_number_unsigned()
                        ? static_cast<qint64>(std::min<std::uint64_t>(tam->get<std::uint64_t>(),
                                                                      std::numeric_limits<qint64>::max()))
                        : tam->get<qint64>();
    }
    it.preview = textoOpcional(o, "preview");
    if (const Json* img = entrada(o, "img_preview")) {
        const QString ruta = textoDe(*img);
        if (ruta.startsWith(QLatin1String("storage/"))) it.miniatura = baseTexto(base) + '/' + ruta;
    }
    const auto propio = o.find("propio");
    it.propio = !(propio != o.end() && propio->is_boolean() && !propio->get<bool>());
    it.vista = textoOpcional(o, "vista");
    it.areaId = textoOpcional(o, "area_id");
    const Json* ambito = entrada(o, "ambito");
    it.ambito = ambito ? textoDe(*ambito) : QString();
    if (const Json* fecha = entrada(o, "updated_at"); fecha && fecha->is_string()) {
        const QDateTime d = QDateTime::fromString(textoDe(*fecha), Qt::ISODateWithMs);
        if (d.isValid()) it.modificado = d;
    }
    if (it.preview) it.enlace = baseTexto(base) + QStringLiteral("/archivoszelvoview/") + *it.preview;
    return it;
}

QList<ZelvoItem> ZelvoItem::listaDe(const std::optional<Json>& valor, const QUrl& base) {
    if (!valor || !valor->is_array()) throw ErrorRespuesta("La respuesta no es una lista de elementos.");
    QList<ZelvoItem> items;
    items.reserve(static_cast<qsizetype>(valor->size()));
    for (const Json& o : *valor)
        items.append(fromJson(o, base));
    return items;
}

void ordenar(QList<ZelvoItem>& items) {
    QList<std::pair<QString, qsizetype>> claves;
    claves.reserve(items.size());
    for (qsizetype k = 0; k < items.size(); ++k)
        claves.append({items[k].nombre.toLower(), k});
    std::stable_sort(claves.begin(), claves.end(), [&items](const auto& a, const auto& b) {
        const bool ca = items[a.second].esCarpeta, cb = items[b.second].esCarpeta;
        if (ca != cb) return ca;
        return a.first < b.first; // QString's operator< compares UTF-16 code units
    });
    QList<ZelvoItem> ordenados;
    ordenados.reserve(items.size());
    for (const auto& c : claves)
        ordenados.append(std::move(items[c.second]));
    items = std::move(ordenados);
}

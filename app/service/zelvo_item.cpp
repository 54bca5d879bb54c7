#include "zelvo_item.h"

#include "api.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

// Digits at s[i, i + n) as a number, or -1.
int numero(std::string_view s, size_t i, size_t n) {
    int v = 0;
    for (size_t k = i; k < i + n; ++k) {
        if (s[k] < '0' || s[k] > '9') return -1;
        v = v * 10 + (s[k] - '0');
    }
    return v;
}

// The service's own form, "2024-05-06T07:08:09Z" with optional milliseconds and a "+hh:mm" offset
// instead of Z, read by hand: Qt's parser costs more than the rest of an item. None for anything else.
std::optional<QDateTime> fechaRapida(std::string_view s) {
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    const int anio = numero(s, 0, 4), mes = numero(s, 5, 2), dia = numero(s, 8, 2);
    const int hora = numero(s, 11, 2), minuto = numero(s, 14, 2), segundo = numero(s, 17, 2);
    if (anio < 0 || mes < 0 || dia < 0 || hora < 0 || minuto < 0 || segundo < 0) return std::nullopt;
    size_t i = 19;
    int ms = 0;
    if (s[i] == '.') {
        if (s.size() < i + 5 || (ms = numero(s, i + 1, 3)) < 0) return std::nullopt;
        i += 4;
    }
    const QDate fecha(anio, mes, dia);
    const QTime tiempo(hora, minuto, segundo, ms);
    if (!fecha.isValid() || !tiempo.isValid()) return std::nullopt;
    if (s[i] == 'Z' && i + 1 == s.size()) return QDateTime(fecha, tiempo, Qt::UTC);
    if ((s[i] == '+' || s[i] == '-') && i + 6 == s.size() && s[i + 3] == ':') {
        const int h = numero(s, i + 1, 2), m = numero(s, i + 4, 2);
        if (h < 0 || h > 14 || m < 0 || m > 59) return std::nullopt;
        const int desfase = (h * 3600 + m * 60) * (s[i] == '-' ? -1 : 1);
        return QDateTime(fecha, tiempo, Qt::OffsetFromUTC, desfase);
    }
    return std::nullopt;
}

ZelvoItem desdeJson(const Json& o, const QString& base);

} // namespace

std::optional<QDateTime> fechaDelServicio(std::string_view texto) {
    if (auto d = fechaRapida(texto)) return d;
    const QDateTime d =
        QDateTime::fromString(QString::fromUtf8(texto.data(), qsizetype(texto.size())), Qt::ISODateWithMs);
    if (!d.isValid()) return std::nullopt;
    return d;
}

QString baseDeEnlaces(const QUrl& base) {
    return base.toString(QUrl::StripTrailingSlash | QUrl::FullyEncoded);
}

ZelvoItem ZelvoItem::fromJson(const Json& o, const QUrl& base) {
    return desdeJson(o, baseDeEnlaces(base));
}

namespace {

ZelvoItem desdeJson(const Json& o, const QString& base) {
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
        if (ruta.startsWith(QLatin1String("storage/"))) it.miniatura = base + '/' + ruta;
    }
    const auto propio = o.find("propio");
    it.propio = !(propio != o.end() && propio->is_boolean() && !propio->get<bool>());
    it.vista = textoOpcional(o, "vista");
    it.areaId = textoOpcional(o, "area_id");
    const Json* ambito = entrada(o, "ambito");
    it.ambito = ambito ? textoDe(*ambito) : QString();
    if (const Json* fecha = entrada(o, "updated_at"); fecha && fecha->is_string())
        it.modificado = fechaDelServicio(fecha->get_ref<const std::string&>());
    if (it.preview) it.enlace = base + QStringLiteral("/archivoszelvoview/") + *it.preview;
    return it;
}

} // namespace

QList<ZelvoItem> ZelvoItem::listaDe(const std::optional<Json>& valor, const QUrl& base) {
    return listaDe(valor, baseDeEnlaces(base));
}

QList<ZelvoItem> ZelvoItem::listaDe(const std::optional<Json>& valor, const QString& base) {
    if (!valor || !valor->is_array()) throw ErrorRespuesta("La respuesta no es una lista de elementos.");
    QList<ZelvoItem> items;
    items.reserve(static_cast<qsizetype>(valor->size()));
    for (const Json& o : *valor)
        items.append(desdeJson(o, base));
    return items;
}

void ordenar(QList<ZelvoItem>& items) {
    // Each key is lower-cased once and sits beside its folder mark, so a comparison reads no item.
    struct Clave {
        bool carpeta;
        QString nombre;
        qsizetype indice;
    };
    std::vector<Clave> claves;
    claves.reserve(size_t(items.size()));
    for (qsizetype k = 0; k < items.size(); ++k)
        claves.push_back({items[k].esCarpeta, items[k].nombre.toLower(), k});
    std::stable_sort(claves.begin(), claves.end(), [](const Clave& a, const Clave& b) {
        if (a.carpeta != b.carpeta) return a.carpeta;
        return a.nombre < b.nombre; // QString's operator< compares UTF-16 code units
    });
    QList<ZelvoItem> ordenados;
    ordenados.reserve(items.size());
    for (const auto& c : claves)
        ordenados.append(std::move(items[c.indice]));
    items = std::move(ordenados);
}

#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>

using Json = nlohmann::ordered_json;

// An answer of the service that does not have the shape the client relies on. Not an ApiError: the
// screens show their own generic text for it.
class ErrorRespuesta : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One file or folder as the service lists it.
struct ZelvoItem {
    QString id;
    QString nombre;
    bool esCarpeta = false;
    qint64 tamano = 0;
    std::optional<QString> preview;
    std::optional<QString> miniatura;
    bool propio = true;
    std::optional<QString> vista;
    std::optional<QString> areaId;
    QString ambito;
    std::optional<QDateTime> modificado;
    std::optional<QString> enlace; // public web link, only for items with a preview code

    // Throws ErrorRespuesta when the value is not an object or a typed entry has another type.
    static ZelvoItem fromJson(const Json& objeto, const QUrl& base);
    // A whole listing: a list of objects, or ErrorRespuesta; never a partial list.
    static QList<ZelvoItem> listaDe(const std::optional<Json>& valor, const QUrl& base);
    // The same with the base already as `baseDeEnlaces` gives it; uses no QUrl, so any thread may call it.
    static QList<ZelvoItem> listaDe(const std::optional<Json>& valor, const QString& base);
    // A whole listing read straight from its UTF-8 text, with no document of the whole answer in
    // between: the same items and failures as listaDe over the parsed text. None when the text is not
    // well-formed JSON (the caller then reads it the tolerant way). Any thread may call it.
    static std::optional<QList<ZelvoItem>> listaDeTexto(std::string_view texto, const QString& base);
};

// The service's address as the items' links start with it.
QString baseDeEnlaces(const QUrl& base);

// A date as the service writes it (ISO 8601, milliseconds optional), or none when it is not one.
std::optional<QDateTime> fechaDelServicio(std::string_view texto);

// Folders first, then by lower-cased name compared by UTF-16 code units; stable for equal keys.
void ordenar(QList<ZelvoItem>& items);

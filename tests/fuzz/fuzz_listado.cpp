// The listing reader on arbitrary bytes, against the generic parser's document of the same text: the same
// items, or the same failure of the shape; none (or a failure of the shape) only when the text is not
// well-formed JSON.
#include "service/zelvo_item.h"

#include <cstddef>
#include <cstdint>

// Both readers print values through this; the client's own is in api.cpp, with the network code.
QString textoDe(const Json& valor) {
    if (valor.is_string()) return QString::fromStdString(valor.get_ref<const std::string&>());
    return QString::fromStdString(valor.dump());
}

namespace {

bool iguales(const ZelvoItem& a, const ZelvoItem& b) {
    return a.id == b.id && a.nombre == b.nombre && a.esCarpeta == b.esCarpeta && a.tamano == b.tamano &&
           a.preview == b.preview && a.miniatura == b.miniatura && a.propio == b.propio &&
           a.vista == b.vista && a.areaId == b.areaId && a.ambito == b.ambito &&
           a.modificado == b.modificado && a.enlace == b.enlace;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tam) {
    const std::string_view texto(reinterpret_cast<const char*>(datos), tam);
    const QString base = QStringLiteral("https://nube.example");
    const Json documento = Json::parse(texto.begin(), texto.end(), nullptr, false);
    std::optional<QList<ZelvoItem>> esperado;
    std::string falloEsperado;
    if (!documento.is_discarded()) {
        try {
            esperado = ZelvoItem::listaDe(documento, base);
        } catch (const ErrorRespuesta& e) {
            falloEsperado = e.what();
        }
    }
    std::optional<QList<ZelvoItem>> items;
    try {
        items = ZelvoItem::listaDeTexto(texto, base);
    } catch (const ErrorRespuesta& e) {
        // Broken text may fail by its shape before the break is reached.
        if (!documento.is_discarded() && e.what() != falloEsperado) __builtin_trap();
        return 0;
    }
    if (documento.is_discarded()) {
        if (items) __builtin_trap();
        return 0;
    }
    if (!items || !esperado || items->size() != esperado->size()) __builtin_trap();
    for (qsizetype k = 0; k < items->size(); ++k)
        if (!iguales((*items)[k], (*esperado)[k])) __builtin_trap();
    return 0;
}

#include "menu_finder.h"

#include <cctype>
#include <optional>

namespace zelvofinder {

std::string textoEstado(std::size_t subiendo) {
    if (subiendo == 0) return "Zelvo: al día";
    return "Zelvo: subiendo " + std::to_string(subiendo) + " archivo(s)…";
}

namespace {

// scheme "://" authority, or nothing when the address has no such shape.
std::optional<std::string_view> autoridad(std::string_view base) {
    const auto esquema = base.find("://");
    if (esquema == std::string_view::npos || esquema == 0) return std::nullopt;
    for (const char c : base.substr(0, esquema))
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))
            return std::nullopt;
    std::string_view resto = base.substr(esquema + 3);
    return resto.substr(0, resto.find_first_of("/?#"));
}

} // namespace

std::string hostDe(std::string_view base) {
    const auto aut = autoridad(base);
    if (!aut) return {};
    std::string_view host = *aut;
    if (const auto arroba = host.rfind('@'); arroba != std::string_view::npos) host.remove_prefix(arroba + 1);
    if (host.starts_with('[')) {
        const auto cierre = host.find(']');
        return cierre == std::string_view::npos ? std::string{} : std::string(host.substr(1, cierre - 1));
    }
    return std::string(host.substr(0, host.find(':')));
}

std::string textoIrA(std::string_view base) {
    return "Ir a " + hostDe(base);
}

std::string direccionWeb(std::string_view base) {
    if (hostDe(base).empty()) return {};
    // The base is an origin, perhaps written with a closing slash; the page sits at its root.
    while (base.ends_with('/'))
        base.remove_suffix(1);
    return std::string(base) + "/zelvomisarchivos";
}

} // namespace zelvofinder

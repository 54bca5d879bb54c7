#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvofinder {

// The disabled first line of the "Zelvo" menu.
std::string textoEstado(std::size_t subiendo);
// The host name of a service address: no scheme, user, port or IPv6 brackets. Empty when there is none.
std::string hostDe(std::string_view base);
// "Ir a {host}".
std::string textoIrA(std::string_view base);
// The web files page of the service; empty when the address cannot be formed.
std::string direccionWeb(std::string_view base);

inline constexpr const char* kTextoAbrir = "Abrir Zelvo";
inline constexpr const char* kTituloMenu = "Zelvo";
// The client's desktop entry: starting it brings a running client forward through its single instance.
inline constexpr const char* kEntradaCliente = "app.qn.zelvo.zelvo.desktop";
// The signal the client sends on the session bus after each publication.
inline constexpr const char* kSenalRuta = "/app/qn/zelvo/finder";
inline constexpr const char* kSenalInterfaz = "app.qn.zelvo.finder";
inline constexpr const char* kSenalMiembro = "Cambiado";
// Without a signal the file is still checked by its modification time this often.
inline constexpr unsigned kIntervaloSegundos = 3;

} // namespace zelvofinder

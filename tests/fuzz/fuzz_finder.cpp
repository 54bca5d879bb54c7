// The status reader runs inside the person's file manager: no input may crash it. One input holds
// two status texts separated by a NUL byte, read in turn as a file manager would follow the file.
#include "estado_finder.h"
#include "menu_finder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tamano) {
    using namespace zelvofinder;
    const std::string_view todo(reinterpret_cast<const char*>(datos), tamano);
    const auto corte = todo.find('\0');
    const Estado antes = leerEstado(todo.substr(0, corte));
    const Estado despues = corte == std::string_view::npos ? Estado{} : leerEstado(todo.substr(corte + 1));
    const Cambio cambio = comparar(antes, despues);
    for (const auto& ruta : cambio.rutas) {
        if (despues.raiz) {
            const std::string item = *despues.raiz + "/" + ruta;
            (void)despues.insignia(item);
            (void)despues.contiene(item);
        }
        (void)antes.insignia(ruta);
    }
    for (const auto& item : itemsAfectados(antes, despues, cambio))
        (void)despues.insignia(item);
    (void)textoEstado(despues.subiendo.size());
    if (despues.raiz) (void)textoIrA(*despues.raiz), (void)direccionWeb(*despues.raiz);
    return 0;
}

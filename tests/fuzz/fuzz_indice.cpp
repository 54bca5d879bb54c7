// The reader of the sync index and its journal, on any bytes: what a crash, a full disk or another
// program may leave in .zelvo. Input: a flags byte, the index text, a NUL, the journal text. Flag 1 gives
// the journal a first line that names this index (the fuzzer could not guess it); flag 2 means "no index
// file". Beyond sanitizer reports it checks that the streaming reader reads every text as the whole-tree
// reading does, that the scanner for the written form, where it takes a text, reads it as the general
// reader does (the written text of what was loaded too, which it must take), and that whatever was loaded
// is written and read back unchanged.
#include "sync/indice_archivo.h"
#include "sync/indice_referencia.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tam) {
    if (tam == 0) return 0;
    const uint8_t banderas = datos[0];
    const std::string_view resto(reinterpret_cast<const char*>(datos + 1), tam - 1);
    const size_t corte = resto.find('\0');
    const std::string_view indice = resto.substr(0, corte);
    const std::string_view diarioCrudo =
        corte == std::string_view::npos ? std::string_view() : resto.substr(corte + 1);
    const bool hayIndice = !(banderas & 2);

    IndiceLeido leido = hayIndice ? leerIndice(indice) : IndiceLeido{};
    bool tomado = false; // by the scanner for the written form
    if (hayIndice) {
        const auto esperado = prueba::leerReferencia(indice);
        if (!(prueba::aplanar(leido) == esperado)) std::abort();
        const auto exacto = leerIndiceExacto(indice);
        if (exacto && !(prueba::aplanar(*exacto) == esperado)) std::abort();
        tomado = exacto.has_value();
    }

    const std::string identidad = identidadIndice(hayIndice ? std::optional(indice) : std::nullopt);
    const std::string diario =
        (banderas & 1 ? lineaCabecera(identidad) : std::string()) + std::string(diarioCrudo);
    const DiarioLeido d = aplicarDiario(leido, diario, identidad);
    if (d.finValido > diario.size() || (d.finValido > 0 && diario[d.finValido - 1] != '\n')) std::abort();

    // What was loaded, written as the index, reads back the same.
    const std::string texto = textoIndice(2, leido.archivos.instantanea(), leido.carpetas.instantanea());
    const IndiceLeido otra = leerIndice(texto);
    if (!otra.completo || otra.version != 2) std::abort();
    // Entries of another shape are written as JSON of that shape, which the scanner leaves to the other.
    const auto exacta = leerIndiceExacto(texto);
    const IndiceLeido general = leerIndiceGeneral(texto);
    if (exacta && !(prueba::aplanar(*exacta) == prueba::aplanar(general))) std::abort();
    // A text it took, written again with nothing replayed onto it, is still of that form.
    if (tomado && d.registros == 0 && !exacta) std::abort();
    if (!(prueba::aplanar(general) == prueba::aplanar(otra))) std::abort();
    auto antes = prueba::aplanar(leido);
    antes.tieneVersion = true;
    antes.version = 2;
    antes.completo = true;
    if (!(prueba::aplanar(otra) == antes)) std::abort();
    return 0;
}

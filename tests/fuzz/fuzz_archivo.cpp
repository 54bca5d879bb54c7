// The checks of an update archive's entries on arbitrary bytes.
#include "update/archivo_tar.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tam) {
    std::istringstream entrada(std::string(reinterpret_cast<const char*>(datos), tam));
    (void)problemaDeArchivo(entrada);
    return 0;
}

#include "dialogos.h"

#include "dialogos_raiz.h"

namespace {
Dialogos* puesto = nullptr;
}

Dialogos& Dialogos::i() {
    return puesto ? *puesto : DialogosRaiz::i();
}

void Dialogos::poner(Dialogos* dialogos) {
    puesto = dialogos;
}

Seleccion seleccionInicial(const QString& texto) {
    // A dot at the start belongs to the name (".env"), not to an extension.
    const qsizetype punto = texto.lastIndexOf(QLatin1Char('.'));
    if (punto <= 0) return {0, int(texto.size())};
    return {0, int(punto)};
}

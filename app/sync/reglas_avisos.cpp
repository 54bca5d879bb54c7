#include "reglas_avisos.h"

bool ReglasAvisos::permitir(TipoAviso tipo, quint64 pase, qint64 ahoraMs) {
    auto& ultimo = _ultimoPase[size_t(tipo)];
    if (ultimo && *ultimo == pase) return false;
    // A clock put back must not silence notices for as long as it went back.
    if (_ultimaHora && ahoraMs >= *_ultimaHora && ahoraMs - *_ultimaHora < kIntervaloMs) return false;
    ultimo = pase;
    _ultimaHora = ahoraMs;
    return true;
}

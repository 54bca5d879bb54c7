/*
 * Holds the process-wide service registry and time limits, built on first use.
 */
#include "plataforma.h"

#include "tiempos.h"

Plataforma& Plataforma::i() {
    static Plataforma unica;
    return unica;
}

Tiempos& Tiempos::i() {
    static Tiempos unico;
    return unico;
}

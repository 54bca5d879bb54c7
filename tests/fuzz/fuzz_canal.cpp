// The upload channel's answer reader on arbitrary bytes. However the network cuts them, the same bytes
// must give the same answer: the bytes are read whole, cut at one point, and in small pieces (points and
// sizes drawn from the bytes themselves), and every reading must agree, before and after the close. A
// finished reading must not change with later bytes, and the close always ends it.
#include "service/canal_subidas_respuesta.h"

#include <QList>
#include <cstddef>
#include <cstdint>

namespace {

// A short head limit, so that inputs of a few KiB reach it.
constexpr qsizetype kCabezaMaxima = 300;

struct Lectura {
    LectorRespuesta::Estado estado;
    bool cabezaLeida;
    int codigo;
    QByteArray tipo, ubicacion, cuerpo;
    bool seguir, sobrante;

    bool operator==(const Lectura&) const = default;
};

Lectura lecturaDe(LectorRespuesta& l) {
    return {l.estado(),    l.cabezaLeida(), l.codigo(), l.tipo(),
            l.ubicacion(), l.cuerpo(),      l.seguir(), l.sobrante()};
}

// Feeds `texto` in the pieces ending at `cortes` (increasing), then the rest.
LectorRespuesta::Estado leerEnPiezas(LectorRespuesta& l, QByteArrayView texto,
                                     const QList<qsizetype>& cortes) {
    qsizetype desde = 0;
    LectorRespuesta::Estado antes = LectorRespuesta::Estado::falta;
    auto pieza = [&](qsizetype hasta) {
        const LectorRespuesta::Estado e = l.agregar(texto.sliced(desde, hasta - desde));
        // A finished reading stays finished.
        if (antes != LectorRespuesta::Estado::falta && e != antes) __builtin_trap();
        antes = e;
        desde = hasta;
    };
    for (qsizetype c : cortes)
        pieza(c);
    pieza(texto.size());
    return antes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tam) {
    const QByteArrayView texto(reinterpret_cast<const char*>(datos), qsizetype(tam));
    uint64_t azar = 1469598103934665603ull;
    for (size_t k = 0; k < tam; ++k)
        azar = (azar ^ datos[k]) * 1099511628211ull;
    auto siguiente = [&azar] {
        azar = azar * 6364136223846793005ull + 1442695040888963407ull;
        return azar >> 33;
    };

    LectorRespuesta entero(kCabezaMaxima);
    entero.agregar(texto);

    LectorRespuesta partido(kCabezaMaxima);
    QList<qsizetype> cortes;
    if (tam > 0) cortes << qsizetype(siguiente() % tam);
    leerEnPiezas(partido, texto, cortes);

    LectorRespuesta menudo(kCabezaMaxima);
    cortes.clear();
    for (qsizetype c = qsizetype(1 + siguiente() % 16); c < qsizetype(tam);
         c += qsizetype(1 + siguiente() % 16))
        cortes << c;
    leerEnPiezas(menudo, texto, cortes);

    const Lectura antes = lecturaDe(entero);
    if (lecturaDe(partido) != antes || lecturaDe(menudo) != antes) __builtin_trap();

    entero.cerrar();
    partido.cerrar();
    menudo.cerrar();
    const Lectura despues = lecturaDe(entero);
    if (lecturaDe(partido) != despues || lecturaDe(menudo) != despues) __builtin_trap();
    if (despues.estado == LectorRespuesta::Estado::falta) __builtin_trap();
    // What was finished before the close is kept as it was.
    if (antes.estado != LectorRespuesta::Estado::falta && despues != antes) __builtin_trap();
    if (despues.estado == LectorRespuesta::Estado::completa) {
        // A final answer, never an interim one, and no byte that did not come.
        if (despues.codigo < 200 || despues.codigo > 999 || !despues.cabezaLeida) __builtin_trap();
        if (despues.cuerpo.size() > texto.size()) __builtin_trap();
        // Bytes after a finished answer are noted as out of step, and change nothing else.
        LectorRespuesta mas(kCabezaMaxima);
        mas.agregar(texto);
        mas.cerrar();
        mas.agregar("x");
        Lectura esperada = despues;
        esperada.sobrante = true;
        if (lecturaDe(mas) != esperada) __builtin_trap();
    }
    return 0;
}

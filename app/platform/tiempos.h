#pragma once

#include <chrono>

// Every interval and time limit of the client, in one place so that tests can shorten them.
struct Tiempos {
    static Tiempos& i();

    std::chrono::milliseconds identidad{10'000};  // identity check after a sign-in
    std::chrono::milliseconds navegador{300'000}; // browser sign-in session
    // How long the desktop's opener may run before it counts as having opened (it may wait for the browser).
    std::chrono::milliseconds abridor{5'000};
    std::chrono::milliseconds pregunta{110'000};    // the assistant's answer, from the start of the call
    std::chrono::milliseconds finOculta{3'000};     // end of a hidden start, after the window loads
    std::chrono::milliseconds liberarOculta{2'000}; // freed memory handed back, after the window hides
    std::chrono::milliseconds esperaCambios{3'000}; // sync pass after the last change, and follow-up pass
    std::chrono::milliseconds periodoSincronizacion{300'000}; // periodic sync pass
    // Least time between two publications of the file manager's status in a large pass.
    std::chrono::milliseconds publicacionFinder{1'000};
    std::chrono::milliseconds avisoSalida{10'000}; // telling the service of a sign-out, nobody waiting for it
    std::chrono::milliseconds visorSinDatos{60'000}; // the viewer's fetch with no byte arriving
    // A cancelled upload whose body had all gone out waits this long for the service's answer.
    std::chrono::milliseconds respuestaTrasCancelar{30'000};

    // The updater.
    std::chrono::milliseconds primeraRevision{20'000};     // first update check after start
    std::chrono::milliseconds periodoRevision{21'600'000}; // update check
    std::chrono::milliseconds periodoAplicar{600'000};     // automatic installation attempt
    std::chrono::milliseconds limiteManifiesto{20'000};    // each manifest request, whole
    std::chrono::milliseconds limiteDescarga{60'000};      // update image: until headers, then per chunk
};

#pragma once

#include <chrono>

// Every interval and time limit of the client, in one place so that tests can shorten them.
struct Tiempos {
    static Tiempos& i();

    std::chrono::milliseconds identidad{10'000};  // identity check after a sign-in
    std::chrono::milliseconds navegador{300'000}; // browser sign-in session
};

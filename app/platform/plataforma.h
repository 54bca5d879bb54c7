#pragma once

class AlmacenSeguro;
class SesionNavegador;

// The desktop services the host registers before the app's entry runs. Tests put fakes here.
struct Plataforma {
    static Plataforma& i();

    AlmacenSeguro* almacen = nullptr;
    SesionNavegador* navegador = nullptr;
};

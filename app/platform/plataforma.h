#pragma once

class AbridorUrl;
class AlmacenSeguro;
class GestorVentana;
class Proceso;
class ServicioBandeja;
class SesionNavegador;

// The desktop services the host registers before the app's entry runs. Tests put fakes here.
struct Plataforma {
    static Plataforma& i();

    AlmacenSeguro* almacen = nullptr;
    SesionNavegador* navegador = nullptr;
    ServicioBandeja* bandeja = nullptr;
    GestorVentana* ventana = nullptr;
    AbridorUrl* abridor = nullptr;
    Proceso* proceso = nullptr;
    bool movimientoReducido = false; // the desktop asks for fewer animations
};

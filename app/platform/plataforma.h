#pragma once

#include <functional>

class AbridorUrl;
class AlmacenSeguro;
class AvisoFinder;
class DecoradorCarpeta;
class Ejecutor;
class GestorVentana;
class Instalacion;
class Notificador;
class Portapapeles;
class Proceso;
class ServicioBandeja;
class SelectorArchivos;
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
    Ejecutor* ejecutor = nullptr;          // runs programs and waits for them
    AvisoFinder* finder = nullptr;         // sync status for the file manager
    DecoradorCarpeta* decorador = nullptr; // icon and sidebar place of the sync folder
    Notificador* notificador = nullptr;    // desktop notifications
    SelectorArchivos* selector = nullptr;  // file and folder pickers
    Portapapeles* portapapeles = nullptr;  // plain-text clipboard
    Instalacion* instalacion = nullptr;    // the client's own install tree, for updates
    // The desktop asks for fewer animations; asked when the first screen is built (the answer may take a
    // child process). Unset: no.
    std::function<bool()> movimientoReducido;
};

// The service: what it owns and how it starts.
#include "servicio.h"

#include "servicio_cripto.h"
#include "servicio_texto.h"

#include <chrono>

namespace servicio {

namespace fs = std::filesystem;

Servicio::Servicio(Opciones op) : op_(std::move(op)) {
    // Password hashes, sessions and people's files: for the service's own user only, whatever the umask.
    fs::create_directories(op_.datos);
    fs::permissions(op_.datos, fs::perms::owner_all);
    fs::create_directories(op_.datos / "contenidos");
    fs::create_directories(op_.datos / "descargas");
    fs::create_directories(carpetaTemporal());
    // Leftovers of uploads cut off by a previous stop.
    for (const auto& e : fs::directory_iterator(carpetaTemporal()))
        fs::remove_all(e.path());
    bd_ = std::make_unique<Bd>((op_.datos / "zelvo.db").string());
    crearEsquema();
    cargarSecretos();
    limpiar();

    configurarHttp();
    registrarIngreso();
    registrarArchivos();
    registrarContenido();
    registrarAreas();
    registrarAsistente();
    registrarCuenta();
    registrarDescargas();
    registrarControl();
    registrarComodines();
}

std::string Servicio::base() const {
    if (!op_.basePublica.empty()) return op_.basePublica;
    auto host = op_.direccion.find(':') != std::string::npos ? "[" + op_.direccion + "]" : op_.direccion;
    if (op_.direccion == "0.0.0.0" || op_.direccion == "::") host = "127.0.0.1";
    return "http://" + host + ":" + std::to_string(puerto_);
}

int64_t Servicio::ahora() const {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + desfase_.load();
}

std::vector<std::string> Servicio::proveedoresIa() {
    std::lock_guard b(mutexControl_);
    return op_.proveedoresIa;
}

} // namespace servicio

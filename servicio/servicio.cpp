// The service: what it owns and how it starts.
#include "servicio.h"

#include "servicio_cripto.h"
#include "servicio_texto.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace servicio {

namespace fs = std::filesystem;

namespace {

// Brings what lies in the folder open at `fd` to 0700 for folders and 0600 for files, all the way down.
// Links are not followed, and FIFOs, sockets and devices are left as they are: opening them could block
// or act on something else. Each step goes from the folder's descriptor, so a name swapped for a link
// midway leads nowhere outside.
void ajustarDentro(int fd, std::size_t& ajustados, std::size_t& fallidos) {
    int copia = ::dup(fd);
    DIR* d = copia < 0 ? nullptr : ::fdopendir(copia);
    if (!d) {
        if (copia >= 0) ::close(copia);
        ++fallidos;
        return;
    }
    std::vector<std::string> nombres;
    while (auto* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") nombres.push_back(std::move(n));
    }
    ::closedir(d);
    for (const auto& n : nombres) {
        struct stat st {};
        if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue; // gone meanwhile
        bool carpeta = S_ISDIR(st.st_mode);
        if (!carpeta && !S_ISREG(st.st_mode)) continue;
        mode_t modo = carpeta ? 0700 : 0600;
        if ((st.st_mode & 07777) != modo) {
            if (::fchmodat(fd, n.c_str(), modo, 0) == 0)
                ++ajustados;
            else
                ++fallidos;
        }
        if (!carpeta) continue;
        int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            ++fallidos;
            continue;
        }
        ajustarDentro(sub, ajustados, fallidos);
        ::close(sub);
    }
}

} // namespace

std::optional<std::string> ipCanonica(const std::string& texto) {
    char salida[INET6_ADDRSTRLEN];
    in_addr v4{};
    if (inet_pton(AF_INET, texto.c_str(), &v4) == 1) return inet_ntop(AF_INET, &v4, salida, sizeof salida);
    in6_addr v6{};
    if (inet_pton(AF_INET6, texto.c_str(), &v6) != 1) return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        return inet_ntop(AF_INET, &v4, salida, sizeof salida);
    }
    return inet_ntop(AF_INET6, &v6, salida, sizeof salida);
}

void Servicio::ajustarPermisos() {
    // The top first, by name: it may be unreadable until then.
    struct stat st {};
    if (::stat(op_.datos.c_str(), &st) == 0 && (st.st_mode & 07777) != 0700) {
        if (::chmod(op_.datos.c_str(), 0700) == 0)
            ++permisosAjustados_;
        else
            ++permisosFallidos_;
    }
    int fd = ::open(op_.datos.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("no se pudo abrir la carpeta de datos " + op_.datos.string());
    ajustarDentro(fd, permisosAjustados_, permisosFallidos_);
    ::close(fd);
}

Servicio::Servicio(Opciones op) : op_(std::move(op)) {
    // Password hashes, sessions and people's files: for the service's own user only, whatever the umask.
    fs::create_directories(op_.datos);
    // A folder kept from an older version may still carry the umask's modes below the top.
    ajustarPermisos();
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

    // Requests through a front take the share of the person the front names, not the front's own.
    std::vector<std::string> proxies;
    for (const auto& p : op_.proxies) {
        proxies.push_back(p);
        // A socket listening on IPv6 sees IPv4 peers in their mapped form.
        if (p.find(':') == std::string::npos) proxies.push_back("::ffff:" + p);
    }
    srv_.fiarseDe(std::move(proxies));
    srv_.hilos(op_.hilos);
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

bool Servicio::desdeProxy(const httplib::Request& req) const {
    auto par = ipCanonica(req.remote_addr);
    return par && std::find(op_.proxies.begin(), op_.proxies.end(), *par) != op_.proxies.end();
}

std::string Servicio::direccionCliente(const httplib::Request& req) const {
    auto par = ipCanonica(req.remote_addr).value_or(req.remote_addr);
    if (!desdeProxy(req)) return par;
    // From anyone else the header is the peer's own word, and ignored. A proxy that sends no usable
    // address leaves its own, which holds back everyone behind it rather than no one.
    return ipCanonica(req.get_header_value("X-Real-IP")).value_or(par);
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

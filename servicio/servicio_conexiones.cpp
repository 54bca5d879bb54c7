#include "servicio_conexiones.h"

#include <algorithm>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace servicio {

namespace {

using Reloj = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits in short slices so that a stop is noticed while a connection sits idle.
constexpr milliseconds rebanada{100};

void direccionDe(int sock, bool remota, std::string& ip, int& puerto) {
    sockaddr_storage a{};
    socklen_t largo = sizeof a;
    int r = remota ? getpeername(sock, reinterpret_cast<sockaddr*>(&a), &largo)
                   : getsockname(sock, reinterpret_cast<sockaddr*>(&a), &largo);
    if (r != 0) return;
    char host[NI_MAXHOST];
    char servicio[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&a), largo, host, sizeof host, servicio, sizeof servicio,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    puerto = std::atoi(servicio);
}

int milisHasta(Reloj::time_point limite) {
    auto falta = std::chrono::duration_cast<milliseconds>(limite - Reloj::now()).count();
    return static_cast<int>(std::clamp<long long>(falta, 0, 1 << 30));
}

// One connection as the library reads and writes it.
class Conexion final : public httplib::Stream {
public:
    Conexion(int sock, const LimitesConexion& l) : sock_(sock), limites_(l) {
        direccionDe(sock, true, ipRemota_, puertoRemoto_);
        direccionDe(sock, false, ipLocal_, puertoLocal_);
        limite_ = Reloj::now() + limites_.cabeceras;
    }

    // Waits for the next request to start; false when the connection should end instead.
    template <class Cortar> bool esperarPeticion(milliseconds espera, bool primera, Cortar cortar) {
        enCuerpo_ = false;
        if (hay_ < lleno_) {
            limite_ = Reloj::now() + limites_.cabeceras;
            return true;
        }
        auto hasta = Reloj::now() + espera;
        for (;;) {
            if (cortar()) return false;
            int ms = milisHasta(hasta);
            if (ms == 0) return false;
            pollfd p{sock_, POLLIN, 0};
            int r = poll(&p, 1, std::min<int>(ms, static_cast<int>(rebanada.count())));
            if (r < 0 && errno != EINTR) return false;
            if (r > 0) break;
        }
        // The first request's header deadline runs from the connection itself.
        if (!primera) limite_ = Reloj::now() + limites_.cabeceras;
        return true;
    }

    void empezarCuerpo() {
        enCuerpo_ = true;
        ventana_ = 0;
        limite_ = Reloj::now() + limites_.ventanaCuerpo;
    }

    bool is_readable() const override { return hay_ < lleno_ || listo(POLLIN, milisHasta(limite_)); }
    bool is_writable() const override { return listo(POLLOUT, static_cast<int>(limites_.escritura.count())); }

    ssize_t read(char* ptr, size_t size) override {
        if (hay_ == lleno_) {
            if (!llenar()) return -1;
        }
        auto n = std::min(size, lleno_ - hay_);
        std::memcpy(ptr, buffer_ + hay_, n);
        hay_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        return send(sock_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& puerto) const override {
        ip = ipRemota_;
        puerto = puertoRemoto_;
    }
    void get_local_ip_and_port(std::string& ip, int& puerto) const override {
        ip = ipLocal_;
        puerto = puertoLocal_;
    }
    socket_t socket() const override { return sock_; }
    // Out of time or closed: whatever comes next on it is not a request to serve.
    bool roto() const { return roto_; }

private:
    bool listo(short evento, int ms) const {
        pollfd p{sock_, evento, 0};
        for (;;) {
            int r = poll(&p, 1, ms);
            if (r < 0 && errno == EINTR) continue;
            return r > 0;
        }
    }

    // Reads what has arrived, waiting no later than the current deadline.
    bool llenar() {
        hay_ = lleno_ = 0;
        for (;;) {
            if (enCuerpo_ && ventana_ >= limites_.bytesPorVentana) {
                ventana_ = 0;
                limite_ = Reloj::now() + limites_.ventanaCuerpo;
            }
            int ms = milisHasta(limite_);
            if (ms == 0 || !listo(POLLIN, ms)) return !(roto_ = true);
            auto n = recv(sock_, buffer_, sizeof buffer_, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return !(roto_ = true);
            lleno_ = static_cast<std::size_t>(n);
            if (enCuerpo_) ventana_ += lleno_;
            return true;
        }
    }

    int sock_;
    const LimitesConexion& limites_;
    std::string ipRemota_, ipLocal_;
    int puertoRemoto_ = 0, puertoLocal_ = 0;
    Reloj::time_point limite_;
    bool enCuerpo_ = false, roto_ = false;
    std::size_t ventana_ = 0;
    char buffer_[16 * 1024];
    std::size_t hay_ = 0, lleno_ = 0;
};

thread_local Conexion* actual = nullptr;

void cerrar(int sock) {
    shutdown(sock, SHUT_RDWR);
    close(sock);
}

} // namespace

// The library hands each accepted socket to its task queue. This one takes it on the listening thread at
// once; our own threads then serve it.
class ServidorHttp::Cola final : public httplib::TaskQueue {
public:
    explicit Cola(ServidorHttp& s) : s_(s) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { s_.detenerHilos(); }

private:
    ServidorHttp& s_;
};

ServidorHttp::ServidorHttp(LimitesConexion limites) : limites_(limites) {
    new_task_queue = [this] {
        std::lock_guard b(mutex_);
        detenido_ = false;
        return new Cola(*this);
    };
    set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        cabecerasLeidas();
        return HandlerResponse::Unhandled;
    });
}

ServidorHttp::~ServidorHttp() {
    detenerHilos();
}

void ServidorHttp::ampliarCola() {
    socket_t s = svr_sock_;
    if (s != INVALID_SOCKET) ::listen(s, 1024);
}

void ServidorHttp::cabecerasLeidas() {
    if (actual) actual->empezarCuerpo();
}

int ServidorHttp::socketActual() {
    return actual ? actual->socket() : -1;
}

bool ServidorHttp::process_and_close_socket(socket_t sock) {
    entregar(sock);
    return true;
}

void ServidorHttp::entregar(int sock) {
    std::string ip;
    int puerto = 0;
    direccionDe(sock, true, ip, puerto);
    std::lock_guard b(mutex_);
    if (detenido_) return cerrar(sock);
    auto& par = pares_[ip];
    if (par.activas >= limites_.porPar && !sinTope_.count(ip)) {
        if (par.esperando.size() >= limites_.esperandoPorPar) return cerrar(sock);
        par.esperando.push_back(sock);
        return;
    }
    ++par.activas;
    listas_.emplace_back(sock, ip);
    // Every waiting connection gets a thread of its own while there is room for one.
    if (listas_.size() > libres_ && hilos_.size() < limites_.hilos) {
        ++libres_;
        hilos_.emplace_back([this] { trabajar(); });
    }
    cv_.notify_one();
}

void ServidorHttp::trabajar() {
    std::unique_lock b(mutex_);
    for (;;) {
        cv_.wait(b, [&] { return detenido_ || !listas_.empty(); });
        if (listas_.empty()) break;
        auto [sock, par] = std::move(listas_.front());
        listas_.pop_front();
        --libres_;
        b.unlock();
        atender(sock, par);
        b.lock();
        ++libres_;
        auto& p = pares_[par];
        if (!p.esperando.empty() && !detenido_) {
            // The peer's next waiting connection takes the place of the one that ended.
            listas_.emplace_back(p.esperando.front(), par);
            p.esperando.pop_front();
            cv_.notify_one();
        } else if (--p.activas == 0 && p.esperando.empty()) {
            pares_.erase(par);
        }
    }
    --libres_;
}

bool ServidorHttp::hayEsperando(const std::string& par) {
    std::lock_guard b(mutex_);
    auto it = pares_.find(par);
    return detenido_ || (it != pares_.end() && !it->second.esperando.empty());
}

void ServidorHttp::atender(int sock, const std::string& par) {
    Conexion c(sock, limites_);
    actual = &c;
    for (std::size_t n = 0; n < limites_.peticionesPorConexion; ++n) {
        auto espera = n == 0 ? limites_.cabeceras : limites_.inactividad;
        // An idle connection gives way to a stop and to the same peer's connections waiting their turn.
        if (!c.esperarPeticion(espera, n == 0,
                               [&] { return svr_sock_ == INVALID_SOCKET || hayEsperando(par); }))
            break;
        bool cerrada = false;
        if (!process_request(c, n + 1 == limites_.peticionesPorConexion, cerrada, nullptr) || cerrada ||
            c.roto())
            break;
    }
    actual = nullptr;
    cerrar(sock);
}

void ServidorHttp::detenerHilos() {
    std::vector<std::thread> hilos;
    {
        std::lock_guard b(mutex_);
        detenido_ = true;
        for (auto& [sock, par] : listas_) {
            cerrar(sock);
            if (--pares_[par].activas == 0 && pares_[par].esperando.empty()) pares_.erase(par);
        }
        listas_.clear();
        for (auto& [ip, p] : pares_) {
            for (int s : p.esperando)
                cerrar(s);
            p.esperando.clear();
        }
        hilos.swap(hilos_);
        cv_.notify_all();
    }
    for (auto& h : hilos)
        h.join();
    std::lock_guard b(mutex_);
    libres_ = 0;
    pares_.clear();
}

} // namespace servicio

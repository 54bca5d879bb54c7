#pragma once
// The HTTP server's handling of connections: strict request framing, how long a peer may take to send a
// request, how the threads are shared out among peer addresses, and how idle connections end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <httplib.h>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace servicio {

struct LimitesConexion {
    // From the connection (or the first byte of a later request) to the end of the headers.
    std::chrono::milliseconds cabeceras{10000};
    // An idle kept-alive connection is closed after this long without a new request.
    std::chrono::milliseconds inactividad{5000};
    // Minimum body rate: at least `bytesPorVentana` in every window of `ventanaCuerpo`, and the whole
    // body within one window plus its length at that rate.
    std::chrono::milliseconds ventanaCuerpo{10000};
    std::size_t bytesPorVentana = 10 * 1024;
    // An answer the peer does not take for this long is abandoned.
    std::chrono::milliseconds escritura{30000};
    // Request line and headers together, and each part header of a multipart body.
    std::size_t cabeceraMaxima = 64 * 1024;
    std::size_t cabeceraParteMaxima = 16 * 1024;
    // Unfinished heads of all connections together; past it the one that grows is answered 503.
    std::size_t cabecerasEnTotal = 32 << 20;
    // Requests served at once for one peer address; once half the threads are busy, only
    // `porParOcupado`, so that a few addresses cannot take the rest. Later ones wait without a thread.
    std::size_t porPar = 32;
    std::size_t porParOcupado = 8;
    std::size_t esperandoPorPar = 256;
    // Requests served at once in total (one thread each), and requests whose headers are in waiting
    // for one; beyond that a request is answered 503.
    std::size_t hilos = 256;
    std::size_t esperaMaxima = 1024;
    // Connections open at once (kept under the open-file limit); beyond it the longest idle one is
    // closed for a new one, or the new one is answered 503 when none is idle.
    std::size_t conexiones = 8192;
    int reintentarSeg = 2;
    std::size_t peticionesPorConexion = 100;
    // Peers (a front such as nginx) whose X-Real-IP names the client whose share a request takes.
    std::vector<std::string> proxies;
};

// A cpp-httplib server whose connections are read through our own stream. Request heads are read by one
// thread for every connection (no thread is held by a peer that sends slowly or sits idle), checked
// strictly before the library sees them, and only a complete, well-framed request takes a thread.
class ServidorHttp : public httplib::Server {
public:
    explicit ServidorHttp(LimitesConexion limites = {});
    ~ServidorHttp() override;

    // The library listens with a backlog of 5: a burst of connections (a client opening several, a team
    // signing in) overflows it, and on a busy machine the kernel then resets some of them. Listening again
    // on the bound socket enlarges it; call after every bind.
    void ampliarCola();

    // Behind a front every connection comes from its address: requests from these peers take the share of
    // the address their X-Real-IP header names. Call before listening.
    void fiarseDe(std::vector<std::string> proxies);

    // Requests served at once (one thread each); as many may wait for one per address, and four times as
    // many in all. Call before listening.
    void hilos(std::size_t n);

    // The socket of the connection served on this thread, -1 outside one.
    static int socketActual();

    class Conexion;

private:
    class Cola;
    struct Par {
        std::size_t activas = 0;
        std::deque<std::unique_ptr<Conexion>> esperando;
    };

    bool process_and_close_socket(socket_t sock) override;
    void sondear();
    void despachar(std::unique_ptr<Conexion> c);
    bool puedeActivar(const Par& p) const;
    void activar(std::unique_ptr<Conexion> c, Par& p);
    void trabajar();
    // Serves one request; false when the connection must end.
    bool atender(Conexion& c);
    void devolver(std::unique_ptr<Conexion> c);
    void avisar();
    void arrancar();
    void detenerHilos();

    LimitesConexion limites_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<Conexion>> listas_;
    std::map<std::string, Par> pares_;
    std::vector<std::thread> hilos_;
    std::size_t libres_ = 0, ocupadas_ = 0, esperando_ = 0;
    bool detenido_ = false;

    // Handed to the reading thread: new sockets and connections back from a request.
    std::vector<int> nuevas_;
    std::vector<std::unique_ptr<Conexion>> vueltas_;
    std::thread sondeo_;
    int epoll_ = -1, aviso_ = -1;
    std::atomic<bool> sondeando_{false};
};

} // namespace servicio

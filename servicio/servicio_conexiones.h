#pragma once
// The HTTP server's handling of connections: how long a peer may take to send a request, how many
// connections one peer address may have served at once, and how idle connections end.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <httplib.h>
#include <map>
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
    // Minimum body rate: at least `bytesPorVentana` in every window of `ventanaCuerpo`.
    std::chrono::milliseconds ventanaCuerpo{10000};
    std::size_t bytesPorVentana = 10 * 1024;
    // An answer the peer does not take for this long is abandoned.
    std::chrono::milliseconds escritura{30000};
    // Connections served at once for one peer address; later ones wait their turn without a thread.
    std::size_t porPar = 32;
    std::size_t esperandoPorPar = 256;
    // Connections served at once in total (one thread each).
    std::size_t hilos = 256;
    std::size_t peticionesPorConexion = 100;
};

// A cpp-httplib server whose connections are read through our own stream, so that a request has a
// deadline for its headers and a minimum body rate, and whose threads are shared out per peer address.
// The library offers only a time limit per read and a fixed pool: a peer sending one byte now and then
// could hold a thread for ever, and a few peers could hold them all.
class ServidorHttp : public httplib::Server {
public:
    explicit ServidorHttp(LimitesConexion limites = {});
    ~ServidorHttp() override;

    // The library listens with a backlog of 5: a burst of connections (a client opening several, a team
    // signing in) overflows it, and on a busy machine the kernel then resets some of them. Listening again
    // on the bound socket enlarges it; call after every bind.
    void ampliarCola();

    // Peers that carry many people's connections (a reverse proxy in front): not held to `porPar`, since
    // the proxy limits each person itself.
    void sinTopePorPar(std::set<std::string> direcciones) { sinTope_ = std::move(direcciones); }

    // Called once the headers of the request on this thread are in: its body is held to the rate.
    static void cabecerasLeidas();
    // The socket of the connection served on this thread, -1 outside one.
    static int socketActual();

private:
    class Cola;
    struct Par {
        std::size_t activas = 0;
        std::deque<int> esperando;
    };

    bool process_and_close_socket(socket_t sock) override;
    void entregar(int sock);
    void trabajar();
    void atender(int sock, const std::string& par);
    bool hayEsperando(const std::string& par);
    void detenerHilos();

    LimitesConexion limites_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<int, std::string>> listas_;
    std::map<std::string, Par> pares_;
    std::set<std::string> sinTope_;
    std::vector<std::thread> hilos_;
    std::size_t libres_ = 0;
    bool detenido_ = false;
};

} // namespace servicio

#include "servicio_conexiones.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace servicio {

namespace {

using Reloj = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a connection we end is still read (and the bytes dropped) so that the peer gets our last
// answer instead of a reset.
constexpr milliseconds plazoCierre{2000};
constexpr std::size_t descarteMaximo = 1 << 20;

// Gives the address in numeric form, without a name lookup. On failure ip and puerto keep the
// values they had.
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

// Returns 0 once the deadline has passed, which callers take as expired. The upper bound of 2^30
// ms keeps the value within an int.
int milisHasta(Reloj::time_point limite) {
    auto falta = std::chrono::duration_cast<milliseconds>(limite - Reloj::now()).count();
    return static_cast<int>(std::clamp<long long>(falta, 0, 1 << 30));
}

char minuscula(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool igualSinMayusculas(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return minuscula(x) == minuscula(y); });
}

bool empiezaSinMayusculas(std::string_view s, std::string_view prefijo) {
    return s.size() >= prefijo.size() && igualSinMayusculas(s.substr(0, prefijo.size()), prefijo);
}

bool esToken(char c) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

std::string_view recortarOws(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

// How a request's body is delimited, as its head says.
struct Marco {
    bool fragmentado = false;
    uint64_t largo = 0;
    std::string limiteMultipart;
    std::string ipReal; // X-Real-IP, heeded only from a trusted proxy
};

struct Rechazo {
    int estado;
    const char* mensaje;
};

const Rechazo malFormada{400, "Petición no válida."};

// Checks a request head (request line and header lines, without the blank line that ends it) by RFC 9112,
// where the library is lenient: anything two readers of the bytes could frame differently is refused.
// A chunked coding spelled in capitals is written in small letters in place, as the library expects it.
std::optional<Rechazo> validarCabecera(char* cab, std::size_t largo, Marco& m) {
    std::string_view todo(cab, largo);
    for (std::size_t i = 0; i < largo; ++i) {
        if (cab[i] == '\0') return malFormada;
        if (cab[i] == '\r' && (i + 1 == largo || cab[i + 1] != '\n')) return malFormada;
        if (cab[i] == '\n' && (i == 0 || cab[i - 1] != '\r')) return malFormada;
    }
    auto finLinea = todo.find("\r\n");
    auto linea = todo.substr(0, finLinea);
    // method SP request-target SP HTTP-version, one space each.
    auto e1 = linea.find(' ');
    auto e2 = e1 == std::string_view::npos ? e1 : linea.find(' ', e1 + 1);
    if (e2 == std::string_view::npos || linea.find(' ', e2 + 1) != std::string_view::npos) return malFormada;
    auto metodo = linea.substr(0, e1);
    auto destino = linea.substr(e1 + 1, e2 - e1 - 1);
    auto version = linea.substr(e2 + 1);
    if (metodo.empty() || !std::all_of(metodo.begin(), metodo.end(), esToken)) return malFormada;
    if (destino.empty() ||
        !std::all_of(destino.begin(), destino.end(), [](char c) { return c > 0x20 && c < 0x7F; }))
        return malFormada;
    bool http10 = version == "HTTP/1.0";
    if (version != "HTTP/1.1" && !http10) {
        bool forma = version.size() == 8 && version.starts_with("HTTP/") && std::isdigit(version[5]) &&
                     version[6] == '.' && std::isdigit(version[7]);
        return forma ? Rechazo{505, "Versión de HTTP no admitida."} : malFormada;
    }

    int hosts = 0, codificaciones = 0;
    std::optional<uint64_t> largoCuerpo;
    std::size_t pos = finLinea == std::string_view::npos ? largo : finLinea + 2;
    while (pos < largo) {
        auto fin = todo.find("\r\n", pos);
        if (fin == std::string_view::npos) fin = largo;
        auto l = todo.substr(pos, fin - pos);
        auto inicioValor = pos;
        pos = fin + 2;
        // No folded lines, no space before the colon, a name of token characters.
        auto dos = l.find(':');
        if (dos == 0 || dos == std::string_view::npos) return malFormada;
        auto nombre = l.substr(0, dos);
        if (!std::all_of(nombre.begin(), nombre.end(), esToken)) return malFormada;
        auto crudo = l.substr(dos + 1);
        for (char c : crudo) {
            auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\t') || u == 0x7F) return malFormada;
        }
        auto valor = recortarOws(crudo);
        if (igualSinMayusculas(nombre, "Host")) {
            ++hosts;
        } else if (igualSinMayusculas(nombre, "X-Real-IP")) {
            m.ipReal = std::string(valor);
        } else if (igualSinMayusculas(nombre, "Content-Length")) {
            if (valor.empty() || valor.size() > 18 ||
                !std::all_of(valor.begin(), valor.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return malFormada;
            uint64_t n = std::stoull(std::string(valor));
            if (largoCuerpo && *largoCuerpo != n) return malFormada;
            largoCuerpo = n;
        } else if (igualSinMayusculas(nombre, "Transfer-Encoding")) {
            ++codificaciones;
            if (!igualSinMayusculas(valor, "chunked")) return Rechazo{501, "Codificación no admitida."};
            auto desde = inicioValor + dos + 1 + static_cast<std::size_t>(valor.data() - crudo.data());
            for (std::size_t i = 0; i < valor.size(); ++i)
                cab[desde + i] = minuscula(cab[desde + i]);
        } else if (igualSinMayusculas(nombre, "Content-Type") &&
                   empiezaSinMayusculas(valor, "multipart/form-data")) {
            auto p = std::string(valor).find("boundary=");
            if (p != std::string::npos) {
                auto b = valor.substr(p + 9);
                b = b.substr(0, b.find(';'));
                if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
                m.limiteMultipart = std::string(b);
            }
        }
    }
    if (!http10 && hosts != 1) return malFormada;
    if (hosts > 1) return malFormada;
    // Both framings at once, or a coding an HTTP/1.0 peer cannot send, are how requests are smuggled.
    if (codificaciones > 1 || (codificaciones && (largoCuerpo || http10))) return malFormada;
    m.fragmentado = codificaciones == 1;
    m.largo = largoCuerpo.value_or(0);
    // The library reads the body of any other method whole into memory; none of our routes takes one.
    bool llevaCuerpo = m.fragmentado || m.largo > 0;
    if (llevaCuerpo && metodo != "POST" && metodo != "PUT" && metodo != "PATCH" && metodo != "DELETE")
        return malFormada;
    return std::nullopt;
}

std::string respuestaRechazo(int estado, const std::string& mensaje, int reintentar = 0) {
    const char* razon = estado == 400   ? "Bad Request"
                        : estado == 431 ? "Request Header Fields Too Large"
                        : estado == 501 ? "Not Implemented"
                        : estado == 503 ? "Service Unavailable"
                        : estado == 505 ? "HTTP Version Not Supported"
                                        : "Error";
    std::string cuerpo = "{\"error\":\"" + mensaje + "\"}";
    return "HTTP/1.1 " + std::to_string(estado) + " " + razon +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(cuerpo.size()) + "\r\nCache-Control: no-store\r\n" +
           (reintentar > 0 ? "Retry-After: " + std::to_string(reintentar) + "\r\n" : "") +
           "Connection: close\r\n\r\n" + cuerpo;
}

// Follows a multipart body as it streams in and tells when a part header (or the preamble before the
// first part) grows past the limit: the library keeps a part header whole in memory until it ends.
class EscanerPartes {
public:
    void iniciar(const std::string& limite) {
        delimitador_ = limite.empty() ? "" : "\r\n--" + limite;
        // The first delimiter may open the body without the line break before it.
        cola_ = "\r\n";
        enCabecera_ = vistoUno_ = false;
        contados_ = 0;
    }
    bool activo() const { return !delimitador_.empty(); }

    bool alimentar(const char* d, std::size_t n, std::size_t maximo) {
        std::string buf = std::move(cola_);
        buf.append(d, n);
        std::size_t pos = 0;
        for (;;) {
            if (!enCabecera_) {
                auto f = buf.find(delimitador_, pos);
                if (f == std::string::npos) {
                    auto guardar = std::min(buf.size() - pos, delimitador_.size() - 1);
                    if (!vistoUno_) contados_ += buf.size() - pos - guardar;
                    cola_ = buf.substr(buf.size() - guardar);
                    return vistoUno_ || contados_ <= maximo;
                }
                vistoUno_ = true;
                enCabecera_ = true;
                contados_ = 0;
                pos = f + delimitador_.size();
            } else {
                auto f = buf.find("\r\n\r\n", pos);
                if (f == std::string::npos) {
                    auto guardar = std::min<std::size_t>(buf.size() - pos, 3);
                    contados_ += buf.size() - pos - guardar;
                    cola_ = buf.substr(buf.size() - guardar);
                    return contados_ <= maximo;
                }
                contados_ += f - pos;
                if (contados_ > maximo) return false;
                enCabecera_ = false;
                pos = f + 4;
            }
        }
    }

private:
    std::string delimitador_, cola_;
    bool enCabecera_ = false, vistoUno_ = false;
    std::size_t contados_ = 0;
};

void cerrarYa(int sock) {
    shutdown(sock, SHUT_RDWR);
    close(sock);
}

} // namespace

// One connection: the bytes received and not yet used, where it stands, and its request as the library
// reads and writes it.
class ServidorHttp::Conexion final : public httplib::Stream {
public:
    enum class Fase { cabecera, inactiva, cerrando };

    Conexion(int sock, const LimitesConexion& l) : sock_(sock), limites_(l) {
        direccionDe(sock, true, ipRemota_, puertoRemoto_);
        direccionDe(sock, false, ipLocal_, puertoLocal_);
        fase = Fase::cabecera;
        limite = Reloj::now() + limites_.cabeceras;
    }
    ~Conexion() override {
        if (sock_ >= 0) cerrarYa(sock_);
    }

    int sock() const { return sock_; }
    // The address whose share of the threads the request takes: the client's, as a trusted proxy names it.
    const std::string& par() const { return clave_; }

    // Reading thread: takes one buffer of what has arrived, to be examined before the next (a head that
    // is whole leaves the rest to the worker); false when the peer is gone.
    bool recibir() {
        char b[16 * 1024];
        for (;;) {
            auto n = recv(sock_, b, sizeof b, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n <= 0) return false;
            if (fase != Fase::cerrando) {
                entrada_.append(b, static_cast<std::size_t>(n));
                return true;
            }
            // Being closed: a little more is read out, not a whole upload.
            descartados_ += static_cast<std::size_t>(n);
            return descartados_ < descarteMaximo;
        }
    }

    bool hayDatos() const { return pos_ < entrada_.size(); }
    std::size_t pendientes() const { return entrada_.size() - pos_; }

    // Reading thread: whether a whole head is in; a refusal when it cannot be served.
    enum class Estado { falta, lista, rechazada };
    Estado examinar(Rechazo& rechazo) {
        // A peer may send empty lines before a request.
        while (entrada_.size() - pos_ >= 2 && entrada_.compare(pos_, 2, "\r\n") == 0)
            pos_ += 2;
        if (pos_ == entrada_.size()) {
            entrada_.clear();
            pos_ = 0;
            return Estado::falta;
        }
        auto fin = entrada_.find("\r\n\r\n", pos_);
        auto largo = fin == std::string::npos ? entrada_.size() - pos_ : fin - pos_;
        if (largo > limites_.cabeceraMaxima) {
            rechazo = {431, "Las cabeceras de la petición son demasiado grandes."};
            return Estado::rechazada;
        }
        if (fin == std::string::npos) return Estado::falta;
        marco_ = {};
        if (auto r = validarCabecera(entrada_.data() + pos_, largo, marco_)) {
            rechazo = *r;
            return Estado::rechazada;
        }
        finCabecera_ = fin + 4;
        bool deProxy =
            std::find(limites_.proxies.begin(), limites_.proxies.end(), ipRemota_) != limites_.proxies.end();
        clave_ = deProxy && !marco_.ipReal.empty() ? marco_.ipReal : ipRemota_;
        return Estado::lista;
    }

    // Worker: the request whose head is in starts being served.
    void empezarPeticion() {
        leidosCuerpo_ = 0;
        cerrar_ = marco_.fragmentado;
        roto_ = false;
        respuestaEmpezada_ = false;
        cabeceraRespuesta_.clear();
        inicioCuerpo_ = Reloj::now();
        ventana_ = 0;
        finVentana_ = inicioCuerpo_ + limites_.ventanaCuerpo;
        partes_.iniciar(marco_.limiteMultipart);
    }

    // Whether the connection must end once this request is answered.
    bool terminar() const { return cerrar_ || roto_; }

    // Reading thread: waits for the next request.
    void reposar() {
        fase = Fase::inactiva;
        desde = Reloj::now();
        limite = desde + limites_.inactividad;
        finCabecera_ = 0;
        if (pos_ > 0) {
            entrada_.erase(0, pos_);
            pos_ = 0;
        }
    }
    void empezarCabecera() {
        fase = Fase::cabecera;
        limite = Reloj::now() + limites_.cabeceras;
    }
    // Stops reading requests; what still arrives is read and dropped for a short while.
    void cerrarDespacio() {
        fase = Fase::cerrando;
        limite = Reloj::now() + plazoCierre;
        entrada_.clear();
        pos_ = 0;
        shutdown(sock_, SHUT_WR);
    }
    void enviarYa(const std::string& datos) {
        send(sock_, datos.data(), datos.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    bool is_readable() const override { return hayDatos() || listo(POLLIN, milisHasta(limiteCuerpo())); }
    bool is_writable() const override { return listo(POLLOUT, static_cast<int>(limites_.escritura.count())); }

    ssize_t read(char* ptr, size_t size) override {
        if (roto_) return -1;
        if (!hayDatos() && !llenar()) return -1;
        auto n = std::min(size, entrada_.size() - pos_);
        // Bytes after the head are the body: a multipart one is followed part by part.
        auto cuerpoDesde = std::max(pos_, finCabecera_);
        if (pos_ + n > finCabecera_) {
            auto deCuerpo = pos_ + n - cuerpoDesde;
            leidosCuerpo_ += deCuerpo;
            if (partes_.activo() &&
                !partes_.alimentar(entrada_.data() + cuerpoDesde, deCuerpo, limites_.cabeceraParteMaxima)) {
                roto_ = true;
                return -1;
            }
        }
        std::memcpy(ptr, entrada_.data() + pos_, n);
        pos_ += n;
        if (pos_ == entrada_.size()) {
            entrada_.clear();
            pos_ = finCabecera_ = 0;
        } else if (pos_ >= finCabecera_) {
            // Keep the offsets small: what was used is dropped.
            entrada_.erase(0, pos_);
            finCabecera_ = 0;
            pos_ = 0;
        }
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (roto_) return -1;
        if (respuestaEmpezada_) return enviar(ptr, size) ? static_cast<ssize_t>(size) : -1;
        // The head of the answer is held until whole, to see whether it ends the connection.
        cabeceraRespuesta_.append(ptr, size);
        for (;;) {
            auto fin = cabeceraRespuesta_.find("\r\n\r\n");
            if (fin == std::string::npos) {
                if (cabeceraRespuesta_.size() > 64 * 1024) return -1;
                return static_cast<ssize_t>(size);
            }
            auto cab = cabeceraRespuesta_.substr(0, fin + 2);
            auto resto = cabeceraRespuesta_.substr(fin + 4);
            if (cab.starts_with("HTTP/1.1 1")) {
                // "100 Continue" and the like: the real answer follows.
                if (!enviar(cab.data(), cab.size()) || !enviar("\r\n", 2)) return -1;
                cabeceraRespuesta_ = resto;
                continue;
            }
            respuestaEmpezada_ = true;
            cabeceraRespuesta_.clear();
            if (decidirCierre(cab)) cab = conCierre(cab);
            cab += "\r\n";
            if (!enviar(cab.data(), cab.size()) || (!resto.empty() && !enviar(resto.data(), resto.size())))
                return -1;
            return static_cast<ssize_t>(size);
        }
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

    Fase fase;
    Reloj::time_point limite;
    Reloj::time_point desde = Reloj::now(); // of the current idle spell, to pick the longest idle
    std::size_t atendidas = 0;

private:
    bool listo(short evento, int ms) const {
        pollfd p{sock_, evento, 0};
        for (;;) {
            int r = poll(&p, 1, ms);
            if (r < 0 && errno == EINTR) continue;
            return r > 0 && !(p.revents & (POLLERR | POLLNVAL));
        }
    }

    // The body must keep the minimum rate in every window and, taken whole, on average: a peer
    // trickling just enough per window cannot hold a thread for longer than its length allows.
    Reloj::time_point limiteCuerpo() const {
        auto ritmo = std::chrono::duration_cast<Reloj::duration>(limites_.ventanaCuerpo) *
                     static_cast<double>(leidosCuerpo_ + (entrada_.size() - pos_)) /
                     static_cast<double>(limites_.bytesPorVentana);
        return std::min(finVentana_, inicioCuerpo_ + limites_.ventanaCuerpo +
                                         std::chrono::duration_cast<Reloj::duration>(ritmo));
    }

    bool llenar() {
        for (;;) {
            if (ventana_ >= limites_.bytesPorVentana) {
                ventana_ = 0;
                finVentana_ = Reloj::now() + limites_.ventanaCuerpo;
            }
            int ms = milisHasta(limiteCuerpo());
            if (ms == 0 || !listo(POLLIN, ms)) return !(roto_ = true);
            char b[16 * 1024];
            auto n = recv(sock_, b, sizeof b, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return !(roto_ = true);
            entrada_.append(b, static_cast<std::size_t>(n));
            ventana_ += static_cast<std::size_t>(n);
            return true;
        }
    }

    bool enviar(const char* d, std::size_t n) {
        while (n > 0) {
            if (!is_writable()) return !(roto_ = true);
            auto r = send(sock_, d, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (r <= 0) return !(roto_ = true);
            d += r;
            n -= static_cast<std::size_t>(r);
        }
        return true;
    }

    // An answer ends the connection when it says so, after a refused request, and when part of the body
    // was left unread: what follows on the connection would be read as a new request.
    bool decidirCierre(const std::string& cab) {
        auto espacio = cab.find(' ');
        int estado = espacio == std::string::npos ? 0 : std::atoi(cab.c_str() + espacio + 1);
        if (estado == 400 || estado == 408 || estado == 411 || estado == 413 || estado == 414 ||
            estado == 431 || estado == 501 || estado == 505)
            cerrar_ = true;
        if (!marco_.fragmentado && leidosCuerpo_ < marco_.largo) cerrar_ = true;
        std::size_t p = 0;
        while ((p = cab.find("\r\n", p)) != std::string::npos) {
            p += 2;
            std::string_view l(cab.data() + p, cab.size() - p);
            l = l.substr(0, l.find("\r\n"));
            if (empiezaSinMayusculas(l, "Connection:") && recortarOws(l.substr(11)) == "close")
                cerrar_ = true;
        }
        return cerrar_;
    }

    static std::string conCierre(const std::string& cab) {
        std::string r;
        std::size_t p = 0;
        while (p < cab.size()) {
            auto fin = cab.find("\r\n", p);
            auto l = cab.substr(p, fin + 2 - p);
            p = fin + 2;
            if (empiezaSinMayusculas(l, "Connection:") || empiezaSinMayusculas(l, "Keep-Alive:")) continue;
            r += l;
        }
        return r + "Connection: close\r\n";
    }

    int sock_;
    const LimitesConexion& limites_;
    std::string ipRemota_, ipLocal_, clave_;
    int puertoRemoto_ = 0, puertoLocal_ = 0;
    std::string entrada_;
    std::size_t pos_ = 0, finCabecera_ = 0, descartados_ = 0;
    Marco marco_;
    uint64_t leidosCuerpo_ = 0;
    bool cerrar_ = false, roto_ = false, respuestaEmpezada_ = false;
    std::string cabeceraRespuesta_;
    Reloj::time_point inicioCuerpo_, finVentana_;
    std::size_t ventana_ = 0;
    EscanerPartes partes_;
};

namespace {
thread_local ServidorHttp::Conexion* actual = nullptr;
}

// The library hands each accepted socket to its task queue. This one takes it on the listening thread at
// once; the reading thread and our own workers then serve it.
class ServidorHttp::Cola final : public httplib::TaskQueue {
public:
    explicit Cola(ServidorHttp& s) : s_(s) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { s_.detenerHilos(); }

private:
    ServidorHttp& s_;
};

ServidorHttp::ServidorHttp(LimitesConexion limites) : limites_(limites) {
    // Each connection is a file: take all the room the system allows, and stay below it.
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0) {
        if (r.rlim_cur < r.rlim_max) {
            r.rlim_cur = r.rlim_max;
            setrlimit(RLIMIT_NOFILE, &r);
            getrlimit(RLIMIT_NOFILE, &r);
        }
        if (r.rlim_cur != RLIM_INFINITY && r.rlim_cur < limites_.conexiones + 128)
            limites_.conexiones = r.rlim_cur > 256 ? r.rlim_cur - 128 : r.rlim_cur / 2;
    }
    new_task_queue = [this] {
        arrancar();
        return new Cola(*this);
    };
}

ServidorHttp::~ServidorHttp() {
    detenerHilos();
}

void ServidorHttp::ampliarCola() {
    socket_t s = svr_sock_;
    if (s != INVALID_SOCKET) ::listen(s, 1024);
}

void ServidorHttp::fiarseDe(std::vector<std::string> proxies) {
    limites_.proxies = std::move(proxies);
}

void ServidorHttp::hilos(std::size_t n) {
    limites_.hilos = n;
    limites_.esperandoPorPar = n;
    limites_.esperaMaxima = 4 * n;
}

int ServidorHttp::socketActual() {
    return actual ? actual->socket() : -1;
}

void ServidorHttp::arrancar() {
    std::lock_guard b(mutex_);
    detenido_ = false;
    if (sondeando_) return;
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    aviso_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = aviso_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, aviso_, &e);
    sondeando_ = true;
    sondeo_ = std::thread([this] { sondear(); });
}

void ServidorHttp::avisar() {
    uint64_t uno = 1;
    [[maybe_unused]] auto r = ::write(aviso_, &uno, sizeof uno);
}

bool ServidorHttp::process_and_close_socket(socket_t sock) {
    {
        std::lock_guard b(mutex_);
        if (detenido_ || !sondeando_) {
            cerrarYa(sock);
            return true;
        }
        nuevas_.push_back(sock);
    }
    avisar();
    return true;
}

// The reading thread: every connection that is not being served sits here, reading its next head.
void ServidorHttp::sondear() {
    std::unordered_map<int, std::unique_ptr<Conexion>> conexiones;
    // Bytes of unfinished heads held here, all connections together: each may hold 64 KiB, and thousands
    // of connections that much memory.
    std::size_t enCabeceras = 0;
    auto pendientes = [&](int fd) {
        auto it = conexiones.find(fd);
        return it == conexiones.end() ? std::size_t{0} : it->second->pendientes();
    };
    auto quitar = [&](int fd) {
        enCabeceras -= pendientes(fd);
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        conexiones.erase(fd);
    };
    auto vigilar = [&](std::unique_ptr<Conexion> c) {
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.fd = c->sock();
        epoll_ctl(epoll_, EPOLL_CTL_ADD, c->sock(), &e);
        conexiones[c->sock()] = std::move(c);
    };
    const Rechazo ocupado{503, "El servicio está ocupado. Intente de nuevo en unos segundos."};
    auto rechazar = [&](Conexion& c, const Rechazo& r, int reintentar = 0) {
        c.enviarYa(respuestaRechazo(r.estado, r.mensaje, reintentar));
        c.cerrarDespacio();
    };
    // A head that is complete leaves for a worker; a bad one is refused; else it keeps waiting.
    auto examinar = [&](int fd) {
        auto& c = *conexiones[fd];
        if (c.fase == Conexion::Fase::cerrando) return;
        if (!c.hayDatos()) return;
        if (c.fase == Conexion::Fase::inactiva) c.empezarCabecera();
        Rechazo r{};
        switch (c.examinar(r)) {
        case Conexion::Estado::falta:
            return;
        case Conexion::Estado::rechazada:
            rechazar(c, r);
            return;
        case Conexion::Estado::lista: {
            epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
            auto propia = std::move(conexiones[fd]);
            conexiones.erase(fd);
            despachar(std::move(propia));
            return;
        }
        }
    };
    std::vector<epoll_event> eventos(256);
    auto ultimoBarrido = Reloj::now();
    for (;;) {
        int n = epoll_wait(epoll_, eventos.data(), static_cast<int>(eventos.size()), 100);
        std::vector<int> nuevas;
        std::vector<std::unique_ptr<Conexion>> vueltas;
        bool fin;
        {
            std::lock_guard b(mutex_);
            nuevas.swap(nuevas_);
            vueltas.swap(vueltas_);
            fin = detenido_;
        }
        if (fin) {
            for (int s : nuevas)
                cerrarYa(s);
            break;
        }
        for (auto& c : vueltas) {
            int fd = c->sock();
            vigilar(std::move(c));
            examinar(fd);
            enCabeceras += pendientes(fd);
        }
        for (int s : nuevas) {
            if (conexiones.size() >= limites_.conexiones) {
                // Full: the connection idle the longest gives way; with none idle, the new one is told.
                Conexion* vieja = nullptr;
                for (auto& [fd, c] : conexiones)
                    if (c->fase == Conexion::Fase::inactiva && (!vieja || c->desde < vieja->desde))
                        vieja = c.get();
                if (vieja) {
                    quitar(vieja->sock());
                } else {
                    auto c = std::make_unique<Conexion>(s, limites_);
                    rechazar(*c, ocupado, limites_.reintentarSeg);
                    // Told, and read out briefly, unless even that room is gone.
                    if (conexiones.size() < limites_.conexiones + 64) vigilar(std::move(c));
                    continue;
                }
            }
            vigilar(std::make_unique<Conexion>(s, limites_));
        }
        for (int i = 0; i < n; ++i) {
            int fd = eventos[static_cast<std::size_t>(i)].data.fd;
            if (fd == aviso_) {
                uint64_t v;
                [[maybe_unused]] auto r = ::read(aviso_, &v, sizeof v);
                continue;
            }
            auto it = conexiones.find(fd);
            if (it == conexiones.end()) continue;
            auto antes = it->second->pendientes();
            if (!it->second->recibir()) {
                quitar(fd);
                continue;
            }
            examinar(fd);
            enCabeceras += pendientes(fd);
            enCabeceras -= antes;
            if (enCabeceras > limites_.cabecerasEnTotal && pendientes(fd) > 0) {
                auto& c = *conexiones[fd];
                enCabeceras -= c.pendientes();
                rechazar(c, ocupado, limites_.reintentarSeg);
            }
        }
        if (Reloj::now() - ultimoBarrido >= milliseconds(50)) {
            ultimoBarrido = Reloj::now();
            std::vector<int> vencidas;
            for (auto& [fd, c] : conexiones)
                if (c->limite <= ultimoBarrido) vencidas.push_back(fd);
            for (int fd : vencidas)
                quitar(fd);
        }
    }
    for (auto& [fd, c] : conexiones)
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    conexiones.clear();
}

bool ServidorHttp::puedeActivar(const Par& p) const {
    return p.activas < limites_.porPar &&
           (ocupadas_ < limites_.hilos / 2 || p.activas < limites_.porParOcupado);
}

void ServidorHttp::activar(std::unique_ptr<Conexion> c, Par& p) {
    ++p.activas;
    ++ocupadas_;
    listas_.push_back(std::move(c));
    // Every waiting request gets a thread of its own while there is room for one.
    if (listas_.size() > libres_ && hilos_.size() < limites_.hilos) {
        ++libres_;
        hilos_.emplace_back([this] { trabajar(); });
    }
    cv_.notify_one();
}

void ServidorHttp::despachar(std::unique_ptr<Conexion> c) {
    std::unique_lock b(mutex_);
    if (detenido_) return;
    auto& p = pares_[c->par()];
    bool hayHilo = listas_.size() < libres_ || hilos_.size() < limites_.hilos;
    auto enCola = esperando_ + (listas_.size() > libres_ ? listas_.size() - libres_ : 0);
    bool cabe = enCola < limites_.esperaMaxima;
    if (puedeActivar(p) && (hayHilo || cabe)) {
        activar(std::move(c), p);
        return;
    }
    if (puedeActivar(p) || !cabe || p.esperando.size() >= limites_.esperandoPorPar) {
        if (p.activas == 0 && p.esperando.empty()) pares_.erase(c->par());
        b.unlock();
        c->enviarYa(respuestaRechazo(503, "El servicio está ocupado. Intente de nuevo en unos segundos.",
                                     limites_.reintentarSeg));
        c->cerrarDespacio();
        devolver(std::move(c));
        return;
    }
    ++esperando_;
    p.esperando.push_back(std::move(c));
}

void ServidorHttp::devolver(std::unique_ptr<Conexion> c) {
    {
        std::lock_guard b(mutex_);
        if (detenido_) return;
        vueltas_.push_back(std::move(c));
    }
    avisar();
}

void ServidorHttp::trabajar() {
    std::unique_lock b(mutex_);
    for (;;) {
        cv_.wait(b, [&] { return detenido_ || !listas_.empty(); });
        if (listas_.empty()) break;
        auto c = std::move(listas_.front());
        listas_.pop_front();
        --libres_;
        b.unlock();
        auto par = c->par();
        if (atender(*c))
            c->reposar();
        else
            c->cerrarDespacio();
        devolver(std::move(c));
        b.lock();
        ++libres_;
        --ocupadas_;
        auto& p = pares_[par];
        --p.activas;
        // The freed room goes first to the same peer's next waiting request, then to any that may go.
        if (!detenido_) {
            if (!p.esperando.empty() && puedeActivar(p)) {
                --esperando_;
                auto siguiente = std::move(p.esperando.front());
                p.esperando.pop_front();
                activar(std::move(siguiente), p);
            }
            for (auto it = pares_.begin(); it != pares_.end() && esperando_ > 0; ++it)
                while (!it->second.esperando.empty() && puedeActivar(it->second)) {
                    --esperando_;
                    auto siguiente = std::move(it->second.esperando.front());
                    it->second.esperando.pop_front();
                    activar(std::move(siguiente), it->second);
                }
        }
        if (p.activas == 0 && p.esperando.empty()) pares_.erase(par);
    }
    --libres_;
}

bool ServidorHttp::atender(Conexion& c) {
    actual = &c;
    c.empezarPeticion();
    bool ultima = ++c.atendidas >= limites_.peticionesPorConexion;
    bool cerrada = false;
    bool bien = process_request(c, ultima, cerrada, nullptr);
    actual = nullptr;
    return bien && !cerrada && !ultima && !c.terminar();
}

void ServidorHttp::detenerHilos() {
    std::vector<std::thread> hilos;
    std::thread sondeo;
    {
        std::lock_guard b(mutex_);
        detenido_ = true;
        listas_.clear();
        for (auto& [ip, p] : pares_)
            p.esperando.clear();
        esperando_ = 0;
        hilos.swap(hilos_);
        sondeo.swap(sondeo_);
        cv_.notify_all();
    }
    if (aviso_ >= 0) avisar();
    for (auto& h : hilos)
        h.join();
    if (sondeo.joinable()) sondeo.join();
    std::lock_guard b(mutex_);
    vueltas_.clear();
    for (int s : nuevas_)
        cerrarYa(s);
    nuevas_.clear();
    libres_ = ocupadas_ = 0;
    pares_.clear();
    if (sondeando_) {
        close(epoll_);
        close(aviso_);
        epoll_ = aviso_ = -1;
        sondeando_ = false;
    }
}

} // namespace servicio

// zelvo-servicio behind Debian's nginx with the configuration the project ships (servicio/nginx), the
// way a service facing the internet runs: the client's upload and listing go through it, uploads stream
// through without waiting for their end, and the per-address limits hold per person, since the service
// takes the person's address from nginx alone.
#include "comun/esperar.h"
#include "comun/tls_prueba.h"
#include "platform/almacen_seguro.h"
#include "service/api.h"
#include "servicio_local.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace prueba;
using Reloj = std::chrono::steady_clock;

namespace {

// nginx connects to the service from this address: the one given to `--proxy`. The test itself talks to
// the service (its control levers) from 127.0.0.1, which is then not the proxy.
const char* kDireccionProxy = "127.0.0.2";
// Two people, each from an address of their own.
const char* kPersonaA = "127.0.0.3";
const char* kPersonaB = "127.0.0.4";

int puertoLibre() {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("sin puerto libre");
    return s.serverPort();
}

QByteArray leerTodo(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool escribirTodo(const QString& ruta, const QByteArray& datos) {
    QFile f(ruta);
    return f.open(QIODevice::WriteOnly) && f.write(datos) == datos.size();
}

// The shipped listening configuration, on a loopback port and with this run's certificate: nothing else
// of it is changed, so that its TLS settings are the ones a deployment gets.
QByteArray escuchaTls(const QByteArray& enviada, int puerto, const QString& certificado,
                      const QString& clave) {
    QByteArray conf = enviada;
    const std::pair<QByteArray, QByteArray> cambios[] = {
        {"listen 443 ssl http2;", "listen 127.0.0.1:" + QByteArray::number(puerto) + " ssl http2;"},
        // The machine may have no IPv6 loopback.
        {"listen [::]:443 ssl http2;", ""},
        {"/etc/zelvo/tls/fullchain.pem", certificado.toLocal8Bit()},
        {"/etc/zelvo/tls/privkey.pem", clave.toLocal8Bit()},
    };
    for (const auto& [antes, despues] : cambios) {
        if (!conf.contains(antes))
            throw std::runtime_error("zelvo-escucha.conf cambió: " + antes.toStdString());
        conf.replace(antes, despues);
    }
    return conf;
}

// nginx with the shipped configuration under a prefix of its own: only where it listens and where the
// service is are the test's. With a certificate it listens with the shipped TLS settings.
class Nginx {
public:
    Nginx(int puerto, int puertoServicio, const CertificadoPrueba* tls = nullptr)
        : _puerto(puerto), _tls(tls != nullptr) {
        const QString programa =
            QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/local/sbin", "/usr/bin"});
        if (programa.isEmpty())
            throw std::runtime_error("nginx no está instalado (scripts/instalar_paquetes.sh)");
        if (!_prefijo.isValid()) throw std::runtime_error("sin carpeta temporal");
        // Run as root, nginx's workers are another user and must reach their temporary folders.
        chmod(_prefijo.path().toLocal8Bit().constData(), 0755);
        const QString origen = QStringLiteral(ZELVO_NGINX_CONF);
        QByteArray servicio = leerTodo(origen + "/zelvo-servicio.conf");
        const QByteArray predeterminado = "server 127.0.0.1:8470;";
        if (!servicio.contains(predeterminado)) throw std::runtime_error("zelvo-servicio.conf cambió");
        servicio.replace(predeterminado, "server 127.0.0.1:" + QByteArray::number(puertoServicio) + ";");
        servicio += QByteArray("\nproxy_bind ") + kDireccionProxy + ";\n";
        QByteArray escucha = "listen 127.0.0.1:" + QByteArray::number(puerto) + ";\n";
        if (tls) {
            // Read by nginx's master before it drops to the workers' user; the key for it alone.
            const QString certificado = archivo("fullchain.pem"), clave = archivo("privkey.pem");
            if (!escribirTodo(certificado, tls->certificado.toPem()) ||
                !escribirTodo(clave, tls->clave.toPem()) || chmod(clave.toLocal8Bit().constData(), 0600) != 0)
                throw std::runtime_error("no se pudo guardar el certificado");
            escucha = escuchaTls(leerTodo(origen + "/zelvo-escucha.conf"), puerto, certificado, clave);
        }
        if (!escribirTodo(archivo("zelvo.conf"), leerTodo(origen + "/zelvo.conf")) ||
            !escribirTodo(archivo("zelvo-servicio.conf"), servicio) ||
            !escribirTodo(archivo("zelvo-escucha.conf"), escucha))
            throw std::runtime_error("no se pudo preparar la configuración de nginx");
        _proceso.setProcessChannelMode(QProcess::MergedChannels);
        // A test killed at its time limit takes nginx with it, rather than leaving it on the port.
        _proceso.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        _proceso.start(programa, {"-p", _prefijo.path() + "/", "-c", archivo("zelvo.conf"), "-e", "stderr",
                                  "-g", "daemon off;"});
        if (!_proceso.waitForStarted(10000)) throw std::runtime_error("nginx no arrancó");
        // Ready once it accepts a connection; an nginx that gave up says why.
        const auto limite = Reloj::now() + std::chrono::seconds(30);
        while (!acepta()) {
            if (_proceso.state() != QProcess::Running || Reloj::now() > limite)
                throw std::runtime_error("nginx no escucha: " +
                                         (_proceso.readAll() + registro()).toStdString());
            _proceso.waitForFinished(50);
        }
    }
    ~Nginx() {
        _proceso.terminate();
        if (!_proceso.waitForFinished(10000)) {
            _proceso.kill();
            _proceso.waitForFinished(2000);
        }
    }

    QString base() const {
        return QStringLiteral("%1://127.0.0.1:%2").arg(_tls ? "https" : "http").arg(_puerto);
    }
    int puerto() const { return _puerto; }
    QByteArray registro() const { return leerTodo(archivo("error.log")); }
    // Request bodies nginx kept on its own disk.
    int cuerposGuardados() const { return QDir(archivo("tmp-cuerpos")).entryList(QDir::Files).size(); }

private:
    QString archivo(const QString& nombre) const { return _prefijo.filePath(nombre); }
    bool acepta() const {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(_puerto));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        return ok;
    }

    int _puerto;
    bool _tls;
    QTemporaryDir _prefijo;
    QProcess _proceso;
};

// A connection to nginx from another loopback address, as another person's machine would come.
int conectarDesde(const char* ip, int puerto) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &local.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(puerto));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        throw std::runtime_error(std::string("no se pudo conectar desde ") + ip);
    }
    return s;
}

bool enviar(int s, const QByteArray& datos) {
    for (qsizetype hecho = 0; hecho < datos.size();) {
        auto n = send(s, datos.constData() + hecho, static_cast<size_t>(datos.size() - hecho), MSG_NOSIGNAL);
        if (n <= 0) return false;
        hecho += n;
    }
    return true;
}

struct Respuesta {
    int estado = -1;
    QByteArray cabeceras, cuerpo;
};

Respuesta analizar(const QByteArray& todo) {
    Respuesta r;
    const auto fin = todo.indexOf("\r\n\r\n");
    if (!todo.startsWith("HTTP/1.1 ") || fin < 0) return r;
    r.estado = todo.mid(9, 3).toInt();
    r.cabeceras = todo.left(fin);
    r.cuerpo = todo.mid(fin + 4);
    return r;
}

// Requests whose answers arrive in any order; each ends when the peer closes (requests here say
// `Connection: close`).
struct EnCurso {
    int s = -1;
    QByteArray datos;
    bool cerrada = false;
};

// Reads from all of them until at least `cuantas` are closed or `ms` passed; returns how many are.
std::size_t leerHasta(std::vector<EnCurso>& v, std::size_t cuantas, int ms) {
    const auto limite = Reloj::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::vector<pollfd> p;
        std::vector<EnCurso*> abiertas;
        for (auto& e : v)
            if (!e.cerrada) {
                p.push_back({e.s, POLLIN, 0});
                abiertas.push_back(&e);
            }
        const std::size_t cerradas = v.size() - abiertas.size();
        if (cerradas >= cuantas) return cerradas;
        // With no time left, what has already arrived is still read.
        auto falta = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(limite - Reloj::now()).count());
        if (poll(p.data(), p.size(), static_cast<int>(falta)) <= 0) {
            if (falta == 0) return cerradas;
            continue;
        }
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char b[16384];
            auto n = recv(p[i].fd, b, sizeof b, 0);
            if (n > 0) {
                abiertas[i]->datos.append(b, n);
            } else {
                abiertas[i]->cerrada = true;
                close(p[i].fd);
            }
        }
    }
}

Respuesta recibir(int s, int ms = 60000) {
    std::vector<EnCurso> una{{s}};
    leerHasta(una, 1, ms);
    if (!una[0].cerrada) close(s);
    return analizar(una[0].datos);
}

QByteArray peticion(const QByteArray& metodo, const QByteArray& ruta, const QByteArray& token = {},
                    const QByteArray& cuerpo = {}, const QByteArray& extra = {}) {
    QByteArray p = metodo + " " + ruta + " HTTP/1.1\r\nHost: zelvo.prueba\r\nConnection: close\r\n" + extra;
    if (!token.isEmpty()) p += "Authorization: Bearer " + token + "\r\n";
    if (!cuerpo.isEmpty() || metodo == "POST")
        p +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(cuerpo.size()) + "\r\n";
    return p + "\r\n" + cuerpo;
}

Respuesta pedir(const char* desde, int puerto, const QByteArray& datos) {
    int s = conectarDesde(desde, puerto);
    enviar(s, datos);
    return recibir(s);
}

QByteArray ingreso(const QByteArray& usuario, const QByteArray& clave) {
    return R"({"username":")" + usuario + R"(","password":")" + clave + R"("})";
}

QByteArray aleatorio(qsizetype n) {
    QByteArray b(n, '\0');
    QRandomGenerator gen(11);
    gen.fillRange(reinterpret_cast<quint32*>(b.data()), n / 4);
    return b;
}

} // namespace

class TstE2eNginx : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void subidaYListadoDelCliente();
    void porTlsConLaEscuchaEnviada();
    void subidaSinEsperarAlCuerpo();
    void ingresosPorPersona();
    void conexionesPorPersona();
    void muchasPersonasTrasElProxy();

private:
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Nginx> _nginx;
    QNetworkAccessManager _red;
    AlmacenMemoria _almacen;
    std::unique_ptr<Api> _api;
    QTemporaryDir _dir;
};

void TstE2eNginx::initTestCase() {
    const int puerto = puertoLibre();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(puerto);
    // The addresses the service hands out (downloads) lead through nginx too.
    _servicio = std::make_unique<ServicioLocal>(
        QStringList{"--proxy", QString::fromLatin1(kDireccionProxy), "--base-publica", base});
    _nginx = std::make_unique<Nginx>(puerto, _servicio->puerto());
    _api = std::make_unique<Api>(QUrl(_nginx->base()), &_red, &_almacen);
    esperar(_api->login("ana@zelvo.test", "ana-demo"), 60000);
    QVERIFY(_api->token);
}

void TstE2eNginx::cleanup() {
    if (QTest::currentTestFailed()) qWarning().noquote() << _nginx->registro();
}

void TstE2eNginx::cleanupTestCase() {
    _api.reset();
    _nginx.reset();
    _servicio.reset();
}

void TstE2eNginx::subidaYListadoDelCliente() {
    Api& api = *_api;
    const QString carpeta = esperar(api.crearCarpeta(std::nullopt, "Por el frente"));
    const QByteArray contenido = aleatorio(24 * 1024 * 1024 + 3);
    const QString ruta = _dir.filePath("grande.bin");
    QVERIFY(escribirTodo(ruta, contenido));
    const QString id = esperar(api.subirRuta(carpeta, ruta, QString::fromUtf8("Año grande.bin")), 60000);
    QVERIFY(!id.isEmpty());

    const auto lista = esperar(api.listar(carpeta));
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].id, id);
    QCOMPARE(lista[0].nombre, QString::fromUtf8("Año grande.bin"));
    QCOMPARE(lista[0].tamano, contenido.size());
    const auto raiz = esperar(api.listar(std::nullopt));
    QVERIFY(std::any_of(raiz.cbegin(), raiz.cend(),
                        [&](const ZelvoItem& i) { return i.id == carpeta && i.esCarpeta; }));

    const QUrl direccion = esperar(api.urlDescarga(id));
    QVERIFY2(direccion.toString().startsWith(_nginx->base() + "/contenido/"),
             qPrintable(direccion.toString()));
    const auto bajada = ServicioLocal::obtener(direccion);
    QCOMPARE(bajada.estado, 200);
    QVERIFY(bajada.cuerpo == contenido);
    QCOMPARE(_nginx->cuerposGuardados(), 0);
}

void TstE2eNginx::porTlsConLaEscuchaEnviada() {
    // The shipped zelvo-escucha.conf with a certificate made for this run, the client trusting only that.
    const auto certificado = certificadoPrueba();
    QVERIFY2(certificado.valido(), certificado.error.constData());
    Nginx tls(puertoLibre(), _servicio->puerto(), &certificado);
    QVERIFY(tls.base().startsWith("https://"));
    const auto aviso = qScopeGuard([&] {
        if (QTest::currentTestFailed()) qWarning().noquote() << tls.registro();
    });
    AlmacenMemoria almacen;
    {
        // Not yet trusted: the client refuses the connection instead of signing in over it.
        QNetworkAccessManager red;
        Api api(QUrl(tls.base()), &red, &almacen);
        bool rechazado = false;
        try {
            esperar(api.login("ana@zelvo.test", "ana-demo"), 60000);
        } catch (const std::exception&) {
            rechazado = true;
        }
        QVERIFY(rechazado);
        QVERIFY(!api.token);
    }
    ConfianzaPrueba confianza(certificado.certificado);
    QNetworkAccessManager red;
    Api api(QUrl(tls.base()), &red, &almacen);
    try {
        esperar(api.login("ana@zelvo.test", "ana-demo"), 60000);
    } catch (const std::exception& e) {
        QFAIL(e.what());
    }
    QVERIFY(api.token);
    const QString carpeta = esperar(api.crearCarpeta(std::nullopt, "Por TLS"));
    const QByteArray contenido = aleatorio(3 * 1024 * 1024 + 5);
    const QString ruta = _dir.filePath("cifrado.bin");
    QVERIFY(escribirTodo(ruta, contenido));
    const QString id = esperar(api.subirRuta(carpeta, ruta, QString::fromUtf8("Señal cifrada.bin")), 60000);
    QVERIFY(!id.isEmpty());
    const auto lista = esperar(api.listar(carpeta));
    QCOMPARE(lista.size(), 1);
    QCOMPARE(lista[0].id, id);
    QCOMPARE(lista[0].nombre, QString::fromUtf8("Señal cifrada.bin"));
    QCOMPARE(lista[0].tamano, contenido.size());
    // Streamed through, as over plain HTTP.
    QCOMPARE(tls.cuerposGuardados(), 0);
}

void TstE2eNginx::subidaSinEsperarAlCuerpo() {
    // An upload whose first part reaches the service while the rest is still on its way: nginx does
    // not hold a body back until its end (which for 2 GiB would mean as much of its own disk first).
    const QByteArray limite = "limite-de-prueba";
    const QByteArray contenido = aleatorio(8 * 1024 * 1024);
    const QByteArray cuerpo = "--" + limite +
                              "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"flujo.bin\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n" +
                              contenido + "\r\n--" + limite + "--\r\n";
    const QByteArray cabeza = "POST /api/files/upload HTTP/1.1\r\nHost: zelvo.prueba\r\nConnection: close\r\n"
                              "Authorization: Bearer " +
                              _api->token->toUtf8() +
                              "\r\nContent-Type: multipart/form-data; boundary=" + limite +
                              "\r\nContent-Length: " + QByteArray::number(cuerpo.size()) + "\r\n\r\n";
    const qsizetype primero = 2 * 1024 * 1024;
    int s = conectarDesde("127.0.0.1", _nginx->puerto());
    QVERIFY(enviar(s, cabeza + cuerpo.left(primero)));

    // The service writes an upload to its temporary folder as it arrives.
    const QDir temporal(_servicio->datos() + "/tmp");
    auto recibido = [&] {
        qint64 mayor = 0;
        for (const auto& i : temporal.entryInfoList(QDir::Files))
            mayor = std::max(mayor, i.size());
        return mayor;
    };
    QTRY_VERIFY_WITH_TIMEOUT(recibido() >= 1024 * 1024, 30000);
    QCOMPARE(_nginx->cuerposGuardados(), 0);

    QVERIFY(enviar(s, cuerpo.mid(primero)));
    const auto r = recibir(s);
    QCOMPARE(r.estado, 200);
    QVERIFY2(r.cuerpo.contains("\"size\":" + QByteArray::number(contenido.size())), r.cuerpo.constData());
}

void TstE2eNginx::ingresosPorPersona() {
    const int puerto = _nginx->puerto();
    // A guesses passwords, and even claims B's address: nginx replaces the header with A's own.
    const QByteArray suplanta = QByteArray("X-Real-IP: ") + kPersonaB + "\r\n";
    for (int i = 0; i < 5; ++i) {
        const auto r =
            pedir(kPersonaA, puerto,
                  peticion("POST", "/api/auth/login", {},
                           ingreso("nadie" + QByteArray::number(i) + "@zelvo.test", "mala"), suplanta));
        QCOMPARE(r.estado, 422);
    }
    // From here A waits, by the service's count for A's address alone.
    const auto detenida = pedir(
        kPersonaA, puerto, peticion("POST", "/api/auth/login", {}, ingreso("ana@zelvo.test", "ana-demo")));
    QCOMPARE(detenida.estado, 429);
    QVERIFY(detenida.cabeceras.contains("Retry-After: "));
    QVERIFY2(detenida.cuerpo.contains("Demasiados intentos"), detenida.cuerpo.constData());
    // B, with no failures, signs in as usual.
    const auto libre = pedir(kPersonaB, puerto,
                             peticion("POST", "/api/auth/login", {}, ingreso("ana@zelvo.test", "ana-demo")));
    QCOMPARE(libre.estado, 200);

    // A flood from one address ends at nginx (its own page, not the service's JSON), before the service
    // is asked at all; B still gets through.
    int rechazadas = 0, enNginx = 0;
    for (int i = 0; i < 20; ++i) {
        const auto r =
            pedir(kPersonaA, puerto, peticion("POST", "/api/auth/login", {}, ingreso("x@zelvo.test", "x")));
        if (r.estado == 429) ++rechazadas;
        if (r.estado == 429 && r.cuerpo.contains("<html>")) ++enNginx;
    }
    QCOMPARE(rechazadas, 20);
    QVERIFY2(enNginx >= 10, qPrintable(QString::number(enNginx)));
    QCOMPARE(pedir(kPersonaB, puerto,
                   peticion("POST", "/api/auth/login", {}, ingreso("ana@zelvo.test", "ana-demo")))
                 .estado,
             200);
    // The service's levers are not reachable through the front.
    QCOMPARE(pedir(kPersonaB, puerto, peticion("DELETE", "/_control/fallos")).estado, 404);
}

void TstE2eNginx::conexionesPorPersona() {
    const int puerto = _nginx->puerto();
    const QByteArray token = _api->token->toUtf8();
    // A's listings are held by the service for a while; A sends more of them than A's share at nginx
    // (16 in progress at once).
    const std::size_t enviadas = 24, porPersona = 16;
    const auto regla = _servicio->control(
        "POST", "/_control/fallos",
        nlohmann::json{
            {"ruta", "/api/files"}, {"metodo", "GET"}, {"retraso_ms", 20000}, {"veces", enviadas}});
    QCOMPARE(regla.estado, 200);
    std::vector<EnCurso> deA;
    for (std::size_t i = 0; i < enviadas; ++i) {
        deA.push_back({conectarDesde(kPersonaA, puerto)});
        QVERIFY(enviar(deA.back().s, peticion("GET", "/api/files", token)));
    }
    // Those beyond A's share are refused at once...
    QCOMPARE(leerHasta(deA, enviadas - porPersona, 15000), enviadas - porPersona);
    // ... while B is served as usual, with A's listings still held.
    QCOMPARE(pedir(kPersonaB, puerto, peticion("GET", "/api/perfil", token)).estado, 200);
    QVERIFY(leerHasta(deA, enviadas, 0) < enviadas);
    // A's held listings all end well.
    QCOMPARE(leerHasta(deA, enviadas, 60000), enviadas);
    std::size_t rechazadas = 0, bien = 0;
    for (const auto& e : deA) {
        const int estado = analizar(e.datos).estado;
        rechazadas += estado == 429;
        bien += estado == 200;
    }
    // A connection of A's that nginx was still closing may count against A too: at least 8 refused.
    QVERIFY2(rechazadas >= enviadas - porPersona && rechazadas + bien == enviadas,
             qPrintable(QStringLiteral("%1 rechazadas, %2 bien").arg(rechazadas).arg(bien)));
    QVERIFY(bien > 0);
    _servicio->control("DELETE", "/_control/fallos");
}

void TstE2eNginx::muchasPersonasTrasElProxy() {
    // Three people with 12 held listings each, within their share at nginx: 36 requests that all reach
    // the service from nginx's one address, more than the service lets one address have served at once.
    // The proxy is not held to that, so all of them run together and a fourth person is served
    // meanwhile, not after them.
    const int puerto = _nginx->puerto();
    const QByteArray token = _api->token->toUtf8();
    const std::size_t porCabeza = 12;
    const char* personas[] = {kPersonaA, "127.0.0.5", "127.0.0.6"};
    const std::size_t enviadas = porCabeza * std::size(personas);
    QCOMPARE(_servicio
                 ->control("POST", "/_control/fallos",
                           nlohmann::json{{"ruta", "/api/files"},
                                          {"metodo", "GET"},
                                          {"retraso_ms", 20000},
                                          {"veces", enviadas}})
                 .estado,
             200);
    std::vector<EnCurso> retenidas;
    for (const char* persona : personas)
        for (std::size_t i = 0; i < porCabeza; ++i) {
            retenidas.push_back({conectarDesde(persona, puerto)});
            QVERIFY(enviar(retenidas.back().s, peticion("GET", "/api/files", token)));
        }
    QCOMPARE(pedir(kPersonaB, puerto, peticion("GET", "/api/perfil", token)).estado, 200);
    QCOMPARE(leerHasta(retenidas, enviadas, 0), 0u);
    QCOMPARE(leerHasta(retenidas, enviadas, 60000), enviadas);
    std::size_t bien = 0;
    for (const auto& e : retenidas)
        bien += analizar(e.datos).estado == 200;
    QCOMPARE(bien, enviadas);
    _servicio->control("DELETE", "/_control/fallos");
}

QTEST_GUILESS_MAIN(TstE2eNginx)
#include "tst_e2e_nginx.moc"

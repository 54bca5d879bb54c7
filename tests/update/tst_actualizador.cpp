// The updater against a loopback server: the check, the streamed download with its limits, the offer,
// and the installation's conditions and arguments, with the desktop faked.
#include "comun/esperar.h"
#include "comun/plataforma_falsa.h"
#include "comun/tls_prueba.h"
#include "platform/almacen_seguro.h"
#include "platform/ejecutor.h"
#include "platform/instalacion.h"
#include "platform/tiempos.h"
#include "service/api.h"
#include "service/api_remoto.h"
#include "shell/bandeja.h"
#include "shell/bandeja_menu.h"
#include "sync/sincronizador.h"
#include "tar_prueba.h"
#include "update/actualizador.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// One answer, sent in pieces: the status line and headers after `antes` ms, then each chunk after its
// own wait. Content-Length is `largo` when given, else the sum of the chunks.
struct Plan {
    int estado = 200;
    // Milliseconds counted from the moment the whole request head has arrived, not from the
    // connection.
    int antes = 0;
    // Pairs of a wait in ms and the bytes that follow it. A wait starts when the previous piece
    // has been written, so waits add up: {900, A}, {900, B} sends B 1800 ms after the headers.
    QList<QPair<int, QByteArray>> trozos;
    // Any value from 0 up is sent as it stands, even when it disagrees with the chunks; that is
    // how a body shorter than its Content-Length is made.
    qint64 largo = -1;
    // Raw header lines, each ending in "\r\n": the blank line that closes the head is appended
    // straight after them.
    QByteArray cabeceras;
};

class ServidorTrozos : public QObject {
public:
    ServidorTrozos() {
        // Port 0 lets the system pick a free one; base() reads the chosen port back, so it is
        // meaningful only after this call.
        _s.listen(QHostAddress::LocalHost, 0);
        connect(&_s, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, hence the loop until none is
            // left.
            while (auto* c = _s.nextPendingConnection())
                atender(c);
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_s.serverPort()); }
    // Called once per complete request, inside the socket's readyRead. When it is not set the
    // answer is a 404. Lambdas that capture a test's locals by reference must not be called after
    // that test returns.
    std::function<Plan(const QByteArray& ruta)> plan;
    // Request targets in order of arrival, query included, whatever the answer was.
    QList<QByteArray> rutas;
    // The bytes received up to the end of the head, request line included, at the same index as in
    // `rutas`.
    QList<QByteArray> cabecerasRecibidas;

private:
    void atender(QTcpSocket* c) {
        auto pedido = std::make_shared<QByteArray>();
        connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
        connect(c, &QTcpSocket::readyRead, this, [this, c, pedido] {
            if (pedido->contains("\r\n\r\n")) return;
            *pedido += c->readAll();
            if (!pedido->contains("\r\n\r\n")) return;
            const QByteArray ruta = pedido->split(' ').value(1);
            rutas << ruta;
            cabecerasRecibidas << *pedido;
            responder(c, plan ? plan(ruta) : Plan{404, 0, {}, -1, {}});
        });
    }
    void responder(QTcpSocket* c, Plan p) {
        qint64 total = 0;
        for (const auto& t : p.trozos)
            total += t.second.size();
        const QByteArray cab = "HTTP/1.1 " + QByteArray::number(p.estado) +
                               " X\r\nContent-Length: " + QByteArray::number(p.largo >= 0 ? p.largo : total) +
                               "\r\nConnection: close\r\n" + p.cabeceras + "\r\n";
        QPointer<QTcpSocket> s(c);
        auto enviar = std::make_shared<std::function<void(int)>>();
        // The step knows itself only weakly: the timer waiting for the next piece is what keeps it, so it
        // goes with the last piece or the socket.
        *enviar = [s, p, propio = std::weak_ptr(enviar)](int k) {
            if (!s) return;
            if (k == p.trozos.size()) {
                s->flush();
                s->disconnectFromHost();
                return;
            }
            QTimer::singleShot(p.trozos[k].first, s, [s, p, enviar = propio.lock(), k] {
                if (!s) return;
                s->write(p.trozos[k].second);
                (*enviar)(k + 1);
            });
        };
        QTimer::singleShot(p.antes, c, [s, cab, enviar] {
            if (!s) return;
            s->write(cab);
            (*enviar)(0);
        });
    }
    QTcpServer _s;
};

// Stands for the installed copy of the client. Nothing is launched: start requests are noted in
// `iniciados` for the test to compare.
struct InstalacionFalsa : Instalacion {
    QString exe = QStringLiteral("/ninguna/Zelvo/bin/zelvo");
    // The install tree that holds `exe`; without a value the client counts as running outside any
    // install tree.
    std::optional<QString> arbol;
    // What iniciarSeparado answers; the request is recorded either way.
    bool arranca = true;
    QList<QStringList> iniciados; // program, then its arguments
    QString ejecutable() const override { return exe; }
    // Knows just the one path in `exe`, compared exactly, so a test that moves `arbol` has to move
    // `exe` with it.
    std::optional<QString> appDe(const QString& ruta) const override {
        return ruta == exe ? arbol : std::nullopt;
    }
    // A fixed number, so that the process id handed to the installation script can be compared
    // literally.
    qint64 pid() const override { return 4242; }
    bool iniciarSeparado(const QString& programa, const QStringList& argumentos) override {
        iniciados << (QStringList{programa} + argumentos);
        return arranca;
    }
};

// Runs no command: it records program and arguments, and finishes at once with `estado` as the
// exit code.
struct EjecutorFalso : Ejecutor {
    QList<QStringList> llamadas;
    // One exit code for all commands. 0 lets the "test -w" probes succeed; 1 makes them report a
    // path that cannot be written.
    int estado = 0;
    QCoro::Task<int> ejecutar(QString programa, QStringList argumentos) override {
        llamadas << (QStringList{programa} + argumentos);
        co_return estado;
    }
};

// A remote whose uploads wait until `soltar` is set: a pass stays in "Subiendo…" meanwhile.
struct RemotoRetenido : ApiRemoto {
    using ApiRemoto::ApiRemoto;
    // Shared because the remote itself is moved into the synchronizer: the test copies this
    // pointer first and can still release the uploads through it.
    std::shared_ptr<bool> soltar = std::make_shared<bool>(false);
    // The remote side is empty, so a file in the local folder is one that has to be uploaded.
    QCoro::Task<QList<ZelvoItem>> listar(std::optional<QString>) override { co_return {}; }
    QCoro::Task<QString> crearCarpeta(std::optional<QString>, QString nombre) override {
        co_return QStringLiteral("c-") + nombre;
    }
    QCoro::Task<QString> subirRuta(std::optional<QString>, QString, QString nombre) override {
        // The coroutine keeps its own share of the flag, so the loop below does not depend on the
        // remote object while it sleeps.
        const auto s = soltar;
        while (!*s)
            co_await QCoro::sleepFor(20ms);
        co_return QStringLiteral("a-") + nombre;
    }
};

// SHA-256 as 64 lower-case hex digits, the form the manifest carries.
QByteArray hexSha(const QByteArray& d) {
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(d.constData()),
                       static_cast<unsigned long long>(d.size()));
    return QByteArray(reinterpret_cast<const char*>(h), sizeof h).toHex();
}

// Names of the updater's temporary image folders directly inside `carpeta`. An empty list means
// that a check or a withdrawn offer cleaned up after itself.
QStringList restos(const QString& carpeta) {
    return QDir(carpeta).entryList({QStringLiteral("zelvo_act*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

class TstActualizador : public QObject {
    Q_OBJECT

    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // Root of a row's files: "tmp" for the downloads and "home" for the install tree and the sync
    // folder. Replacing it in init deletes the previous row's folder.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ServidorTrozos> servidor;
    std::unique_ptr<prueba::EscritorioFalso> escritorio;
    // This fake and the executor are members because Plataforma keeps plain pointers to them for
    // the length of a row.
    InstalacionFalsa instalacion;
    EjecutorFalso ejecutor;
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    std::unique_ptr<Api> api;
    // The archive served as build 9. It is built once in initTestCase, so a test that changes it
    // must put it back.
    QByteArray imagen;
    // Served byte for byte as signed: any change after publicar() breaks `firma`.
    QByteArray manifiesto;
    QString firma;
    // Bound to the singleton, so offers, rules and registered callbacks persist between rows
    // unless they are reset.
    Actualizador& a = Actualizador::i();

    QString tmp() const { return dir->path() + QStringLiteral("/tmp"); }

    // Publishes build 9 with `imagen` under the test server: manifest, signature, image.
    void publicar(const QByteArray& sha = {}, qint64 tam = -1, const QByteArray& sufijo = {},
                  const QByteArray& ruta = "/descargas/Zelvo-9.tar") {
        const QByteArray url = servidor->base().toUtf8() + ruta + sufijo;
        manifiesto = "{\"" + plataformaNovedad() +
                     "\": {\"compilacion\": 9, \"version\": \"1.9\", \"url\": \"" + url +
                     "\", \"sha256\": \"" + (sha.isEmpty() ? hexSha(imagen) : sha) +
                     "\", \"tam\": " + QByteArray::number(tam >= 0 ? tam : imagen.size()) + "}}";
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(manifiesto.constData()),
                             static_cast<unsigned long long>(manifiesto.size()), sk);
        firma = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sig), sizeof sig).toBase64());
    }
    Plan plan(const QByteArray& ruta) {
        if (ruta.startsWith("/descargas/version.json.sig?")) return {200, 0, {{0, firma.toLatin1()}}};
        if (ruta.startsWith("/descargas/version.json?")) return {200, 0, {{0, manifiesto}}};
        if (ruta.startsWith("/descargas/Zelvo-9.tar?")) return {200, 0, {{0, imagen}}};
        return {404, 0, {{0, "no"}}};
    }
    Novedad oferta(qint64 tam, const QByteArray& sha) {
        return {9, tam, QStringLiteral("1.9"), servidor->base() + QStringLiteral("/descargas/Zelvo-9.tar"),
                QString::fromLatin1(sha)};
    }

private slots:
    void initTestCase() {
        // libsodium returns 0 when it is set up now and 1 when it already was; only a negative
        // value is a failure. It has to come before the key pair is made.
        QVERIFY(sodium_init() >= 0);
        crypto_sign_keypair(pk, sk);
        imagen = prueba::tar(prueba::arbolBueno());
    }

    // The order matters: the folders come before the environment that names them, and the server
    // before everything that takes its address, which means the Api, the rules and the manifest.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        QDir().mkpath(tmp());
        QDir().mkpath(dir->path() + QStringLiteral("/home"));
        // Qt's temporary path follows TMPDIR on Unix, so the downloads land where restos() looks
        // and leftovers of other programs are not counted.
        qputenv("TMPDIR", tmp().toUtf8());
        qputenv("HOME", (dir->path() + QStringLiteral("/home")).toUtf8());
        servidor = std::make_unique<ServidorTrozos>();
        // Looks up `imagen`, `manifiesto` and `firma` when a request comes, so publishing again
        // needs no new function here.
        servidor->plan = [this](const QByteArray& r) { return plan(r); };
        escritorio = std::make_unique<prueba::EscritorioFalso>();
        instalacion = {};
        instalacion.arbol = dir->path() + QStringLiteral("/home/.local/opt/zelvo/Zelvo");
        instalacion.exe = *instalacion.arbol + QStringLiteral("/bin/zelvo");
        ejecutor = {};
        // Also forgets the recorded attempt for build 9, which would otherwise hold back the
        // automatic installation in later rows.
        almacen.datos.clear();
        Plataforma::i().instalacion = &instalacion;
        Plataforma::i().ejecutor = &ejecutor;
        api = std::make_unique<Api>(QUrl(servidor->base()), &red, &almacen);
        Api::poner(api.get());
        // The test's public key, with 8 as the running build: the published 9 is then one newer.
        a.reglasPrueba = ReglasNovedad{QByteArray(reinterpret_cast<const char*>(pk), sizeof pk), 8,
                                       servidor->base(), plataformaNovedad()};
        // An offer left by an earlier row would make the next check return without a single
        // request.
        a._ponerNovedad(std::nullopt);
        auto& t = Tiempos::i();
        t.limiteManifiesto = 2s;
        t.limiteDescarga = 600ms;
        t.primeraRevision = 400ms;
        publicar();
    }
    // The global pointers are cleared before the objects behind them are replaced in the next
    // init, so nothing started in between can reach an old one.
    void cleanup() {
        Api::poner(nullptr);
        Plataforma::i().instalacion = nullptr;
        Plataforma::i().ejecutor = nullptr;
        escritorio.reset();
        servidor.reset();
    }

    // A whole check: the two manifest requests with one "t", the image with "c=", the offer made and
    // kept, and no further requests while it is held.
    void revisarOfrece() {
        escritorio->ventana.esVisible = true; // no installation right after the offer
        QSignalSpy cambios(&a, &Actualizador::novedadCambiada);
        // Client and server share this thread, so waiting has to keep the event loop turning until
        // the task ends.
        prueba::esperar(a.revisar());
        QVERIFY(a.novedadActual());
        QCOMPARE(a.novedadActual()->compilacion, qint64(9));
        QCOMPARE(cambios.count(), 1);
        QCOMPARE(servidor->rutas.size(), 3);
        // The whole "?t=..." tail of the first request. It must be longer than the three
        // characters "?t=", so it carries a value, and the signature request must repeat it
        // exactly.
        const QByteArray t = servidor->rutas[0].mid(servidor->rutas[0].indexOf("?t="));
        QVERIFY(t.size() > 3);
        QCOMPARE(servidor->rutas[0], "/descargas/version.json" + t);
        QCOMPARE(servidor->rutas[1], "/descargas/version.json.sig" + t);
        QCOMPARE(servidor->rutas[2], QByteArray("/descargas/Zelvo-9.tar?c=9"));
        // The updater's requests must not carry the account's credentials, neither for the
        // manifest nor for the image.
        for (const auto& c : servidor->cabecerasRecibidas)
            QVERIFY(!c.toLower().contains("authorization"));
        QCOMPARE(restos(tmp()).size(), 1);
        QVERIFY(QFile::exists(a.archivo()));
        QVERIFY(a.archivo().startsWith(tmp() + QStringLiteral("/zelvo_act")));

        prueba::esperar(a.revisar());
        QCOMPARE(servidor->rutas.size(), 3);
    }

    // Every way a check ends without an offer leaves no image folder behind.
    void revisarSinOferta_data() {
        QTest::addColumn<QString>("caso");
        QTest::newRow("signature 404") << "firma404";
        QTest::newRow("image 404") << "imagen404";
        QTest::newRow("digest differs") << "digesto";
        QTest::newRow("image one byte short") << "corta";
        QTest::newRow("image stalls") << "colgada";
        QTest::newRow("archive with a climbing entry") << "trepa";
        QTest::newRow("address climbing out of the download area") << "fuera";
        QTest::newRow("address climbing out, escaped") << "fuera_escapada";
    }
    void revisarSinOferta() {
        QFETCH(QString, caso);
        if (caso == QLatin1String("digesto")) publicar(QByteArray(64, 'a'));
        if (caso == QLatin1String("corta")) publicar(hexSha(imagen), imagen.size() + 1);
        if (caso == QLatin1String("trepa")) {
            imagen = prueba::tar(prueba::arbolBueno() + QList<prueba::EntradaTar>{{"Zelvo/../x", '0', "x"}});
            publicar();
        }
        if (caso == QLatin1String("fuera")) publicar({}, -1, {}, "/descargas/../x/Zelvo-9.tar");
        if (caso == QLatin1String("fuera_escapada")) publicar({}, -1, {}, "/descargas/%2e%2e/x/Zelvo-9.tar");
        servidor->plan = [this, caso](const QByteArray& r) -> Plan {
            if (caso == QLatin1String("firma404") && r.startsWith("/descargas/version.json.sig"))
                return {404, 0, {{0, "no"}}};
            if (r.startsWith("/descargas/Zelvo-9.tar")) {
                if (caso == QLatin1String("imagen404")) return {404, 0, {{0, "no"}}};
                if (caso == QLatin1String("colgada")) return {200, 0, {{0, imagen.left(10)}}, imagen.size()};
            }
            // What the climbing addresses reach once the request normalises them.
            if (r.startsWith("/x/Zelvo-9.tar")) return {200, 0, {{0, imagen}}};
            return plan(r);
        };
        prueba::esperar(a.revisar(), 20000);
        QVERIFY(!a.novedadActual());
        QVERIFY(!a.revisando());
        QCOMPARE(restos(tmp()), QStringList());
        if (caso.startsWith(QLatin1String("fuera"))) {
            QCOMPARE(servidor->rutas.size(), 2); // the manifest and its signature only
            // Why the text is not enough: fetched as it stands, the address reaches /x/.
            const QString url =
                servidor->base() + QString::fromLatin1(caso == QLatin1String("fuera")
                                                           ? "/descargas/../x/Zelvo-9.tar"
                                                           : "/descargas/%2e%2e/x/Zelvo-9.tar");
            Novedad n = oferta(imagen.size(), hexSha(imagen));
            n.url = url;
            QVERIFY(prueba::esperar(a.descargar(n, dir->path() + QStringLiteral("/i.tar"))).has_value());
            QCOMPARE(servidor->rutas.last(), QByteArray("/x/Zelvo-9.tar?c=9"));
        }
        imagen = prueba::tar(prueba::arbolBueno());
    }

    // The download's size and digest rules, and the "c=" joined to an address with or without a query.
    void descargar_data() {
        QTest::addColumn<int>("ajuste"); // bytes sent beyond (or short of) the stated size
        QTest::addColumn<bool>("mayusculas");
        QTest::addColumn<QByteArray>("sufijo");
        QTest::addColumn<bool>("aceptada");
        QTest::newRow("exact size") << 0 << false << QByteArray() << true;
        QTest::newRow("digest in upper case") << 0 << true << QByteArray() << true;
        QTest::newRow("address with a query") << 0 << false << QByteArray("?v=2") << true;
        QTest::newRow("one byte more") << 1 << false << QByteArray() << false;
        QTest::newRow("one byte less") << -1 << false << QByteArray() << false;
    }
    void descargar() {
        QFETCH(int, ajuste);
        QFETCH(bool, mayusculas);
        QFETCH(QByteArray, sufijo);
        QFETCH(bool, aceptada);
        const QByteArray datos = QByteArray(300'000, 'z') + "fin";
        const qint64 tam = datos.size();
        // The stated size is 300,003 bytes: 300,000 of 'z' and "fin". The rows send 300,003,
        // 300,004 or 300,002 of them.
        const QByteArray enviado = ajuste >= 0 ? datos + QByteArray(ajuste, 'q') : datos.chopped(1);
        const QByteArray sha = mayusculas ? hexSha(datos).toUpper() : hexSha(datos);
        // Two pieces 30 ms apart make the client write in more than one step. Content-Length is
        // what is really sent, so HTTP sees a complete answer and it takes the updater's own count
        // to notice a wrong size.
        servidor->plan = [&](const QByteArray&) -> Plan {
            return {200, 0, {{0, enviado.left(100'000)}, {30, enviado.mid(100'000)}}};
        };
        Novedad n = oferta(tam, sha);
        n.url += QString::fromLatin1(sufijo);
        const QString destino = dir->path() + QStringLiteral("/Zelvo-9.tar");
        const auto r = prueba::esperar(a.descargar(n, destino));
        QCOMPARE(r.has_value(), aceptada);
        // "?c=9" on a plain address, but "?v=2&c=9" when the address already has a query.
        QCOMPARE(servidor->rutas.value(0),
                 "/descargas/Zelvo-9.tar" + (sufijo.isEmpty() ? "?c=9" : sufijo + "&c=9"));
        if (ajuste > 0) QVERIFY(QFileInfo(destino).size() <= tam); // never more than stated on disk
    }

    // The image request follows a redirect on plain http (its bytes are checked against the signed
    // digest), never from https down to http; the manifest requests follow none.
    void redirecciones_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<bool>("ofrecida");
        QTest::newRow("image, http to http") << "imagen" << true;
        QTest::newRow("manifest") << "manifiesto" << false;
        QTest::newRow("signature") << "firma" << false;
    }
    void redirecciones() {
        QFETCH(QString, caso);
        QFETCH(bool, ofrecida);
        escritorio->ventana.esVisible = true;
        const QByteArray base = servidor->base().toUtf8();
        servidor->plan = [&](const QByteArray& r) -> Plan {
            auto mover = [&](const QByteArray& destino) {
                return Plan{302, 0, {{0, "x"}}, -1, "Location: " + base + destino + "\r\n"};
            };
            // "/otra/" is six characters long: "/otra/version.json?t=1" is answered as
            // "/descargas/version.json?t=1". The target of the redirect therefore works, and a
            // missing offer cannot be blamed on a missing file.
            if (r.startsWith("/otra/")) return plan("/descargas/" + r.mid(6));
            // Dropping the 11 characters of "/descargas/" keeps the file name and its query in the
            // new address.
            if (caso == QLatin1String("imagen") && r.startsWith("/descargas/Zelvo-9.tar"))
                return mover("/otra/" + r.mid(11));
            if (caso == QLatin1String("manifiesto") && r.startsWith("/descargas/version.json?"))
                return mover("/otra/" + r.mid(11));
            if (caso == QLatin1String("firma") && r.startsWith("/descargas/version.json.sig"))
                return mover("/otra/" + r.mid(11));
            return plan(r);
        };
        prueba::esperar(a.revisar());
        QCOMPARE(a.novedadActual().has_value(), ofrecida);
        bool seguida = false;
        for (const QByteArray& r : servidor->rutas)
            seguida = seguida || r.startsWith("/otra/");
        // For the manifest and the signature it is not enough that no offer comes out: the
        // redirect's target must not have been requested at all.
        QCOMPARE(seguida, ofrecida);
        if (ofrecida) QCOMPARE(servidor->rutas.last(), QByteArray("/otra/Zelvo-9.tar?c=9"));
        QCOMPARE(restos(tmp()).size(), ofrecida ? 1 : 0);
    }

    // https down to http is refused, https to https is followed: a TLS server on loopback with a
    // certificate made for this run, trusted by this process only.
    void redireccionSegura() {
        const prueba::CertificadoPrueba cert = prueba::certificadoPrueba();
        QVERIFY2(cert.valido(), cert.error.constData());
        // Held in a named object so that it lasts until the end of the test; both downloads below
        // need the certificate accepted.
        const prueba::ConfianzaPrueba confianza(cert.certificado);

        QSslServer tls;
        // Set before listening, so the first handshake already finds the certificate.
        tls.setSslConfiguration(cert.servidor());
        QVERIFY(tls.listen(QHostAddress::LocalHost, 0));
        const QByteArray https = "https://127.0.0.1:" + QByteArray::number(tls.serverPort());
        const QByteArray http = servidor->base().toUtf8();
        QList<QByteArray> rutasTls;
        // QSslServer announces a connection here once its handshake is done, so the sockets taken
        // below are already encrypted.
        QObject::connect(&tls, &QSslServer::pendingConnectionAvailable, &tls, [&] {
            while (auto* c = tls.nextPendingConnection()) {
                auto pedido = std::make_shared<QByteArray>();
                QObject::connect(c, &QTcpSocket::disconnected, c, &QObject::deleteLater);
                QObject::connect(c, &QTcpSocket::readyRead, c, [&, c, pedido] {
                    *pedido += c->readAll();
                    if (!pedido->contains("\r\n\r\n")) return;
                    const QByteArray ruta = pedido->split(' ').value(1);
                    rutasTls << ruta;
                    QByteArray respuesta;
                    // Three behaviours by path: "/abajo/" redirects down to the plain server,
                    // "/igual/" to another path on this one, and any other path returns the image.
                    if (ruta.startsWith("/abajo/"))
                        respuesta = "HTTP/1.1 302 X\r\nLocation: " + http +
                                    "/descargas/Zelvo-9.tar\r\n"
                                    "Content-Length: 0\r\nConnection: close\r\n\r\n";
                    else if (ruta.startsWith("/igual/"))
                        respuesta = "HTTP/1.1 302 X\r\nLocation: " + https +
                                    "/final/Zelvo-9.tar\r\n"
                                    "Content-Length: 0\r\nConnection: close\r\n\r\n";
                    else
                        respuesta = "HTTP/1.1 200 X\r\nContent-Length: " + QByteArray::number(imagen.size()) +
                                    "\r\nConnection: close\r\n\r\n" + imagen;
                    c->write(respuesta);
                    c->disconnectFromHost();
                });
            }
        });

        Novedad n = oferta(imagen.size(), hexSha(imagen));
        const QString destino = dir->path() + QStringLiteral("/Zelvo-9.tar");
        n.url = QString::fromLatin1(https + "/igual/Zelvo-9.tar");
        QVERIFY(prueba::esperar(a.descargar(n, destino)).has_value());
        // The "c=9" is added to the offer's address alone; the address from the redirect is
        // requested as the server gave it.
        QCOMPARE(rutasTls, (QList<QByteArray>{"/igual/Zelvo-9.tar?c=9", "/final/Zelvo-9.tar"}));

        QFile::remove(destino);
        n.url = QString::fromLatin1(https + "/abajo/Zelvo-9.tar");
        bool aceptada = false;
        // A refusal may arrive as an exception or as an empty result; both leave `aceptada` false.
        try {
            aceptada = prueba::esperar(a.descargar(n, destino)).has_value();
        } catch (const std::exception&) {
        }
        QVERIFY(!aceptada);
        // Two requests from the first download plus "/abajo/" itself: the redirect really was
        // delivered before it was refused.
        QCOMPARE(rutasTls.size(), 3);
        QVERIFY(servidor->rutas.isEmpty()); // the http address was never asked
    }

    // The window's loop keeps running while a large image is hashed: a 10 ms timer on this thread never
    // comes more than 200 ms late.
    void hashSinCongelar() {
        const QString ruta = dir->path() + QStringLiteral("/grande.tar");
        QByteArray bloque(1 << 20, Qt::Uninitialized);
        randombytes_buf(bloque.data(), static_cast<size_t>(bloque.size()));
        crypto_hash_sha256_state estado;
        // The expected digest is built block by block while writing, so the 160 MiB are never held
        // in memory at once.
        crypto_hash_sha256_init(&estado);
        {
            // The inner scope closes the file, which flushes it, before the updater opens it for
            // reading.
            QFile f(ruta);
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (int k = 0; k < 160; ++k) {
                // A different first byte per round makes all 160 blocks distinct, so a block read
                // twice or out of order would change the digest.
                bloque[0] = char(k);
                QCOMPARE(f.write(bloque), bloque.size());
                crypto_hash_sha256_update(&estado, reinterpret_cast<const unsigned char*>(bloque.constData()),
                                          static_cast<unsigned long long>(bloque.size()));
            }
        }
        unsigned char h[crypto_hash_sha256_BYTES];
        crypto_hash_sha256_final(&estado, h);
        const QByteArray sha = QByteArray(reinterpret_cast<const char*>(h), sizeof h).toHex();

        QElapsedTimer reloj;
        qint64 ultimo = 0, peor = 0;
        int pulsos = 0;
        QTimer pulso;
        pulso.setInterval(10);
        // Keeps the longest gap between two ticks, which is how long the event loop was held up.
        QObject::connect(&pulso, &QTimer::timeout, [&] {
            const qint64 ahora = reloj.elapsed();
            peor = std::max(peor, ahora - ultimo);
            ultimo = ahora;
            ++pulsos;
        });
        reloj.start();
        pulso.start();
        const bool bueno = prueba::esperar(Actualizador::_integro(oferta(160 << 20, sha), ruta), 120000);
        const qint64 total = reloj.elapsed();
        pulso.stop();
        peor = std::max(peor, total - ultimo); // a loop stopped to the end shows no tick at all
        QVERIFY(bueno);
        qInfo("hash de 160 MiB: %lld ms, %d pulsos, el más tardío a %lld ms", total, pulsos, peor);
        // A gap of 210 ms passes: the 10 ms interval plus the 200 ms of lateness allowed.
        QVERIFY2(peor <= 10 + 200, qPrintable(QStringLiteral("un pulso llegó a los %1 ms").arg(peor)));
        QFile::remove(ruta);
    }

    // The limit runs from the moment the request goes out and again after every chunk; a slow but steady
    // server passes (the limit is shortened to 1.5 s; the headers and 4 chunks come 0.9 s apart).
    void limites_data() {
        QTest::addColumn<int>("antes");
        QTest::addColumn<QList<int>>("esperas");
        QTest::addColumn<bool>("vence");
        QTest::newRow("stall before the headers") << 3500 << QList<int>{0, 0} << true;
        QTest::newRow("stall between chunks") << 0 << QList<int>{0, 3500} << true;
        // 900 ms to the headers and 4 x 900 ms for the chunks make 4500 ms, three times the limit,
        // yet no single wait exceeds it. One limit over the whole download would fail this row.
        QTest::newRow("headers and chunks at 3/5 of the limit")
            << 900 << QList<int>{900, 900, 900, 900} << false;
    }
    void limites() {
        QFETCH(int, antes);
        QFETCH(QList<int>, esperas);
        QFETCH(bool, vence);
        QByteArray datos;
        Plan p{200, antes, {}};
        for (int k = 0; k < esperas.size(); ++k) {
            const QByteArray trozo(1000, static_cast<char>('a' + k));
            p.trozos << qMakePair(esperas[k], trozo);
            datos += trozo;
        }
        servidor->plan = [p](const QByteArray&) { return p; };
        // Replaces the 600 ms set in init, which the 900 ms waits would exceed.
        Tiempos::i().limiteDescarga = 1500ms;
        bool vencido = false;
        std::optional<QString> r;
        try {
            r = prueba::esperar(
                a.descargar(oferta(datos.size(), hexSha(datos)), dir->path() + QStringLiteral("/i")), 20000);
        } catch (const ErrorRed& e) {
            // Any other network error leaves this false, so the rows that expect a stall pass on a
            // timeout alone.
            vencido = e.codigo == QNetworkReply::TimeoutError;
        }
        QCOMPARE(vencido, vence);
        if (!vence) QVERIFY(r.has_value());
    }

    // The first check waits its delay; leftovers of earlier runs are removed at start.
    void iniciar() {
        QDir().mkpath(tmp() + QStringLiteral("/zelvo_actViejo1/m"));
        // Folders of the person's own whose names only look like the client's stay.
        const QStringList ajenas{QStringLiteral("Zelvo_Actas"), QStringLiteral("zelvo_actas_2026"),
                                 QStringLiteral("zelvo_act"), QStringLiteral("ZELVO_ACTVIEJ")};
        for (const QString& ajena : ajenas)
            QVERIFY(QDir().mkpath(tmp() + u'/' + ajena + QStringLiteral("/datos")));
        QDir().mkpath(*instalacion.arbol + QStringLiteral(".vieja/bin"));
        escritorio->ventana.esVisible = true;
        QElapsedTimer reloj;
        reloj.start();
        a.iniciar();
        QVERIFY(servidor->rutas.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!servidor->rutas.isEmpty(), 10000);
        QVERIFY(reloj.elapsed() >= 400);
        QTRY_VERIFY_WITH_TIMEOUT(a.novedadActual().has_value(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(tmp() + QStringLiteral("/zelvo_actViejo1")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(*instalacion.arbol + QStringLiteral(".vieja")), 10000);
        QVERIFY(!QFileInfo::exists(*instalacion.arbol + QStringLiteral(".vieja.borrar")));
        // The image folder of the offer just made stays.
        for (const QString& ajena : ajenas)
            QVERIFY2(QFileInfo::exists(tmp() + u'/' + ajena + QStringLiteral("/datos")), qPrintable(ajena));
        QCOMPARE(restos(tmp()).size(), 1 + ajenas.size());
    }

    // Automatic installation: each condition stops it; with all of them met the attempt is recorded
    // first and the script starts hidden, once per build.
    void aplicarSiPuede_data() {
        QTest::addColumn<QString>("impide");
        QTest::newRow("all met") << "";
        QTest::newRow("no offer") << "novedad";
        QTest::newRow("an upload of the files screen") << "subida";
        QTest::newRow("window shown") << "ventana";
        QTest::newRow("build already attempted") << "intento";
        QTest::newRow("the synchronizer uploading") << "sync_subiendo";
        QTest::newRow("the synchronizer reviewing") << "sync_revisando";
    }
    void aplicarSiPuede() {
        QFETCH(QString, impide);
        bool subiendo = impide == QLatin1String("subida");
        // The updater keeps this function, which refers to a local variable, so it is replaced by
        // an empty one further down before the test returns.
        a.registrarOcupado(QStringLiteral("subidas"), [&subiendo] { return subiendo; });
        escritorio->ventana.esVisible = impide == QLatin1String("ventana");
        if (impide == QLatin1String("intento"))
            almacen.datos[QStringLiteral("pref_act_intento")] = QStringLiteral("9");

        // A real pass of the active synchronizer, held in the state the row names.
        std::shared_ptr<Sincronizador> sinc;
        std::shared_ptr<bool> soltar;
        std::optional<QCoro::Task<>> pase;
        if (impide.startsWith(QLatin1String("sync_"))) {
            auto remoto = std::make_unique<RemotoRetenido>(*api);
            // Copied before the remote is moved away on the next line; afterwards this is the
            // test's way to let the uploads go.
            soltar = remoto->soltar;
            sinc = Sincronizador::crear(dir->path() + QStringLiteral("/home/Zelvo"), *api, std::move(remoto));
            QDir().mkpath(sinc->carpeta);
            // Process-wide, so it has to be reset before the row ends or later rows would find
            // this synchronizer.
            Sincronizador::activo = sinc;
            if (impide == QLatin1String("sync_subiendo")) {
                QFile f(sinc->carpeta + QStringLiteral("/informe.txt"));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("contenido");
                f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
                f.close();
                // The task is kept and awaited later: the upload cannot finish while the remote
                // holds it, and waiting for it here would never end.
                pase = sinc->sincronizar();
                QTRY_VERIFY_WITH_TIMEOUT(sinc->estado().startsWith(QLatin1String("Subiendo")), 10000);
            }
        }
        const bool revisando = impide == QLatin1String("sync_revisando");
        if (revisando) escritorio->ventana.esVisible = true; // the offer's own attempt waits
        if (impide != QLatin1String("novedad")) {
            prueba::esperar(a.revisar()); // offers, and already tries once
            QVERIFY(a.novedadActual());
        }
        if (revisando) {
            escritorio->ventana.esVisible = false;
            // The pass says "Revisando…" from its start until its scan, which needs the event loop, is
            // back: the attempt below runs inside that window.
            pase = sinc->sincronizar();
            QCOMPARE(sinc->estado(), QStringLiteral("Revisando…"));
        }
        prueba::esperar(a.aplicarSiPuede());
        a.registrarOcupado(QStringLiteral("subidas"), {});
        if (!impide.isEmpty()) {
            // Neither the script started nor the client asked to quit: a held attempt leaves the
            // running client alone.
            QCOMPARE(instalacion.iniciados.size(), 0);
            QCOMPARE(escritorio->proceso.salidas.size(), 0);
            if (sinc) {
                // Once the pass is over, the same attempt goes ahead: the state was what held it.
                *soltar = true;
                // The pass must end before the second attempt, because its state is the one
                // condition still unmet.
                prueba::esperar(std::move(*pase), 10000);
                // The pass's last state may be put off briefly to keep the cadence.
                QTRY_VERIFY_WITH_TIMEOUT(!sinc->estado().startsWith(QLatin1String("Subiendo")) &&
                                             !sinc->estado().startsWith(QLatin1String("Revisando")),
                                         10000);
                prueba::esperar(a.aplicarSiPuede());
                Sincronizador::activo.reset();
                QCOMPARE(instalacion.iniciados.size(), 1);
            }
            return;
        }
        // Started from the check right after the offer; the explicit call found the build attempted.
        QCOMPARE(instalacion.iniciados.size(), 1);
        QCOMPARE(almacen.datos.value(QStringLiteral("pref_act_intento")), QStringLiteral("9"));
        // The program comes first and its arguments after it, as iniciarSeparado records them.
        const QStringList& s = instalacion.iniciados[0];
        QCOMPARE(s.mid(0, 2), (QStringList{"/bin/sh", "-c"}));
        QCOMPARE(s[2], Actualizador::guion());
        // With "sh -c" the word after the script becomes $0, so the script sees $1 = 4242, $2 =
        // the image, $3 = the tree, $4 = the image's folder and $5 = "--oculta".
        QCOMPARE(s.mid(3), (QStringList{"sh", "4242", a.archivo(), *instalacion.arbol,
                                        QFileInfo(a.archivo()).absolutePath(), "--oculta"}));
        // The client quits once, with code 0, after handing over to the script.
        QCOMPARE(escritorio->proceso.salidas, QList<int>{0});
        // "test -w" on the folder holding the tree, then on the tree.
        QCOMPARE(ejecutor.llamadas.size(), 2);
        // The parent must be writable too, because the tree is moved aside within it.
        QCOMPARE(ejecutor.llamadas[0],
                 (QStringList{"/bin/test", "-w", QFileInfo(*instalacion.arbol).absolutePath()}));
        QCOMPARE(ejecutor.llamadas[1], (QStringList{"/bin/test", "-w", *instalacion.arbol}));

        // On request it runs again, visibly, whatever was attempted.
        prueba::esperar(a.aplicar());
        QCOMPARE(instalacion.iniciados.size(), 2);
        QCOMPARE(instalacion.iniciados[1].last(), QString());
    }

    // On request: a missing or altered image withdraws the offer; a tree that cannot be written sends
    // the person to the web page, while a hidden attempt does nothing.
    void aplicar_data() {
        QTest::addColumn<QString>("caso");
        QTest::addColumn<bool>("retirada");
        QTest::addColumn<bool>("web");
        QTest::newRow("image deleted") << "borrada" << true << false;
        QTest::newRow("image changed on disk") << "cambiada" << true << false;
        QTest::newRow("tree not writable") << "protegido" << false << true;
        QTest::newRow("tree not writable, hidden") << "protegido_oculta" << false << false;
        QTest::newRow("no install tree") << "sin_arbol" << false << true;
    }
    void aplicar() {
        QFETCH(QString, caso);
        QFETCH(bool, retirada);
        QFETCH(bool, web);
        escritorio->ventana.esVisible = true;
        prueba::esperar(a.revisar());
        QVERIFY(a.novedadActual());
        // Read while the offer stands; the cases below damage the file at this path.
        const QString archivo = a.archivo();
        if (caso == QLatin1String("borrada")) QFile::remove(archivo);
        if (caso == QLatin1String("cambiada")) {
            QFile f(archivo);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Offset 600 lies in the second 512-byte header, 88 bytes into its name field.
            // "Zelvo/bin/" fills ten of those bytes and the rest are zero, so "X" really changes
            // the file while its size stays the same, and it takes the digest to show it.
            f.seek(600);
            f.write("X");
        }
        if (caso.startsWith(QLatin1String("protegido"))) ejecutor.estado = 1;
        // Created after the check, so the signal for the offer itself is not counted and one
        // change means a withdrawal.
        QSignalSpy cambios(&a, &Actualizador::novedadCambiada);
        // Removed only now: without an install tree the check above would have made no requests
        // and no offer.
        if (caso == QLatin1String("sin_arbol")) instalacion.arbol.reset();
        prueba::esperar(a.aplicar(caso.endsWith(QLatin1String("oculta"))));
        QCOMPARE(instalacion.iniciados.size(), 0);
        QCOMPARE(escritorio->proceso.salidas.size(), 0);
        // When the obstacle is the tree and not the image, the offer must survive for a later
        // attempt.
        QCOMPARE(!a.novedadActual().has_value(), retirada);
        QCOMPARE(cambios.count(), retirada ? 1 : 0);
        if (retirada) QCOMPARE(restos(tmp()), QStringList());
        QCOMPARE(escritorio->abridor.abiertas,
                 web ? QList<QUrl>{QUrl(servidor->base() + QStringLiteral("/#app"))} : QList<QUrl>{});
    }

    // The image must still be a regular file of its own when it is installed: a pipe put in its place
    // withdraws the offer at once instead of holding the check open, and a link is not followed.
    void imagenQueNoEsArchivo_data() {
        QTest::addColumn<QString>("caso");
        QTest::newRow("pipe") << "tuberia";
        QTest::newRow("link to a good copy") << "enlace";
    }
    void imagenQueNoEsArchivo() {
        QFETCH(QString, caso);
        escritorio->ventana.esVisible = true;
        prueba::esperar(a.revisar());
        QVERIFY(a.novedadActual());
        const QString archivo = a.archivo();
        const QString copia = dir->path() + QStringLiteral("/copia.tar");
        QVERIFY(QFile::copy(archivo, copia));
        QVERIFY(QFile::remove(archivo));
        if (caso == QLatin1String("tuberia"))
            QCOMPARE(::mkfifo(QFile::encodeName(archivo).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(copia, archivo));
        // Whatever happens, no reader stays blocked on the pipe after the test.
        auto soltar = qScopeGuard([&] {
            const int fd = ::open(QFile::encodeName(archivo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        });
        escritorio->ventana.esVisible = false;
        prueba::esperar(a.aplicar(), 10000);
        QVERIFY(!a.novedadActual());
        QCOMPARE(instalacion.iniciados.size(), 0);
        QCOMPARE(escritorio->proceso.salidas.size(), 0);
    }

    // The image is written only into a file of its own: a link in its place is not written through.
    void descargaEnEnlace() {
        const QByteArray datos = "imagen";
        servidor->plan = [&](const QByteArray&) -> Plan { return {200, 0, {{0, datos}}}; };
        const QString fuera = dir->path() + QStringLiteral("/fuera");
        const QString destino = dir->path() + QStringLiteral("/Zelvo-9.tar");
        {
            QFile f(fuera);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("intacto");
        }
        QVERIFY(QFile::link(fuera, destino));
        bool fallo = false;
        try {
            prueba::esperar(a.descargar(oferta(datos.size(), hexSha(datos)), destino));
        } catch (const std::exception&) {
            fallo = true;
        }
        QVERIFY(fallo);
        QFile f(fuera);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("intacto"));
    }

    // A sync folder and the install tree one inside the other, either way and however the path is
    // written: no installation, automatic or asked for, and the banner and the tray say why instead of
    // offering it. An attempt held back is not spent, and moving the folder away lifts the hold.
    void anidada_data() {
        QTest::addColumn<QString>("donde");   // which folder: the stored choice, the running one, the default
        QTest::addColumn<QString>("carpeta"); // relative to the home
        QTest::addColumn<QString>("arbol");   // relative to the home
        QTest::addColumn<bool>("anidada");
        const QString arbol = QStringLiteral(".local/opt/zelvo/Zelvo");
        QTest::newRow("chosen folder inside the tree") << "pref" << arbol + "/Documentos" << arbol << true;
        QTest::newRow("chosen folder is the tree") << "pref" << arbol + "/" << arbol << true;
        QTest::newRow("chosen folder holds the tree") << "pref"
                                                      << ".local" << arbol << true;
        QTest::newRow("chosen folder inside, through a link") << "pref"
                                                              << "enlace/Documentos" << arbol << true;
        QTest::newRow("chosen folder inside, through a dot-dot")
            << "pref"
            << ".local/opt/otra/../zelvo/Zelvo/Documentos" << arbol << true;
        QTest::newRow("chosen folder beside, same start of name")
            << "pref"
            << ".local/opt/zelvo/ZelvoDocs" << arbol << false;
        QTest::newRow("running folder inside the tree") << "activa" << arbol + "/Documentos" << arbol << true;
        QTest::newRow("default folder holds the tree") << "defecto"
                                                       << ""
                                                       << "Zelvo/x/Zelvo" << true;
        QTest::newRow("default folder is the tree") << "defecto"
                                                    << ""
                                                    << "Zelvo" << true;
        QTest::newRow("nothing nested") << "defecto"
                                        << "" << arbol << false;
    }
    void anidada() {
        QFETCH(QString, donde);
        QFETCH(QString, carpeta);
        QFETCH(QString, arbol);
        QFETCH(bool, anidada);
        const QString h = dir->path() + QStringLiteral("/home/");
        instalacion.arbol = h + arbol;
        instalacion.exe = h + arbol + QStringLiteral("/bin/zelvo");
        QDir().mkpath(h + arbol + QStringLiteral("/bin"));
        QDir().mkpath(h + QStringLiteral(".local/opt/otra"));
        QFile::link(h + arbol, h + QStringLiteral("enlace"));
        if (donde == QLatin1String("pref")) almacen.datos[QStringLiteral("pref_sync_ruta")] = h + carpeta;
        if (donde == QLatin1String("activa")) Sincronizador::activo = Sincronizador::crear(h + carpeta, *api);
        const auto fuera = qScopeGuard([] { Sincronizador::activo.reset(); });
        escritorio->ventana.esVisible = false; // the offer is tried at once

        QVERIFY(a.disponible());
        prueba::esperar(a.revisar());
        QVERIFY(a.novedadActual());
        QCOMPARE(instalacion.iniciados.size(), anidada ? 0 : 1);
        if (!anidada) {
            QVERIFY(a.aviso().isEmpty());
            return;
        }
        QCOMPARE(a.aviso(),
                 QStringLiteral("Hay una versión nueva de Zelvo (1.9), pero no se instalará mientras "
                                "su carpeta Zelvo y la carpeta del programa estén una dentro de la "
                                "otra. Cambie la ubicación de la carpeta Zelvo."));
        const QStringList menu = [] {
            QStringList m;
            for (const ItemMenu& i : menuBandeja(Bandeja::i().estadoMenu()))
                m << i.clave.value_or(QStringLiteral("-")) + u'|' + i.etiqueta + (i.desactivado ? "|d" : "");
            return m;
        }();
        QVERIFY2(menu.contains(QStringLiteral("-|Zelvo 1.9: cambie la ubicación de la carpeta Zelvo|d")),
                 qPrintable(menu.join(u'\n')));
        QVERIFY(!menu.join(u'\n').contains(QStringLiteral("actualizar|")));

        prueba::esperar(a.aplicar());
        prueba::esperar(a.aplicarSiPuede());
        QCOMPARE(instalacion.iniciados.size(), 0);
        QCOMPARE(escritorio->proceso.salidas.size(), 0);
        QVERIFY(escritorio->abridor.abiertas.isEmpty());
        QVERIFY(!almacen.datos.contains(QStringLiteral("pref_act_intento")));

        if (donde != QLatin1String("pref")) return;
        // The person moves the folder elsewhere: the offer comes back and installs on its own.
        prueba::esperar(cambiarCarpetaSincronizada(h + QStringLiteral("Documentos")));
        QTRY_VERIFY_WITH_TIMEOUT(a.aviso().isEmpty(), 10000);
        prueba::esperar(a.aplicarSiPuede());
        QCOMPARE(instalacion.iniciados.size(), 1);
    }

    // Outside an install tree nothing is checked at all.
    void sinArbol() {
        instalacion.arbol.reset();
        QVERIFY(!a.disponible());
        prueba::esperar(a.revisar());
        QVERIFY(servidor->rutas.isEmpty());
    }

    // After a failed automatic attempt "Actualizar ahora" runs the script once more. A client that comes
    // back still at that build, offered it again, shows the failure instead of starting it a third time.
    void pedidoFallido() {
        escritorio->ventana.esVisible = true;
        almacen.datos[QStringLiteral("pref_act_intento")] = QStringLiteral("9");
        prueba::esperar(a.revisar());
        QVERIFY(a.novedadActual());
        QVERIFY(a.aviso().isEmpty());
        prueba::esperar(a.aplicar());
        QCOMPARE(instalacion.iniciados.size(), 1);

        // What the relaunched client does: no offer at start, then the same build found again.
        a._ponerNovedad(std::nullopt);
        prueba::esperar(a.revisar());
        QVERIFY(a.novedadActual());
        QCOMPARE(a.aviso(), QStringLiteral("No se pudo instalar la versión nueva de Zelvo (1.9). Puede "
                                           "descargarla desde 127.0.0.1."));
        QCOMPARE(a.avisoBandeja(), QStringLiteral("No se pudo instalar Zelvo 1.9"));
        prueba::esperar(a.aplicar());
        escritorio->ventana.esVisible = false;
        prueba::esperar(a.aplicarSiPuede());
        QCOMPARE(instalacion.iniciados.size(), 1);
        QCOMPARE(escritorio->proceso.salidas, QList<int>{0});
        QVERIFY(escritorio->abridor.abiertas.isEmpty());

        // A newer build is a new offer, installed as usual.
        a._ponerNovedad(std::nullopt);
        publicar();
        manifiesto.replace("\"compilacion\": 9", "\"compilacion\": 10");
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(manifiesto.constData()),
                             static_cast<unsigned long long>(manifiesto.size()), sk);
        firma = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sig), sizeof sig).toBase64());
        prueba::esperar(a.revisar());
        QCOMPARE(a.novedadActual() ? a.novedadActual()->compilacion : 0, qint64(10));
        QCOMPARE(instalacion.iniciados.size(), 2);
    }
};

// Runs with a QCoreApplication and no display, which is enough because window, process and browser
// are faked.
QTEST_GUILESS_MAIN(TstActualizador)
#include "tst_actualizador.moc"

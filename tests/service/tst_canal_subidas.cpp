// The uploads' own HTTP/1.1 connections against a scripted server: the forms an answer may take, kept
// connections and what happens when the service closes one, an answer before the whole body, cancel and
// progress. The answer reader alone: the same bytes give the same answer wherever the network cuts them.
#include "../comun/esperar.h"
#include "../comun/tls_prueba.h"
#include "service/canal_subidas.h"
#include "service/canal_subidas_respuesta.h"
#include "service/cuerpo_multiparte.h"

#include <QBuffer>
#include <QDir>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

using prueba::esperar;

namespace {

// One request as the server read it.
struct Recibida {
    int conexion = 0;
    QByteArray cabeza;
    QByteArray cuerpo;
};

// What the server does with a request: the bytes it writes back, in pieces (each written on its own
// turn of the loop), and whether it closes the connection afterwards.
struct Guion {
    QList<QByteArray> piezas;
    bool cerrar = false;
    // Answers as soon as the head has come, without waiting for the body.
    bool sinEsperarCuerpo = false;
};

class ServidorGuion : public QObject {
public:
    std::function<Guion(const Recibida&)> manejador;
    QList<Recibida> recibidas;
    int conexiones = 0;
    QList<QPointer<QTcpSocket>> sockets;

    // Over TLS with `tls`'s certificate when given.
    explicit ServidorGuion(std::optional<QSslConfiguration> tls = {}) {
        if (tls) {
            auto* seguro = new QSslServer(this);
            seguro->setSslConfiguration(*tls);
            _servidor = seguro;
        } else {
            _servidor = new QTcpServer(this);
        }
        _servidor->listen(QHostAddress::LocalHost);
        // Once a TLS handshake is over; at once for plain TCP.
        connect(_servidor, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* s = _servidor->nextPendingConnection()) {
                const int numero = ++conexiones;
                sockets << s;
                auto entrada = std::make_shared<QByteArray>();
                auto guion = std::make_shared<std::optional<Guion>>();
                auto soloLeer = std::make_shared<bool>(false);
                connect(s, &QTcpSocket::readyRead, s, [this, s, numero, entrada, guion, soloLeer] {
                    *entrada += s->readAll();
                    // Answered before the body: whatever else comes on this connection is only read.
                    if (*soloLeer) entrada->clear();
                    for (;;) {
                        const qsizetype fin = entrada->indexOf("\r\n\r\n");
                        if (fin < 0) return;
                        Recibida r{numero, entrada->left(fin), {}};
                        if (!*guion) *guion = manejador(r);
                        if ((*guion)->sinEsperarCuerpo) {
                            recibidas << r;
                            responder(s, **guion);
                            *soloLeer = true;
                            entrada->clear();
                            return;
                        }
                        qint64 largo = 0;
                        for (const QByteArray& l : r.cabeza.split('\n'))
                            if (l.toLower().startsWith("content-length:"))
                                largo = l.mid(15).trimmed().toLongLong();
                        if (entrada->size() < fin + 4 + largo) return;
                        r.cuerpo = entrada->mid(fin + 4, largo);
                        entrada->remove(0, fin + 4 + largo);
                        recibidas << r;
                        responder(s, **guion);
                        guion->reset();
                    }
                });
            }
        });
    }

    QUrl url() const {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/api/files/upload?ambito=nas")
                        .arg(qobject_cast<QSslServer*>(_servidor) ? "https" : "http")
                        .arg(_servidor->serverPort()));
    }

private:
    void responder(QTcpSocket* s, const Guion& g) {
        QPointer<QTcpSocket> ps(s);
        int demora = 0;
        for (const QByteArray& pieza : g.piezas) {
            QTimer::singleShot(demora++, s, [ps, pieza] {
                if (ps) {
                    ps->write(pieza);
                    ps->flush();
                }
            });
        }
        if (g.cerrar) {
            QTimer::singleShot(demora, s, [ps] {
                if (ps) ps->disconnectFromHost();
            });
        }
    }

    QTcpServer* _servidor;
};

QList<QByteArray> enPiezas(const QByteArray& texto, int tam) {
    QList<QByteArray> piezas;
    for (qsizetype k = 0; k < texto.size(); k += tam)
        piezas << texto.mid(k, tam);
    return piezas;
}

Peticion peticionDe(std::shared_ptr<QIODevice> cuerpo, QPointer<EnvioSubida> envio = {}) {
    Peticion p;
    p.metodo = "POST";
    p.cabeceras = {{"Authorization", "Bearer t1"}, {"Content-Type", "application/octet-stream"}};
    p.dispositivo = std::move(cuerpo);
    p.envio = std::move(envio);
    return p;
}

std::shared_ptr<QIODevice> enMemoria(const QByteArray& datos) {
    auto b = std::make_shared<QBuffer>();
    b->setData(datos);
    b->open(QIODevice::ReadOnly);
    return b;
}

QByteArray datosDe(qint64 n) {
    QByteArray d(n, Qt::Uninitialized);
    for (qint64 k = 0; k < n; ++k)
        d[k] = char((k * 131 + k / 7) % 251);
    return d;
}

// Everything a reading gives, as one line a failed comparison shows whole.
QByteArray descripcion(LectorRespuesta& l) {
    static const char* const estados[] = {"falta", "completa", "invalida", "cortada"};
    return QByteArray(estados[int(l.estado())]) + " codigo=" + QByteArray::number(l.codigo()) +
           " cabeza=" + QByteArray::number(l.cabezaLeida()) + " seguir=" + QByteArray::number(l.seguir()) +
           " sobrante=" + QByteArray::number(l.sobrante()) + " tipo=" + l.tipo() +
           " ubicacion=" + l.ubicacion() + " cuerpo=" + l.cuerpo().toPercentEncoding();
}

QByteArray leer(const QList<QByteArrayView>& piezas, qsizetype cabezaMaxima, bool cerrar) {
    LectorRespuesta l(cabezaMaxima);
    for (QByteArrayView p : piezas)
        l.agregar(p);
    if (cerrar) l.cerrar();
    return descripcion(l);
}

// The reading of `texto` in one piece, after checking that every cut in two and the reading byte by byte
// give the same.
QByteArray leerConCortes(const QByteArray& texto, qsizetype cabezaMaxima, bool cerrar) {
    const QByteArrayView v(texto);
    const QByteArray entera = leer({v}, cabezaMaxima, cerrar);
    for (qsizetype k = 0; k <= v.size(); ++k) {
        const QByteArray partida = leer({v.first(k), v.sliced(k)}, cabezaMaxima, cerrar);
        if (partida != entera) {
            qWarning("cortada en %lld:\n  %s\nen una pieza:\n  %s", qlonglong(k), partida.constData(),
                     entera.constData());
            return "distinta al cortarla";
        }
    }
    QList<QByteArrayView> bytes;
    for (qsizetype k = 0; k < v.size(); ++k)
        bytes << v.sliced(k, 1);
    if (leer(bytes, cabezaMaxima, cerrar) != entera) return "distinta de a un byte";
    return entera;
}

} // namespace

class TstCanalSubidas : public QObject {
    Q_OBJECT
private slots:
    void formasDeLaRespuesta_data();
    void formasDeLaRespuesta();
    void conexionGuardadaYCerradaPorElServicio();
    void respuestaAntesDelCuerpoEntero();
    void cancelarAMitad();
    void reenvioConArchivoCambiado_data();
    void reenvioConArchivoCambiado();
    void https_data();
    void https();
    void lectorSinImportarLosCortes_data();
    void lectorSinImportarLosCortes();
    void casosDelFuzzer();
};

void TstCanalSubidas::formasDeLaRespuesta_data() {
    QTest::addColumn<QByteArray>("respuesta");
    QTest::addColumn<int>("pieza");   // bytes per write of the server; 0: all at once
    QTest::addColumn<bool>("cerrar"); // the server closes after answering
    QTest::addColumn<int>("estado");
    QTest::addColumn<QByteArray>("cuerpo");
    QTest::addColumn<bool>("guardada"); // the connection is kept for the next request

    const QByteArray largo = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n"
                             "{\"id\":\"s1\"}";
    QTest::newRow("largo") << largo << 0 << false << 200 << QByteArray("{\"id\":\"s1\"}") << true;
    QTest::newRow("largo, de a un byte")
        << largo << 1 << false << 200 << QByteArray("{\"id\":\"s1\"}") << true;
    QTest::newRow("connection close")
        << QByteArray("HTTP/1.1 201 Created\r\nconnection: Close\r\ncontent-length: 2\r\n\r\nok") << 0 << true
        << 201 << QByteArray("ok") << false;
    const QByteArray trozos = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                              "4;x=y\r\n{\"id\r\nA\r\n\":\"s2\"}   \r\n0\r\nX-Fin: 1\r\n\r\n";
    QTest::newRow("por trozos") << trozos << 0 << false << 200 << QByteArray("{\"id\":\"s2\"}   ") << true;
    QTest::newRow("por trozos, de a tres bytes")
        << trozos << 3 << false << 200 << QByteArray("{\"id\":\"s2\"}   ") << true;
    QTest::newRow("hasta el cierre, HTTP/1.0")
        << QByteArray("HTTP/1.0 500 Error\r\nContent-Type: text/plain\r\n\r\nfallo\r\n\r\nmás") << 4 << true
        << 500 << QByteArray("fallo\r\n\r\nmás") << false;
    QTest::newRow("100 Continue antes")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 413 Too Large\r\nContent-Length: 3\r\n\r\nno!")
        << 7 << false << 413 << QByteArray("no!") << true;
    QTest::newRow("204 sin largo") << QByteArray("HTTP/1.1 204 No Content\r\nServer: x\r\n\r\n") << 0 << false
                                   << 204 << QByteArray() << true;
    QTest::newRow("sin cuerpo, con sobrante")
        << QByteArray("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\nbasura") << 0 << false << 204
        << QByteArray() << false;
}

// Every form must give the same status and body; only a connection left clean and open may be kept.
void TstCanalSubidas::formasDeLaRespuesta() {
    QFETCH(QByteArray, respuesta);
    QFETCH(int, pieza);
    QFETCH(bool, cerrar);
    QFETCH(int, estado);
    QFETCH(QByteArray, cuerpo);
    QFETCH(bool, guardada);

    ServidorGuion servidor;
    servidor.manejador = [&](const Recibida&) {
        return Guion{pieza > 0 ? enPiezas(respuesta, pieza) : QList<QByteArray>{respuesta}, cerrar};
    };
    CanalSubidas canal;
    const QByteArray datos = datosDe(300000);
    const Respuesta r = esperar(canal.enviar(servidor.url(), peticionDe(enMemoria(datos))));
    QCOMPARE(r.estado, estado);
    QCOMPARE(r.cuerpo, cuerpo);
    QCOMPARE(r.autorizacion, QByteArray("Bearer t1"));
    QCOMPARE(servidor.recibidas.size(), 1);
    const Recibida& q = servidor.recibidas.first();
    QVERIFY2(q.cabeza.startsWith("POST /api/files/upload?ambito=nas HTTP/1.1\r\n"), q.cabeza.constData());
    QVERIFY(q.cabeza.contains("\r\nContent-Length: 300000"));
    QVERIFY(q.cabeza.contains("\r\nAuthorization: Bearer t1"));
    QCOMPARE(q.cuerpo, datos);
    QCOMPARE(canal.libres(), guardada ? 1 : 0);
}

// A kept connection carries the next upload; once the service closes it, the next upload goes on a new
// one, whole, and only once.
void TstCanalSubidas::conexionGuardadaYCerradaPorElServicio() {
    ServidorGuion servidor;
    servidor.manejador = [](const Recibida&) {
        return Guion{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}};
    };
    CanalSubidas canal;
    const QByteArray a = datosDe(5000), b = datosDe(70000), c = datosDe(1234);
    QCOMPARE(esperar(canal.enviar(servidor.url(), peticionDe(enMemoria(a)))).cuerpo, QByteArray("ok"));
    QCOMPARE(esperar(canal.enviar(servidor.url(), peticionDe(enMemoria(b)))).cuerpo, QByteArray("ok"));
    QCOMPARE(servidor.conexiones, 1);
    QCOMPARE(canal.libres(), 1);

    // The service drops it (as a keep-alive limit does); the client may not have heard yet.
    servidor.sockets.first()->abort();
    const Respuesta r = esperar(canal.enviar(servidor.url(), peticionDe(enMemoria(c))));
    QCOMPARE(r.estado, 200);
    QCOMPARE(servidor.conexiones, 2);
    QCOMPARE(servidor.recibidas.size(), 3);
    QCOMPARE(servidor.recibidas[0].cuerpo, a);
    QCOMPARE(servidor.recibidas[1].cuerpo, b);
    QCOMPARE(servidor.recibidas[2].cuerpo, c);
    QCOMPARE(servidor.recibidas[2].conexion, 2);
}

// A service that refuses a large upload at once is heard; what is left of the body is not sent, and the
// connection, now out of step, is not kept.
void TstCanalSubidas::respuestaAntesDelCuerpoEntero() {
    ServidorGuion servidor;
    servidor.manejador = [](const Recibida&) {
        Guion g{
            {"HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: 24\r\n\r\n"
             "{\"error\":\"sin espacio\"}\n"}};
        g.sinEsperarCuerpo = true;
        return g;
    };
    CanalSubidas canal;
    const Respuesta r = esperar(canal.enviar(servidor.url(), peticionDe(enMemoria(datosDe(64 << 20)))));
    QCOMPARE(r.estado, 413);
    QCOMPARE(r.cuerpo, QByteArray("{\"error\":\"sin espacio\"}\n"));
    QCOMPARE(canal.libres(), 0);
}

// Progress goes up to the whole body; cancelling in the middle ends the call and the connection.
void TstCanalSubidas::cancelarAMitad() {
    ServidorGuion servidor;
    servidor.manejador = [](const Recibida&) {
        return Guion{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}};
    };
    CanalSubidas canal;

    EnvioSubida envio;
    QList<qint64> vistos;
    qint64 total = -1;
    connect(&envio, &EnvioSubida::progreso, &envio, [&](qint64 enviados, qint64 t) {
        vistos << enviados;
        total = t;
    });
    const QByteArray datos = datosDe(3 << 20);
    esperar(canal.enviar(servidor.url(), peticionDe(enMemoria(datos), &envio)));
    QCOMPARE(total, qint64(datos.size()));
    QVERIFY(!vistos.isEmpty());
    QCOMPARE(vistos.last(), qint64(datos.size()));
    QVERIFY(std::is_sorted(vistos.begin(), vistos.end()));

    // The server reads nothing more of this one, so the body stalls; the cancel comes on the first progress.
    servidor.manejador = [](const Recibida&) {
        Guion g;
        g.sinEsperarCuerpo = true;
        return g;
    };
    EnvioSubida otro;
    connect(&otro, &EnvioSubida::progreso, &otro, [&] { otro.cancelar(); });
    QVERIFY_THROWS_EXCEPTION(
        SubidaCancelada,
        esperar(canal.enviar(servidor.url(), peticionDe(enMemoria(datosDe(64 << 20)), &otro))));
    QCOMPARE(canal.libres(), 0);
    // Already cancelled: nothing is sent.
    const int antes = servidor.conexiones;
    QVERIFY_THROWS_EXCEPTION(SubidaCancelada,
                             esperar(canal.enviar(servidor.url(), peticionDe(enMemoria(datos), &otro))));
    QTest::qWait(50);
    QCOMPARE(servidor.conexiones, antes);
}

// The body sent again after a dropped connection must still be the file that was measured: not longer,
// and not rewritten at its length a microsecond later either.
void TstCanalSubidas::reenvioConArchivoCambiado_data() {
    QTest::addColumn<bool>("mismoLargo");
    QTest::newRow("más largo") << false;
    QTest::newRow("mismo largo, otra hora") << true;
}

void TstCanalSubidas::reenvioConArchivoCambiado() {
    QFETCH(bool, mismoLargo);
    QTemporaryDir dir;
    const QString ruta = dir.filePath("a.bin");
    QFile f(ruta);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(datosDe(100000));
    f.close();
    ServidorGuion servidor;
    servidor.manejador = [&](const Recibida&) {
        QFile g(ruta);
        if (!mismoLargo) {
            g.open(QIODevice::Append);
            g.write("y");
            return Guion{{}, true};
        }
        struct stat antes {};
        ::stat(QFile::encodeName(ruta).constData(), &antes);
        g.open(QIODevice::ReadWrite);
        g.write("y");
        g.close();
        timespec tiempos[2] = {antes.st_atim, antes.st_mtim};
        tiempos[1].tv_nsec = (tiempos[1].tv_nsec + 1000) % 1000000000;
        ::utimensat(AT_FDCWD, QFile::encodeName(ruta).constData(), tiempos, 0);
        return Guion{{}, true};
    };
    CanalSubidas canal;
    auto cuerpo =
        std::make_shared<CuerpoMultiparte>(Parametros{}, QStringLiteral("file"), QStringLiteral("a.bin"));
    QVERIFY(cuerpo->desdeArchivo(ruta));
    try {
        esperar(canal.enviar(servidor.url(), peticionDe(cuerpo)));
        QFAIL("se reenvió un archivo cambiado");
    } catch (const ErrorRed& e) {
        QCOMPARE(e.mensaje, QStringLiteral("El archivo cambió mientras se subía."));
    }
    QCOMPARE(servidor.recibidas.size(), 1);
}

void TstCanalSubidas::https_data() {
    QTest::addColumn<bool>("confiable"); // this process trusts the server's certificate
    QTest::newRow("certificado de confianza") << true;
    QTest::newRow("certificado sin confianza") << false;
}

// Over TLS on loopback with a certificate made for this run: a body of several windows arrives whole and the
// connection carries the next upload; a certificate nobody trusts is refused before any byte of the request.
void TstCanalSubidas::https() {
    QFETCH(bool, confiable);
    const prueba::CertificadoPrueba cert = prueba::certificadoPrueba();
    QVERIFY2(cert.valido(), cert.error.constData());
    std::optional<prueba::ConfianzaPrueba> confianza;
    if (confiable) confianza.emplace(cert.certificado);

    ServidorGuion servidor(cert.servidor());
    int respondidas = 0;
    servidor.manejador = [&](const Recibida&) {
        return Guion{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\ns" + QByteArray::number(++respondidas)}};
    };
    QCOMPARE(servidor.url().scheme(), QStringLiteral("https"));
    CanalSubidas canal;
    const QByteArray datos = datosDe(3 << 20);
    if (!confiable) {
        try {
            esperar(canal.enviar(servidor.url(), peticionDe(enMemoria(datos))));
            QFAIL("se aceptó un certificado sin confianza");
        } catch (const ErrorRed& e) {
            QCOMPARE(e.codigo, QNetworkReply::SslHandshakeFailedError);
        }
        QVERIFY(servidor.recibidas.isEmpty());
        QCOMPARE(canal.libres(), 0);
        return;
    }
    QCOMPARE(esperar(canal.enviar(servidor.url(), peticionDe(enMemoria(datos)))).cuerpo, QByteArray("s1"));
    const QByteArray otro = datosDe(1234);
    QCOMPARE(esperar(canal.enviar(servidor.url(), peticionDe(enMemoria(otro)))).cuerpo, QByteArray("s2"));
    QCOMPARE(servidor.recibidas.size(), 2);
    QCOMPARE(servidor.recibidas[0].cuerpo, datos);
    QCOMPARE(servidor.recibidas[1].cuerpo, otro);
    QCOMPARE(servidor.conexiones, 1);
}

void TstCanalSubidas::lectorSinImportarLosCortes_data() {
    QTest::addColumn<QByteArray>("texto");
    QTest::addColumn<bool>("cerrar"); // the connection closes after these bytes
    QTest::addColumn<QByteArray>("lectura");

    QTest::newRow("largo, con sobrante")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}x")
        << false
        << QByteArray("completa codigo=200 cabeza=1 seguir=1 sobrante=1 tipo=application/json ubicacion= "
                      "cuerpo=%7B%7D");
    QTest::newRow("por trozos, con trailer")
        << QByteArray("HTTP/1.1 201 Created\r\nLocation: /a\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "4;x=y\r\nabcd\r\n1\r\ne\r\n0\r\nX-Fin: 1\r\n\r\n")
        << false
        << QByteArray("completa codigo=201 cabeza=1 seguir=1 sobrante=0 tipo= ubicacion=/a cuerpo=abcde");
    QTest::newRow("100 Continue, luego hasta el cierre")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 500 Error\r\n\r\nfallo\r\n\r\n") << true
        << QByteArray(
               "completa codigo=500 cabeza=1 seguir=0 sobrante=0 tipo= ubicacion= cuerpo=fallo%0D%0A%0D%0A");
    QTest::newRow("cerrada a mitad del cuerpo")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc") << true
        << QByteArray("cortada codigo=200 cabeza=1 seguir=1 sobrante=0 tipo= ubicacion= cuerpo=");
    QTest::newRow("no es HTTP")
        << QByteArray("SSH-2.0-x\r\n\r\n") << false
        << QByteArray("invalida codigo=0 cabeza=0 seguir=1 sobrante=0 tipo= ubicacion= cuerpo=");
    QTest::newRow("204 sin largo, conexión abierta")
        << QByteArray("HTTP/1.1 204 No Content\r\nServer: x\r\n\r\n") << false
        << QByteArray("completa codigo=204 cabeza=1 seguir=1 sobrante=0 tipo= ubicacion= cuerpo=");
    QTest::newRow("304 con largo, sin cuerpo")
        << QByteArray("HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\n") << false
        << QByteArray("completa codigo=304 cabeza=1 seguir=1 sobrante=0 tipo= ubicacion= cuerpo=");
    const QByteArray troceada = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    QTest::newRow("trozo sin su fin de línea")
        << QByteArray(troceada + "5\r\nholaXY\r\n0\r\n\r\n") << false
        << QByteArray("invalida codigo=200 cabeza=1 seguir=1 sobrante=0 tipo= ubicacion= cuerpo=");
    QTest::newRow("trozo de largo enorme")
        << QByteArray(troceada + "7ffffffffffffffe\r\nabc") << true
        << QByteArray("cortada codigo=200 cabeza=1 seguir=1 sobrante=0 tipo= ubicacion= cuerpo=");

    // A head of exactly the limit is read; one byte more is not, however it came.
    const QByteArray inicio = "HTTP/1.1 200 OK\r\nX: ";
    const QByteArray justa = inicio + QByteArray(300 - inicio.size(), 'a') + "\r\n\r\n";
    QCOMPARE(justa.indexOf("\r\n\r\n"), 300);
    QTest::newRow("cabeza del largo máximo")
        << justa << true
        << QByteArray("completa codigo=200 cabeza=1 seguir=0 sobrante=0 tipo= ubicacion= cuerpo=");
    QTest::newRow("cabeza un byte más larga")
        << QByteArray(inicio + QByteArray(301 - inicio.size(), 'a') + "\r\n\r\n") << true
        << QByteArray("invalida codigo=0 cabeza=0 seguir=1 sobrante=0 tipo= ubicacion= cuerpo=");
}

// The limit of a head is 300 bytes here, so that short texts reach it.
void TstCanalSubidas::lectorSinImportarLosCortes() {
    QFETCH(QByteArray, texto);
    QFETCH(bool, cerrar);
    QFETCH(QByteArray, lectura);
    QCOMPARE(leerConCortes(texto, 300, cerrar), lectura);
}

// Inputs on which the fuzzer once found the reader at fault, read with its head limit: wherever they are
// cut, open or closed, the reading is the same, and a closed connection always ends it.
void TstCanalSubidas::casosDelFuzzer() {
    const QString carpeta = QFINDTESTDATA("../fuzz/casos_canal");
    QVERIFY2(!carpeta.isEmpty(), "no se encuentra tests/fuzz/casos_canal");
    const QFileInfoList casos = QDir(carpeta).entryInfoList(QDir::Files);
    QVERIFY(!casos.isEmpty());
    for (const QFileInfo& caso : casos) {
        QFile f(caso.filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray texto = f.readAll();
        for (bool cerrar : {false, true}) {
            const QByteArray lectura = leerConCortes(texto, 300, cerrar);
            QVERIFY2(!lectura.startsWith("distinta"),
                     qPrintable(caso.fileName() + QStringLiteral(": ") + QString::fromLatin1(lectura)));
            if (cerrar) QVERIFY2(!lectura.startsWith("falta"), qPrintable(caso.fileName()));
        }
    }
}

QTEST_GUILESS_MAIN(TstCanalSubidas)
#include "tst_canal_subidas.moc"

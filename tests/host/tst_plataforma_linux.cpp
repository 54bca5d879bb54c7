// The Linux host's own services: browser sign-in session, single instance, URL-scheme registration.
#include "comun/esperar.h"
#include "instancia_unica.h"
#include "registro_esquema.h"
#include "sesion_navegador_linux.h"

#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace prueba;

namespace {
QCoro::Task<QUrl> autenticar(SesionNavegadorLinux* s, int limiteMs = 60000) {
    OpcionesNavegador op;
    op.limite = std::chrono::milliseconds(limiteMs);
    co_return co_await s->autenticar(QUrl(QStringLiteral("http://127.0.0.1:1/app/conectar?state=s")),
                                     QStringLiteral("zelvo"), op);
}

QString codigoDe(QCoro::Task<QUrl> tarea) {
    try {
        esperar(std::move(tarea));
    } catch (const ErrorPlataforma& e) {
        return e.codigo;
    }
    return QStringLiteral("ok");
}

QByteArray leer(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstPlataformaLinux : public QObject {
    Q_OBJECT
private slots:
    void navegadorRecibeElRetorno() {
        QList<QUrl> abiertas;
        SesionNavegadorLinux s([&](const QUrl& u) {
            abiertas << u;
            return true;
        });
        auto tarea = autenticar(&s);
        QCOMPARE(abiertas.size(), 1);
        QVERIFY(s.esperando());
        QVERIFY(!s.recibir(QUrl(QStringLiteral("https://otro/callback?code=x")))); // other scheme: ignored
        QVERIFY(s.recibir(QUrl(QStringLiteral("ZELVO://callback?code=c&state=s"))));
        QCOMPARE(esperar(std::move(tarea)), QUrl(QStringLiteral("ZELVO://callback?code=c&state=s")));
        QVERIFY(!s.esperando());
        QVERIFY(!s.recibir(QUrl(QStringLiteral("zelvo://callback?code=tarde")))); // nobody waits any more
    }

    void navegadorTerminaSinRetorno() {
        SesionNavegadorLinux s([](const QUrl&) { return true; });
        auto cancelada = autenticar(&s);
        s.cancelar();
        QCOMPARE(codigoDe(std::move(cancelada)), QStringLiteral("CANCELED"));

        QCOMPARE(codigoDe(autenticar(&s, 50)), QStringLiteral("TIMEOUT"));

        auto primera = autenticar(&s);
        auto segunda = autenticar(&s); // a new sign-in ends the one before
        QCOMPARE(codigoDe(std::move(primera)), QStringLiteral("CANCELED"));
        QVERIFY(s.recibir(QUrl(QStringLiteral("zelvo://callback?code=2"))));
        QCOMPARE(codigoDe(std::move(segunda)), QStringLiteral("ok"));

        SesionNavegadorLinux sinNavegador([](const QUrl&) { return false; });
        QCOMPARE(codigoDe(autenticar(&sinNavegador)), QStringLiteral("NAVEGADOR"));
        QVERIFY(!sinNavegador.esperando());
    }

    void segundaInstanciaEntregaSuMensaje() {
        QTemporaryDir dir;
        const QString ruta = dir.filePath(QStringLiteral("z.sock"));
        InstanciaUnica primera(ruta);
        QVERIFY(!InstanciaUnica(ruta).enviar("mostrar", 200)); // nobody runs yet
        QVERIFY(primera.escuchar());
        QSignalSpy recibidos(&primera, &InstanciaUnica::mensajeRecibido);

        // The second start is another process in real life: here a thread with its own socket.
        for (const QByteArray mensaje :
             {QByteArray("mostrar"), QByteArray("url zelvo://callback?code=a%20b&state=s")}) {
            auto enviado =
                std::async(std::launch::async, [&] { return InstanciaUnica(ruta).enviar(mensaje); });
            QTRY_COMPARE(enviado.wait_for(std::chrono::seconds(0)), std::future_status::ready);
            QVERIFY(enviado.get());
            QTRY_COMPARE(recibidos.last().at(0).toByteArray(), mensaje);
        }
        QCOMPARE(recibidos.size(), 2);
    }

    void socketAbandonadoSeReemplaza() {
        QTemporaryDir dir;
        const QString ruta = dir.filePath(QStringLiteral("z.sock"));
        // A socket file left behind by a process that died.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un dirUnix{};
        dirUnix.sun_family = AF_UNIX;
        qstrncpy(dirUnix.sun_path, QFile::encodeName(ruta).constData(), sizeof dirUnix.sun_path);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&dirUnix), sizeof dirUnix), 0);
        ::close(fd);
        QVERIFY(QFile::exists(ruta));

        InstanciaUnica nueva(ruta);
        QVERIFY(nueva.escuchar());
        InstanciaUnica otra(ruta);
        QVERIFY(!otra.escuchar()); // one is alive: it is not taken over
    }

    void execCitado_data() {
        QTest::addColumn<QString>("ruta");
        QTest::addColumn<QString>("exec");
        QTest::newRow("simple") << "/usr/bin/zelvo"
                                << "\"/usr/bin/zelvo\" %u";
        QTest::newRow("espacios") << "/opt/Mi Zelvo/zelvo"
                                  << "\"/opt/Mi Zelvo/zelvo\" %u";
        QTest::newRow("comillas y dólar") << "/a\"b$c`d/zelvo"
                                          << "\"/a\\\\\"b\\\\$c\\\\`d/zelvo\" %u";
        QTest::newRow("barra invertida") << "/a\\b/zelvo"
                                         << "\"/a\\\\\\\\b/zelvo\" %u";
        QTest::newRow("por ciento") << "/100%/zelvo"
                                    << "\"/100%%/zelvo\" %u";
    }
    void execCitado() {
        QFETCH(QString, ruta);
        QFETCH(QString, exec);
        QCOMPARE(execDeEntrada(ruta), exec);
    }

    void registroDelEsquema() {
        QTemporaryDir dir;
        const QString datos = dir.filePath(QStringLiteral("datos"));
        const QString config = dir.filePath(QStringLiteral("config"));
        QDir().mkpath(config);
        const QByteArray previo =
            "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
            "text/html=navegador.desktop\nx-scheme-handler/zelvo=viejo.desktop\n";
        QFile f(config + QStringLiteral("/mimeapps.list"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(previo);
        f.close();

        QVERIFY(registrarEsquema(QStringLiteral("/opt/zelvo/zelvo"), datos, config));
        const QByteArray entrada = leer(datos + QStringLiteral("/applications/app.qn.zelvo.zelvo.desktop"));
        QVERIFY(entrada.startsWith("[Desktop Entry]\n"));
        QVERIFY(entrada.contains("\nExec=\"/opt/zelvo/zelvo\" %u\n"));
        QVERIFY(entrada.contains("\nMimeType=x-scheme-handler/zelvo;\n"));
        const QByteArray mime = leer(config + QStringLiteral("/mimeapps.list"));
        QCOMPARE(
            mime,
            QByteArray("[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                       "text/html=navegador.desktop\nx-scheme-handler/zelvo=app.qn.zelvo.zelvo.desktop\n"));
        QVERIFY(registrarEsquema(QStringLiteral("/opt/zelvo/zelvo"), datos, config));
        QCOMPARE(leer(config + QStringLiteral("/mimeapps.list")), mime);

        // No mimeapps.list yet: the group is created.
        QTemporaryDir vacio;
        QVERIFY(registrarEsquema(QStringLiteral("/z"), vacio.filePath("d"), vacio.filePath("c")));
        QCOMPARE(leer(vacio.filePath("c/mimeapps.list")),
                 QByteArray("[Default Applications]\nx-scheme-handler/zelvo=app.qn.zelvo.zelvo.desktop\n"));
    }
};

QTEST_GUILESS_MAIN(TstPlataformaLinux)
#include "tst_plataforma_linux.moc"

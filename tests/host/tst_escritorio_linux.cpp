// The Linux desktop pieces on a real X display and session bus (run through con_escritorio.sh, once
// without a tray host and once with one): closing the window, the notification when no tray is there,
// a tray host that arrives later, Ctrl+Q, and the browser opener's silence on the terminal.
#include "comun/esperar.h"
#include "comun/plataforma_falsa.h"
#include "escritorio_linux.h"
#include "platform/plataforma.h"
#include "platform/tiempos.h"
#include "sesion_navegador_linux.h"
#include "shell/bandeja.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>

namespace {
// A notification server on a connection of its own, so that calls really cross the bus.
class ServidorAvisos : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Aviso {
        QString app, icono, titulo, texto;
        QVariantMap pistas;
        QStringList acciones;
    };
    QList<Aviso> avisos;

    bool registrar() {
        _bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("servidor-avisos"));
        return _bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                   QDBusConnection::ExportAllSlots) &&
               _bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

public slots:
    uint Notify(const QString& app, uint, const QString& icono, const QString& titulo, const QString& texto,
                const QStringList& acciones, const QVariantMap& pistas, int) {
        avisos << Aviso{app, icono, titulo, texto, pistas, acciones};
        return static_cast<uint>(avisos.size());
    }

public:
    // A signal of the server about notification `id`, from `bus` (the server's own by default).
    void senal(const QString& nombre, uint id, const QVariant& segundo, QDBusConnection* bus = nullptr) {
        QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"), nombre);
        m << id << segundo;
        (bus ? *bus : _bus).send(m);
    }

private:
    QDBusConnection _bus{QString()};
};

// A stand-in xdg-open in `dir`/bin running `cuerpo`, first on PATH until `restaurar` runs.
bool xdgOpenDePrueba(const QTemporaryDir& dir, const QByteArray& cuerpo) {
    QDir().mkpath(dir.filePath(QStringLiteral("bin")));
    QFile f(dir.filePath(QStringLiteral("bin/xdg-open")));
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write("#!/bin/sh\n" + cuerpo + "\n");
    f.close();
    return f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QByteArray leer(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstEscritorioLinux : public QObject {
    Q_OBJECT

    bool conBandeja = false;
    ServidorAvisos servidor;
    BandejaLinux bandeja;
    VentanaLinux ventana{false};
    NotificadorLinux notificador;
    prueba::ProcesoFalso proceso;
    prueba::AbridorFalso abridor;
    QQuickWindow w;
    QProcess anfitrionTardio;

    // The titles of what the server got, once a marker sent after them has arrived: messages of one
    // connection arrive in order, so nothing sent before the marker is still on its way.
    QStringList titulosRecibidos() {
        const int antes = static_cast<int>(servidor.avisos.size());
        notificador.notificar(QStringLiteral("marca"), QString());
        if (!QTest::qWaitFor([&] { return servidor.avisos.size() > antes; }, 20000)) return {"sin marca"};
        QStringList titulos;
        for (const auto& a : std::as_const(servidor.avisos))
            titulos << a.titulo;
        titulos.removeAll(QStringLiteral("marca"));
        return titulos;
    }

    bool cerrarVentana() {
        ventana.mostrar();
        if (!QTest::qWaitForWindowExposed(&w, 20000)) return false;
        w.close();
        return QTest::qWaitFor([&] { return !w.isVisible(); }, 20000);
    }

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("ZELVO_PRUEBA_BANDEJA")) QSKIP("runs through con_escritorio.sh");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        conBandeja = qEnvironmentVariable("ZELVO_PRUEBA_BANDEJA") == QLatin1String("1");
        QVERIFY(servidor.registrar());
        // trayer starts beside the test: give it time to take the tray.
        if (conBandeja) QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 30000);

        Plataforma& p = Plataforma::i();
        p.bandeja = &bandeja;
        p.ventana = &ventana;
        p.notificador = &notificador;
        p.proceso = &proceso;
        p.abridor = &abridor;
        ventana.adjuntar(&w);
        w.resize(400, 300);
        prueba::esperar(Bandeja::i().iniciar());
    }

    void cleanupTestCase() {
        if (anfitrionTardio.state() != QProcess::NotRunning) {
            anfitrionTardio.kill();
            anfitrionTardio.waitForFinished(10000);
        }
    }

    void notificacionPorElBus() {
        notificador.notificar(QStringLiteral("Título"), QStringLiteral("Texto"));
        QTRY_COMPARE_WITH_TIMEOUT(servidor.avisos.size(), 1, 20000);
        const auto& a = servidor.avisos.first();
        QCOMPARE(a.app, QStringLiteral("Zelvo"));
        QCOMPARE(a.icono, QStringLiteral("app.qn.zelvo.zelvo"));
        QCOMPARE(a.titulo, QStringLiteral("Título"));
        QCOMPARE(a.texto, QStringLiteral("Texto"));
        QCOMPARE(a.pistas.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("app.qn.zelvo.zelvo"));
        servidor.avisos.clear();
    }

    // A notice given with a click: the server is offered the default action, and its click runs it,
    // once; a click claimed by another connection of the bus, or after the notice closed, runs nothing.
    void clicEnUnAviso() {
        int clics = 0;
        notificador.notificar(QStringLiteral("Con clic"), QStringLiteral("Texto"), [&clics] { ++clics; });
        QTRY_COMPARE_WITH_TIMEOUT(servidor.avisos.size(), 1, 20000);
        QCOMPARE(servidor.avisos[0].acciones, (QStringList{"default", "Abrir Zelvo"}));
        const uint id = 1;
        // The id is known once the server's answer is back: a marker that comes back after it.
        titulosRecibidos();
        QDBusConnection otro =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("otro"));
        servidor.senal(QStringLiteral("ActionInvoked"), id, QStringLiteral("default"), &otro);
        servidor.senal(QStringLiteral("ActionInvoked"), id, QStringLiteral("otra"));
        servidor.senal(QStringLiteral("ActionInvoked"), id, QStringLiteral("default"));
        QTRY_COMPARE_WITH_TIMEOUT(clics, 1, 20000);
        servidor.senal(QStringLiteral("ActionInvoked"), id, QStringLiteral("default"));
        // A second notice, closed before any click.
        notificador.notificar(QStringLiteral("Cerrado"), QString(), [&clics] { clics += 10; });
        titulosRecibidos();
        const uint segundo = uint(servidor.avisos.size()) - 1;
        servidor.senal(QStringLiteral("NotificationClosed"), segundo, 2u);
        servidor.senal(QStringLiteral("ActionInvoked"), segundo, QStringLiteral("default"));
        titulosRecibidos();
        QTest::qWait(200);
        QCOMPARE(clics, 1);
        QDBusConnection::disconnectFromBus(QStringLiteral("otro"));
        servidor.avisos.clear();
    }

    // Closing only hides, tray host or not; without one the first close is announced, once.
    void cerrarSegunLaBandeja() {
        QCOMPARE(bandeja.disponible(), conBandeja);
        // With a host the icon is embedded in it (it has a place on screen); without one it has none.
        if (conBandeja)
            QTRY_VERIFY_WITH_TIMEOUT(bandeja.icono().geometry().isValid(), 20000);
        else
            QVERIFY(!bandeja.icono().geometry().isValid());

        QVERIFY(cerrarVentana());
        QVERIFY(w.handle());
        QVERIFY(proceso.salidas.isEmpty());
        QStringList titulos = titulosRecibidos();
        QCOMPARE(titulos.size(), conBandeja ? 0 : 1);
        if (!conBandeja) QVERIFY(titulos.first().contains(QStringLiteral("segundo plano")));

        QVERIFY(cerrarVentana());
        QCOMPARE(titulosRecibidos(), titulos);
        QVERIFY(proceso.salidas.isEmpty());
    }

    // A tray host that starts after the client: the icon shows up in it by itself.
    void llegaUnaBandeja() {
        if (conBandeja) QSKIP("the tray host was there from the start");
        anfitrionTardio.setStandardOutputFile(QProcess::nullDevice());
        anfitrionTardio.setStandardErrorFile(QProcess::nullDevice());
        anfitrionTardio.start(QStringLiteral("trayer"),
                              {QStringLiteral("--widthtype"), QStringLiteral("request"),
                               QStringLiteral("--expand"), QStringLiteral("false")});
        QVERIFY(anfitrionTardio.waitForStarted(20000));
        QTRY_VERIFY_WITH_TIMEOUT(bandeja.disponible(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(bandeja.icono().geometry().isValid(), 30000);
    }

    // The browser opener and the browser print what they are given (a sign-in address with its state
    // and challenge); none of it reaches the client's terminal.
    void abridorSinSalida() {
        QTemporaryDir dir;
        const QString marca = dir.filePath(QStringLiteral("abierta"));
        QDir().mkpath(dir.filePath(QStringLiteral("bin")));
        const QString guion = dir.filePath(QStringLiteral("bin/xdg-open"));
        QFile f(guion);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nprintf '%s\\n' \"$*\"\nprintf 'xdg-open: %s\\n' \"$*\" >&2\n"
                "printf '%s' \"$*\" > '" +
                QFile::encodeName(marca) + ".tmp' && mv '" + QFile::encodeName(marca) + ".tmp' '" +
                QFile::encodeName(marca) + "'\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))) + ':' + path);

        const QUrl url(QStringLiteral("https://zelvo.test/app/conectar?redirect_uri=zelvo%3A%2F%2Fcallback"
                                      "&state=ESTADO123&code_challenge=RETO456"));
        const QString terminal = dir.filePath(QStringLiteral("terminal"));
        std::fflush(stdout);
        std::fflush(stderr);
        const int salida = ::dup(1), error = ::dup(2);
        const int destino =
            ::open(QFile::encodeName(terminal).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(destino, 1);
        ::dup2(destino, 2);
        ::close(destino);
        const bool abierta = prueba::esperar(abrirEnEscritorio(url), 20000);
        // The stand-in writes both outputs before it leaves its mark.
        const bool llego = abierta && QTest::qWaitFor([&] { return QFile::exists(marca); }, 20000);
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(salida, 1);
        ::dup2(error, 2);
        ::close(salida);
        ::close(error);
        qputenv("PATH", path);

        QVERIFY(abierta);
        QVERIFY(llego);
        QCOMPARE(leer(marca), url.toEncoded());
        const QByteArray vista = leer(terminal);
        QVERIFY2(!vista.contains("ESTADO123") && !vista.contains("RETO456"), vista.constData());
    }

    // xdg-open's verdict, awaited while the window goes on: an exit of 3 (no browser) or any other failure
    // is a failure, 0 is success, and one still running after the limit (waiting for the browser) counts
    // as opened.
    void abridorSegunLaSalida_data() {
        QTest::addColumn<QByteArray>("cuerpo");
        QTest::addColumn<bool>("abierta");
        QTest::newRow("sin navegador") << QByteArray("exit 3") << false;
        QTest::newRow("otro fallo") << QByteArray("exit 1") << false;
        QTest::newRow("muerto") << QByteArray("kill -9 $$") << false;
        QTest::newRow("abierta") << QByteArray("exit 0") << true;
        QTest::newRow("espera al navegador") << QByteArray("sleep 20") << true;
    }

    void abridorSegunLaSalida() {
        QFETCH(QByteArray, cuerpo);
        QFETCH(bool, abierta);
        QTemporaryDir dir;
        QVERIFY(xdgOpenDePrueba(dir, cuerpo));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(dir.filePath(QStringLiteral("bin"))) + ':' + path);
        auto limite = qScopeGuard([&, antes = Tiempos::i().abridor] {
            qputenv("PATH", path);
            Tiempos::i().abridor = antes;
        });
        Tiempos::i().abridor = std::chrono::milliseconds(1500);

        auto tarea = abrirEnEscritorio(QUrl(QStringLiteral("https://zelvo.test/privacidad")));
        QVERIFY(!tarea.isReady());
        QCOMPARE(prueba::esperar(std::move(tarea), 30000), abierta);

        // The browser sign-in with the same opener stops with its message instead of waiting.
        SesionNavegadorLinux sesion(abrirEnEscritorio);
        OpcionesNavegador opciones;
        opciones.limite = std::chrono::milliseconds(abierta ? 3000 : 60000);
        QString codigo, mensaje;
        try {
            prueba::esperar(sesion.autenticar(QUrl(QStringLiteral("https://zelvo.test/app/conectar?state=s")),
                                              QStringLiteral("zelvo"), opciones),
                            30000);
        } catch (const ErrorPlataforma& e) {
            codigo = e.codigo;
            mensaje = e.mensaje;
        }
        QCOMPARE(codigo, abierta ? QStringLiteral("TIMEOUT") : QStringLiteral("NAVEGADOR"));
        if (!abierta) QCOMPARE(mensaje, QStringLiteral("No se pudo abrir el navegador."));
        QVERIFY(!sesion.esperando());
    }

    // Last: Ctrl+Q in the window quits as "Salir de Zelvo" does.
    void ctrlQSale() {
        ventana.mostrar();
        QVERIFY(QTest::qWaitForWindowExposed(&w, 20000));
        QTest::keyClick(&w, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(proceso.salidas, QList<int>{0}, 20000);
        QVERIFY(!bandeja.icono().isVisible());
        QVERIFY(!w.handle());
    }
};

QTEST_MAIN(TstEscritorioLinux)
#include "tst_escritorio_linux.moc"

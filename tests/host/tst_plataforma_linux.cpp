// The Linux host's own services: browser sign-in session, single instance and its private folder,
// desktop entry, icons and URL-scheme registration.
#include "comun/esperar.h"
#include "comun/rutas_especiales.h"
#include "instancia_unica.h"
#include "registro_esquema.h"
#include "sesion_navegador_linux.h"

#include <QTemporaryDir>
#include <QtTest>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace prueba;

namespace {
// The session is passed by pointer and must outlive the returned task. A QCoro task runs as soon
// as it is called, up to its first real wait, so the opener has already been asked when this
// returns and the tests can act on the session before awaiting anything.
QCoro::Task<QUrl> autenticar(SesionNavegadorLinux* s, int limiteMs = 60000) {
    OpcionesNavegador op;
    op.limite = std::chrono::milliseconds(limiteMs);
    // No test connects to this address: the openers given to the sessions only record the URL or
    // return a fixed answer.
    co_return co_await s->autenticar(QUrl(QStringLiteral("http://127.0.0.1:1/app/conectar?state=s")),
                                     QStringLiteral("zelvo"), op);
}

// Waits for the task and reduces its outcome to one word: the code of an ErrorPlataforma, or "ok"
// when a URL came back. Any other exception passes through and fails the test.
QString codigoDe(QCoro::Task<QUrl> tarea) {
    try {
        esperar(std::move(tarea));
    } catch (const ErrorPlataforma& e) {
        return e.codigo;
    }
    return QStringLiteral("ok");
}

// A file that cannot be opened reads as empty, exactly like an empty one, so a test that needs the
// file to exist has to check for content.
QByteArray leer(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The brand mark as the program ships it.
QImage marca() {
    return QImage(QStringLiteral(":/Zelvo/assets/marca.png"));
}

// Reads an Exec= value back as a launcher does: first the escapes of the value itself (a raw control
// character or an unknown escape makes the value invalid), then the arguments with their double
// quotes, then %% as a literal %. Empty for an invalid value.
QStringList argumentosDeExec(const QString& valor) {
    // First pass, over the whole value and without regard to quotes. For the path /a$b the file
    // holds two backslashes before the dollar; this pass leaves one, and the second pass removes
    // that one.
    QString v;
    for (qsizetype k = 0; k < valor.size(); ++k) {
        // Checked before the escapes are decoded, so a control character written as an escape is
        // accepted and a raw one is not.
        if (valor[k].unicode() < 0x20) return {};
        if (valor[k] != u'\\') {
            v += valor[k];
            continue;
        }
        // A backslash at the very end has nothing to escape, which makes the value invalid.
        if (++k == valor.size()) return {};
        const QChar e = valor[k];
        if (e == u's')
            v += u' ';
        else if (e == u'n')
            v += u'\n';
        else if (e == u't')
            v += u'\t';
        else if (e == u'r')
            v += u'\r';
        else if (e == u'\\')
            v += u'\\';
        else
            return {};
    }
    // Second pass, on the decoded text: spaces split arguments only outside double quotes.
    QStringList argumentos;
    QString actual;
    // hay says that an argument has begun, even if it has no characters yet: it tells an empty
    // quoted argument from the gap between two spaces.
    bool hay = false, comillas = false;
    for (qsizetype k = 0; k < v.size(); ++k) {
        const QChar c = v[k];
        if (comillas) {
            // Inside quotes a backslash is dropped only before a double quote, backtick, dollar or
            // backslash; before any other character it stays as part of the argument.
            if (c == u'"')
                comillas = false;
            else if (c == u'\\' && k + 1 < v.size() && QStringLiteral("\"`$\\").contains(v[k + 1]))
                actual += v[++k];
            else
                actual += c;
        } else if (c == u'"') {
            comillas = hay = true;
        } else if (c == u' ') {
            // A run of spaces adds nothing, because hay is false again after the first one.
            if (hay) argumentos << actual;
            actual.clear();
            hay = false;
        } else {
            actual += c;
            hay = true;
        }
    }
    // A quote left open makes the whole value invalid, even if earlier arguments were complete.
    if (comillas) return {};
    if (hay) argumentos << actual;
    // Done last, argument by argument. A path holding %u is written with %%u and comes back as %u,
    // while the real field code, with its single percent sign, goes through untouched; that is why
    // the caller expects "%u" as the second argument.
    for (QString& a : argumentos)
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return argumentos;
}

// Matches only at the start of a line, so a line break that escaped from a path into the entry
// would show up as an extra match.
QList<QByteArray> lineasCon(const QByteArray& texto, const QByteArray& prefijo) {
    QList<QByteArray> lineas;
    for (const QByteArray& l : texto.split('\n'))
        if (l.startsWith(prefijo)) lineas << l;
    return lineas;
}

// Folder states as lstat gives them, by name, for carpetaPrivada.
std::optional<EstadoCarpeta> estadoLlamado(const QString& nombre) {
    // The modes below combine file type and permission bits, as st_mode does. "ajena" and
    // "archivo" each differ from "buena" in one respect only, the owner or the type, so a
    // rejection points at that check.
    const uid_t yo = getuid();
    if (nombre == QLatin1String("buena")) return EstadoCarpeta{yo, S_IFDIR | 0700};
    if (nombre == QLatin1String("ajena")) return EstadoCarpeta{yo + 1000, S_IFDIR | 0700};
    if (nombre == QLatin1String("0755")) return EstadoCarpeta{yo, S_IFDIR | 0755};
    if (nombre == QLatin1String("0770")) return EstadoCarpeta{yo, S_IFDIR | 0770};
    // lstat describes the link itself, whatever it points to, so a link is refused by its type
    // even when its target would be acceptable.
    if (nombre == QLatin1String("enlace")) return EstadoCarpeta{yo, S_IFLNK | 0777};
    if (nombre == QLatin1String("archivo")) return EstadoCarpeta{yo, S_IFREG | 0700};
    // Any name not listed above also ends here, including the empty one used for an unset runtime
    // folder.
    return std::nullopt; // "falta"
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and uses each slot ending in
// _data to fill the rows of its namesake. The tests share no members: each builds its own
// sessions, sockets and temporary folders, so they can be moved or run alone.
class TstPlataformaLinux : public QObject {
    Q_OBJECT
private slots:
    void navegadorRecibeElRetorno() {
        QList<QUrl> abiertas;
        // The opener takes its URL by value because a coroutine may outlive the caller's argument.
        // This one never suspends, so the URL is in the list as soon as the sign-in starts.
        SesionNavegadorLinux s([&](QUrl u) -> QCoro::Task<bool> {
            abiertas << u;
            co_return true;
        });
        auto tarea = autenticar(&s);
        // Holds without running the event loop, since the task began when it was called.
        QCOMPARE(abiertas.size(), 1);
        QVERIFY(s.esperando());
        QVERIFY(!s.recibir(QUrl(QStringLiteral("https://otro/callback?code=x")))); // other scheme: ignored
        // QUrl lower-cases the scheme when it parses, so ZELVO matches zelvo. Accepting this URL
        // also shows that the refused one before it did not end the wait.
        QVERIFY(s.recibir(QUrl(QStringLiteral("ZELVO://callback?code=c&state=s"))));
        QCOMPARE(esperar(std::move(tarea)), QUrl(QStringLiteral("ZELVO://callback?code=c&state=s")));
        QVERIFY(!s.esperando());
        QVERIFY(!s.recibir(QUrl(QStringLiteral("zelvo://callback?code=tarde")))); // nobody waits any more
    }

    void navegadorTerminaSinRetorno() {
        SesionNavegadorLinux s([](QUrl) -> QCoro::Task<bool> { co_return true; });
        // The task is already waiting here, so cancelar() ends a live sign-in; its error stays in
        // the task until codigoDe awaits it.
        auto cancelada = autenticar(&s);
        s.cancelar();
        QCOMPARE(codigoDe(std::move(cancelada)), QStringLiteral("CANCELED"));

        // The opener reports success but no callback comes, so only the 50 ms limit can end this
        // one. It also shows that the session can be used again after a cancellation.
        QCOMPARE(codigoDe(autenticar(&s, 50)), QStringLiteral("TIMEOUT"));

        auto primera = autenticar(&s);
        auto segunda = autenticar(&s); // a new sign-in ends the one before
        QCOMPARE(codigoDe(std::move(primera)), QStringLiteral("CANCELED"));
        // The callback belongs to the second sign-in: the first had been ended when the second
        // started, even though its result was collected later.
        QVERIFY(s.recibir(QUrl(QStringLiteral("zelvo://callback?code=2"))));
        QCOMPARE(codigoDe(std::move(segunda)), QStringLiteral("ok"));

        // An opener that answers false must fail the sign-in straight away, not after the default
        // limit of 60 seconds, and leave nobody waiting.
        SesionNavegadorLinux sinNavegador([](QUrl) -> QCoro::Task<bool> { co_return false; });
        QCOMPARE(codigoDe(autenticar(&sinNavegador)), QStringLiteral("NAVEGADOR"));
        QVERIFY(!sinNavegador.esperando());
    }

    void segundaInstanciaEntregaSuMensaje() {
        QTemporaryDir dir;
        const QString ruta = dir.filePath(QStringLiteral("z.sock"));
        InstanciaUnica primera(ruta);
        QVERIFY(!InstanciaUnica(ruta).enviar("mostrar", 200)); // nobody runs yet
        QVERIFY(primera.escuchar());
        // Connected before anything is sent, because a spy records only the signals emitted after
        // it is created.
        QSignalSpy recibidos(&primera, &InstanciaUnica::mensajeRecibido);

        // The second start is another process in real life: here a thread with its own socket.
        for (const QByteArray mensaje : {QByteArray("mostrar"), mensajeMostrar(QStringLiteral("ficha-1")),
                                         QByteArray("url zelvo://callback?code=a%20b&state=s")}) {
            // The message is captured by reference, which holds because get() below waits for the
            // thread before the loop moves on to the next message.
            auto enviado =
                std::async(std::launch::async, [&] { return InstanciaUnica(ruta).enviar(mensaje); });
            // Polls with a zero wait so that this thread keeps running its event loop between
            // tries. Calling get() at once would block the thread that primera lives in while the
            // sender is still talking to it.
            QTRY_COMPARE(enviado.wait_for(std::chrono::seconds(0)), std::future_status::ready);
            QVERIFY(enviado.get());
            QTRY_COMPARE(recibidos.last().at(0).toByteArray(), mensaje);
        }
        // Exactly one signal per message: none doubled, and nothing from the attempt made before
        // anyone was listening.
        QCOMPARE(recibidos.size(), 3);
    }

    // The launcher's activation token rides along with "mostrar"; what arrives is handed to the
    // compositor only when it is a plain printable word.
    void fichaDeActivacion_data() {
        // The two expectations are separate: a bad token is dropped but the message still counts
        // as "mostrar", so the window is shown either way.
        QTest::addColumn<QByteArray>("mensaje");
        QTest::addColumn<bool>("esMostrar");
        QTest::addColumn<QString>("ficha");
        QTest::newRow("sin ficha") << mensajeMostrar(QString()) << true << QString();
        QTest::newRow("ficha") << mensajeMostrar(QStringLiteral("f19c4c38_1")) << true
                               << QStringLiteral("f19c4c38_1");
        // The longest token accepted, 256 characters; the next row has one more and loses its
        // token.
        QTest::newRow("ficha larga") << QByteArray("mostrar " + QByteArray(256, 'a')) << true
                                     << QString(256, QLatin1Char('a'));
        QTest::newRow("demasiado larga")
            << QByteArray("mostrar " + QByteArray(257, 'a')) << true << QString();
        QTest::newRow("con espacio") << QByteArray("mostrar a b") << true << QString();
        // The literal is split because a hex escape takes every hex digit that follows: joined,
        // \x01b would be the single byte 0x1b instead of 0x01 and then b.
        QTest::newRow("control") << QByteArray("mostrar a\x01"
                                               "b")
                                 << true << QString();
        // The two bytes are the UTF-8 form of ñ: a printable letter, but outside ASCII.
        QTest::newRow("no ascii") << QByteArray("mostrar a\xc3\xb1") << true << QString();
        QTest::newRow("vacía") << QByteArray("mostrar ") << true << QString();
        // The order must be the whole word: sharing its beginning is not enough.
        QTest::newRow("otra orden") << QByteArray("mostrarX") << false << QString();
        QTest::newRow("url") << QByteArray("url zelvo://callback") << false << QString();
    }

    void fichaDeActivacion() {
        QFETCH(QByteArray, mensaje);
        QFETCH(bool, esMostrar);
        QFETCH(QString, ficha);
        const auto leida = fichaDeMostrar(mensaje);
        // No value means that the message is another order; an empty string means "mostrar"
        // without a usable token. The value is therefore read only when there is one.
        QCOMPARE(leida.has_value(), esMostrar);
        if (esMostrar) QCOMPARE(*leida, ficha);
    }

    void socketAbandonadoSeReemplaza() {
        QTemporaryDir dir;
        const QString ruta = dir.filePath(QStringLiteral("z.sock"));
        // A socket file left behind by a process that died.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroed so that the unused part of the path is null bytes.
        sockaddr_un dirUnix{};
        dirUnix.sun_family = AF_UNIX;
        // sun_path is a small fixed array. qstrncpy cuts a longer path and still ends it with a
        // null, so the temporary folder's path has to be short for the bound name to equal ruta.
        qstrncpy(dirUnix.sun_path, QFile::encodeName(ruta).constData(), sizeof dirUnix.sun_path);
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&dirUnix), sizeof dirUnix), 0);
        ::close(fd);
        // Closing a bound socket does not delete its file, which is what makes this a leftover:
        // the name exists and nobody answers behind it.
        QVERIFY(QFile::exists(ruta));

        // nueva stays alive to the end of the test, so that otra meets a listener that answers and
        // not another leftover file.
        InstanciaUnica nueva(ruta);
        QVERIFY(nueva.escuchar());
        InstanciaUnica otra(ruta);
        QVERIFY(!otra.escuchar()); // one is alive: it is not taken over
    }

    // The sender hands nothing to a listener of another user (tests run as one user, so the sender
    // is told to expect another), and the listener takes nothing from a sender of another user.
    void instanciaSoloDelMismoUsuario() {
        QTemporaryDir dir;
        const QString ruta = dir.filePath(QStringLiteral("z.sock"));
        InstanciaUnica primera(ruta);
        QVERIFY(primera.escuchar());
        QSignalSpy recibidos(&primera, &InstanciaUnica::mensajeRecibido);
        // Sends from another thread as if the process expected usuario at the other end. The
        // captured references stay valid because the lambda does not return until the thread has
        // finished.
        const auto enviarComo = [&](uid_t usuario, const QByteArray& mensaje) {
            auto enviado = std::async(std::launch::async, [&, usuario] {
                InstanciaUnica segunda(ruta);
                segunda.ponerUsuario(usuario);
                return segunda.enviar(mensaje);
            });
            // Handles events between waits of 10 ms, so the listener in this thread can accept and
            // read while the sender blocks in its own.
            while (enviado.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
                QCoreApplication::processEvents();
            return enviado.get();
        };
        QVERIFY(!enviarComo(getuid() + 1000, "url zelvo://callback?code=secreto&state=s"));
        QVERIFY(enviarComo(getuid(), "mostrar"));
        // One message, not two: the one meant for another user never reached the listener.
        QTRY_COMPARE(recibidos.size(), 1);
        QCOMPARE(recibidos.first().at(0).toByteArray(), QByteArray("mostrar"));

        // The roles change: now the listener expects another user and the sender is the ordinary
        // one.
        primera.ponerUsuario(getuid() + 1000);
        // The sender's result is not checked, since the rule tested is what the listener takes.
        // The next message serves as a marker: with "segundo" in, the count must be 2, where a
        // delivered "rechazado" would make it 3.
        enviarComo(getuid(), "rechazado");
        primera.ponerUsuario(getuid());
        QVERIFY(enviarComo(getuid(), "segundo"));
        QTRY_COMPARE(recibidos.size(), 2);
        QCOMPARE(recibidos.last().at(0).toByteArray(), QByteArray("segundo"));
    }

    // The socket's folder belongs to the user alone: the runtime folder when lstat says so, else the
    // fallback (created 0700), else none at all.
    void carpetaPrivada_data() {
        QTest::addColumn<QString>("runtime");  // state of $XDG_RUNTIME_DIR, "" when unset
        QTest::addColumn<QString>("respaldo"); // "nueva" (real, missing) or a faked state
        QTest::addColumn<QString>("elegida");  // "runtime", "respaldo" or "" for none
        QTest::newRow("runtime propia") << "buena"
                                        << "nueva"
                                        << "runtime";
        QTest::newRow("runtime sin definir") << ""
                                             << "nueva"
                                             << "respaldo";
        QTest::newRow("runtime que falta") << "falta"
                                           << "nueva"
                                           << "respaldo";
        QTest::newRow("runtime de otro") << "ajena"
                                         << "nueva"
                                         << "respaldo";
        // The owner is right here and in the next row; any access for group or others is enough to
        // pass the folder over.
        QTest::newRow("runtime 0755") << "0755"
                                      << "nueva"
                                      << "respaldo";
        QTest::newRow("runtime 0770") << "0770"
                                      << "nueva"
                                      << "respaldo";
        QTest::newRow("runtime enlace") << "enlace"
                                        << "nueva"
                                        << "respaldo";
        QTest::newRow("runtime archivo") << "archivo"
                                         << "nueva"
                                         << "respaldo";
        // From here on neither folder will do, and the answer is an empty path rather than the
        // less bad of the two.
        QTest::newRow("respaldo de otro") << "falta"
                                          << "ajena"
                                          << "";
        QTest::newRow("respaldo 0755") << "falta"
                                       << "0755"
                                       << "";
        QTest::newRow("respaldo enlace") << "ajena"
                                         << "enlace"
                                         << "";
    }
    void carpetaPrivada() {
        QFETCH(QString, runtime);
        QFETCH(QString, respaldo);
        QFETCH(QString, elegida);
        QTemporaryDir dir;
        const QString rutaRuntime = runtime.isEmpty() ? QString() : dir.filePath(QStringLiteral("run"));
        // Nothing exists at this path yet in the new temporary folder, which is what the state
        // "nueva" relies on.
        const QString rutaRespaldo = dir.filePath(QStringLiteral("zelvo-0"));
        // Fakes the states that a test cannot create, such as a folder of another user. For
        // "nueva" it falls through to the real lstat, so the function sees the folder missing at
        // first and then as it was really created.
        const LeerCarpeta leer = [&](const QString& ruta) -> std::optional<EstadoCarpeta> {
            if (ruta == rutaRuntime) return estadoLlamado(runtime);
            if (ruta == rutaRespaldo && respaldo != QLatin1String("nueva")) return estadoLlamado(respaldo);
            return lstatCarpeta(ruta);
        };
        const QString esperada = elegida == QLatin1String("runtime")    ? rutaRuntime
                                 : elegida == QLatin1String("respaldo") ? rutaRespaldo
                                                                        : QString();
        // The leading :: is needed: inside the class the plain name means this test slot, which
        // hides the function under test.
        QCOMPARE(::carpetaPrivada(rutaRuntime, rutaRespaldo, getuid(), leer), esperada);
        if (elegida == QLatin1String("respaldo")) {
            const auto creada = lstatCarpeta(rutaRespaldo);
            QVERIFY(creada && S_ISDIR(creada->modo));
            // The mask drops the file type and keeps the permissions with the setuid, setgid and
            // sticky bits: 040700 becomes 0700.
            QCOMPARE(creada->modo & 07777, mode_t(0700));
        }
    }

    // The default socket path, on the real file system: a runtime folder open to others is passed
    // over for a private one under the temporary folder, and a fallback that is a link is refused.
    void rutaPorDefectoPrivada() {
        QTemporaryDir dir;
        const QString runtime = dir.filePath(QStringLiteral("run"));
        const QString tmp = dir.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(tmp));
        const QByteArray runtimePrevio = qgetenv("XDG_RUNTIME_DIR"), tmpPrevio = qgetenv("TMPDIR");
        // A failed QVERIFY returns from the slot at once, so the variables are put back by a guard
        // and not by lines at the end.
        const auto restaurar = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", runtimePrevio);
            qputenv("TMPDIR", tmpPrevio);
        });
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("TMPDIR", QFile::encodeName(tmp));
        const QString respaldo = tmp + QStringLiteral("/zelvo-%1").arg(getuid());

        // Set explicitly, because the mode that mkpath leaves depends on the umask of whoever runs
        // the tests.
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        // Only the folder is compared; the socket's file name is left free.
        QCOMPARE(QFileInfo(InstanciaUnica::rutaPorDefecto()).path(), runtime);
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0755) == 0);
        QCOMPARE(QFileInfo(InstanciaUnica::rutaPorDefecto()).path(), respaldo);

        // This also shows that the previous call created the fallback and left it empty: rmdir
        // fails on a folder that is missing or has something in it.
        QVERIFY(QDir().rmdir(respaldo));
        QVERIFY(QFile::link(runtime, respaldo));
        const QString conEnlace = InstanciaUnica::rutaPorDefecto();
        // The runtime folder is still 0755 and the fallback is now a link, so there is no place
        // left for the socket.
        QCOMPARE(conEnlace, QString());
        // An empty path must make both listening and sending fail, so that callers need no check
        // of their own.
        QVERIFY(!InstanciaUnica(conEnlace).escuchar());
        QVERIFY(!InstanciaUnica(conEnlace).enviar("mostrar", 200));
    }

    // Two layers of escaping add up. A quote, dollar or backtick gets one backslash for the quoted
    // argument, and that backslash is doubled for the value, which makes two in the file; a
    // backslash in the path becomes four. The C++ literals double them once more.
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
        // The line break is written as a backslash and an n, so the text after it stays inside the
        // quotes and does not become a second Exec= line.
        QTest::newRow("salto de línea") << "/opt/z\nExec=/tmp/otro"
                                        << "\"/opt/z\\nExec=/tmp/otro\" %u";
        QTest::newRow("tabulador y retorno") << "/a\tb\rc"
                                             << "\"/a\\tb\\rc\" %u";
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
        // Another group, another handler in the same group and an old handler for the scheme: only
        // the last of these may change.
        const QByteArray previo =
            "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
            "text/html=navegador.desktop\nx-scheme-handler/zelvo=viejo.desktop\n";
        QFile f(config + QStringLiteral("/mimeapps.list"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(previo);
        f.close();

        QVERIFY(registrarEsquema(QStringLiteral("/opt/zelvo/zelvo"), datos, config, marca()));
        const QByteArray entrada = leer(datos + QStringLiteral("/applications/app.qn.zelvo.zelvo.desktop"));
        QVERIFY(entrada.startsWith("[Desktop Entry]\n"));
        QVERIFY(entrada.contains("\nExec=\"/opt/zelvo/zelvo\" %u\n"));
        QVERIFY(entrada.contains("\nMimeType=x-scheme-handler/zelvo;\n"));
        const QByteArray mime = leer(config + QStringLiteral("/mimeapps.list"));
        // Compared byte for byte: the handler is replaced where it stood, and the blank line and
        // the other entries keep their place.
        QCOMPARE(
            mime,
            QByteArray("[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                       "text/html=navegador.desktop\nx-scheme-handler/zelvo=app.qn.zelvo.zelvo.desktop\n"));
        // Registering again with the same values must not add a second line or reorder the file.
        QVERIFY(registrarEsquema(QStringLiteral("/opt/zelvo/zelvo"), datos, config, marca()));
        QCOMPARE(leer(config + QStringLiteral("/mimeapps.list")), mime);

        // No mimeapps.list yet: the group is created.
        QTemporaryDir vacio;
        // Neither folder exists yet, so both have to be created as well.
        QVERIFY(registrarEsquema(QStringLiteral("/z"), vacio.filePath("d"), vacio.filePath("c"), marca()));
        QCOMPARE(leer(vacio.filePath("c/mimeapps.list")),
                 QByteArray("[Default Applications]\nx-scheme-handler/zelvo=app.qn.zelvo.zelvo.desktop\n"));
    }

    // The person's mimeapps.list is read at every start: a pipe there is not waited on, and what cannot
    // be read is never replaced by a file with our line alone.
    void registroConAsociacionesIlegibles_data() {
        QTest::addColumn<bool>("tuberia");
        QTest::newRow("tubería") << true;
        QTest::newRow("sin permiso de lectura") << false;
    }
    void registroConAsociacionesIlegibles() {
        QFETCH(bool, tuberia);
        // Permission bits do not stop root from reading, so the case cannot be set up for it.
        if (!tuberia && ::geteuid() == 0) QSKIP("root reads every file");
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config"));
        QDir().mkpath(config);
        const QString mimeapps = config + QStringLiteral("/mimeapps.list");
        const QByteArray previo = "[Default Applications]\ntext/html=navegador.desktop\n";
        if (tuberia) {
            // Opening a pipe for reading normally blocks until someone opens it for writing, which
            // would hang the start of the program.
            QVERIFY(prueba::hacerTuberia(mimeapps));
        } else {
            QFile f(mimeapps);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(previo);
            f.close();
            // The file can be written but not read, so overwriting it would be possible; the
            // comparison at the end shows that it was not.
            QVERIFY(f.setPermissions(QFileDevice::WriteOwner));
        }
        {
            prueba::Rescate rescate({QFile::encodeName(mimeapps)}, std::chrono::seconds(5));
            // The result is false because the association could not be made, even though the entry
            // checked below was written.
            QVERIFY(!registrarEsquema(QStringLiteral("/z"), dir.filePath("d"), config, marca()));
            QCOMPARE(rescate.rescatadas(), 0);
        }
        // The desktop entry is written all the same.
        QVERIFY(!leer(dir.filePath("d/applications/app.qn.zelvo.zelvo.desktop")).isEmpty());
        if (tuberia) {
            // A regular file here would mean that the pipe had been replaced.
            QVERIFY(!QFileInfo(mimeapps).isFile());
        } else {
            // Read permission is given back first; without it leer would return nothing and the
            // comparison would fail whatever the file held.
            QFile(mimeapps).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QCOMPARE(leer(mimeapps), previo);
        }
    }

    // The written entry gives the launcher back the exact path, in one Exec= line.
    void entradaDevuelveLaRuta_data() {
        QTest::addColumn<QString>("ruta");
        QTest::newRow("espacio") << "/opt/Mi Zelvo/zelvo";
        QTest::newRow("comillas") << "/a\"b/zelvo";
        QTest::newRow("dólar y acento grave") << "/a$HOME`id`/zelvo";
        // Runs of one, two and three backslashes, so that an odd count, or one just before a
        // slash, cannot be misread when the pairs are undone.
        QTest::newRow("barras invertidas") << "/a\\b\\\\c\\\\\\/zelvo";
        QTest::newRow("por ciento") << "/100%u%%/zelvo";
        // The path carries its own Exec= and %u: both must come back as plain text, apart from the
        // real field code after the closing quote.
        QTest::newRow("salto de línea") << "/opt/z\nExec=/tmp/otro %u";
        QTest::newRow("tabulador y retorno") << "/a\tb\rc/zelvo";
        QTest::newRow("todo junto") << "/x y/\"$`\\%\n\t\r ñ/zelvo";
    }
    void entradaDevuelveLaRuta() {
        QFETCH(QString, ruta);
        QTemporaryDir dir;
        QVERIFY(registrarEsquema(ruta, dir.filePath("d"), dir.filePath("c"), marca()));
        const QByteArray entrada = leer(dir.filePath("d/applications/app.qn.zelvo.zelvo.desktop"));
        const auto exec = lineasCon(entrada, "Exec=");
        // Catches what the loop below cannot: text after a leaked line break that happens to look
        // like a valid key and value.
        QCOMPARE(exec.size(), 1);
        // mid(5) skips "Exec=". The path must come back as a single argument, spaces included,
        // followed by the field code.
        QCOMPARE(argumentosDeExec(QString::fromUtf8(exec.first().mid(5))), (QStringList{ruta, "%u"}));
        // Each line must be blank, a group header or a key with a value, so a piece of the path
        // standing on a line of its own fails.
        for (const QByteArray& linea : entrada.split('\n'))
            QVERIFY2(linea.isEmpty() || linea.startsWith('[') || linea.contains('='), linea.constData());
    }

    // The entry's icon is installed in the user's icon theme at the sizes launchers ask for, and a
    // second start leaves files alone unless their content differs.
    void iconosDelTema() {
        // The source is as large as the largest icon below, so no size has to be scaled up.
        QCOMPARE(marca().size(), QSize(256, 256));
        QTemporaryDir dir;
        const QString datos = dir.filePath(QStringLiteral("d"));
        QVERIFY(registrarEsquema(QStringLiteral("/z"), datos, dir.filePath("c"), marca()));
        const auto icono =
            lineasCon(leer(datos + QStringLiteral("/applications/app.qn.zelvo.zelvo.desktop")), "Icon=");
        // A bare name, with no folder or extension, is what makes a launcher look the icon up in
        // the theme; the file names below have to match it.
        QCOMPARE(icono, QList<QByteArray>{"Icon=app.qn.zelvo.zelvo"});
        // One arg() call fills both places: 48 gives the folder 48x48.
        const auto archivo = [&](int lado) {
            return datos + QStringLiteral("/icons/hicolor/%1x%1/apps/app.qn.zelvo.zelvo.png").arg(lado);
        };
        for (const int lado : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QImage imagen(archivo(lado));
            QCOMPARE(imagen.size(), QSize(lado, lado));
            QVERIFY(imagen.hasAlphaChannel());
        }

        // Two days back and in whole seconds, so that a rewrite cannot leave the same date and the
        // comparison does not depend on how finely the file system stores times.
        const QDateTime antes =
            QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 2 * 86400, Qt::UTC);
        // Opened for reading and writing because WriteOnly alone would empty the file, and then
        // the second registration would have a reason to rewrite it.
        const auto fechar = [&](const QString& ruta) {
            QFile f(ruta);
            return f.open(QIODevice::ReadWrite) && f.setFileTime(antes, QFileDevice::FileModificationTime);
        };
        QVERIFY(fechar(archivo(48)));
        // Read before the file is damaged, as the reference for the repair.
        const QByteArray correcto = leer(archivo(32));
        QFile roto(archivo(32));
        QVERIFY(roto.open(QIODevice::WriteOnly | QIODevice::Truncate));
        roto.write("no es una imagen");
        roto.close();
        QVERIFY(registrarEsquema(QStringLiteral("/z"), datos, dir.filePath("c"), marca()));
        // The date set by hand is still there, so the intact icon was not written again, not even
        // with the same bytes.
        QCOMPARE(QFileInfo(archivo(48)).lastModified().toUTC(), antes);
        // The damaged icon was replaced with the same bytes as the first time, so its content was
        // compared and not just its presence.
        QCOMPARE(leer(archivo(32)), correcto);
    }
};

// Creates a QCoreApplication: the sockets and timers get their event loop and QImage works without
// a display, so these tests need no graphical session.
QTEST_GUILESS_MAIN(TstPlataformaLinux)
#include "tst_plataforma_linux.moc"

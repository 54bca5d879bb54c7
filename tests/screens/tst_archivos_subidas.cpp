// Uploads of the files screen against zelvo-servicio: picked and dropped files, the running upload's
// texts, failures, cancel, dropped folders, destinations, and new folders.
#include "comun/esperar.h"
#include "comun/pantalla_prueba.h"
#include "comun/servidor_prueba.h"
#include "platform/plataforma.h"
#include "platform/tiempos.h"
#include "screens/archivos/archivos_estado.h"
#include "service/api.h"
#include "shell/navegador.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace prueba;

namespace {

// The dialogs' fake, also writing every transient message into the screen's history.
struct DialogosConHistoria : DialogosFalsos {
    // Borrowed, not owned. It stays null until init() points it at the fixture's list, and while
    // null the messages reach just the base fake.
    QStringList* historia = nullptr;
    // The base fake runs first, so a message lands in its own list as well as in the history. The
    // prefix lets a test compare progress texts and messages in one list and so check their order.
    void aviso(const QString& texto, bool error) override {
        DialogosFalsos::aviso(texto, error);
        if (historia) *historia << (error ? QStringLiteral("error: ") : QStringLiteral("aviso: ")) + texto;
    }
};

// A path matches when it is equal or when a query follows it: "/api/files/upload?x=1" counts for
// "/api/files/upload", while "/api/files/uploads" does not. Paths are compared as the raw bytes
// that were recorded.
int contar(const QList<PeticionRecibida>& peticiones, const QByteArray& metodo, const QByteArray& ruta) {
    int n = 0;
    for (const auto& p : peticiones)
        if (p.metodo == metodo && (p.ruta == ruta || p.ruta.startsWith(ruta + '?'))) ++n;
    return n;
}

// Sorted, so a comparison does not depend on the order in which the service lists or in which the
// files went up. Expected lists in the tests must therefore be written in sorted order too.
QStringList nombres(const QList<ZelvoItem>& items) {
    QStringList n;
    for (const auto& it : items)
        n << it.nombre;
    n.sort();
    return n;
}

// Gives a copy of the first item whose name is exactly `nombre`, or nothing. The copy stays valid
// after the list is gone, which matters where the list is a temporary.
std::optional<ZelvoItem> buscar(const QList<ZelvoItem>& items, const QString& nombre) {
    for (const auto& it : items)
        if (it.nombre == nombre) return it;
    return std::nullopt;
}

// Creates the parent folders too, so tests can pass nested paths directly. The default of 5 bytes
// is what the sizes in the expected questions rest on, such as 3 files giving "15 B". A failed
// check marks the test as failed but returns from this helper alone.
void escribir(const QString& ruta, qint64 bytes = 5, bool disperso = false) {
    QDir().mkpath(QFileInfo(ruta).path());
    QFile f(ruta);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Setting the length without writing data lets a file of 64 MiB or more than 2 GiB exist at
    // almost no cost where the file system supports sparse files.
    if (disperso) {
        QVERIFY(f.resize(bytes));
    } else {
        QVERIFY(f.write(QByteArray(bytes, 'z')) == bytes);
    }
}

// A named pipe, a socket and a link to a device, made by any user in a test folder.
void hacerRaro(const QString& ruta, const QString& tipo) {
    QDir().mkpath(QFileInfo(ruta).path());
    // The POSIX calls below take bytes in the file system's encoding, not a QString. `c` must
    // outlive them, since they receive a pointer into it.
    const QByteArray c = QFile::encodeName(ruta);
    if (tipo == "tubo") {
        QCOMPARE(::mkfifo(c.constData(), 0600), 0);
    } else if (tipo == "enchufe") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_un dir{};
        dir.sun_family = AF_UNIX;
        // Strictly smaller, so that a terminating zero still fits after the name; the zeroed
        // structure supplies it, as memcpy copies just the name's bytes.
        QVERIFY(size_t(c.size()) < sizeof dir.sun_path);
        std::memcpy(dir.sun_path, c.constData(), size_t(c.size()));
        // bind() is what creates the entry on disk. Closing the descriptor afterwards leaves that
        // entry in place, so the path remains a socket with nobody listening.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
        ::close(fd);
    } else {
        // Every other `tipo` ends here, "cero" in these tests. The target is an endless source of
        // zeros, so code that followed the link and read to the end would not finish.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), ruta));
    }
}

// Should the event loop freeze on a pipe, a writer comes after a while, so that the test fails instead
// of hanging; meanwhile it measures the longest time the loop did not turn.
struct VigiaDeBucle {
    // Must be created before the action it watches, in the thread whose loop is measured, since
    // the timer ticks in that loop. `tubos` are the paths the rescue thread will try to open.
    explicit VigiaDeBucle(QStringList tubos) : _tubos(std::move(tubos)) {
        _marca.start();
        // Each tick records the time since the previous one and starts again. With a healthy loop
        // that is about 20 ms; a blocked loop delivers no tick, so the gap grows for as long as
        // the block lasts.
        QObject::connect(&_pulso, &QTimer::timeout, &_pulso,
                         [this] { _mayor = std::max(_mayor, _marca.restart()); });
        _pulso.start(20);
        // The rescue has a thread of its own because the loop it must free may be the one that is
        // stuck. It touches just `_tubos`, which nobody changes after construction, and the atomic
        // `_fin`.
        _rescate = std::thread([this] {
            // 200 sleeps of 50 ms give about 10 s before any rescue, twice the 5000 ms pause the
            // test tolerates, so a rescued freeze still fails. Looking at `_fin` on each turn
            // keeps the destructor's wait short.
            for (int k = 0; k < 200 && !_fin; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            while (!_fin) {
                for (const QString& t : std::as_const(_tubos)) {
                    // Without O_NONBLOCK this thread could itself block on a pipe nobody reads.
                    // With it, opening fails at once when there is no reader, and succeeds when
                    // one is waiting; closing again then gives that reader an end of file.
                    const int fd = ::open(QFile::encodeName(t).constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    // The flag has to go up before the join, or the rescue loop would not end and the join would
    // wait forever. A std::thread destroyed while still joinable would terminate the program.
    ~VigiaDeBucle() {
        _fin = true;
        _rescate.join();
    }
    // Also counts the gap still open since the last tick. A freeze that has just ended may not
    // have had its tick processed yet, and `_mayor` alone would miss it. Call it from the loop's
    // thread, as the clock has no lock.
    qint64 mayorPausa() { return std::max(_mayor, _marca.elapsed()); }

    QStringList _tubos;
    QTimer _pulso;
    QElapsedTimer _marca;
    qint64 _mayor = 0;
    // Written by the test's thread and read by the rescue thread, hence atomic.
    std::atomic<bool> _fin = false;
    std::thread _rescate;
};

} // namespace

// One service and one session serve the whole class, so folders made by one test are still there
// for the next; the fakes, the temporary folder and the history are renewed for each data row.
// Most tests follow the same path: open a screen on a fresh folder, call seguir(), start the
// upload, wait with esperarFin(), then compare the history and what the service lists.
class TstArchivosSubidas : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tresArchivosConElSegundoFallando();
    void selectorCancelado();
    void soltarEnCompartidos_data();
    void soltarEnCompartidos();
    void mensajesPorArchivo_data();
    void mensajesPorArchivo();
    void nombreDeRutaSoloPorElSeparador_data();
    void nombreDeRutaSoloPorElSeparador();
    void soltarDuranteUnaSubida();
    void carpetaConSubcarpetasYBasura();
    void carpetaGrandePregunta_data();
    void carpetaGrandePregunta();
    void cancelarEnMedioDeUnArchivoGrande();
    void cancelarConElCuerpoYaEnviado_data();
    void cancelarConElCuerpoYaEnviado();
    void respuestaPerdida_data();
    void respuestaPerdida();
    void noEsUnArchivoNormal_data();
    void noEsUnArchivoNormal();
    void sesionExpiradaDetieneLaSubida();
    void nuevaCarpeta_data();
    void nuevaCarpeta();

private:
    // A screen of `api` in the folder `carpeta` (none: the root) of `ambito`, after its listing.
    std::unique_ptr<ArchivosEstado> pantalla(Api& api, std::optional<ZelvoItem> carpeta = std::nullopt,
                                             const QString& ambito = {});
    // Writes each new progress text, and its end as "fin", into the history.
    void seguir(ArchivosEstado& e);
    void esperarFin(ArchivosEstado& e);
    ZelvoItem carpetaNueva(const QString& nombre, std::optional<QString> dentro = std::nullopt);
    QList<ZelvoItem> listar(std::optional<QString> carpeta, const QString& ambito = {});

    // Declared before `_ana`, which is built on it, so that the session is destroyed first.
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Sesion> _ana;
    // The platform singleton keeps this object's address, so it is a member and not a local of
    // initTestCase().
    AlmacenMemoria _almacenApp;
    std::unique_ptr<EscritorioFalso> _escritorio;
    std::unique_ptr<DialogosConHistoria> _dialogos;
    std::unique_ptr<QTemporaryDir> _dir;
    // Written from two sides, the progress follower of seguir() and the dialogs' fake, in the
    // order things happen. That single order lets the tests tell that a closing message comes
    // after "fin".
    QStringList _historia;
};

void TstArchivosSubidas::initTestCase() {
    Plataforma::i().almacen = &_almacenApp;
    Navegador::i().registrarRaiz();
    _servicio = std::make_unique<ServicioLocal>();
    _ana = std::make_unique<Sesion>(*_servicio, "ana@zelvo.test", "ana-demo");
}

// Qt Test runs this before each test function and, where there is data, before each row. The
// history is a plain member that outlives the fakes, so it is emptied by hand and its address
// given to the new dialogs.
void TstArchivosSubidas::init() {
    _escritorio = std::make_unique<EscritorioFalso>();
    _dialogos = std::make_unique<DialogosConHistoria>();
    _dialogos->historia = &_historia;
    _dir = std::make_unique<QTemporaryDir>();
    _historia.clear();
}

void TstArchivosSubidas::cleanup() {
    // A programmed fault that was not used up would otherwise hit the first matching request of
    // the next test.
    _servicio->control("DELETE", "/_control/fallos");
    _servicio->olvidar();
    // Takes the default from a newly built Tiempos, so the value is not repeated here. The cancel
    // tests change the singleton, and the change would carry over into later rows.
    Tiempos::i().respuestaTrasCancelar = Tiempos().respuestaTrasCancelar;
    _dialogos.reset();
    _escritorio.reset();
    _dir.reset();
    // Subidas is shared by the whole process. An upload still running would raise or lower the
    // flag during the next test and upset the counts of its signal spies.
    QTRY_VERIFY_WITH_TIMEOUT(!Subidas::i().enCurso(), 15000);
}

// The scope is changed before the folder is opened, so the folder is opened within that scope. The
// wait turns the event loop, which lets the listing's answer come in before the test acts on the
// screen.
std::unique_ptr<ArchivosEstado> TstArchivosSubidas::pantalla(Api& api, std::optional<ZelvoItem> carpeta,
                                                             const QString& ambito) {
    auto e = pantallaDe<ArchivosEstado>(api, _dialogos.get());
    if (!ambito.isEmpty()) e->cambiarAmbito(ambito);
    if (carpeta) e->_abrirCarpeta(*carpeta);
    QTest::qWaitFor([&e] { return !e->cargando(); }, 15000);
    return e;
}

void TstArchivosSubidas::seguir(ArchivosEstado& e) {
    // Kept on the heap and held by the lambda, because it must survive this function and remember
    // the last text between signals. Empty means that no upload is being followed.
    auto ultimo = std::make_shared<QString>();
    connect(&e, &ArchivosEstado::cambiado, this, [this, &e, ultimo] {
        // The signal also fires for changes that leave the text alone, so repeats are dropped and
        // each text appears once in a row. "Subiendo 1 de 2" followed by "Subiendo 1 de 3" gives
        // two entries, as the texts differ.
        if (e.haySubida()) {
            if (e.textoSubida() == *ultimo) return;
            *ultimo = e.textoSubida();
            _historia << *ultimo;
        } else if (!ultimo->isEmpty()) {
            // Emptying the text makes "fin" come once per upload, however many changes follow, and
            // keeps changes before any upload from writing it.
            ultimo->clear();
            _historia << QStringLiteral("fin");
        }
    });
}

void TstArchivosSubidas::esperarFin(ArchivosEstado& e) {
    // Both conditions are needed: `haySubida()` is also false before the upload begins, and "fin"
    // alone does not show that another has not started. It relies on seguir() having been called
    // first; without it "fin" never arrives and the wait times out.
    QTRY_VERIFY_WITH_TIMEOUT(_historia.contains(QStringLiteral("fin")) && !e.haySubida(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!e.cargando(), 15000);
}

// Fills in by hand just the id, name and folder flag, enough for the screen to open it. The id
// comes from the service, so the folder really exists there; without `dentro` it is made at the
// root.
ZelvoItem TstArchivosSubidas::carpetaNueva(const QString& nombre, std::optional<QString> dentro) {
    ZelvoItem c;
    c.id = esperar(_ana->api->crearCarpeta(std::move(dentro), nombre));
    c.nombre = nombre;
    c.esCarpeta = true;
    return c;
}

// Asks the service anew instead of reading the screen's items, so the tests check what was stored
// and not what the screen believes.
QList<ZelvoItem> TstArchivosSubidas::listar(std::optional<QString> carpeta, const QString& ambito) {
    return esperar(_ana->api->listar(std::move(carpeta), ambito));
}

void TstArchivosSubidas::tresArchivosConElSegundoFallando() {
    const ZelvoItem destino = carpetaNueva("Tres archivos");
    auto e = pantalla(*_ana->api, destino);
    // The service refuses a name that ends in a space: an answer of its own for the second file.
    const QStringList rutas{_dir->filePath("uno.txt"), _dir->filePath("borrador "),
                            _dir->filePath("tres.txt")};
    for (const auto& r : rutas)
        escribir(r);
    // Queues the answer the fake picker will give when the screen asks for files.
    _escritorio->selector.archivos.enqueue(rutas);
    QSignalSpy enCurso(&Subidas::i(), &Subidas::enCursoCambiado);
    seguir(*e);
    // Drops the requests made while preparing the folder and the screen, so the counts below start
    // at the upload.
    _servicio->olvidar();
    e->subir();
    esperarFin(*e);

    QCOMPARE(_escritorio->selector.titulos, QStringList{"Seleccione archivos para subir"});
    // The refused file keeps its place in the count and the third still goes up. Its error comes
    // between the two progress texts, while the summary counts the two successes and comes once
    // the progress is gone.
    const QStringList esperada{
        "Subiendo 1 de 3: uno.txt",
        "Subiendo 2 de 3: borrador ",
        "error: borrador : El nombre no puede empezar ni terminar con espacios.",
        "Subiendo 3 de 3: tres.txt",
        "fin",
        "aviso: 2 archivo(s) subido(s)",
    };
    QCOMPARE(_historia, esperada);
    QCOMPARE(nombres(listar(destino.id)), (QStringList{"tres.txt", "uno.txt"}));
    // The listing is loaded again after the last file.
    const auto peticiones = _servicio->peticiones();
    // Three and not two: the name with the trailing space is sent too, and the refusal is the
    // service's.
    QCOMPARE(contar(peticiones, "POST", "/api/files/upload"), 3);
    QCOMPARE(peticiones.last().ruta, "/api/files?carpeta_id=" + destino.id.toUtf8());
    QVERIFY(buscar(e->items(), "uno.txt"));
    // The flag the updater watches went up and down once.
    QCOMPARE(enCurso.size(), 2);
    QCOMPARE(enCurso[0][0].toBool(), true);
    QCOMPARE(enCurso[1][0].toBool(), false);
    // With the window hidden, the desktop tells how it went.
    QCOMPARE(_escritorio->notificador.avisos.size(), 1);
    QCOMPARE(_escritorio->notificador.avisos[0].second,
             QStringLiteral("2 de 3 archivo(s) subido(s), 1 con error"));
}

void TstArchivosSubidas::selectorCancelado() {
    auto e = pantalla(*_ana->api);
    seguir(*e);
    _servicio->olvidar();
    QSignalSpy enCurso(&Subidas::i(), &Subidas::enCursoCambiado);
    // Nothing was queued in the picker, which stands for closing it without choosing. Awaiting
    // `_subir()` directly tells when the action is over, as there will be no "fin" to wait for;
    // the short pause after it lets any late signal show itself.
    esperar(e->_subir());
    QTest::qWait(50);
    QCOMPARE(_escritorio->selector.titulos.size(), 1);
    QVERIFY(_historia.isEmpty());
    QVERIFY(_dialogos->avisos.isEmpty());
    QVERIFY(_servicio->peticiones().isEmpty());
    QCOMPARE(enCurso.size(), 0);
}

void TstArchivosSubidas::soltarEnCompartidos_data() {
    QTest::addColumn<bool>("dentro");
    QTest::newRow("raíz de compartidos") << false;
    QTest::newRow("carpeta compartida") << true;
}

void TstArchivosSubidas::soltarEnCompartidos() {
    QFETCH(bool, dentro);
    const auto compartidos = listar(std::nullopt, "compartido");
    const auto carpeta = buscar(compartidos, "Informes del equipo");
    QVERIFY(carpeta);
    auto e = pantalla(*_ana->api, dentro ? carpeta : std::nullopt, "compartido");
    seguir(*e);
    // The name differs between the two rows.
    const QString nombre = QStringLiteral("soltado %1.txt").arg(dentro);
    escribir(_dir->filePath(nombre));
    e->arrastre(true);
    QVERIFY(e->arrastrando());
    _servicio->olvidar();
    // The empty path must be passed over without an error or a place in the total: the text
    // further down says "1 de 1", not "1 de 2".
    e->soltar({QString(), _dir->filePath(nombre)});
    QVERIFY(!e->arrastrando());
    // At the root of the shared scope there is no folder to receive the file, so the screen
    // refuses by itself. No progress starts, which is why this branch pauses briefly instead of
    // calling esperarFin().
    if (!dentro) {
        QTest::qWait(50);
        QCOMPARE(_historia, QStringList{"error: Para subir aquí, entre primero a una carpeta compartida."});
        QCOMPARE(contar(_servicio->peticiones(), "POST", "/api/files/upload"), 0);
        return;
    }
    esperarFin(*e);
    // The drop goes to that folder; the service here keeps what others share read-only, and its refusal
    // is what the person reads.
    QCOMPARE(_historia,
             (QStringList{"Subiendo 1 de 1: " + nombre,
                          "error: " + nombre +
                              ": No puede agregar elementos a lo que otras personas compartieron con usted.",
                          "fin"}));
    const auto peticiones = _servicio->peticiones();
    QCOMPARE(contar(peticiones, "POST", "/api/files/upload"), 1);
    // The first request since olvidar() has to be the upload itself, and its body must carry both
    // the folder's id and the scope.
    const auto subida = peticiones.first();
    QVERIFY(subida.ruta.startsWith("/api/files/upload"));
    QVERIFY(subida.cuerpo.contains(carpeta->id.toUtf8()));
    QVERIFY(subida.cuerpo.contains("compartido"));
    // One file: no desktop notification.
    QVERIFY(_escritorio->notificador.avisos.isEmpty());
}

void TstArchivosSubidas::mensajesPorArchivo_data() {
    QTest::addColumn<QString>("archivo"); // created in the temporary folder; "" leaves it missing
    QTest::addColumn<QString>("soltado");
    QTest::addColumn<QString>("mensaje");
    // A backslash is part of a Linux file name: the service sees it, and refuses it by its own rule.
    QTest::newRow("barra invertida") << "a\\b.txt"
                                     << "a\\b.txt"
                                     << "a\\b.txt: El nombre no puede contener «/» ni «\\».";
    QTest::newRow("ilegible") << ""
                              << "perdido.txt"
                              << "perdido.txt: no se pudo leer";
}

void TstArchivosSubidas::mensajesPorArchivo() {
    QFETCH(QString, archivo);
    QFETCH(QString, soltado);
    QFETCH(QString, mensaje);
    // The rows share one service and folders are not removed between them, so a random number
    // keeps the names from clashing.
    const ZelvoItem destino =
        carpetaNueva("Mensajes " + QString::number(QRandomGenerator::global()->generate()));
    auto e = pantalla(*_ana->api, destino);
    if (!archivo.isEmpty()) escribir(_dir->filePath(archivo));
    seguir(*e);
    // In the "ilegible" row this path was never created. The file still gets its progress text and
    // then its error, the same sequence as for a name the service refuses.
    e->soltar({_dir->filePath(soltado)});
    esperarFin(*e);
    QCOMPARE(_historia, (QStringList{"Subiendo 1 de 1: " + soltado, "error: " + mensaje, "fin"}));
    // Neither a refused nor an unreadable file may leave an entry behind.
    QVERIFY(listar(destino.id).isEmpty());
}

void TstArchivosSubidas::nombreDeRutaSoloPorElSeparador_data() {
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("nombre");
    QTest::newRow("ruta corriente") << "/Users/ana/plan.xlsx"
                                    << "plan.xlsx";
    QTest::newRow("barra invertida") << "/home/ana/a\\b.txt"
                                     << "a\\b.txt";
    QTest::newRow("carpeta con barra final") << "/home/ana/Fotos/"
                                             << "Fotos";
    QTest::newRow("sin carpeta") << "plan.xlsx"
                                 << "plan.xlsx";
}

// The name is what follows the last "/", with a final slash ignored: "/home/ana/Fotos/" gives
// "Fotos" and not an empty name. A backslash does not separate, so "a\b.txt" stays whole.
void TstArchivosSubidas::nombreDeRutaSoloPorElSeparador() {
    QFETCH(QString, ruta);
    QFETCH(QString, nombre);
    QCOMPARE(nombreDeRuta(ruta), nombre);
}

void TstArchivosSubidas::soltarDuranteUnaSubida() {
    const ZelvoItem a = carpetaNueva("Destino A");
    const ZelvoItem b = carpetaNueva("Destino B");
    // The first file is held a while, and not by the test's own loop: the third drop is looked at off
    // the loop and joins while the first is still going.
    Directa directa(*_servicio, *_ana);
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/files/upload"}, {"retraso_ms", 1000}, {"veces", 1}});
    auto e = pantalla(*directa.api, a);
    for (const char* n : {"uno.txt", "dos.txt", "tres.txt"})
        escribir(_dir->filePath(n));
    // Connected before the handler below, and slots run in connection order. The follower thus
    // notes "1 de 2" before the nested drop turns the text into "1 de 3"; the other way round the
    // first text could be lost.
    seguir(*e);
    // While the first file goes up, the person opens another folder and drops a third file there.
    bool hecho = false;
    // `hecho` goes up before the calls, since changing folder and dropping can emit this same
    // signal again while the text still reads "1 de 2". Without it the third file could be dropped
    // more than once.
    connect(e.get(), &ArchivosEstado::cambiado, this, [&] {
        if (hecho || e->textoSubida() != QStringLiteral("Subiendo 1 de 2: uno.txt")) return;
        hecho = true;
        e->irA(0);
        e->_abrirCarpeta(b);
        e->soltar({_dir->filePath("tres.txt")});
    });
    e->soltar({_dir->filePath("uno.txt"), _dir->filePath("dos.txt")});
    esperarFin(*e);
    // The late drop joins the running upload: the total grows from 2 to 3 while the first file
    // keeps its position, and there is one "fin" and one summary for both drops.
    const QStringList esperada{
        "Subiendo 1 de 2: uno.txt",
        "Subiendo 1 de 3: uno.txt",
        "Subiendo 2 de 3: dos.txt",
        "Subiendo 3 de 3: tres.txt",
        "fin",
        "aviso: 3 archivo(s) subido(s)",
    };
    QCOMPARE(_historia, esperada);
    // Each file went where it was dropped.
    QCOMPARE(nombres(listar(a.id)), (QStringList{"dos.txt", "uno.txt"}));
    QCOMPARE(nombres(listar(b.id)), QStringList{"tres.txt"});
}

void TstArchivosSubidas::carpetaConSubcarpetasYBasura() {
    const ZelvoItem destino = carpetaNueva("Con árbol");
    auto e = pantalla(*_ana->api, destino);
    const QString raiz = _dir->filePath("proyecto");
    for (const char* n : {"a.txt", ".DS_Store", "~$informe.docx", "copia.tmp", "sub/c.txt",
                          "sub/node_modules/x.js", "sub/hondo/d.txt", "sub/.git/config"})
        escribir(raiz + "/" + n);
    // An empty folder holds no file that would cause its creation, so it has to be created for its
    // own sake.
    QDir().mkpath(raiz + "/vacia");
    QVERIFY(QFile::link(raiz + "/a.txt", raiz + "/sub/atajo.txt"));
    // With the window visible the desktop stays silent, checked in the last line of this test.
    _escritorio->ventana.esVisible = true;
    seguir(*e);
    _servicio->olvidar();
    // What the rules leave out is told before anything goes, and counted at the end.
    _dialogos->responder(true);
    // The trailing slash must not leave the folder without a name: it still arrives as "proyecto".
    e->soltar({raiz + "/"});
    esperarFin(*e);
    QCOMPARE(_dialogos->cuantos("confirmar"), 1);
    // Six left out: ".DS_Store" and "sub/.git/config" are hidden, "~$informe.docx" and "copia.tmp"
    // temporary, "x.js" lies under node_modules, and "atajo.txt" is a link. The three that go, of
    // 5 bytes each, make the 15 B of the question.
    const QString porque = "2 oculto(s), 2 temporal(es) o de sistema, 1 de carpeta(s) regenerable(s) "
                           "(«node_modules») y 1 enlace(s)";
    QCOMPARE(_dialogos->pedidos[0].texto,
             "proyecto: 3 archivo(s) (15 B).\nQuedarán fuera 6 archivo(s): " + porque + ".");
    // Just the number of texts and the start of the first are checked, so the test does not depend
    // on the order in which the folder is walked.
    QCOMPARE(_historia.filter("Subiendo").size(), 3);
    QVERIFY(_historia.filter("Subiendo").first().startsWith("Subiendo 1 de 3: "));
    QCOMPARE(_historia.last(), "aviso: 3 archivo(s) subido(s), 6 dejado(s) fuera: " + porque);
    // Each folder once, the junk nowhere.
    QCOMPARE(contar(_servicio->peticiones(), "POST", "/api/files/folder"), 4);
    const auto arriba = listar(destino.id);
    QCOMPARE(nombres(arriba), QStringList{"proyecto"});
    const auto proyecto = listar(arriba[0].id);
    QCOMPARE(nombres(proyecto), (QStringList{"a.txt", "sub", "vacia"}));
    const auto sub = listar(buscar(proyecto, "sub")->id);
    QCOMPARE(nombres(sub), (QStringList{"c.txt", "hondo"}));
    QCOMPARE(nombres(listar(buscar(sub, "hondo")->id)), QStringList{"d.txt"});
    QVERIFY(listar(buscar(proyecto, "vacia")->id).isEmpty());
    QVERIFY(_escritorio->notificador.avisos.isEmpty());
}

void TstArchivosSubidas::carpetaGrandePregunta_data() {
    QTest::addColumn<int>("archivos");
    QTest::addColumn<qint64>("bytes"); // of one more, sparse file
    QTest::addColumn<QString>("pregunta");
    QTest::addColumn<QStringList>("basura"); // more files, left out by the rules
    // 301 files of 5 bytes are 1505 bytes, shown as 1.5 KB. Together with the row of 300, which
    // expects no question, it fixes the limit on the number of files. A size of -1 means no sparse
    // file.
    QTest::newRow("301 archivos") << 301 << qint64(-1) << "grande: 301 archivo(s) (1.5 KB)." << QStringList();
    // One byte more than 2 GiB, in a single file, so the size alone brings up the question.
    QTest::newRow("más de 2 GiB") << 0 << (qint64(2) << 30) + 1 << "grande: 1 archivo(s) (2.0 GB)."
                                  << QStringList();
    QTest::newRow("300 archivos") << 300 << qint64(-1) << "" << QStringList();
    // Far below both limits, yet it asks, because something would be left out. ".env" is the
    // hidden one; the other two lie in regenerable folders, one of them further down the tree.
    QTest::newRow("pequeña con basura")
        << 2 << qint64(-1)
        << "grande: 2 archivo(s) (10 B).\nQuedarán fuera 3 archivo(s): 1 oculto(s) y 2 de carpeta(s) "
           "regenerable(s) («__pycache__», «node_modules»)."
        << QStringList{".env", "__pycache__/a.pyc", "web/node_modules/b/c.js"};
}

void TstArchivosSubidas::carpetaGrandePregunta() {
    QFETCH(int, archivos);
    QFETCH(qint64, bytes);
    QFETCH(QString, pregunta);
    QFETCH(QStringList, basura);
    auto e = pantalla(*_ana->api, carpetaNueva("Para grandes"));
    const QString raiz = _dir->filePath("grande");
    for (int k = 0; k < archivos; ++k)
        escribir(raiz + QStringLiteral("/f%1.txt").arg(k));
    for (const QString& b : basura)
        escribir(raiz + "/" + b);
    if (bytes >= 0) escribir(raiz + "/enorme.bin", bytes, true);
    seguir(*e);
    _servicio->olvidar();
    // The row of 300 files expects no dialog, so there this answer goes unused.
    _dialogos->responder(false);
    e->soltar({raiz});
    if (pregunta.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(e->haySubida(), 15000);
        QVERIFY(_historia.first().startsWith("Subiendo 1 de 300: "));
        QCOMPARE(_dialogos->cuantos("confirmar"), 0);
        // That the upload began without asking is all this row needs, so the 300 files are not
        // sent to the end.
        e->cancelarSubida();
        esperarFin(*e);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(_dialogos->cuantos("confirmar"), 1, 15000);
    const auto& p = _dialogos->pedidos[0];
    QCOMPARE(p.titulo, QStringLiteral("¿Subir esta carpeta?"));
    QCOMPARE(p.texto, pregunta);
    QCOMPARE(p.aceptar, QStringLiteral("Subir"));
    // Declined: nothing is created or sent.
    QTest::qWait(100);
    QVERIFY(!e->haySubida());
    // The requests were forgotten after the screen had loaded, so even a single folder creation
    // would show here.
    QVERIFY(_servicio->peticiones().isEmpty());
}

void TstArchivosSubidas::cancelarEnMedioDeUnArchivoGrande() {
    // Straight to the service: the recording relay would hold the loop for the whole body.
    Directa directa(*_servicio, *_ana);
    const ZelvoItem destino = carpetaNueva("Cancelada");
    auto e = pantalla(*directa.api, destino);
    // Large enough that the client cannot hand over the whole body while the service is not
    // reading. That leaves a stretch in which the upload is partly done and can be cancelled.
    escribir(_dir->filePath("grande.bin"), qint64(64) << 20, true);
    escribir(_dir->filePath("despues.txt"));
    // The service reads the body only after a while: the client fills the connection and waits.
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/files/upload"}, {"retraso_ms", 1500}, {"veces", 1}});
    seguir(*e);
    QVERIFY(!Subidas::i().enCurso());
    e->soltar({_dir->filePath("grande.bin"), _dir->filePath("despues.txt")});
    // Above 0 some of the body has left; below one half the first of the two files is still on its
    // way. The cancel therefore falls in the middle of a body and not before or after it.
    QTRY_VERIFY_WITH_TIMEOUT(e->progresoSubida()->fraccion() > 0, 15000);
    QVERIFY(e->progresoSubida()->fraccion() < 0.5);
    QVERIFY(e->progresoSubida()->detalle().endsWith(" %"));
    QVERIFY(Subidas::i().enCurso());
    e->cancelarSubida();
    esperarFin(*e);
    QVERIFY(!Subidas::i().enCurso());
    // With the body cut short the service cannot have stored the file, so the message gives 0
    // without saying that it may have gone up. The second file never gets a progress text.
    QCOMPARE(_historia, (QStringList{"Subiendo 1 de 2: grande.bin", "fin",
                                     "aviso: Subida cancelada: 0 archivo(s) subido(s)"}));
    // Once the service has read what arrived, nothing of it is listed.
    QTest::qWait(2500);
    QVERIFY(listar(destino.id).isEmpty());
}

void TstArchivosSubidas::cancelarConElCuerpoYaEnviado_data() {
    QTest::addColumn<int>("atascarMs"); // the service stores the file, then holds its answer
    QTest::addColumn<int>("esperaMs");  // how long a cancel waits for that answer
    QTest::addColumn<QString>("mensaje");
    // The answer is held for 1.5 s and the cancel waits up to 30 s, so the answer arrives and the
    // file counts as uploaded. In the next row it is held for 8 s against a wait of 0.3 s, so the
    // result stays unknown and the message says so.
    QTest::newRow("la respuesta llega") << 1500 << 30000 << "Subida cancelada: 1 archivo(s) subido(s)";
    QTest::newRow("la respuesta no llega")
        << 8000 << 300 << "Subida cancelada: 0 archivo(s) subido(s); «uno.txt» puede haberse subido";
}

void TstArchivosSubidas::cancelarConElCuerpoYaEnviado() {
    QFETCH(int, atascarMs);
    QFETCH(int, esperaMs);
    QFETCH(QString, mensaje);
    // Changes the process-wide setting for this row; cleanup() puts the default back.
    Tiempos::i().respuestaTrasCancelar = std::chrono::milliseconds(esperaMs);
    Directa directa(*_servicio, *_ana);
    const ZelvoItem destino =
        carpetaNueva("Cuerpo enviado " + QString::number(QRandomGenerator::global()->generate()));
    auto e = pantalla(*directa.api, destino);
    escribir(_dir->filePath("uno.txt"));
    escribir(_dir->filePath("dos.txt"));
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/files/upload"}, {"atascar_ms", atascarMs}, {"veces", 1}});
    seguir(*e);
    e->soltar({_dir->filePath("uno.txt"), _dir->filePath("dos.txt")});
    // The first file's whole body is out; the service holds the answer.
    QTRY_VERIFY_WITH_TIMEOUT(e->progresoSubida()->fraccion() >= 0.5, 15000);
    e->cancelarSubida();
    esperarFin(*e);
    QCOMPARE(_historia, (QStringList{"Subiendo 1 de 2: uno.txt", "fin", "aviso: " + mensaje}));
    // The service holds what the message says, and nothing of the file not begun.
    QCOMPARE(nombres(listar(destino.id)), QStringList{"uno.txt"});
}

void TstArchivosSubidas::respuestaPerdida_data() {
    QTest::addColumn<bool>("leeElCuerpo"); // the server reads the whole request, then drops it unanswered
    QTest::addColumn<QString>("mensaje");
    QTest::newRow("tras el cuerpo") << true << "uno.txt: error de conexión; puede haberse subido";
    QTest::newRow("sin conexión") << false << "uno.txt: error de conexión";
}

void TstArchivosSubidas::respuestaPerdida() {
    QFETCH(bool, leeElCuerpo);
    QFETCH(QString, mensaje);
    // Uploads are cut off without an answer, while other requests get an empty list, so the screen
    // can still load its listing.
    ServidorPrueba servidor([](const PeticionRecibida& p) {
        if (p.ruta.startsWith("/api/files/upload")) {
            RespuestaPrueba r;
            r.cortar = true;
            return r;
        }
        return RespuestaPrueba::json(200, "[]");
    });
    // The API gets pointers to the network manager and the store, so both are declared before it
    // and outlive it.
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    Api api(QUrl(servidor.base()), &red, &almacen);
    api.token = QStringLiteral("prueba");
    auto e = pantalla(api);
    escribir(_dir->filePath("uno.txt"));
    // Closed after the screen has loaded, or its first listing would fail. With no server no
    // connection is made and nothing can have been sent, so this message lacks the warning that
    // the file may have gone up.
    if (!leeElCuerpo) servidor.cerrar();
    seguir(*e);
    e->soltar({_dir->filePath("uno.txt")});
    esperarFin(*e);
    QCOMPARE(_historia, (QStringList{"Subiendo 1 de 1: uno.txt", "error: " + mensaje, "fin"}));
}

void TstArchivosSubidas::noEsUnArchivoNormal_data() {
    QTest::addColumn<QString>("tipo");   // "tubo", "enchufe" or "cero" (a link to /dev/zero)
    QTest::addColumn<bool>("elegido");   // picked rather than dropped
    QTest::addColumn<bool>("enCarpeta"); // inside a dropped folder
    QTest::newRow("tubo elegido") << "tubo" << true << false;
    QTest::newRow("tubo soltado") << "tubo" << false << false;
    QTest::newRow("enchufe soltado") << "enchufe" << false << false;
    QTest::newRow("enlace a /dev/zero elegido") << "cero" << true << false;
    QTest::newRow("tubo en una carpeta soltada") << "tubo" << false << true;
}

void TstArchivosSubidas::noEsUnArchivoNormal() {
    QFETCH(QString, tipo);
    QFETCH(bool, elegido);
    QFETCH(bool, enCarpeta);
    const ZelvoItem destino =
        carpetaNueva("Raros " + QString::number(QRandomGenerator::global()->generate()));
    auto e = pantalla(*_ana->api, destino);
    // Short: a socket's path must fit its address.
    const QString base = enCarpeta ? _dir->filePath("c") : _dir->path();
    const QString raro = base + "/r";
    hacerRaro(raro, tipo);
    // An ordinary file beside the odd one: it must go up all the same, so the refusal of one does
    // not stop the rest.
    escribir(base + "/z.txt");
    seguir(*e);
    // Started before the pick or the drop, so that the first look at the odd file is measured as
    // well.
    VigiaDeBucle vigia({raro});
    if (elegido) {
        _escritorio->selector.archivos.enqueue({raro, base + "/z.txt"});
        e->subir();
    } else {
        // Inside a folder the odd file is found by walking it, not named in the drop, and must end
        // in the same error.
        e->soltar(enCarpeta ? QStringList{base} : QStringList{raro, base + "/z.txt"});
    }
    esperarFin(*e);
    // A loop stuck on the pipe is not freed before about 10 s, so it would measure well over these
    // 5 s. The pause is printed when the check fails.
    QVERIFY2(vigia.mayorPausa() < 5000, qPrintable(QString::number(vigia.mayorPausa())));
    QVERIFY(_historia.contains("error: r: no es un archivo normal"));
    QCOMPARE(_historia.last(), QStringLiteral("aviso: 1 archivo(s) subido(s)"));
    const auto arriba = listar(destino.id);
    // A dropped folder is created in the destination, so its file is looked for one level further
    // down.
    QCOMPARE(nombres(enCarpeta ? listar(buscar(arriba, "c")->id) : arriba), QStringList{"z.txt"});
}

void TstArchivosSubidas::sesionExpiradaDetieneLaSubida() {
    // A session of its own, as the 401 ends it; `_ana` is shared by the other tests and must stay
    // valid.
    Sesion sesion(*_servicio, "ana@zelvo.test", "ana-demo");
    auto e = pantalla(*sesion.api);
    for (const char* n : {"uno.txt", "dos.txt"})
        escribir(_dir->filePath(n));
    QSignalSpy navegaciones(&Navegador::i(), &Navegador::reemplazarTodoPedido);
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/files/upload"}, {"estado", 401}, {"veces", 1}});
    seguir(*e);
    _servicio->olvidar();
    e->soltar({_dir->filePath("uno.txt"), _dir->filePath("dos.txt")});
    // Waits for the end of the upload alone, not for a listing, since the screen is being replaced
    // by the login page. The short pause after it would let a second navigation or message show
    // itself.
    QTRY_VERIFY_WITH_TIMEOUT(_historia.contains("fin"), 15000);
    QTest::qWait(100);
    QCOMPARE(navegaciones.size(), 1);
    QCOMPARE(navegaciones[0][0].toString(), QStringLiteral("LoginPage"));
    QCOMPARE(_historia.filter("Subiendo"), QStringList{"Subiendo 1 de 2: uno.txt"});
    // One message, the file's own error: no summary follows when the session has expired.
    QCOMPARE(_dialogos->avisos.size(), 1);
    QVERIFY(_dialogos->avisos[0].texto.startsWith("uno.txt: "));
    // The second file is not even tried, although the fault was set for a single request and would
    // have let it through.
    QCOMPARE(contar(_servicio->peticiones(), "POST", "/api/files/upload"), 1);
}

void TstArchivosSubidas::nuevaCarpeta_data() {
    QTest::addColumn<QVariant>("respuesta");
    QTest::addColumn<QString>("creada"); // "" when nothing is created
    QTest::addColumn<QString>("aviso");
    // The spaces around the name are removed before it is sent, and the message shows the trimmed
    // name.
    QTest::newRow("nombre") << QVariant("  Planos 2024 ") << "Planos 2024"
                            << "Carpeta «Planos 2024» creada";
    QTest::newRow("solo espacios") << QVariant("   ") << ""
                                   << "";
    // An invalid QVariant stands for a dialog closed without an answer, which differs from an
    // accepted text of spaces; both must end without a folder and without a message.
    QTest::newRow("cancelado") << QVariant() << ""
                               << "";
    QTest::newRow("nombre rechazado") << QVariant("a/b") << ""
                                      << "El nombre no puede contener «/» ni «\\».";
}

void TstArchivosSubidas::nuevaCarpeta() {
    QFETCH(QVariant, respuesta);
    QFETCH(QString, creada);
    QFETCH(QString, aviso);
    const ZelvoItem destino =
        carpetaNueva("Nuevas " + QString::number(QRandomGenerator::global()->generate()));
    auto e = pantalla(*_ana->api, destino);
    _servicio->olvidar();
    _dialogos->responder(respuesta);
    // Awaited, so the dialog, the request and the message are all over when the checks begin.
    esperar(e->_nuevaCarpeta());
    QCOMPARE(_dialogos->pedidos.size(), 1);
    QCOMPARE(_dialogos->pedidos[0].titulo, QStringLiteral("Nueva carpeta"));
    QCOMPARE(_dialogos->pedidos[0].boton, QStringLiteral("Crear"));
    QCOMPARE(_dialogos->pedidos[0].inicial, QString());
    QCOMPARE(nombres(listar(destino.id)), creada.isEmpty() ? QStringList() : QStringList{creada});
    QCOMPARE(_dialogos->avisos.size(), aviso.isEmpty() ? 0 : 1);
    if (!aviso.isEmpty()) QCOMPARE(_dialogos->avisos[0].texto, aviso);
    // For a blank or cancelled name the screen must not call the service at all. The rejected name
    // is left out of this check, since it does produce a message.
    if (creada.isEmpty() && aviso.isEmpty())
        QCOMPARE(contar(_servicio->peticiones(), "POST", "/api/files/folder"), 0);
}

QTEST_MAIN(TstArchivosSubidas)
#include "tst_archivos_subidas.moc"

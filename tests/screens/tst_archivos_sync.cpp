// The files screen's sync chip, panel, change of folder and check mark, on real folders in a throwaway
// home against zelvo-servicio; pickers and dialogs are fakes.
#include "comun/esperar.h"
#include "comun/pantalla_prueba.h"
#include "platform/finder.h"
#include "platform/instalacion.h"
#include "platform/plataforma.h"
#include "screens/archivos/archivos_estado.h"
#include "screens/archivos/visuales.h"
#include "screens/estilo.h"
#include "screens/inicio_page.h"
#include "screens/perfil/perfil_estado.h"
#include "service/api.h"
#include "shell/bandeja_avisos.h"
#include "shell/navegador.h"
#include "sync/arbol.h"
#include "sync/sincronizador.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

using namespace prueba;

namespace {

// Finishes at once and leaves the folder it is given untouched.
struct DecoradorFalso : DecoradorCarpeta {
    QCoro::Task<> decorar(QString) override { co_return; }
};

// `n` files of one byte in `carpeta`, through plain system calls: 25,000 of them must stay quick.
void pequenos(const QString& carpeta, int n) {
    // Also makes the folder when `n` is 0; disperso() does not create it and relies on this in the
    // row with a single file.
    QDir().mkpath(carpeta);
    const QByteArray base = QFile::encodeName(carpeta);
    for (int i = 0; i < n; ++i) {
        const QByteArray ruta = base + "/f" + QByteArray::number(i) + ".txt";
        // O_TRUNC keeps each file at exactly one byte even if it already existed, so the number of
        // files is also their size: 301 files are 301 B.
        const int fd = ::open(ruta.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Ends the whole run, because a folder with fewer files than asked for would make the
        // counts below meaningless.
        if (fd < 0 || ::write(fd, "x", 1) != 1) qFatal("no se pudo escribir %s", ruta.constData());
        ::close(fd);
    }
}

// A file of `bytes` that takes no room on disk.
void disperso(const QString& ruta, qint64 bytes) {
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(bytes)) qFatal("no se pudo crear %s", qPrintable(ruta));
}

// Any method counts, but only for the exact path, with or without a query:
// "/api/files?carpeta_id=7" counts for "/api/files", "/api/files/upload" does not.
int contar(const QList<PeticionRecibida>& peticiones, const QByteArray& prefijo) {
    int n = 0;
    for (const auto& p : peticiones)
        n += p.ruta == prefijo || p.ruta.startsWith(prefijo + '?');
    return n;
}

const QString kProhibida = QStringLiteral(
    "Por seguridad, elija una carpeta concreta (no su carpeta personal completa ni una del sistema).");
const QString kJuntoAlPrograma = QStringLiteral(
    "Por seguridad, elija una carpeta que no esté dentro de la carpeta del programa Zelvo ni la contenga.");

// The client installed in a tree of the throwaway home.
struct InstalacionFalsa : Instalacion {
    QString arbol;
    QString ejecutable() const override { return arbol + QStringLiteral("/bin/zelvo"); }
    std::optional<QString> appDe(const QString& ruta) const override {
        if (ruta == ejecutable()) return arbol;
        return std::nullopt;
    }
    qint64 pid() const override { return 1; }
    bool iniciarSeparado(const QString&, const QStringList&) override { return false; }
};

} // namespace

class TstArchivosSync : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void medidaYConfirmacion_data();
    void medidaYConfirmacion();
    void carpetaProhibidaOCancelada_data();
    void carpetaProhibidaOCancelada();
    void cambioQueFallaNoSeAnunciaComoHecho();
    void carpetaJuntoAlPrograma_data();
    void carpetaJuntoAlPrograma();
    void chip_data();
    void chip();
    void panel();
    void controlDelPanel();
    void panelEnLaVentana_data();
    void panelEnLaVentana();
    void chulitoYReactivacion();
    void avisoPulsadoLlevaAlPanel_data();
    void avisoPulsadoLlevaAlPanel();

private:
    std::unique_ptr<ArchivosEstado> pantalla();
    // Tells "nothing stored" apart from an empty path, which a plain lookup in the map would give
    // in both cases.
    std::optional<QString> prefRuta() const {
        if (!_almacen.datos.contains("pref_sync_ruta")) return std::nullopt;
        return _almacen.datos.value("pref_sync_ruta");
    }

    // Its path becomes HOME, and the folders that the tests choose are created below it.
    QTemporaryDir _hogar;
    AlmacenMemoria _almacen;
    DecoradorFalso _decorador;
    std::unique_ptr<FinderFalso> _finder;
    std::unique_ptr<EscritorioFalso> _escritorio;
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Sesion> _ana;
    std::unique_ptr<DialogosFalsos> _dialogos;
};

void TstArchivosSync::initTestCase() {
    // The panel is loaded in a window too, in the app's style.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // The synchronizer's functions reach the store through Api::i(): one in memory, never the desktop's.
    Plataforma::i().almacen = &_almacen;
    Plataforma::i().decorador = &_decorador;
    qputenv("HOME", QFile::encodeName(_hogar.path()));
    _finder = std::make_unique<FinderFalso>(_hogar.path());
    _escritorio = std::make_unique<EscritorioFalso>();
    _dialogos = std::make_unique<DialogosFalsos>();
    Navegador::i().registrarRaiz();
    _servicio = std::make_unique<ServicioLocal>();
    _ana = std::make_unique<Sesion>(*_servicio, "ana@zelvo.test", "ana-demo");
}

void TstArchivosSync::cleanup() {
    // First of all, while the store still has its data: switching off removes the stored flag. The
    // synchronizer is global to the process, so one left running would reach into the next test.
    if (Sincronizador::activo) esperar(desactivarSincronizacion(false));
    // Undoes what cambioQueFallaNoSeAnunciaComoHecho sets, also when that test stops half way.
    _almacen.disponible = true;
    _almacen.datos.clear();
    _dialogos->pedidos.clear();
    _dialogos->avisos.clear();
    // An answer that was queued but never asked for would otherwise reply to the first question of
    // the next test. The same goes for the picker's folders below.
    _dialogos->respuestas.clear();
    _escritorio->selector.titulos.clear();
    _escritorio->selector.carpetas.clear();
    _escritorio->abridor.abiertas.clear();
    _servicio->olvidar();
}

// The path of the folder arrives separately from the listing, so both are awaited. Running out of
// time only prints a warning here; the tests that need the path check it again themselves.
std::unique_ptr<ArchivosEstado> TstArchivosSync::pantalla() {
    auto e = pantallaDe<ArchivosEstado>(*_ana->api, _dialogos.get());
    // The first listing and the stored folder's path, as the screen starts.
    if (!QTest::qWaitFor([&] { return !e->cargando() && !e->carpetaSync().isEmpty(); }, 15000))
        qWarning("la pantalla no terminó de empezar");
    return e;
}

// The question comes above 300 files or above 2 GiB, and either is enough. 299 small files and one
// of 1 GiB make 300 files and stay silent; exactly 2 GiB is silent too; ten files with 3 GiB ask
// because of the size.
void TstArchivosSync::medidaYConfirmacion_data() {
    QTest::addColumn<int>("pequenos");
    QTest::addColumn<qint64>("grande"); // one more file of this size, sparse; 0: none
    QTest::addColumn<bool>("pregunta");
    QTest::addColumn<QString>("cuenta");
    QTest::addColumn<QString>("tamano");
    QTest::addColumn<bool>("acepta");
    const qint64 gib = 1024LL * 1024 * 1024;
    QTest::newRow("301 pequeños") << 301 << qint64(0) << true << "301"
                                  << "301 B" << true;
    QTest::newRow("301 pequeños, cancelado") << 301 << qint64(0) << true << "301"
                                             << "301 B" << false;
    QTest::newRow("300 y 1 GiB") << 299 << gib << false << ""
                                 << "" << true;
    QTest::newRow("2 GiB justos") << 0 << 2 * gib << false << ""
                                  << "" << true;
    QTest::newRow("10 y 3 GiB") << 9 << 3 * gib << true << "10"
                                << "3.0 GB" << true;
    // Counting stops at 20,000: the size covers only the files counted (20,000 B, not 25,000 B).
    QTest::newRow("25000 archivos") << 25000 << qint64(0) << true << "más de 20.000"
                                    << "19.5 KB" << true;
}

void TstArchivosSync::medidaYConfirmacion() {
    // This local hides the helper of the same name, hence the `::` in the call below.
    QFETCH(int, pequenos);
    QFETCH(qint64, grande);
    QFETCH(bool, pregunta);
    QFETCH(QString, cuenta);
    QFETCH(QString, tamano);
    QFETCH(bool, acepta);
    // Inside the throwaway home but one level down: the home itself would be refused before
    // anything is measured. It is removed with its files at the end of each row.
    QTemporaryDir dir(_hogar.path() + "/medida-XXXXXX");
    const QString ruta = dir.path() + "/Elegida";
    ::pequenos(ruta, pequenos);
    if (grande) disperso(ruta + "/grande.bin", grande);

    auto e = pantalla();
    // Fails the test where pantalla() only warned: `antes` has to be a real path for the
    // comparison after a refusal to mean something.
    QTRY_VERIFY(!e->carpetaSync().isEmpty());
    const QString antes = e->carpetaSync();
    _escritorio->selector.carpetas.enqueue(ruta);
    // Queued only when a question is expected, so that no answer is left over; a question that
    // should not come is caught by the count below.
    if (pregunta) _dialogos->responder(acepta);
    // A longer limit than usual, for the row with 25,000 files.
    esperar(e->_cambiarCarpeta(), 60000);

    QCOMPARE(_escritorio->selector.titulos, QStringList{"Elija la carpeta que se subirá a Zelvo"});
    QCOMPARE(_dialogos->cuantos("confirmar"), pregunta ? 1 : 0);
    if (pregunta) {
        const auto& c = _dialogos->pedidos.first();
        QCOMPARE(c.titulo, QStringLiteral("¿Sincronizar esta carpeta?"));
        QCOMPARE(c.texto, ruta + "\n\nTiene " + cuenta + " archivo(s) (" + tamano +
                              "). Todo se subirá a «Mis archivos» y contará en el espacio de su plan.");
        QCOMPARE(c.aceptar, QStringLiteral("Sí, sincronizar"));
        QVERIFY(!c.destructiva);
    }
    // Declined: nothing is stored, the screen keeps the earlier path, and no message appears, as
    // the person already knows.
    if (pregunta && !acepta) {
        QVERIFY(_dialogos->avisos.isEmpty());
        QCOMPARE(prefRuta(), std::nullopt);
        QCOMPARE(e->carpetaSync(), antes);
        return;
    }
    // Reached both with an accepted question and with none: the path is stored, and the screen and
    // its panel show it at once.
    QCOMPARE(prefRuta(), std::optional<QString>(ruta));
    QCOMPARE(e->carpetaSync(), ruta);
    QCOMPARE(e->rutaPanel(), ruta);
    QCOMPARE(_dialogos->avisos.size(), 1);
    QCOMPARE(_dialogos->avisos[0].texto, "Carpeta sincronizada: " + ruta);
    QVERIFY(!_dialogos->avisos[0].error);
}

// The final slash must not get the home folder past the check, so the same folder comes in both
// spellings.
void TstArchivosSync::carpetaProhibidaOCancelada_data() {
    QTest::addColumn<std::optional<QString>>("elegida"); // none: the picker is cancelled
    QTest::addColumn<bool>("prohibida");
    QTest::newRow("carpeta personal") << std::optional<QString>(_hogar.path()) << true;
    QTest::newRow("carpeta personal con barra") << std::optional<QString>(_hogar.path() + "/") << true;
    QTest::newRow("del sistema") << std::optional<QString>("/Applications") << true;
    QTest::newRow("selector cancelado") << std::optional<QString>() << false;
}

void TstArchivosSync::carpetaProhibidaOCancelada() {
    QFETCH(std::optional<QString>, elegida);
    QFETCH(bool, prohibida);
    auto e = pantalla();
    QTRY_VERIFY(!e->carpetaSync().isEmpty());
    const QString antes = e->carpetaSync();
    // An empty optional is the picker's answer when it is cancelled.
    _escritorio->selector.carpetas.enqueue(elegida);
    esperar(e->_cambiarCarpeta());

    // The refusal comes before the question about size: a forbidden folder must not be offered for
    // confirmation. In all the rows the stored and the shown path stay as they were.
    QCOMPARE(_dialogos->pedidos.size(), 0);
    QCOMPARE(prefRuta(), std::nullopt);
    QCOMPARE(e->carpetaSync(), antes);
    if (prohibida) {
        QCOMPARE(_dialogos->avisos.size(), 1);
        QCOMPARE(_dialogos->avisos[0].texto, kProhibida);
        QVERIFY(_dialogos->avisos[0].error);
    } else {
        QVERIFY(_dialogos->avisos.isEmpty());
    }
}

void TstArchivosSync::cambioQueFallaNoSeAnunciaComoHecho() {
    QTemporaryDir dir(_hogar.path() + "/falla-XXXXXX");
    auto e = pantalla();
    QTRY_VERIFY(!e->carpetaSync().isEmpty());
    // Read before the store is made unavailable, so the screen has started normally and only the
    // change meets the failure.
    const QString antes = e->carpetaSync();
    // No secure store: the new folder cannot be kept.
    _almacen.disponible = false;
    _escritorio->selector.carpetas.enqueue(dir.path());
    esperar(e->_cambiarCarpeta());

    QCOMPARE(_dialogos->avisos.size(), 1);
    // The message joins the action that failed with the store's own reason.
    QCOMPARE(_dialogos->avisos[0].texto,
             "No se pudo cambiar la carpeta sincronizada: " + mensajeAlmacenAusente());
    QVERIFY(_dialogos->avisos[0].error);
    // The screen must not show a folder that could not be stored.
    QCOMPARE(e->carpetaSync(), antes);
}

// A sync folder inside the program's tree would go with it at the next update; one that holds the tree
// would have the program swapped inside it. Paths are compared resolved and part by part.
void TstArchivosSync::carpetaJuntoAlPrograma_data() {
    QTest::addColumn<QString>("elegida"); // relative to the throwaway home
    QTest::addColumn<bool>("rechazada");
    QTest::newRow("inside the tree") << ".local/opt/zelvo/Zelvo/Documentos" << true;
    QTest::newRow("inside, with a trailing slash") << ".local/opt/zelvo/Zelvo/Documentos/" << true;
    QTest::newRow("inside, not made yet") << ".local/opt/zelvo/Zelvo/nueva/sub" << true;
    QTest::newRow("the tree itself") << ".local/opt/zelvo/Zelvo" << true;
    QTest::newRow("holding the tree") << ".local/opt" << true;
    QTest::newRow("inside, through a link") << "enlace/Documentos" << true;
    QTest::newRow("inside, through a dot-dot") << ".local/opt/otra/../zelvo/Zelvo/Documentos" << true;
    QTest::newRow("beside, same start of name") << ".local/opt/zelvo/ZelvoDocs" << false;
    QTest::newRow("elsewhere in the home") << "Documentos" << false;
}

void TstArchivosSync::carpetaJuntoAlPrograma() {
    QFETCH(QString, elegida);
    QFETCH(bool, rechazada);
    const QString h = _hogar.path() + u'/';
    InstalacionFalsa instalacion;
    instalacion.arbol = h + ".local/opt/zelvo/Zelvo";
    QDir().mkpath(instalacion.arbol + "/bin");
    QDir().mkpath(instalacion.arbol + "/Documentos");
    QDir().mkpath(h + ".local/opt/otra");
    QDir().mkpath(h + ".local/opt/zelvo/ZelvoDocs");
    QDir().mkpath(h + "Documentos");
    QFile::link(instalacion.arbol, h + "enlace");
    Plataforma::i().instalacion = &instalacion;
    const auto fuera = qScopeGuard([] { Plataforma::i().instalacion = nullptr; });

    auto e = pantalla();
    const QString antes = e->carpetaSync();
    _escritorio->selector.carpetas.enqueue(h + elegida);
    esperar(e->_cambiarCarpeta());

    QCOMPARE(_dialogos->avisos.size(), 1);
    if (rechazada) {
        QCOMPARE(_dialogos->avisos[0].texto, kJuntoAlPrograma);
        QVERIFY(_dialogos->avisos[0].error);
        QCOMPARE(prefRuta(), std::nullopt);
        QCOMPARE(e->carpetaSync(), antes);
    } else {
        QCOMPARE(_dialogos->avisos[0].texto, "Carpeta sincronizada: " + h + elegida);
        QCOMPARE(prefRuta(), h + elegida);
    }
}

void TstArchivosSync::chip_data() {
    QTest::addColumn<std::optional<QString>>("estado"); // none: synchronizing is off
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("icono");
    QTest::addColumn<QColor>("color");
    const QColor azul(0x3B6CF6), verde(0x16A34A);
    const QString error = QStringLiteral("Error: Sin conexión (3 pendiente(s))");
    QTest::newRow("error") << std::optional(error) << error << "sincronizar_alerta" << Estilo::i().error();
    QTest::newRow("subiendo") << std::optional<QString>("Subiendo 2 de 9 · a.txt")
                              << "Subiendo 2 de 9 · a.txt"
                              << "sincronizar" << azul;
    QTest::newRow("revisando") << std::optional<QString>("Revisando…") << "Revisando…"
                               << "sincronizar" << azul;
    QTest::newRow("al día") << std::optional<QString>("Al día · 10:00") << "Al día · 10:00"
                            << "nube_visto" << verde;
    QTest::newRow("subidos") << std::optional<QString>("3 archivo(s) subido(s) · 10:00")
                             << "3 archivo(s) subido(s) · 10:00"
                             << "nube_visto" << verde;
    QTest::newRow("detenido") << std::optional<QString>("Detenido") << "Detenido"
                              << "nube_visto" << verde;
    QTest::newRow("en pausa") << std::optional<QString>("En pausa hasta las 15:30")
                              << "En pausa hasta las 15:30"
                              << "pausa" << QColor(0xD97706);
    QTest::newRow("terminando antes de la pausa")
        << std::optional<QString>("Subiendo 2 archivo(s) ya empezado(s) · luego en pausa")
        << "Subiendo 2 archivo(s) ya empezado(s) · luego en pausa"
        << "sincronizar" << azul;
    QTest::newRow("apagado") << std::optional<QString>() << "Carpeta Zelvo"
                             << "nube_tachada" << Estilo::i().enSuperficieVariante();
}

void TstArchivosSync::chip() {
    QFETCH(std::optional<QString>, estado);
    QFETCH(QString, texto);
    QFETCH(QString, icono);
    QFETCH(QColor, color);
    // A static function, so no screen, session or folder is needed for these rows.
    const auto c = ArchivosEstado::chipPara(estado);
    QCOMPARE(c.texto, texto);
    QCOMPARE(c.icono, icono);
    QCOMPARE(c.color, color);
}

void TstArchivosSync::panel() {
    auto e = pantalla();
    QTRY_VERIFY(!e->carpetaSync().isEmpty());
    // Nothing stored: the default folder.
    QCOMPARE(e->rutaPanel(), _hogar.path() + "/Zelvo");
    QCOMPARE(
        ArchivosEstado::textoPanel(),
        QStringLiteral("Todo lo que guarde en esta carpeta se sube solo a «Mis archivos», con sus "
                       "subcarpetas, y en el gestor de archivos lleva un chulito verde cuando ya está en "
                       "la nube. Si borra algo de la carpeta, no se borra de la nube."));
    e->abrirCarpetaSync();
    QCOMPARE(_escritorio->abridor.abiertas, QList<QUrl>{QUrl::fromLocalFile(_hogar.path() + "/Zelvo")});
    // Nothing runs: nothing to start.
    e->sincronizarAhora();

    // Closing the panel, in whatever way, loads the listing again.
    QSignalSpy cambios(e.get(), &ArchivosEstado::syncCambiado);
    e->abrirPanelSync();
    QVERIFY(e->panelSync());
    QVERIFY(!cambios.isEmpty());
    // Emptied after opening the panel, so the single listing counted below can only come from
    // closing it.
    _servicio->olvidar();
    e->panelSyncCerrado();
    QVERIFY(!e->panelSync());
    QTRY_COMPARE_WITH_TIMEOUT(contar(_servicio->peticiones(), "/api/files"), 1, 15000);
}

// The panel's steering: the activity list newest first with its texts, "show in the folder" inside
// the folder only, the pause from the panel (chip, stored, no pass on request), resuming with a pass at
// once, a clicked notice opening the panel, and the notices' switch, stored.
void TstArchivosSync::controlDelPanel() {
    QTemporaryDir dir(_hogar.path() + "/control-XXXXXX");
    const QString carpeta = dir.path() + "/Zelvo";
    escribir(carpeta, "Sub/ok.txt", "hola");
    escribir(carpeta, "a\\b.txt", "no");
    auto e = pantalla();
    ControlSync* c = e->controlSync();
    QVERIFY(c);
    QCOMPARE(c->eventos(), 0);
    QVERIFY(!c->puedeSincronizar());

    auto s = Sincronizador::crear(carpeta, *_ana->api);
    Sincronizador::activo = s;
    emit Sincronizador::avisos().cambio();
    esperar(s->iniciar(), 30000);
    c->releer();
    const ModeloActividad& m = *c->modelo();
    QCOMPARE(m.rowCount(), 3);
    const auto texto = [&m](int fila, int rol) { return m.data(m.index(fila), rol).toString(); };
    const QString hora = QDateTime::currentDateTime().toString("HH:mm");
    // The pass's end is the newest.
    QCOMPARE(texto(0, ModeloActividad::Tipo), QStringLiteral("pase"));
    QCOMPARE(texto(0, ModeloActividad::Titulo), QStringLiteral("Sincronización terminada"));
    QCOMPARE(texto(0, ModeloActividad::Detalle),
             QStringLiteral("1 archivo(s) subido(s), 1 con error · ") + hora);
    int fallo = texto(1, ModeloActividad::Tipo) == "fallo" ? 1 : 2;
    int subido = 3 - fallo;
    QCOMPARE(texto(subido, ModeloActividad::Tipo), QStringLiteral("subido"));
    QCOMPARE(texto(subido, ModeloActividad::Titulo), QStringLiteral("ok.txt"));
    QCOMPARE(texto(subido, ModeloActividad::Detalle), QStringLiteral("Sub · %1 · %2").arg(peso(4), hora));
    QCOMPARE(texto(fallo, ModeloActividad::Titulo), QStringLiteral("a\\b.txt"));
    QCOMPARE(texto(fallo, ModeloActividad::Detalle),
             QStringLiteral("El nombre no puede contener «/» ni «\\». · Carpeta Zelvo · ") + hora);

    c->mostrarEnCarpeta(texto(fallo, ModeloActividad::Relativa));
    QCOMPARE(_escritorio->abridor.abiertas, QList<QUrl>{QUrl::fromLocalFile(carpeta)});
    c->mostrarEnCarpeta(texto(subido, ModeloActividad::Relativa));
    QCOMPARE(_escritorio->abridor.abiertas.last(), QUrl::fromLocalFile(carpeta + "/Sub"));
    // A path that climbs out of the folder is not followed.
    c->mostrarEnCarpeta(QStringLiteral("../../x/y.txt"));
    QCOMPARE(_escritorio->abridor.abiertas.size(), 2);
    QCOMPARE(_dialogos->avisos.last().texto, QStringLiteral("No se pudo abrir la carpeta."));

    // Paused from the panel.
    QSignalSpy cambios(c, &ControlSync::cambiado);
    c->pausar(1);
    QTRY_VERIFY(_almacen.datos.contains("pref_sync_pausa"));
    QVERIFY(c->enPausa());
    QVERIFY(!cambios.isEmpty());
    QVERIFY(e->chipTexto().startsWith("En pausa hasta "));
    QCOMPARE(e->chipIcono(), QStringLiteral("pausa"));
    QVERIFY(!c->puedeSincronizar());
    const QString enPausa = s->estado();
    c->reintentar();
    e->sincronizarAhora();
    QCOMPARE(s->estado(), enPausa);
    c->reanudar();
    QCOMPARE(s->estado(), QStringLiteral("Revisando…"));
    QTRY_VERIFY(!_almacen.datos.contains("pref_sync_pausa"));
    QTRY_VERIFY_WITH_TIMEOUT(!s->_ocupado, 30000);

    // A notice clicked: the panel opens.
    QVERIFY(!e->panelSync());
    emit Sincronizador::avisos().panelPedido();
    QVERIFY(e->panelSync());
    e->panelSyncCerrado();

    c->ponerAvisos(false);
    QVERIFY(!c->avisos());
    QTRY_COMPARE(_almacen.datos.value("pref_sync_avisos"), QStringLiteral("0"));
    c->ponerAvisos(true);
    QTRY_VERIFY(!_almacen.datos.contains("pref_sync_avisos"));
    QVERIFY(c->avisos());
}

// Where `item` lies in the window's coordinates.
QRectF enLaVentana(QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

void TstArchivosSync::panelEnLaVentana_data() {
    QTest::addColumn<int>("ancho");
    QTest::newRow("1100") << 1100;
    QTest::newRow("360") << 360;
}

// The real panel in a window of 720 high: the same size on every opening, taller when the switch turns
// on while it is open, and the status and the actions in sight without scrolling, also when what is
// added below them is far taller than the window.
void TstArchivosSync::panelEnLaVentana() {
    QFETCH(int, ancho);
    QTemporaryDir dir(_hogar.path() + "/panel-XXXXXX");
    const QString carpeta = dir.path() + "/Zelvo";
    escribir(carpeta, "uno.txt", "uno");
    _almacen.datos.insert("pref_sync_ruta", carpeta);
    auto e = pantalla();

    QQmlEngine motor;
    motor.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow ventana;
    ventana.resize(ancho, 720);
    QQmlComponent componente(&motor);
    componente.setData(
        "import QtQuick\nimport Zelvo\nItem { id: r; property alias panel: p\n"
        "    required property ArchivosEstado estado\n PanelSync { id: p; estado: r.estado } }",
        QUrl(QStringLiteral("panel.qml")));
    std::unique_ptr<QObject> raiz(componente.createWithInitialProperties(
        {{QStringLiteral("estado"), QVariant::fromValue<QObject*>(e.get())}}));
    QVERIFY2(raiz, qPrintable(componente.errorString()));
    auto* contenido = qobject_cast<QQuickItem*>(raiz.get());
    contenido->setParentItem(ventana.contentItem());
    auto* panel = raiz->property("panel").value<QObject*>();
    QVERIFY(panel);
    ventana.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ventana));

    const auto abrir = [&] {
        e->abrirPanelSync();
        return QTest::qWaitFor([&] { return panel->property("opened").toBool(); }, 15000);
    };
    const auto cerrar = [&] {
        QMetaObject::invokeMethod(panel, "close");
        return QTest::qWaitFor([&] { return !panel->property("visible").toBool() && !e->panelSync(); },
                               15000);
    };
    const auto hoja = [&] {
        return qvariant_cast<QQuickItem*>(panel->property("contentItem"))->parentItem();
    };
    const auto parte = [&](const char* nombre) { return panel->findChild<QQuickItem*>(nombre); };
    // Inside the window and inside the sheet as drawn (not scrolled away nor under its edge).
    const auto seVe = [&](const char* nombre) {
        QQuickItem* item = parte(nombre);
        if (!item || !item->isVisible()) return false;
        const QRectF r = enLaVentana(item), h = enLaVentana(hoja());
        const QRectF v(0, 0, ventana.width(), ventana.height());
        return v.contains(r) && h.contains(r);
    };

    // Off: five openings, one size.
    QVERIFY(abrir());
    const QRectF apagado = enLaVentana(hoja());
    QVERIFY(apagado.height() > 100);
    QCOMPARE(apagado.bottom(), 720.0);
    QVERIFY(seVe("cambiarUbicacion"));
    QVERIFY(cerrar());
    for (int i = 0; i < 4; ++i) {
        QVERIFY(abrir());
        QCOMPARE(enLaVentana(hoja()), apagado);
        QVERIFY(cerrar());
    }

    // Switched on while open: it grows to hold the status and the actions.
    QVERIFY(abrir());
    e->ponerSincronizacion(true);
    QTRY_VERIFY_WITH_TIMEOUT(e->syncActivo() && !e->syncOcupado(), 30000);
    // The pass's activity (the upload and the pass's end) lands in the list below the actions, which
    // makes the sheet taller once more.
    QTRY_VERIFY_WITH_TIMEOUT(e->controlSync()->eventos() >= 2, 30000);
    QRectF antes;
    QTRY_VERIFY_WITH_TIMEOUT(std::exchange(antes, enLaVentana(hoja())) == enLaVentana(hoja()), 10000);
    QTRY_VERIFY(enLaVentana(hoja()).height() > apagado.height());
    QTRY_COMPARE(enLaVentana(hoja()).bottom(), 720.0);
    for (const char* nombre : {"filaEstado", "abrirCarpeta", "sincronizarAhora", "interruptorSync"})
        QVERIFY2(seVe(nombre), nombre);
    const QRectF encendido = enLaVentana(hoja());
    QVERIFY(cerrar());
    for (int i = 0; i < 5; ++i) {
        QVERIFY(abrir());
        QCOMPARE(enLaVentana(hoja()), encendido);
        QVERIFY(cerrar());
    }

    // Much more below the actions than the window holds: the sheet stops below the window's top, what is
    // added gets the height that is left, and the status and the actions stay in sight.
    QVERIFY(abrir());
    QQmlComponent alto(&motor);
    alto.setData("import QtQuick\nItem { anchors.fill: parent; implicitHeight: 3000 }", QUrl("alto.qml"));
    std::unique_ptr<QQuickItem> anexo(qobject_cast<QQuickItem*>(alto.create()));
    QVERIFY2(anexo, qPrintable(alto.errorString()));
    anexo->setParentItem(parte("ranuraPanel"));
    // Taller, unless the activity already took it to its limit (the narrow window).
    if (encendido.top() > 48)
        QTRY_VERIFY(enLaVentana(hoja()).height() > encendido.height());
    else
        QCOMPARE(enLaVentana(hoja()), encendido);
    QVERIFY(enLaVentana(hoja()).top() >= 48);
    QCOMPARE(enLaVentana(hoja()).bottom(), 720.0);
    for (const char* nombre : {"filaEstado", "abrirCarpeta", "sincronizarAhora"})
        QVERIFY2(seVe(nombre), nombre);
    QVERIFY(anexo->height() > 0);
    QVERIFY(enLaVentana(anexo.get()).bottom() <= 720.0);
    QVERIFY(cerrar());
    anexo.reset();
    esperar(desactivarSincronizacion(false));
}

// Follows one folder through its whole life: off, running, switched off from the panel and
// switched on again. The steps build on each other, as the second start has to find the index left
// by the first.
void TstArchivosSync::chulitoYReactivacion() {
    QTemporaryDir dir(_hogar.path() + "/chulito-XXXXXX");
    const QString carpeta = dir.path() + "/Zelvo sync";
    escribir(carpeta, "chulito.txt", "hola");
    escribir(carpeta, "Sub chulito/dentro.txt", "dentro");
    // Stored before the screen is built, because the screen reads the path while it starts.
    _almacen.datos.insert("pref_sync_ruta", carpeta);

    auto e = pantalla();
    QCOMPARE(e->chipTexto(), QStringLiteral("Carpeta Zelvo"));
    QVERIFY(!e->syncActivo());

    // Running for this person, as switching on makes it.
    auto s = Sincronizador::crear(carpeta, *_ana->api);
    // Put in place by hand so that this synchronizer uses the session of the test; the one that
    // the panel's switch creates does not.
    Sincronizador::activo = s;
    _almacen.datos.insert("pref_sync", "1");
    // The screen learns of the change through this signal, since assigning the pointer tells
    // nobody.
    emit Sincronizador::avisos().cambio();
    QVERIFY(e->syncActivo());
    QCOMPARE(e->rutaPanel(), carpeta);
    esperar(s->iniciar(), 30000);
    QVERIFY2(s->estado().startsWith("2 archivo(s) subido(s) · "), qPrintable(s->estado()));
    QTRY_COMPARE(e->chipTexto(), s->estado());
    QCOMPARE(e->chipIcono(), QStringLiteral("nube_visto"));
    QCOMPARE(e->estadoSync(), s->estado());
    const QSet<QString> ids = s->idsSubidos();
    // Two files were written and two ids are kept; the subfolder does not add one.
    QCOMPARE(ids.size(), 2);

    // The screen's listing is older than the upload, so it is loaded again to contain the new
    // items.
    esperar(e->_cargar());
    // Reads the mark through the model's role, as the view does. An empty result means that the
    // name is not listed, so a missing row cannot pass for an unmarked one.
    const auto marca = [&](const QString& nombre) -> std::optional<bool> {
        for (int i = 0; i < e->modelo()->rowCount(); ++i) {
            const auto indice = e->modelo()->index(i);
            if (e->modelo()->data(indice, ModeloItems::Nombre).toString() == nombre)
                return e->modelo()->data(indice, ModeloItems::Sincronizado).toBool();
        }
        return std::nullopt;
    };
    QTRY_COMPARE(marca("chulito.txt"), std::optional(true));
    // A folder gets no mark, although the file inside it has been uploaded.
    QCOMPARE(marca("Sub chulito"), std::optional(false));
    ZelvoItem archivo;
    for (const auto& it : e->items())
        if (it.nombre == QStringLiteral("chulito.txt")) archivo = it;
    // The mark rests on the id: the one in the listing has to be the one the synchronizer kept.
    QVERIFY(ids.contains(archivo.id));

    // The rule by scope and kind, for an id the synchronizer uploaded.
    struct Caso {
        QString ambito;
        bool carpeta;
        // False replaces the id by one that the synchronizer does not know.
        bool subido;
        bool marca;
    };
    // Only the first case is marked. Each of the others changes one condition: the kind, the id or
    // the scope.
    const QList<Caso> casos{
        {"", false, true, true},
        {"", true, true, false},
        {"", false, false, false},
        {"nas", false, true, false},
        {"compartido", false, true, false},
    };
    for (const Caso& c : casos) {
        // The item is passed in directly, so the new scope's listing need not have arrived for the
        // rule to be checked.
        e->cambiarAmbito(c.ambito);
        ZelvoItem item = archivo;
        item.esCarpeta = c.carpeta;
        if (!c.subido) item.id = QStringLiteral("otro");
        QVERIFY2(e->_sincronizado(item) == c.marca, qPrintable(c.ambito));
    }
    e->cambiarAmbito(QString());
    QTRY_VERIFY_WITH_TIMEOUT(!e->cargando(), 15000);
    QTRY_COMPARE(marca("chulito.txt"), std::optional(true));

    // Off from the panel: the marks go at once, without a reload, and the chip says so.
    QSignalSpy filas(e->modelo(), &QAbstractItemModel::dataChanged);
    // The record is not emptied here; the later comparison with this count shows that switching
    // off asked for no listing.
    const int cargas = contar(_servicio->peticiones(), "/api/files");
    esperar(e->_ponerSincronizacion(false));
    QVERIFY(!Sincronizador::activo);
    QVERIFY(!e->syncActivo());
    QVERIFY(!_almacen.datos.contains("pref_sync"));
    QCOMPARE(marca("chulito.txt"), std::optional(false));
    QVERIFY(!filas.isEmpty());
    // The third argument of dataChanged is the list of roles. Naming the mark alone lets the view
    // refresh it without redoing the rest of the row.
    QCOMPARE(filas.last().at(2).value<QList<int>>(), QList<int>{ModeloItems::Sincronizado});
    QCOMPARE(contar(_servicio->peticiones(), "/api/files"), cargas);
    QCOMPARE(e->chipTexto(), QStringLiteral("Carpeta Zelvo"));
    // Switching off removes the flag but keeps the chosen folder, which the next start uses.
    QCOMPARE(e->rutaPanel(), carpeta);
    // `s` still holds the old synchronizer. It has to finish before another one works on the same
    // folder and index.
    QTRY_VERIFY(!s->_ocupado);

    // On again: the same folder and its index. Nothing is uploaded again: this synchronizer talks to
    // the build's service address without a session, so any upload would end in "Error: …".
    esperar(e->_ponerSincronizacion(true));
    QVERIFY(Sincronizador::activo && Sincronizador::activo != s);
    QCOMPARE(Sincronizador::activo->carpeta, carpeta);
    QCOMPARE(_almacen.datos.value("pref_sync"), QStringLiteral("1"));
    QTRY_VERIFY_WITH_TIMEOUT(Sincronizador::activo->estado().startsWith("Al día · "), 30000);
    // Nothing was uploaded in this round, so the same ids can only have come from the index kept
    // by the first one.
    QCOMPARE(Sincronizador::activo->idsSubidos(), ids);
    QTRY_COMPARE(marca("chulito.txt"), std::optional(true));
    QCOMPARE(e->chipIcono(), QStringLiteral("nube_visto"));
    QCOMPARE(e->chipColor(), QColor(0x16A34A));
}

QTEST_MAIN(TstArchivosSync)
#include "tst_archivos_sync.moc"

void TstArchivosSync::avisoPulsadoLlevaAlPanel_data() {
    QTest::addColumn<int>("seccion");
    QTest::addColumn<QStringList>("paginas"); // pushed over the home screen, bottom first
    QTest::addColumn<QString>("codigo");      // typed in the deletion page, if any
    QTest::addColumn<int>("quedan");          // pages still pushed after the click

    QTest::newRow("otra sección") << 2 << QStringList{} << QString() << 0;
    QTest::newRow("visor encima") << 0 << QStringList{"VisorPage"} << QString() << 0;
    QTest::newRow("dos páginas en el perfil")
        << 3 << QStringList{"BloqueadosPage", "EliminarCuentaPage"} << QString() << 0;
    // The typed code is not thrown away: its page and the one under it stay, the section changes
    // beneath them and the panel comes up all the same.
    QTest::newRow("código escrito") << 3 << QStringList{"BloqueadosPage", "EliminarCuentaPage"}
                                    << QStringLiteral("12") << 2;
}

// A notice of the synchronizer clicked, whatever the home screen shows: the window comes up on the
// files section with the sync panel open.
void TstArchivosSync::avisoPulsadoLlevaAlPanel() {
    QFETCH(int, seccion);
    QFETCH(QStringList, paginas);
    QFETCH(QString, codigo);
    QFETCH(int, quedan);

    NavegacionFalsa nav;
    auto e = pantalla();
    Inicio::i().setSeccion(seccion);
    QCOMPARE(Inicio::i().seccion(), seccion);

    // Each pushed page with its own state, as the window's root gives it.
    std::vector<std::unique_ptr<QObject>> items;
    int terminadas = 0;
    for (const QString& nombre : paginas) {
        [](QString n, int& fin) -> QCoro::Task<> {
            co_await Navegador::i().empujar(n);
            ++fin;
        }(nombre, terminadas);
        auto item = std::make_unique<QObject>();
        if (nombre == QLatin1String("EliminarCuentaPage")) {
            auto* estado = new EliminarEstado(item.get());
            estado->setCodigo(codigo);
        }
        Navegador::i().asociar(nav.empujes.last().id, item.get());
        items.push_back(std::move(item));
    }
    QCOMPARE(nav.empujes.size(), paginas.size());

    AvisosEscritorio& avisos = AvisosEscritorio::i();
    avisos.iniciar();
    // Far apart, so the rules' quiet time never swallows a row's notice.
    static qint64 reloj = 5'000'000;
    reloj += qint64(30) * 24 * 3600 * 1000;
    avisos.reloj = [] { return reloj; };
    auto& notificador = _escritorio->notificador;
    notificador.clics.clear();
    _escritorio->ventana.llamadas.clear();
    static quint64 pase = 1000;
    avisos._alLimite(2, ++pase);
    QCOMPARE(notificador.clics.size(), size_t(1));
    QVERIFY(notificador.clics.back());
    QVERIFY(!e->panelSync());

    QSignalSpy cerradas(&Navegador::i(), &Navegador::paginaCerrada);
    notificador.clics.back()();
    QVERIFY(_escritorio->ventana.llamadas.contains(QStringLiteral("mostrar")));
    QCOMPARE(Inicio::i().seccion(), 0);
    QVERIFY(e->panelSync());
    // The pages taken off from the top, as going back would, told their callers; the kept ones did not.
    QList<int> esperadas;
    for (int k = nav.empujes.size() - 1; k >= quedan; --k)
        esperadas << nav.empujes[k].id;
    QList<int> vistas;
    for (const auto& c : cerradas)
        vistas << c.first().toInt();
    QCOMPARE(vistas, esperadas);
    QTRY_COMPARE(terminadas, paginas.size() - quedan);

    e->panelSyncCerrado();
    for (int k = nav.empujes.size() - 1; k >= 0; --k)
        Navegador::i().cerrada(nav.empujes[k].id);
    QTRY_COMPARE(terminadas, paginas.size());
}

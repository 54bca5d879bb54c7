// The actions of the files screen's items against zelvo-servicio: which entries the sheet offers, what
// each action sends, what the person reads on success and on each kind of failure, and which failures
// of an expired session send the person to sign in.
#include "comun/esperar.h"
#include "comun/pantalla_prueba.h"
#include "platform/plataforma.h"
#include "screens/archivos/archivos_estado.h"
#include "service/api.h"
#include "shell/navegador.h"

#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

using namespace prueba;

namespace {

// Must stay equal to the text inside the JSON body that fallar arms, and inside the rule in
// bloquearVuelveALaRaiz. The ApiError rows compare what the person reads with this constant.
const QString kDelServicio = QStringLiteral("Mensaje del servicio.");
// Shared by the delete, rename and assign-area rows of acciones_data when the connection drops.
const QString kSinCompletar = QStringLiteral("No se pudo completar. Revise su conexión.");

using Avisos = QList<QPair<QString, bool>>;

// Reduces the recorded notices to text and error flag, in the order shown. Comparing the whole
// list means that an extra, missing or reordered notice fails the test, not just a wrong text.
Avisos avisosDe(const DialogosFalsos& d) {
    Avisos a;
    for (const auto& aviso : d.avisos)
        a.append({aviso.texto, aviso.error});
    return a;
}

// Keeps the order of the options, so comparisons with this list also fix the order in which the
// entries appear.
QStringList etiquetas(const QList<OpcionDialogo>& opciones) {
    QStringList e;
    for (const auto& o : opciones)
        e << o.etiqueta;
    return e;
}

// Reads the names from the model row by row, so an index in the result is also a row number.
// pantalla passes that index to pulsar, and teclasSoloSobreLoPropio to eliminar, renombrar and
// opciones.
QStringList visibles(ArchivosEstado& e) {
    QStringList n;
    for (int i = 0; i < e.modelo()->rowCount(); ++i)
        n << e.modelo()->en(i)->nombre;
    return n;
}

// Searches the screen's items and returns a copy of the first match. Tests can alter the copy
// without touching the screen, and can still read its id after a reload has dropped the item.
// Empty when no item has that name.
std::optional<ZelvoItem> itemLlamado(ArchivosEstado& e, const QString& nombre) {
    for (const auto& it : e.items())
        if (it.nombre == nombre) return it;
    return std::nullopt;
}

// The requests to `ruta` (path without its query) with that method.
QList<PeticionRecibida> pedidas(const QList<PeticionRecibida>& todas, const QByteArray& metodo,
                                const QByteArray& ruta) {
    QList<PeticionRecibida> r;
    // The '?' keeps longer routes out: for "/api/files", "/api/files?id=7" counts and
    // "/api/files/share?id=7" does not. A bare prefix test would mix the listing's requests with
    // those of the actions.
    for (const auto& p : todas)
        if (p.metodo == metodo && (p.ruta == ruta || p.ruta.startsWith(ruta + '?'))) r.append(p);
    return r;
}

// A field of a form body, decoded.
QString campo(const PeticionRecibida& p, const QString& nombre) {
    // A copy, because QByteArray::replace changes the array in place and the recorded request must
    // stay as it was received.
    QByteArray cuerpo = p.cuerpo;
    // QUrlQuery leaves '+' as it is, while a form body uses it for a space, so it is turned into
    // %20 before decoding: "name=informe+2.pdf" gives "informe 2.pdf". A real plus travels as %2B
    // and is not affected.
    return QUrlQuery(QString::fromUtf8(cuerpo.replace('+', "%20")))
        .queryItemValue(nombre, QUrl::FullyDecoded);
}

// A text field of a JSON body; "<nulo>" when it is null, "<falta>" when it is absent.
QString campoJson(const PeticionRecibida& p, const char* nombre) {
    // Throws when the body is not valid JSON, so a form body cannot pass for one with missing
    // fields.
    const auto j = nlohmann::json::parse(p.cuerpo.toStdString());
    if (!j.contains(nombre)) return QStringLiteral("<falta>");
    if (j.at(nombre).is_null()) return QStringLiteral("<nulo>");
    // Expects a string; a number or an object under that name throws instead of being converted.
    return QString::fromStdString(j.at(nombre).get<std::string>());
}

// What an action needs: the sheet entry that starts it, the answers to its dialogs, and the route its
// failure is armed on.
struct Accion {
    // Queued first, as the answer to the sheet.
    QString entrada;
    // Queued after the entry, in the order the action opens its dialogs. Empty when the action
    // opens none, or when it fails before opening one.
    QVariantList respuestas;
    // Also used to find the action's request among those the service recorded.
    QByteArray metodo, ruta;
    bool recarga; // a success reloads the listing
};

} // namespace

// The tests share one service and its two signed-in people, and cleanup does not undo what they
// store there: folders, names and areas last until the run ends. A new test should work on a
// folder of its own from carpetaCon, or on data that no other test changes.
class TstArchivosAcciones : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once, before the first test.
    void initTestCase();
    // Qt Test calls this after each test and each data row. Some tests also call it themselves,
    // between steps that reuse one screen.
    void cleanup();
    void entradasDeLaHoja_data();
    void entradasDeLaHoja();
    void acciones_data();
    void acciones();
    void confirmarEliminar_data();
    void confirmarEliminar();
    void renombrarSoloConNombreNuevo_data();
    void renombrarSoloConNombreNuevo();
    void dialogoDeArea_data();
    void dialogoDeArea();
    void reportarMotivos();
    void bloquearVuelveALaRaiz();
    void sesionVencida_data();
    void sesionVencida();
    void teclasSoloSobreLoPropio();

private:
    // A loaded screen in the given scope, with those folders opened one inside the other. With the
    // defaults it stays at the root of the person's own files.
    std::unique_ptr<ArchivosEstado> pantalla(Api& api, const QString& ambito = {},
                                             const QStringList& carpetas = {});
    // The macro returns from this helper when the time runs out, not from the test that called it:
    // the test is marked as failed but goes on with the next line.
    void esperarCarga(ArchivosEstado& e) { QTRY_VERIFY_WITH_TIMEOUT(!e.cargando(), 15000); }
    // A new folder of Ana's with one file in it; the folder's name.
    QString carpetaCon(const QString& archivo);
    // `estado` counts only for falla 1; a dropped connection has no status.
    void fallar(const QByteArray& metodo, const QByteArray& ruta, int falla, int estado = 409);

    // Declared before the sessions, which are built on it: members are destroyed in reverse order,
    // so the service goes last.
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Sesion> _ana, _carla;
    // Plataforma is given its address, so it is a member and lives as long as the tests do.
    AlmacenMemoria _almacenApp;
    // Keeps the addresses copied and opened, which tell whether a link, view or download action
    // had its effect.
    EscritorioFalso _escritorio;
    // Passed to the screens in place of real dialogs. It hands out the queued answers in order and
    // records the dialogs asked for and the notices shown; a dialog that finds the queue empty
    // ends as cancelled.
    DialogosFalsos _dialogos;
    // Not reset by cleanup: it numbers the folders so that no two created in the shared service
    // have the same name.
    int _carpetas = 0;
};

void TstArchivosAcciones::initTestCase() {
    Plataforma::i().almacen = &_almacenApp;
    Navegador::i().registrarRaiz();
    // The service must exist before the sessions, which sign in against it.
    _servicio = std::make_unique<ServicioLocal>();
    _ana = std::make_unique<Sesion>(*_servicio, "ana@zelvo.test", "ana-demo");
    _carla = std::make_unique<Sesion>(*_servicio, "carla@zelvo.test", "carla-demo");
}

void TstArchivosAcciones::cleanup() {
    // A rule not used up, such as one of two drops, would otherwise hit a request of the next
    // test.
    _servicio->control("DELETE", "/_control/fallos");
    // Clears the record of requests, not what the service stores.
    _servicio->olvidar();
    _dialogos.pedidos.clear();
    _dialogos.avisos.clear();
    // An answer left in the queue would be taken by the first dialog of the next test.
    _dialogos.respuestas.clear();
    _escritorio.portapapeles.copiados.clear();
    _escritorio.abridor.abiertas.clear();
}

std::unique_ptr<ArchivosEstado> TstArchivosAcciones::pantalla(Api& api, const QString& ambito,
                                                              const QStringList& carpetas) {
    // The screen starts a load of its own. It is waited for before the scope changes, so that the
    // later wait is for the new scope's listing and not for the first one.
    auto e = pantallaDe<ArchivosEstado>(api, &_dialogos);
    esperarCarga(*e);
    e->cambiarAmbito(ambito);
    esperarCarga(*e);
    for (const QString& carpeta : carpetas) {
        // Looked up again at each level, since opening a folder replaces the rows. It works only
        // after the wait, when the new rows are in.
        const int fila = int(visibles(*e).indexOf(carpeta));
        // Stops the whole run: QVERIFY returns without a value and cannot be used in a function
        // that returns one, and going on would press row -1.
        if (fila < 0) qFatal("no está la carpeta %s", qPrintable(carpeta));
        e->pulsar(fila);
        esperarCarga(*e);
    }
    return e;
}

QString TstArchivosAcciones::carpetaCon(const QString& archivo) {
    // Incremented before use: the first folder is "Acciones 1", the next "Acciones 2".
    const QString nombre = QStringLiteral("Acciones %1").arg(++_carpetas);
    // Created with no parent, so it shows at the root of Ana's files, where pantalla looks for it.
    // Call this before opening the screen, or the folder will not be in the listing already
    // loaded.
    const QString id = esperar(_ana->api->crearCarpeta(std::nullopt, nombre));
    esperar(_ana->api->subir(id, ArchivoElegido{archivo, std::nullopt, "contenido"}));
    return nombre;
}

// falla 1: the service answers `estado` with its own message; 2: the connection drops before an answer.
void TstArchivosAcciones::fallar(const QByteArray& metodo, const QByteArray& ruta, int falla, int estado) {
    // Limited to one method as well as one route: a rule for DELETE on "/api/files" leaves the GET
    // of the listing working.
    nlohmann::json regla{{"ruta", ruta.toStdString()}, {"metodo", metodo.toStdString()}};
    if (falla == 1) {
        // The status decides how the failure is treated: 409 is an ordinary refusal, and
        // sesionVencida passes 401.
        regla["estado"] = estado;
        regla["cuerpo"] = R"({"error":"Mensaje del servicio."})";
        // One use, so that a later request to the same route gets the service's real answer.
        regla["veces"] = 1;
    } else {
        // Qt sends a dropped request once more: both attempts are dropped.
        regla["cortar_tras"] = 0;
        // With a single drop the second attempt would reach the service, and the action would
        // succeed where the test expects a failure.
        regla["veces"] = 2;
    }
    // Arm it after the test's own preparation: a request sent earlier to the same method and route
    // would use up the rule.
    _servicio->control("POST", "/_control/fallos", regla);
}

void TstArchivosAcciones::entradasDeLaHoja_data() {
    QTest::addColumn<QString>("persona");
    QTest::addColumn<QString>("ambito");
    QTest::addColumn<QStringList>("carpetas");
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<bool>("sinEnlace"); // the listing gave it no public link
    QTest::addColumn<QStringList>("entradas");
    // These labels are also the keys of the icon table in entradasDeLaHoja, so a changed label has
    // to change in both places.
    const QString ver = "Ver", bajar = "Descargar", enlace = "Copiar enlace", area = "Área",
                  reportar = "Reportar", bloquear = "Bloquear a quien lo compartió", renombrar = "Renombrar",
                  eliminar = "Eliminar";
    // A folder gets no view, download or link entry, even when it is the person's own.
    QTest::newRow("mis archivos, carpeta propia")
        << "ana"
        << "" << QStringList{} << "Proyectos" << false << QStringList{area, renombrar, eliminar};
    QTest::newRow("mis archivos, archivo propio con vista y enlace")
        << "ana"
        << "" << QStringList{} << "Notas de la reunión.txt" << false
        << QStringList{ver, bajar, enlace, area, renombrar, eliminar};
    // The same file as in the row above, with the link taken off the test's copy: only "Copiar
    // enlace" disappears.
    QTest::newRow("mis archivos, archivo propio sin enlace")
        << "ana"
        << "" << QStringList{} << "Notas de la reunión.txt" << true
        << QStringList{ver, bajar, area, renombrar, eliminar};
    // The test creates this folder itself when it sees its name in the list. A PDF can be
    // downloaded but has no "Ver" entry.
    QTest::newRow("mis archivos, archivo propio sin vista")
        << "ana"
        << "" << QStringList{"Acciones pdf"} << "informe.pdf" << false
        << QStringList{bajar, enlace, area, renombrar, eliminar};
    // Carla has no company, so "Área" is not offered on a file of her own.
    QTest::newRow("mis archivos sin empresa") << "carla"
                                              << "" << QStringList{} << "paisaje.png" << false
                                              << QStringList{ver, bajar, enlace, renombrar, eliminar};
    // Someone else's item in the shared scope can be reported and its owner blocked, but not
    // renamed, deleted or given an area.
    QTest::newRow("compartido, carpeta ajena")
        << "ana"
        << "compartido" << QStringList{} << "Informes del equipo" << false << QStringList{reportar, bloquear};
    QTest::newRow("compartido, archivo ajeno")
        << "ana"
        << "compartido" << QStringList{"Informes del equipo"} << "Informe semanal.txt" << false
        << QStringList{ver, bajar, enlace, reportar, bloquear};
    QTest::newRow("compartido, archivo ajeno sin enlace")
        << "ana"
        << "compartido" << QStringList{"Informes del equipo"} << "grafico.png" << true
        << QStringList{ver, bajar, reportar, bloquear};
    // In the "nas" scope "Área" is offered even on what belongs to others, and there is no entry
    // to block anyone.
    QTest::newRow("nas, carpeta ajena")
        << "ana"
        << "nas" << QStringList{} << "Contratos" << false << QStringList{area, reportar};
    QTest::newRow("nas, archivo ajeno") << "ana"
                                        << "nas" << QStringList{"Manuales"} << "logo.png" << false
                                        << QStringList{ver, bajar, enlace, area, reportar};
    // Same folder as the row above but Ana's own file: renaming and deleting take the place of
    // reporting.
    QTest::newRow("nas, archivo propio")
        << "ana"
        << "nas" << QStringList{"Manuales"} << "Manual de seguridad.txt" << false
        << QStringList{ver, bajar, enlace, area, renombrar, eliminar};
}

void TstArchivosAcciones::entradasDeLaHoja() {
    QFETCH(QString, persona);
    QFETCH(QString, ambito);
    QFETCH(QStringList, carpetas);
    QFETCH(QString, nombre);
    QFETCH(bool, sinEnlace);
    QFETCH(QStringList, entradas);
    // Created before the screen opens, so that the first listing has it. One row uses this list;
    // another with the same one would create the folder a second time.
    if (carpetas == QStringList{"Acciones pdf"}) {
        const QString id = esperar(_ana->api->crearCarpeta(std::nullopt, "Acciones pdf"));
        esperar(_ana->api->subir(id, ArchivoElegido{"informe.pdf", std::nullopt, "%PDF-1.4"}));
    }
    // Any name other than "ana" means Carla.
    Sesion& sesion = persona == "ana" ? *_ana : *_carla;
    auto e = pantalla(*sesion.api, ambito, carpetas);
    // Whether there is a company can become known after the listing has loaded, and "Área" depends
    // on it. Carla is not waited for: she has none and the wait would run out.
    if (persona == "ana") QTRY_VERIFY_WITH_TIMEOUT(e->hayEmpresa(), 15000);
    auto item = itemLlamado(*e, nombre);
    // On failure, prints the names that are on the screen.
    QVERIFY2(item, qPrintable(visibles(*e).join(", ")));
    // Changes the copy only. The sheet is built from the item passed to _opciones, so this is
    // enough to stand for a listing without a link.
    if (sinEnlace) item->enlace.reset();

    // Drops the requests that loaded the screen, so the count at the end covers the sheet alone.
    _servicio->olvidar();
    // No answer is queued, so the sheet closes without a choice.
    esperar(e->_opciones(*item));
    QCOMPARE(_dialogos.cuantos("hoja"), 1);
    const auto& hoja = _dialogos.pedidos.first();
    QCOMPARE(hoja.titulo, nombre);
    QCOMPARE(etiquetas(hoja.opciones), entradas);
    const QMap<QString, QString> iconos{
        {"Ver", "ojo"},         {"Descargar", "descargar"}, {"Copiar enlace", "enlace"},
        {"Área", "etiqueta"},   {"Reportar", "bandera"},    {"Bloquear a quien lo compartió", "bloqueo"},
        {"Renombrar", "lapiz"}, {"Eliminar", "papelera"},
    };
    for (const auto& o : hoja.opciones) {
        // An unknown label would give an empty icon here, but the comparison above has already
        // fixed the labels.
        QCOMPARE(o.icono, iconos.value(o.etiqueta));
        // Looks the icon up in the compiled resources, to catch a name that has no drawing.
        QVERIFY(QFile::exists(":/Zelvo/assets/iconos/" + o.icono + ".svg") || o.icono.isEmpty());
        // Deleting is the one entry marked as dangerous.
        QCOMPARE(o.peligro, o.etiqueta == "Eliminar");
    }
    // Closing the sheet does nothing.
    QVERIFY(_dialogos.avisos.isEmpty());
    QCOMPARE(_dialogos.pedidos.size(), 1);
    QCOMPARE(_servicio->peticiones().size(), 0);
}

void TstArchivosAcciones::acciones_data() {
    QTest::addColumn<QString>("accion");
    QTest::addColumn<int>("falla"); // 0: none, 1: the service's ApiError, 2: no answer
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("error");
    // Texts for success and for a dropped connection. The text for a refusal is not here because
    // it is the service's own, except for the link.
    const struct {
        QString accion, exito, red;
        bool exitoError;
    } filas[] = {
        {"eliminar", "«borrar.txt» eliminado", kSinCompletar, false},
        {"renombrar", "Renombrado a «nuevo.txt»", kSinCompletar, false},
        {"area", "Área asignada", kSinCompletar, false},
        {"areas", "", "No se pudieron cargar las áreas.", false},
        {"reportar", "Gracias. Lo revisaremos.", "No se pudo enviar. Revise su conexión.", false},
        {"enlace", "Enlace copiado. Quien lo tenga puede abrirlo.", "No se pudo crear el enlace.", false},
        {"descargar", "", "No se pudo descargar.", false},
        {"ver", "", "No se pudo abrir el archivo.", false},
    };
    // Each action gives a row per outcome, except the success of "areas". "eliminar" expects
    // «borrar.txt» eliminado, then the service's message as an error, then kSinCompletar as an
    // error.
    for (const auto& f : filas) {
        // Loading the areas is the first step of "area": its success is the area row's.
        if (f.accion != "areas")
            QTest::addRow("%s bien", qPrintable(f.accion)) << f.accion << 0 << f.exito << false;
        // Copying a link tells any failure the same way, and not as an error.
        const bool enlace = f.accion == "enlace";
        // For "enlace" this gives "No se pudo crear el enlace." and false; for "eliminar",
        // "Mensaje del servicio." and true.
        QTest::addRow("%s ApiError", qPrintable(f.accion))
            << f.accion << 1 << (enlace ? f.red : kDelServicio) << !enlace;
        QTest::addRow("%s sin red", qPrintable(f.accion)) << f.accion << 2 << f.red << !enlace;
    }
}

void TstArchivosAcciones::acciones() {
    QFETCH(QString, accion);
    QFETCH(int, falla);
    QFETCH(QString, texto);
    QFETCH(bool, error);
    // Asked for before any failure is armed: the "areas" rows arm theirs on this same route, and
    // this request would use it up.
    const auto areas = esperar(_ana->api->areas()).areas;
    // Guards the index below, which takes the second area.
    QCOMPARE(areas.size(), 2);
    const QString legal = areas[1].id;
    // "area" and "areas" start from the same sheet entry and differ in where they fail: on
    // assigning the area or on loading the list. The second has no answers because its dialog is
    // not reached. "descargar" and "ver" share a route and are told apart by the query.
    const QMap<QString, Accion> acciones{
        {"eliminar", {"eliminar", {true}, "DELETE", "/api/files", true}},
        {"renombrar", {"renombrar", {"  nuevo.txt "}, "POST", "/api/files/rename", true}},
        {"area", {"area", {legal}, "POST", "/api/files/area", true}},
        {"areas", {"area", {}, "GET", "/api/areas", false}},
        {"reportar", {"reportar", {"falsa"}, "POST", "/api/files/reportar", false}},
        {"enlace", {"enlace", {}, "GET", "/api/files/share", false}},
        {"descargar", {"descargar", {}, "GET", "/api/files/download", false}},
        {"ver", {"ver", {}, "GET", "/api/files/download", false}},
    };
    const Accion a = acciones.value(accion);
    const QMap<QString, QString> archivos{{"eliminar", "borrar.txt"},  {"renombrar", "viejo.txt"},
                                          {"area", "clasificar.txt"},  {"areas", "clasificar.txt"},
                                          {"enlace", "compartir.txt"}, {"descargar", "bajar.txt"},
                                          {"ver", "plano.svg"}};
    // Ana reports what Bruno shared with her; every other action is on a file of her own.
    const bool reporte = accion == "reportar";
    const QString ambito = reporte ? "compartido" : "";
    // carpetaCon runs only in the branch taken, so a report creates no folder.
    const QStringList carpetas = reporte ? QStringList{} : QStringList{carpetaCon(archivos.value(accion))};
    const QString nombre = reporte ? "Informes del equipo" : archivos.value(accion);

    Directa directa(*_servicio, *_ana);
    // The dropped-connection rows use the client of `directa`; the others use Ana's usual one,
    // whose requests the service records.
    auto e = pantalla(falla == 2 ? *directa.api : *_ana->api, ambito, carpetas);
    // Without a company the sheet would have no "Área" entry for the area rows to choose.
    QTRY_VERIFY_WITH_TIMEOUT(e->hayEmpresa(), 15000);
    // Taken before the action, because after a delete or rename the name is gone from the listing
    // while its id is still needed.
    const auto item = itemLlamado(*e, nombre);
    QVERIFY(item);
    // Compared again after a failure, to show that nothing was changed on the screen ahead of the
    // service's answer.
    const QStringList antes = visibles(*e);

    if (falla) fallar(a.metodo, a.ruta, falla);
    // After the screen has loaded and before the action, so that a GET of the listing counted
    // later can only be a reload.
    _servicio->olvidar();
    // The order matters: the sheet takes the first answer and the action's own dialogs take the
    // rest.
    _dialogos.responder(a.entrada);
    for (const QVariant& r : a.respuestas)
        _dialogos.responder(r);
    esperar(e->_opciones(*item));

    // An empty text means no notice at all: view and download say nothing when they succeed.
    QCOMPARE(avisosDe(_dialogos), (texto.isEmpty() ? Avisos{} : Avisos{{texto, error}}));
    const bool recarga = falla == 0 && a.recarga;
    // A reload starts at once; none started means none will come.
    QCOMPARE(e->cargando(), recarga);
    esperarCarga(*e);
    // Only the effects are checked here. Requests are not counted, since the connection was cut on
    // purpose.
    if (falla == 2) {
        QVERIFY(_escritorio.abridor.abiertas.isEmpty());
        QVERIFY(_escritorio.portapapeles.copiados.isEmpty());
        QCOMPARE(visibles(*e), antes);
        return;
    }
    const auto todas = _servicio->peticiones();
    // The listing's route and nothing longer, so the download and share requests do not count as
    // reloads.
    QCOMPARE(pedidas(todas, "GET", "/api/files").size(), recarga ? 1 : 0);
    const auto enviadas = pedidas(todas, a.metodo, a.ruta);
    // Exactly one: a refused action is not sent again.
    QCOMPARE(enviadas.size(), 1);
    const auto enviada = enviadas.first();
    // After a refusal the listing is as before, and nothing has been opened or copied.
    if (falla == 1) {
        QCOMPARE(visibles(*e), antes);
        QVERIFY(_escritorio.abridor.abiertas.isEmpty());
        QVERIFY(_escritorio.portapapeles.copiados.isEmpty());
        return;
    }

    // What the service received, and what it did.
    if (accion == "eliminar") {
        QCOMPARE(campo(enviada, "id"), item->id);
        QVERIFY(!visibles(*e).contains(nombre));
    } else if (accion == "renombrar") {
        QCOMPARE(campo(enviada, "id"), item->id);
        // The answer was "  nuevo.txt ", so the spaces around it are removed before sending.
        QCOMPARE(campo(enviada, "name"), QStringLiteral("nuevo.txt"));
        // The folder held one file, so the whole listing must be the new name.
        QCOMPARE(visibles(*e), QStringList{"nuevo.txt"});
    } else if (accion == "area") {
        // This request carries JSON, while delete and rename send a form; hence the different
        // readers.
        QCOMPARE(campoJson(enviada, "id"), item->id);
        QCOMPARE(campoJson(enviada, "area_id"), legal);
        // Read from the reloaded listing, so it shows that the service stored the area.
        QCOMPARE(itemLlamado(*e, nombre)->areaId.value_or(QString()), legal);
    } else if (accion == "reportar") {
        QCOMPARE(campoJson(enviada, "id"), item->id);
        QCOMPARE(campoJson(enviada, "motivo"), QStringLiteral("falsa"));
    } else if (accion == "enlace") {
        // The address the service gives now, not the one in the listing.
        QCOMPARE(_escritorio.portapapeles.copiados, QStringList{esperar(_ana->api->enlaceCompartir(*item))});
    } else {
        // Download and view send their data in the query, not in a body. The recorded route is
        // still encoded and has to be parsed as such.
        const QUrlQuery consulta(QUrl::fromEncoded(enviada.ruta).query());
        QCOMPARE(consulta.queryItemValue("id"), item->id);
        // Viewing is the same request with "ver" added; a plain download must not carry it.
        QCOMPARE(consulta.hasQueryItem("ver"), accion == "ver");
        QCOMPARE(_escritorio.abridor.abiertas.size(), 1);
    }
}

void TstArchivosAcciones::confirmarEliminar_data() {
    QTest::addColumn<bool>("carpeta");
    QTest::addColumn<bool>("acepta");
    QTest::addColumn<QString>("texto");
    // The test puts the item's name in place of %1.
    QTest::newRow("archivo") << false << true << "¿Eliminar «%1»? Esta acción no se puede deshacer.";
    QTest::newRow("archivo, cancelado")
        << false << false << "¿Eliminar «%1»? Esta acción no se puede deshacer.";
    // Accepted, but the service refuses it because carpetaCon leaves a file inside.
    QTest::newRow("carpeta con algo dentro")
        << true << true << "¿Eliminar la carpeta «%1»? Debe estar vacía.";
}

void TstArchivosAcciones::confirmarEliminar() {
    QFETCH(bool, carpeta);
    QFETCH(bool, acepta);
    QFETCH(QString, texto);
    const QString nombreCarpeta = carpetaCon("borrar.txt");
    // To delete the folder itself the screen stays at the root; to delete the file it goes inside.
    auto e = pantalla(*_ana->api, {}, carpeta ? QStringList{} : QStringList{nombreCarpeta});
    const auto item = itemLlamado(*e, carpeta ? nombreCarpeta : "borrar.txt");
    QVERIFY(item);
    _servicio->olvidar();
    _dialogos.responder(acepta);
    // Called directly, without the sheet, so the confirmation is the only dialog.
    esperar(e->_eliminar(*item));

    QCOMPARE(_dialogos.pedidos.size(), 1);
    const auto& c = _dialogos.pedidos.first();
    QCOMPARE(c.tipo, QStringLiteral("confirmar"));
    QCOMPARE(c.titulo, QStringLiteral("¿Eliminar?"));
    QCOMPARE(c.texto, texto.arg(item->nombre));
    QCOMPARE(c.aceptar, QStringLiteral("Eliminar"));
    QVERIFY(c.destructiva);
    esperarCarga(*e);
    // Taken before the test repeats the delete further down, so that second request is not
    // counted.
    const auto borrados = pedidas(_servicio->peticiones(), "DELETE", "/api/files");
    // A refused delete also counts as one request: it was sent.
    QCOMPARE(borrados.size(), acepta ? 1 : 0);
    if (!acepta) {
        QVERIFY(_dialogos.avisos.isEmpty());
    } else if (carpeta) {
        // The client does not look inside: what the service says about a folder with something in it
        // is what the person reads.
        QString delServicio;
        // Sends the same delete straight to the service to learn its real wording, instead of
        // writing it down here. It can be repeated because the first refusal left the folder in
        // place.
        try {
            esperar(_ana->api->eliminar(item->id));
        } catch (const ApiError& fallo) {
            delServicio = fallo.mensaje;
        }
        // Empty would mean that the service accepted the second delete, so there would be no
        // refusal to compare with.
        QVERIFY(!delServicio.isEmpty());
        QCOMPARE(avisosDe(_dialogos), (Avisos{{delServicio, true}}));
    } else {
        QCOMPARE(avisosDe(_dialogos), (Avisos{{"«borrar.txt» eliminado", false}}));
    }
}

void TstArchivosAcciones::renombrarSoloConNombreNuevo_data() {
    QTest::addColumn<QVariant>("respuesta");
    QTest::addColumn<QString>("enviado"); // empty: nothing is sent
    // An invalid QVariant is a cancelled dialog; the "vacío" row is one accepted with nothing
    // written. Both must send nothing.
    QTest::newRow("cancelado") << QVariant() << "";
    QTest::newRow("sin cambios") << QVariant("informe final.pdf") << "";
    // The spaces are removed before comparing with the current name, so this counts as no change.
    QTest::newRow("sin cambios entre espacios") << QVariant("  informe final.pdf  ") << "";
    QTest::newRow("vacío") << QVariant("") << "";
    QTest::newRow("solo espacios") << QVariant("   ") << "";
    // The comparison minds upper and lower case: changing only the first letter is a new name and
    // is sent.
    QTest::newRow("otra mayúscula") << QVariant("Informe final.pdf") << "Informe final.pdf";
    QTest::newRow("nuevo entre espacios") << QVariant("  informe 2.pdf ") << "informe 2.pdf";
}

void TstArchivosAcciones::renombrarSoloConNombreNuevo() {
    QFETCH(QVariant, respuesta);
    QFETCH(QString, enviado);
    // A new folder for each row, so a rename in one does not change the starting name of the next.
    auto e = pantalla(*_ana->api, {}, {carpetaCon("informe final.pdf")});
    const auto item = itemLlamado(*e, "informe final.pdf");
    QVERIFY(item);
    _servicio->olvidar();
    _dialogos.responder(respuesta);
    esperar(e->_renombrar(*item));

    QCOMPARE(_dialogos.pedidos.size(), 1);
    const auto& p = _dialogos.pedidos.first();
    QCOMPARE(p.tipo, QStringLiteral("texto"));
    QCOMPARE(p.titulo, QStringLiteral("Renombrar"));
    // The box starts with the full name, extension included.
    QCOMPARE(p.inicial, QStringLiteral("informe final.pdf"));
    QCOMPARE(p.boton, QStringLiteral("Guardar"));
    esperarCarga(*e);
    const auto renombrados = pedidas(_servicio->peticiones(), "POST", "/api/files/rename");
    // Nothing to send means no request and no notice, not even an error for an empty name.
    if (enviado.isEmpty()) {
        QCOMPARE(renombrados.size(), 0);
        QVERIFY(_dialogos.avisos.isEmpty());
        return;
    }
    QCOMPARE(renombrados.size(), 1);
    QCOMPARE(campo(renombrados.first(), "name"), enviado);
    QCOMPARE(avisosDe(_dialogos), (Avisos{{"Renombrado a «" + enviado + "»", false}}));
    QCOMPARE(visibles(*e), QStringList{enviado});
}

void TstArchivosAcciones::dialogoDeArea_data() {
    QTest::addColumn<QString>("ambito");
    QTest::addColumn<QStringList>("carpetas");
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QString>("actual"); // name of the option with the check mark
    // Empty means that the dialog is closed without choosing, which is not the same as choosing
    // "Sin área".
    QTest::addColumn<QString>("elegida");
    QTest::addColumn<QString>("aviso");
    const QString archivo = "Área del archivo", carpeta = "Área de la carpeta y su contenido";
    // Choosing what the file already has is still sent: the file has no area, "Sin área" is
    // chosen, and the notice says that it was removed.
    QTest::newRow("archivo sin área, quitar")
        << "" << QStringList{"Proyectos"} << "Plan de obra.txt" << archivo << "Sin área"
        << "Sin área"
        << "Área quitada";
    // Leaves "Fotos" with the area "Legal" in the shared service; the last row starts from there.
    QTest::newRow("carpeta sin área, asignar") << "" << QStringList{} << "Fotos" << carpeta << "Sin área"
                                               << "Legal"
                                               << "Área asignada";
    // Choosing the same area again is sent and confirmed like a new one.
    QTest::newRow("archivo del nas con su misma área")
        << "nas" << QStringList{"Manuales"} << "Política de vacaciones.txt" << archivo << "Recursos humanos"
        << "Recursos humanos"
        << "Área asignada";
    // Depends on the row that assigns "Legal" to "Fotos" having run before it, so the order of
    // these two rows must be kept.
    QTest::newRow("cerrado sin elegir") << "" << QStringList{} << "Fotos" << carpeta << "Legal"
                                        << ""
                                        << "";
}

void TstArchivosAcciones::dialogoDeArea() {
    QFETCH(QString, ambito);
    QFETCH(QStringList, carpetas);
    QFETCH(QString, nombre);
    QFETCH(QString, titulo);
    QFETCH(QString, actual);
    QFETCH(QString, elegida);
    QFETCH(QString, aviso);
    const auto areas = esperar(_ana->api->areas()).areas;
    // From the name in the dialog to the value it returns. "Sin área" is the empty string, while
    // the other ids come from the service.
    QMap<QString, QString> ids{{"Sin área", ""}};
    for (const auto& a : areas)
        ids.insert(a.nombre, a.id);
    auto e = pantalla(*_ana->api, ambito, carpetas);
    const auto item = itemLlamado(*e, nombre);
    QVERIFY(item);
    // Checks the starting point: the item must have the area that the dialog is expected to mark.
    QCOMPARE(item->areaId.value_or(QString()), ids.value(actual));
    _servicio->olvidar();
    // An invalid QVariant closes the dialog; a valid one holding "" chooses "Sin área". Treating
    // both alike would remove the area whenever the person cancels.
    _dialogos.responder(elegida.isEmpty() ? QVariant() : QVariant(ids.value(elegida)));
    esperar(e->_elegirArea(*item));

    QCOMPARE(_dialogos.pedidos.size(), 1);
    const auto& p = _dialogos.pedidos.first();
    QCOMPARE(p.tipo, QStringLiteral("elegir"));
    QCOMPARE(p.titulo, titulo);
    QCOMPARE(p.texto,
             QStringLiteral("El área clasifica. La IA solo lee las áreas que active un administrador."));
    // "Sin área" comes first, then the areas in the order the service lists them.
    QStringList esperadas{"Sin área"};
    for (const auto& a : areas)
        esperadas << a.nombre;
    QCOMPARE(etiquetas(p.opciones), esperadas);
    for (const auto& o : p.opciones)
        QCOMPARE(o.valor, ids.value(o.etiqueta));
    // With no area the dialog must still receive "", so that "Sin área" is marked. Receiving no
    // current value would give "<ninguna>" and fail.
    QCOMPARE(p.actual.value_or("<ninguna>"), ids.value(actual));

    esperarCarga(*e);
    const auto enviadas = pedidas(_servicio->peticiones(), "POST", "/api/files/area");
    if (elegida.isEmpty()) {
        QCOMPARE(enviadas.size(), 0);
        QVERIFY(_dialogos.avisos.isEmpty());
        return;
    }
    QCOMPARE(enviadas.size(), 1);
    const auto& enviada = enviadas.first();
    QCOMPARE(campoJson(enviada, "id"), item->id);
    // Tells the service whether the id is a folder's or a file's.
    QCOMPARE(campoJson(enviada, "tipo"),
             item->esCarpeta ? QStringLiteral("carpeta") : QStringLiteral("archivo"));
    // Left out for the person's own files and sent as "nas" there.
    QCOMPARE(campoJson(enviada, "ambito"), ambito.isEmpty() ? QStringLiteral("<falta>") : ambito);
    // "Sin área" removes the area: none, not an empty id.
    QCOMPARE(campoJson(enviada, "area_id"),
             elegida == "Sin área" ? QStringLiteral("<nulo>") : ids.value(elegida));
    QCOMPARE(avisosDe(_dialogos), (Avisos{{aviso, false}}));
    // The reload has finished by now, so this is the area as the service stored it.
    QCOMPARE(itemLlamado(*e, nombre)->areaId.value_or(QString()), ids.value(elegida));
}

void TstArchivosAcciones::reportarMotivos() {
    auto e = pantalla(*_ana->api, "nas", {"Manuales"});
    const auto item = itemLlamado(*e, "logo.png");
    QVERIFY(item);
    // In the order of the sheet's options, because it is compared with their values as well as
    // used for the answers.
    const QStringList valores{"ofensiva", "falsa", "privada", "otro"};
    for (const QString& valor : valores) {
        // Empties the dialogs and requests of the previous turn, so first() below is this turn's
        // sheet. The screen and the item stay the same.
        cleanup();
        _dialogos.responder(valor);
        esperar(e->_reportar(*item));
        const auto& h = _dialogos.pedidos.first();
        QCOMPARE(h.tipo, QStringLiteral("hoja"));
        QCOMPARE(h.titulo, QStringLiteral("Reportar"));
        QCOMPARE(h.subtitulo,
                 QStringLiteral("El equipo de zelvo revisará «logo.png» en un máximo de 24 horas."));
        QCOMPARE(etiquetas(h.opciones), (QStringList{"Es ofensivo o dañino", "Es falso o engañoso",
                                                     "Muestra datos que no debería", "Otro motivo"}));
        QStringList enviados;
        for (const auto& o : h.opciones)
            enviados << o.valor;
        // Together with the labels this pairs them by position: "Es falso o engañoso" sends
        // "falsa".
        QCOMPARE(enviados, valores);
        const auto r = pedidas(_servicio->peticiones(), "POST", "/api/files/reportar");
        QCOMPARE(r.size(), 1);
        QCOMPARE(campoJson(r.first(), "id"), item->id);
        QCOMPARE(campoJson(r.first(), "motivo"), valor);
        QCOMPARE(avisosDe(_dialogos), (Avisos{{"Gracias. Lo revisaremos.", false}}));
        // A report changes nothing in the listing, so it is not loaded again.
        QVERIFY(!e->cargando());
    }
    // Closing the sheet sends nothing.
    cleanup();
    // No answer is queued after the cleanup, so the sheet closes without a reason.
    esperar(e->_reportar(*item));
    QCOMPARE(_servicio->peticiones().size(), 0);
    QVERIFY(_dialogos.avisos.isEmpty());
}

void TstArchivosAcciones::bloquearVuelveALaRaiz() {
    // A service of its own: a block takes away what Bruno shared with Ana for good.
    ServicioLocal servicio;
    Sesion ana(servicio, "ana@zelvo.test", "ana-demo");
    Directa directa(servicio, ana);
    auto e = pantalla(*ana.api, "compartido", {"Informes del equipo"});
    // Opened now, while the shared folder still exists: after the block it could not be entered.
    auto sinRed = pantalla(*directa.api, "compartido", {"Informes del equipo"});
    const auto item = itemLlamado(*e, "Informe semanal.txt");
    QVERIFY(item);
    // The same confirmation must appear in every case, cancelled or not. A failed comparison
    // returns from the lambda, not from the test.
    const auto confirmacion = [this] {
        QCOMPARE(_dialogos.pedidos.size(), 1);
        const auto& c = _dialogos.pedidos.first();
        QCOMPARE(c.tipo, QStringLiteral("confirmar"));
        QCOMPARE(c.titulo, QStringLiteral("¿Bloquear a quien lo compartió?"));
        QCOMPARE(c.texto, QStringLiteral("Se quitará todo lo que le compartió y no podrá enviarle nada más. "
                                         "Puede deshacerlo en Perfil."));
        QCOMPARE(c.aceptar, QStringLiteral("Bloquear"));
        // Unlike deleting, blocking can be undone, and its dialog is not marked as destructive.
        QVERIFY(!c.destructiva);
    };
    // fallar arms its rules on the shared service, so this test needs its own way to arm them on
    // the local one.
    const auto regla = [&servicio](nlohmann::json r) {
        r["ruta"] = "/api/bloqueos";
        servicio.control("POST", "/_control/fallos", r);
    };

    // Cancelled, refused by the service, and without an answer: nothing changes on the screen.
    struct Caso {
        const char* nombre;
        // Not owned: it points to one of the two screens above, which outlive the list.
        ArchivosEstado* pantalla;
        // Null arms no rule.
        nlohmann::json fallo;
        bool acepta;
        Avisos avisos;
    };
    const QList<Caso> casos{
        {"cancelado", e.get(), nullptr, false, {}},
        {"ApiError",
         e.get(),
         nlohmann::json{{"estado", 404}, {"cuerpo", R"({"error":"Mensaje del servicio."})"}, {"veces", 1}},
         true,
         {{kDelServicio, true}}},
        {"sin red",
         sinRed.get(),
         nlohmann::json{{"cortar_tras", 0}, {"veces", 2}},
         true,
         {{"No se pudo bloquear. Revise su conexión.", true}}},
    };
    for (const auto& c : casos) {
        cleanup();
        // cleanup speaks to the shared service, so the local one's rules and requests have to be
        // cleared here.
        servicio.control("DELETE", "/_control/fallos");
        if (!c.fallo.is_null()) regla(c.fallo);
        servicio.olvidar();
        _dialogos.responder(c.acepta);
        // The item comes from the first screen but serves both, since it is the same file in the
        // same service.
        esperar(c.pantalla->_bloquear(*item));
        confirmacion();
        QVERIFY2(avisosDe(_dialogos) == c.avisos, c.nombre);
        QVERIFY2(!c.pantalla->cargando(), c.nombre);
        // Still inside the folder: the path keeps its one level.
        QCOMPARE(c.pantalla->ruta().size(), 1);
        // One for the refusal and zero for the rest: a cancelled block sends nothing, and the one
        // whose connection drops is not in the service's record. Comparing with a QString compares
        // the text, not the pointers.
        QCOMPARE(pedidas(servicio.peticiones(), "POST", "/api/bloqueos").size(),
                 qsizetype(c.nombre == QString("ApiError")));
    }

    cleanup();
    servicio.control("DELETE", "/_control/fallos");
    servicio.olvidar();
    _dialogos.responder(true);
    // The block that succeeds comes last, because it takes away the folder the cases above work
    // in.
    esperar(e->_bloquear(*item));
    confirmacion();
    QCOMPARE(avisosDe(_dialogos), (Avisos{{"Persona bloqueada.", false}}));
    const auto r = pedidas(servicio.peticiones(), "POST", "/api/bloqueos");
    QCOMPARE(r.size(), 1);
    // The item's id: the service finds who shared it.
    QVERIFY(nlohmann::json::parse(r.first().cuerpo.toStdString()) ==
            (nlohmann::json{{"id", item->id.toStdString()}}));
    // Back at the root of "Compartidos conmigo", loaded again, without what that person shared.
    QVERIFY(!e->cargando());
    // The path is empty at the root. Staying inside would show a folder that the person can no
    // longer see.
    QCOMPARE(e->ruta().size(), 0);
    QCOMPARE(e->ambito(), QStringLiteral("compartido"));
    QCOMPARE(pedidas(servicio.peticiones(), "GET", "/api/files").size(), 1);
    QCOMPARE(e->cuerpo(), QStringLiteral("sinCompartidos"));
}

void TstArchivosAcciones::sesionVencida_data() {
    QTest::addColumn<QString>("accion");
    // Whether the failure replaces the pages with the sign-in page.
    QTest::addColumn<bool>("alIngreso");
    QTest::addColumn<QString>("texto"); // the message when it stays on the screen; empty: any error
    QTest::addColumn<bool>("error");
    QTest::newRow("eliminar") << "eliminar" << true << "" << true;
    QTest::newRow("renombrar") << "renombrar" << true << "" << true;
    QTest::newRow("cargar las áreas") << "areas" << true << "" << true;
    QTest::newRow("asignar el área") << "area" << true << "" << true;
    QTest::newRow("descargar") << "descargar" << true << "" << true;
    QTest::newRow("ver") << "ver" << true << "" << true;
    // Blocking and reporting tell the failure but leave the person on the screen, even with an
    // expired session.
    QTest::newRow("bloquear") << "bloquear" << false << "" << true;
    QTest::newRow("reportar") << "reportar" << false << "" << true;
    // The notice for a link is the same as for its other failures, and is not marked as an error.
    QTest::newRow("copiar enlace") << "enlace" << false << "No se pudo crear el enlace." << false;
}

void TstArchivosAcciones::sesionVencida() {
    QFETCH(QString, accion);
    QFETCH(bool, alIngreso);
    QFETCH(QString, texto);
    QFETCH(bool, error);
    // A session of its own, so that whatever a 401 does to it does not reach _ana, which other
    // tests use.
    Sesion sesion(*_servicio, "ana@zelvo.test", "ana-demo");
    // Blocking and reporting are offered on what others share; the remaining actions use a file of
    // Ana's own.
    const bool ajeno = accion == "bloquear" || accion == "reportar";
    auto e = pantalla(*sesion.api, ajeno ? "compartido" : "",
                      ajeno ? QStringList{"Informes del equipo"} : QStringList{carpetaCon("plano.svg")});
    const auto item = itemLlamado(*e, ajeno ? "Informe semanal.txt" : "plano.svg");
    QVERIFY(item);
    const QMap<QString, QPair<QByteArray, QByteArray>> rutas{
        {"eliminar", {"DELETE", "/api/files"}},
        {"renombrar", {"POST", "/api/files/rename"}},
        {"areas", {"GET", "/api/areas"}},
        {"area", {"POST", "/api/files/area"}},
        {"descargar", {"GET", "/api/files/download"}},
        {"ver", {"GET", "/api/files/download"}},
        {"bloquear", {"POST", "/api/bloqueos"}},
        {"reportar", {"POST", "/api/files/reportar"}},
        {"enlace", {"GET", "/api/files/share"}},
    };
    const auto [metodo, ruta] = rutas.value(accion);
    // Armed once the screen has loaded, so the session seems to expire just as the action is sent.
    fallar(metodo, ruta, 1, 401);
    // Created before the action: a spy records only the signals sent after it exists.
    QSignalSpy navegaciones(&Navegador::i(), &Navegador::reemplazarTodoPedido);
    // Here the sheet's entry is part of each list. "area" answers "" to choose "Sin área" and
    // reach the request that assigns it; "areas" stops at the sheet because loading the list
    // fails.
    const QMap<QString, QVariantList> respuestas{
        {"eliminar", {"eliminar", true}},
        {"renombrar", {"renombrar", "otro.svg"}},
        {"areas", {"area"}},
        {"area", {"area", ""}},
        {"descargar", {"descargar"}},
        {"ver", {"ver"}},
        {"bloquear", {"bloquear", true}},
        {"reportar", {"reportar", "otro"}},
        {"enlace", {"enlace"}},
    };
    for (const QVariant& r : respuestas.value(accion))
        _dialogos.responder(r);
    esperar(e->_opciones(*item));
    // The action is not tried again after the 401.
    QCOMPARE(pedidas(_servicio->peticiones(), metodo, ruta).size(), 1);
    QCOMPARE(navegaciones.size(), alIngreso ? 1 : 0);
    // The signal's first argument is the name of the page to show.
    if (alIngreso) QCOMPARE(navegaciones.first().first().toString(), QStringLiteral("LoginPage"));
    // Sign-in or not, the failure is told.
    QCOMPARE(_dialogos.avisos.size(), 1);
    QCOMPARE(_dialogos.avisos.first().error, error);
    if (!texto.isEmpty()) QCOMPARE(_dialogos.avisos.first().texto, texto);
    // Lets any load end before the screen is destroyed.
    esperarCarga(*e);
}

void TstArchivosAcciones::teclasSoloSobreLoPropio() {
    // Delete and F2 act on the focused row only when the person owns it.
    auto nas = pantalla(*_ana->api, "nas", {"Manuales"});
    const QStringList filas = visibles(*nas);
    // Both rows are in the same listing, so what differs between them is the owner.
    const int ajeno = int(filas.indexOf("logo.png")), propio = int(filas.indexOf("Manual de seguridad.txt"));
    QVERIFY(ajeno >= 0 && propio >= 0);
    nas->eliminar(ajeno);
    nas->renombrar(ajeno);
    // Rows outside the listing are ignored: -1, before the first, and the number of rows, one past
    // the last.
    nas->eliminar(-1);
    nas->renombrar(filas.size());
    QCOMPARE(_dialogos.pedidos.size(), 0);
    nas->eliminar(propio); // cancelled: no answer queued
    nas->renombrar(propio);
    // These calls return before their dialogs have been recorded, so the count is polled. The
    // first dialog must be the deletion and the second the rename; one opened late by the ignored
    // calls above would upset the count or the order.
    QTRY_COMPARE_WITH_TIMEOUT(_dialogos.pedidos.size(), 2, 15000);
    QCOMPARE(_dialogos.pedidos[0].titulo, QStringLiteral("¿Eliminar?"));
    QCOMPARE(_dialogos.pedidos[0].texto,
             QStringLiteral("¿Eliminar «Manual de seguridad.txt»? Esta acción no se puede deshacer."));
    QCOMPARE(_dialogos.pedidos[1].titulo, QStringLiteral("Renombrar"));
    QCOMPARE(_dialogos.pedidos[1].inicial, QStringLiteral("Manual de seguridad.txt"));

    // The sheet of a row is the sheet of its item.
    cleanup();
    nas->opciones(ajeno);
    QTRY_COMPARE_WITH_TIMEOUT(_dialogos.pedidos.size(), 1, 15000);
    QCOMPARE(_dialogos.pedidos[0].titulo, QStringLiteral("logo.png"));
    // Neither opening nor closing the sheet sends anything.
    QCOMPARE(_servicio->peticiones().size(), 0);
}

// Makes the program's main, which runs the slots of the class. The .moc include after it is needed
// because a class with Q_OBJECT is declared in a .cpp.
QTEST_MAIN(TstArchivosAcciones)
#include "tst_archivos_acciones.moc"

// The files, areas, assistant and account calls against a loopback server: the exact request each one
// sends, the multipart upload, the addresses the service hands back, the assistant's time limit, the
// name change, and answers of the wrong shape.
#include "comun/esperar.h"
#include "comun/rutas_especiales.h"
#include "comun/servidor_prueba.h"
#include "platform/almacen_seguro.h"
#include "platform/tiempos.h"
#include "service/api.h"
#include "service/api_remoto.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using namespace prueba;

namespace {

// Starts signed in as "t1" by setting the token directly, so no sign-in request shows up among
// those the server records. The client points to the three members declared before it and is
// destroyed ahead of them.
struct Entorno {
    ServidorPrueba servidor;
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    Api api{QUrl(servidor.base()), &red, &almacen};

    Entorno() { api.token = QStringLiteral("t1"); }
};

// A success answer that every call accepts, by path.
RespuestaPrueba respuestaValida(const PeticionRecibida& p) {
    // Cuts the query off, if there is one: "/api/files/download?id=i1" gives
    // "/api/files/download".
    const QByteArray ruta = p.ruta.left(p.ruta.indexOf('?') < 0 ? p.ruta.size() : p.ruta.indexOf('?'));
    // The download call reads the address from the Location header and treats a 200 as a failure,
    // so it needs a redirect.
    if (ruta == "/api/files/download") return {302, {}, {{"Location", "https://cdn.example/c/1"}}};
    // The calls that return lists fail on an object, so these paths answer with an array. The
    // method has to be part of the test because /api/files also serves DELETE and /api/bloqueos
    // also serves POST.
    if (p.metodo == "GET" && (ruta == "/api/files" || ruta == "/api/bloqueos" ||
                              ruta == "/api/ia/conversaciones" || ruta.endsWith("/archivos")))
        return RespuestaPrueba::json(200, "[]");
    // One object with the entries that the remaining calls look for, each of which ignores the
    // rest. A call that needs a new entry has to find it here.
    return RespuestaPrueba::json(200, R"({"id":"n1","url":"https://h.example/archivoszelvoview/abc",)"
                                      R"("areas":[],"proveedores":[],"texto":"ok"})");
}

// Sets only what asignarArea and enlaceCompartir are tested with: the id, whether it is a folder,
// and the preview, which may be missing.
ZelvoItem item(QString id, bool carpeta, std::optional<QString> preview = std::nullopt) {
    ZelvoItem it;
    it.id = std::move(id);
    it.esCarpeta = carpeta;
    it.preview = std::move(preview);
    return it;
}

using Llamada = std::function<QCoro::Task<>(Api&)>;

// Capture-free coroutines: each takes the client as a parameter and lives only while awaited.
const QMap<QString, Llamada>& llamadas() {
    // The keys are the names that the data rows use to pick a call. Nothing walks this map, so a
    // call added here is tested only once peticionExacta_data has a row with the same name.
    static const QMap<QString, Llamada> m{
        {"listar raíz", [](Api& a) -> QCoro::Task<> { co_await a.listar(std::nullopt); }},
        {"listar nas f1", [](Api& a) -> QCoro::Task<> { co_await a.listar(QString("f1"), "nas"); }},
        {"listar carpeta con espacio", [](Api& a) -> QCoro::Task<> { co_await a.listar(QString("f 1")); }},
        {"crearCarpeta nas",
         [](Api& a) -> QCoro::Task<> { co_await a.crearCarpeta(QString("f1"), "Año & co=1", "nas"); }},
        {"crearCarpeta raíz", [](Api& a) -> QCoro::Task<> { co_await a.crearCarpeta(std::nullopt, "A"); }},
        {"eliminar", [](Api& a) -> QCoro::Task<> { co_await a.eliminar("i1"); }},
        {"eliminar compartido", [](Api& a) -> QCoro::Task<> { co_await a.eliminar("i1", "compartido"); }},
        {"renombrar", [](Api& a) -> QCoro::Task<> { co_await a.renombrar("i1", "ñandú+1.txt", "nas"); }},
        {"bloquear", [](Api& a) -> QCoro::Task<> { co_await a.bloquear("i1"); }},
        {"reportarArchivo",
         [](Api& a) -> QCoro::Task<> { co_await a.reportarArchivo("i1", "Contenido \"x\""); }},
        {"asignarArea carpeta nas",
         [](Api& a) -> QCoro::Task<> { co_await a.asignarArea(item("c1", true), QString("12"), "nas"); }},
        {"asignarArea quitar",
         [](Api& a) -> QCoro::Task<> { co_await a.asignarArea(item("a1", false), std::nullopt); }},
        {"enlaceCompartir sin preview",
         [](Api& a) -> QCoro::Task<> { co_await a.enlaceCompartir(item("a1", false)); }},
        {"enlaceCompartir",
         [](Api& a) -> QCoro::Task<> { co_await a.enlaceCompartir(item("a1", false, QString("abc"))); }},
        {"urlDescarga", [](Api& a) -> QCoro::Task<> { co_await a.urlDescarga("i1"); }},
        {"urlDescarga nas ver", [](Api& a) -> QCoro::Task<> { co_await a.urlDescarga("i1", "nas", true); }},
        {"areas", [](Api& a) -> QCoro::Task<> { co_await a.areas(); }},
        {"crearArea", [](Api& a) -> QCoro::Task<> { co_await a.crearArea("Legal"); }},
        {"leerArea", [](Api& a) -> QCoro::Task<> { co_await a.leerArea("7", true); }},
        {"no leerArea", [](Api& a) -> QCoro::Task<> { co_await a.leerArea("7", false); }},
        {"borrarArea", [](Api& a) -> QCoro::Task<> { co_await a.borrarArea("7"); }},
        {"archivosDeArea", [](Api& a) -> QCoro::Task<> { co_await a.archivosDeArea("7"); }},
        {"preguntar nueva", [](Api& a) -> QCoro::Task<> { co_await a.preguntar("¿Qué?", std::nullopt); }},
        {"preguntar seguida",
         [](Api& a) -> QCoro::Task<> { co_await a.preguntar("x", QString("3"), Json(5)); }},
        {"conversaciones", [](Api& a) -> QCoro::Task<> { co_await a.conversaciones(); }},
        {"conversacion", [](Api& a) -> QCoro::Task<> { co_await a.conversacion("c9"); }},
        {"proveedoresIa", [](Api& a) -> QCoro::Task<> { co_await a.proveedoresIa(); }},
        {"reportarRespuesta",
         [](Api& a) -> QCoro::Task<> { co_await a.reportarRespuesta(Json("c9"), "Texto", "ofensiva"); }},
        {"perfil", [](Api& a) -> QCoro::Task<> { co_await a.perfil(); }},
        {"guardarNombre", [](Api& a) -> QCoro::Task<> { co_await a.guardarNombre("Ana María"); }},
        {"bloqueados", [](Api& a) -> QCoro::Task<> { co_await a.bloqueados(); }},
        {"desbloquear", [](Api& a) -> QCoro::Task<> { co_await a.desbloquear("4"); }},
        {"codigoEliminar", [](Api& a) -> QCoro::Task<> { co_await a.codigoEliminar(); }},
        {"eliminarCuenta", [](Api& a) -> QCoro::Task<> { co_await a.eliminarCuenta("123456"); }},
        {"cancelarEliminacion", [](Api& a) -> QCoro::Task<> { co_await a.cancelarEliminacion(); }},
    };
    return m;
}

// value() gives an empty function for an unknown name, and calling that throws
// std::bad_function_call; peticionExacta checks the name first to give a clearer failure. The copy
// it returns lives until the co_await ends, so the lambda is still there while its coroutine runs.
QCoro::Task<> correr(Api* api, QString nombre) {
    co_await llamadas().value(nombre)(*api);
}

// The parts of a multipart body: each part's header block and content.
QList<QPair<QByteArray, QByteArray>> partes(const QByteArray& cuerpo, const QByteArray& tipo) {
    // The delimiter in the body is the header's boundary, which starts 9 characters after
    // "boundary=" begins, with two dashes in front.
    const QByteArray limite = "--" + tipo.mid(tipo.indexOf("boundary=") + 9);
    QList<QPair<QByteArray, QByteArray>> salida;
    qsizetype pos = cuerpo.indexOf(limite);
    while (pos >= 0) {
        const qsizetype inicio = pos + limite.size();
        // Two dashes right after the delimiter mark the end of the body.
        if (cuerpo.mid(inicio, 2) == "--") break;
        // The line break before a delimiter belongs to the delimiter, not to the content. Without
        // a further delimiter the body is cut short, and the empty list makes the caller's count
        // of parts fail.
        const qsizetype sig = cuerpo.indexOf("\r\n" + limite, inicio);
        if (sig < 0) return {};
        // Skips the line break after the delimiter. With "--B" as delimiter and "--B\r\nH:
        // 1\r\n\r\nhi\r\n--B--" as body, inicio is 3 and sig is 15, so the part is the 10 bytes
        // from 5 on: the header "H: 1", a blank line and the content "hi".
        const QByteArray parte = cuerpo.mid(inicio + 2, sig - inicio - 2);
        const qsizetype fin = parte.indexOf("\r\n\r\n");
        salida.append({parte.left(fin), parte.mid(fin + 4)});
        // Moves past the line break to the dashes of the next delimiter, so the loop starts there
        // again: 17 in the example above.
        pos = sig + 2;
    }
    return salida;
}

} // namespace

// Most tests script one answer, run one call and compare the request or the result. Two tables
// share the call names kept in llamadas(): peticionExacta checks what is sent when the service
// accepts, and respuestaDeFormaErronea what happens when a successful answer has the wrong shape.
class TstApiLlamadas : public QObject {
    Q_OBJECT
private slots:
    void peticionExacta_data();
    void peticionExacta();
    void listarOrdenaYFallaEntera();
    void subidaMultiparte_data();
    void subidaMultiparte();
    void subidaDeArchivoIlegible_data();
    void subidaDeArchivoIlegible();
    void apiRemotoReenviaAlAmbitoPropio();
    void subidaReenviadaTrasCorte_data();
    void subidaReenviadaTrasCorte();
    void direccionesDelServicio_data();
    void direccionesDelServicio();
    void preguntarVenceSinCancelar();
    void guardarNombre_data();
    void guardarNombre();
    void guardarNombreTardio_data();
    void guardarNombreTardio();
    void areasComoRegistro_data();
    void areasComoRegistro();
    void respuestaDeFormaErronea_data();
    void respuestaDeFormaErronea();
};

// Each row is the whole request as it goes out, compared byte by byte, so the order of fields and
// the escaping are part of what is fixed. A changed request in the client needs its row changed
// here.
void TstApiLlamadas::peticionExacta_data() {
    QTest::addColumn<QString>("llamada");
    QTest::addColumn<QByteArray>("metodo");
    QTest::addColumn<QByteArray>("ruta");
    QTest::addColumn<QByteArray>("tipo"); // Content-Type sent; empty: none
    QTest::addColumn<QByteArray>("cuerpo");

    const QByteArray json = "application/json", form = "application/x-www-form-urlencoded";
    // The name serves both as the row's tag and as the key into llamadas(). A call without a body
    // leaves out the last two arguments and so expects no Content-Type either.
    auto fila = [](const char* llamada, const char* metodo, const char* ruta, QByteArray tipo = {},
                   QByteArray cuerpo = {}) {
        QTest::newRow(llamada) << QString::fromUtf8(llamada) << QByteArray(metodo) << QByteArray(ruta) << tipo
                               << cuerpo;
    };
    fila("listar raíz", "GET", "/api/files");
    fila("listar nas f1", "GET", "/api/files?ambito=nas&carpeta_id=f1");
    // A space goes out as %20, not as a plus sign; the form bodies below do the same.
    fila("listar carpeta con espacio", "GET", "/api/files?carpeta_id=f%201");
    // The "&" and "=" inside the name are escaped, or the service would read a further field "co"
    // out of it. The scope comes first and the parent folder last; either is left out when not
    // given, as the next row shows.
    fila("crearCarpeta nas", "POST", "/api/files/folder", form,
         "ambito=nas&name=A%C3%B1o%20%26%20co%3D1&carpeta_id=f1");
    fila("crearCarpeta raíz", "POST", "/api/files/folder", form, "name=A");
    fila("eliminar", "DELETE", "/api/files", form, "id=i1");
    fila("eliminar compartido", "DELETE", "/api/files", form, "ambito=compartido&id=i1");
    fila("renombrar", "POST", "/api/files/rename", form, "ambito=nas&id=i1&name=%C3%B1and%C3%BA%2B1.txt");
    fila("bloquear", "POST", "/api/bloqueos", json, R"({"id":"i1"})");
    fila("reportarArchivo", "POST", "/api/files/reportar", json, R"({"id":"i1","motivo":"Contenido \"x\""})");
    // The scope is left out when empty, but the area is always sent: taking an area away is an
    // explicit null, as in the row below.
    fila("asignarArea carpeta nas", "POST", "/api/files/area", json,
         R"({"ambito":"nas","id":"c1","tipo":"carpeta","area_id":"12"})");
    fila("asignarArea quitar", "POST", "/api/files/area", json,
         R"({"id":"a1","tipo":"archivo","area_id":null})");
    // Without a preview the parameter still goes out, with nothing after the equals sign.
    fila("enlaceCompartir sin preview", "GET", "/api/files/share?preview=");
    fila("enlaceCompartir", "GET", "/api/files/share?preview=abc");
    fila("urlDescarga", "GET", "/api/files/download?id=i1");
    fila("urlDescarga nas ver", "GET", "/api/files/download?ambito=nas&id=i1&ver=1");
    fila("areas", "GET", "/api/areas");
    fila("crearArea", "POST", "/api/areas", json, R"({"nombre":"Legal"})");
    fila("leerArea", "PATCH", "/api/areas/7", json, R"({"leer":true})");
    fila("no leerArea", "PATCH", "/api/areas/7", json, R"({"leer":false})");
    fila("borrarArea", "DELETE", "/api/areas/7");
    fila("archivosDeArea", "GET", "/api/areas/7/archivos");
    fila("preguntar nueva", "POST", "/api/ia/chat", json,
         "{\"mensaje\":\"\xc2\xbfQu\xc3\xa9?\",\"conversacion_id\":null,\"area_id\":null}");
    // The conversation id goes back as the JSON value it was given as, here the number 5, while
    // the area id is text.
    fila("preguntar seguida", "POST", "/api/ia/chat", json,
         R"({"mensaje":"x","conversacion_id":5,"area_id":"3"})");
    fila("conversaciones", "GET", "/api/ia/conversaciones");
    fila("conversacion", "GET", "/api/ia/conversaciones/c9");
    fila("proveedoresIa", "GET", "/api/ia/aviso");
    fila("reportarRespuesta", "POST", "/api/ia/reportar", json,
         R"({"conversacion_id":"c9","texto":"Texto","motivo":"ofensiva"})");
    fila("perfil", "GET", "/api/perfil");
    // The name is split in the literal because the "a" after \xad would be read as one more hex
    // digit.
    fila("guardarNombre", "PATCH", "/api/perfil", json,
         "{\"nombre\":\"Ana Mar\xc3\xad"
         "a\"}");
    fila("bloqueados", "GET", "/api/bloqueos");
    fila("desbloquear", "DELETE", "/api/bloqueos/4");
    fila("codigoEliminar", "POST", "/api/cuenta/eliminar/codigo");
    fila("eliminarCuenta", "POST", "/api/cuenta/eliminar", json, R"({"codigo":"123456"})");
    fila("cancelarEliminacion", "DELETE", "/api/cuenta/eliminar");
}

void TstApiLlamadas::peticionExacta() {
    QFETCH(QString, llamada);
    QFETCH(QByteArray, metodo);
    QFETCH(QByteArray, ruta);
    QFETCH(QByteArray, tipo);
    QFETCH(QByteArray, cuerpo);

    Entorno e;
    e.servidor.manejador = respuestaValida;
    QVERIFY(llamadas().contains(llamada));
    // The result is dropped: the answer only has to let the call finish, as an exception would
    // fail the row before the request is compared.
    esperar(correr(&e.api, llamada));
    QCOMPARE(e.servidor.recibidas.size(), 1);
    const auto& p = e.servidor.recibidas.first();
    QCOMPARE(p.metodo, metodo);
    QCOMPARE(p.ruta, ruta);
    QCOMPARE(p.cabeceras.value("authorization"), QByteArray("Bearer t1"));
    QCOMPARE(p.cabeceras.value("accept"), QByteArray("application/json"));
    // value() gives an empty array for a header that was not sent, which is how rows with no type
    // check that there is none.
    QCOMPARE(p.cabeceras.value("content-type"), tipo);
    QCOMPARE(p.cuerpo, cuerpo);
}

void TstApiLlamadas::listarOrdenaYFallaEntera() {
    // Small, then large enough to be read off the event loop: the same order and the same failures.
    for (const int relleno : {0, 3000}) {
        // Each filler entry starts with a comma so that it can follow any opening entries. At some
        // 80 bytes each, 3000 of them make roughly a quarter of a megabyte.
        QByteArray resto;
        for (int k = 0; k < relleno; ++k)
            resto += R"(,{"id":"r)" + QByteArray::number(k) +
                     R"(","name":"~relleno","updated_at":"2024-05-06T07:08:09Z","preview":"p"})";
        Entorno e;
        QByteArray respuesta, tipo = "application/json";
        // Captures the body and the type by reference, so the assignments below change what the
        // next request gets without a new handler.
        e.servidor.manejador = [&](const PeticionRecibida&) {
            return RespuestaPrueba{200, respuesta, {{"Content-Type", tipo}}};
        };
        respuesta = R"([{"id":"1","name":"b.txt"},{"id":"2","name":"Zeta","type":"folder"},)"
                    R"({"id":"3","name":"a.txt"})" +
                    resto + "]";
        const auto items = esperar(e.api.listar(std::nullopt));
        QCOMPARE(items.size(), 3 + relleno);
        // The folder comes first although "Zeta" sorts after the files; then "a.txt" goes before
        // "b.txt", whatever order the service sent them in.
        QCOMPARE(items[0].id, QStringLiteral("2"));
        QCOMPARE(items[1].id, QStringLiteral("3"));
        QCOMPARE(items[2].id, QStringLiteral("1"));
        if (relleno) {
            // The fillers sort last, so the last item shows that a large list is read in full: its
            // preview "p" becomes an address under the service's base, and the time ending in Z is
            // read as UTC.
            QCOMPARE(items.last().enlace, e.servidor.base() + "/archivoszelvoview/p");
            QCOMPARE(items.last().modificado, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
        }
        // Another type than JSON without a charset is Latin-1, whatever the size.
        tipo = "text/plain";
        respuesta = "[{\"id\":\"1\",\"name\":\"Jos\xc3\xa9\"}" + resto + "]";
        QCOMPARE(esperar(e.api.listar(std::nullopt)).first().nombre, QString::fromUtf8("JosÃ©"));
        tipo = "application/json";
        // Broken UTF-8 in JSON is still read, the broken bytes as U+FFFD.
        respuesta = "[{\"id\":\"1\",\"name\":\"Jos\xff\"}" + resto + "]";
        QCOMPARE(esperar(e.api.listar(std::nullopt)).first().nombre, QStringLiteral("Jos\uFFFD"));

        // The second entry has a number in "vista". One bad entry makes the whole listing fail;
        // the good one before it is not returned alone.
        respuesta = R"([{"id":"1","name":"b.txt"},{"id":"2","vista":7})" + resto + "]";
        QVERIFY_THROWS_EXCEPTION(ErrorRespuesta, esperar(e.api.listar(std::nullopt)));
        // The status is 200, so this is not an ApiError even though the body has an "error" entry:
        // a listing that is not an array is an answer of the wrong shape.
        respuesta = R"({"error":"x"})";
        QVERIFY_THROWS_EXCEPTION(ErrorRespuesta, esperar(e.api.listar(std::nullopt)));
    }
}

// A part for the scope or the folder is expected only when the row gives one.
// "ambito=nas;carpeta_id=f1" stands for two parts ahead of the file, in that order.
void TstApiLlamadas::subidaMultiparte_data() {
    QTest::addColumn<bool>("desdeRuta");
    QTest::addColumn<QString>("ambito");
    QTest::addColumn<QString>("carpeta");
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QByteArray>("campos"); // name=value pairs before the file part, joined by ";"

    QTest::newRow("ruta en la raíz propia") << true << ""
                                            << ""
                                            << "informe.pdf" << QByteArray();
    QTest::newRow("ruta en carpeta del NAS") << true << "nas"
                                             << "f1"
                                             << "Año \"final\".txt" << QByteArray("ambito=nas;carpeta_id=f1");
    QTest::newRow("elegido sin ruta") << false << ""
                                      << "f2"
                                      << "foto.png" << QByteArray("carpeta_id=f2");
}

void TstApiLlamadas::subidaMultiparte() {
    QFETCH(bool, desdeRuta);
    QFETCH(QString, ambito);
    QFETCH(QString, carpeta);
    QFETCH(QString, nombre);
    QFETCH(QByteArray, campos);

    // Since 7 and 256 share no factor, each run of 256 bytes holds every byte value once, zero
    // included. The tail looks like a delimiter. Content changed, cut or taken for text on the way
    // would differ at the end of the test.
    QByteArray contenido;
    for (int k = 0; k < 70000; ++k)
        contenido += char(k * 7 % 256);
    contenido += "\r\n--no-es-un-limite\r\n";
    QTemporaryDir dir;
    const QString ruta = dir.filePath("origen.bin");
    QFile f(ruta);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(contenido);
    f.close();

    Entorno e;
    e.servidor.manejador = [](const PeticionRecibida&) { return RespuestaPrueba::json(200, R"({"id":42})"); };
    const std::optional<QString> carpetaId = carpeta.isEmpty() ? std::nullopt : std::optional(carpeta);
    // The same upload from a path on disk or from bytes already in memory; both must produce the
    // same kind of body. The numeric id 42 in the answer comes back as text.
    if (desdeRuta) {
        QCOMPARE(esperar(e.api.subirRuta(carpetaId, ruta, nombre, ambito)), QStringLiteral("42"));
    } else {
        esperar(e.api.subir(carpetaId, ArchivoElegido{nombre, std::nullopt, contenido}, ambito));
    }
    QCOMPARE(e.servidor.recibidas.size(), 1);
    const auto& p = e.servidor.recibidas.first();
    QCOMPARE(p.metodo, QByteArray("POST"));
    QCOMPARE(p.ruta, QByteArray("/api/files/upload"));
    QCOMPARE(p.cabeceras.value("authorization"), QByteArray("Bearer t1"));
    const QByteArray tipo = p.cabeceras.value("content-type");
    QVERIFY2(tipo.startsWith("multipart/form-data; boundary="), tipo.constData());
    // The announced length has to cover the fields, the delimiters and the file together, not the
    // file alone.
    QCOMPARE(p.cabeceras.value("content-length").toLongLong(), p.cuerpo.size());

    const auto ps = partes(p.cuerpo, tipo);
    QByteArrayList esperados = campos.isEmpty() ? QByteArrayList() : campos.split(';');
    // The file is one part more than the fields, and it comes last.
    QCOMPARE(ps.size(), esperados.size() + 1);
    for (qsizetype k = 0; k < esperados.size(); ++k) {
        const auto igual = esperados[k].indexOf('=');
        QCOMPARE(ps[k].first, "Content-Disposition: form-data; name=\"" + esperados[k].left(igual) + "\"");
        QCOMPARE(ps[k].second, esperados[k].mid(igual + 1));
    }
    // A quote would end the quoted file name early, so it is sent as %22: Año "final".txt becomes
    // Año %22final%22.txt, with the ñ as plain UTF-8.
    QByteArray nombreEnviado = nombre.toUtf8().replace("\"", "%22");
    QCOMPARE(ps.last().first, "Content-Disposition: form-data; name=\"file\"; filename=\"" + nombreEnviado +
                                  "\"\r\nContent-Type: application/octet-stream");
    QCOMPARE(ps.last().second, contenido);
}

void TstApiLlamadas::subidaDeArchivoIlegible_data() {
    QTest::addColumn<QString>("clase");
    QTest::addColumn<bool>("noNormal"); // refused for its kind, with the per-file reason
    QTest::newRow("no existe") << "no existe" << false;
    QTest::newRow("enlace en bucle") << "bucle" << false;
    QTest::newRow("carpeta") << "carpeta" << true;
    QTest::newRow("tubería sin escritor") << "tuberia" << true;
    QTest::newRow("socket") << "socket" << true;
    QTest::newRow("dispositivo tras un enlace") << "dispositivo" << true;
}

// None of these is ever waited on: a pipe with no writer is refused at once, not read.
void TstApiLlamadas::subidaDeArchivoIlegible() {
    QFETCH(QString, clase);
    QFETCH(bool, noNormal);
    Entorno e;
    e.servidor.manejador = respuestaValida;
    QTemporaryDir dir;
    const QString ruta = dir.filePath("x");
    // Declared outside the condition so that the socket lasts through both upload attempts; it
    // stays empty in the other rows.
    std::optional<Enchufe> enchufe;
    if (clase == "bucle") QVERIFY(hacerBucle(ruta, dir.filePath("y")));
    if (clase == "carpeta") QVERIFY(QDir().mkdir(ruta));
    if (clase == "tuberia") QVERIFY(hacerTuberia(ruta));
    if (clase == "socket") QVERIFY(enchufe.emplace(ruta).hecho());
    if (clase == "dispositivo") QVERIFY(hacerEnlace("/dev/zero", ruta));
    Rescate rescate({QFile::encodeName(ruta)});
    // A file can come in by its path or as a chosen file that carries one; both must refuse it
    // alike.
    for (const bool conRuta : {true, false}) {
        QString mensaje;
        try {
            if (conRuta) {
                esperar(e.api.subirRuta(std::nullopt, ruta, "x"));
            } else {
                esperar(e.api.subir(std::nullopt, ArchivoElegido{"x", ruta, {}}, {}));
            }
        } catch (const ErrorArchivo& fallo) {
            mensaje = fallo.mensaje;
        }
        QVERIFY(!mensaje.isEmpty());
        // Works in both directions: a folder, pipe, socket or device must give exactly this
        // reason, while a missing file or a link loop must give some other text.
        QCOMPARE(mensaje == QStringLiteral("no es un archivo normal"), noNormal);
    }
    QCOMPARE(rescate.rescatadas(), 0);
    // The refusal comes before anything is sent, so the service sees no upload that breaks off
    // halfway.
    QVERIFY(e.servidor.recibidas.isEmpty());
}

// The calls through ApiRemoto take no scope, and the requests must not contain one: neither the
// query, nor the form body, nor the multipart parts. The ids "n1" come from respuestaValida and
// show that results are passed back.
void TstApiLlamadas::apiRemotoReenviaAlAmbitoPropio() {
    Entorno e;
    e.servidor.manejador = respuestaValida;
    QTemporaryDir dir;
    QFile f(dir.filePath("a.txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("hola");
    f.close();
    ApiRemoto remoto(e.api);
    esperar(remoto.listar(QString("f1")));
    QCOMPARE(esperar(remoto.crearCarpeta(QString("f1"), "Sub")), QStringLiteral("n1"));
    QCOMPARE(esperar(remoto.subirRuta(std::nullopt, f.fileName(), "b.txt")), QStringLiteral("n1"));
    QCOMPARE(e.servidor.recibidas.size(), 3);
    QCOMPARE(e.servidor.recibidas[0].ruta, QByteArray("/api/files?carpeta_id=f1"));
    QCOMPARE(e.servidor.recibidas[1].cuerpo, QByteArray("name=Sub&carpeta_id=f1"));
    QVERIFY(!e.servidor.recibidas[2].cuerpo.contains("name=\"ambito\""));
    QVERIFY(e.servidor.recibidas[2].cuerpo.contains("filename=\"b.txt\""));
}

void TstApiLlamadas::subidaReenviadaTrasCorte_data() {
    QTest::addColumn<bool>("cambia"); // the file changes between the two attempts
    QTest::newRow("mismo archivo") << false;
    QTest::newRow("archivo cambiado") << true;
}

// Qt sends a request once more when the connection drops before any answer. For an upload that means
// the whole file again, which is only right while it is still the file whose length was announced.
void TstApiLlamadas::subidaReenviadaTrasCorte() {
    QFETCH(bool, cambia);
    QTemporaryDir dir;
    const QString ruta = dir.filePath("a.bin");
    QFile f(ruta);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(200000, 'x'));
    f.close();

    Entorno e;
    // The list already counts the request being handled, so the first attempt sees 1 and has its
    // connection dropped, and a second attempt sees 2 and succeeds. In the changed case the file
    // grows from 200000 to 200001 bytes before the drop, so it no longer has the announced length.
    e.servidor.manejador = [&](const PeticionRecibida&) {
        if (e.servidor.recibidas.size() > 1) return RespuestaPrueba::json(200, R"({"id":"s1"})");
        if (cambia) {
            QFile g(ruta);
            g.open(QIODevice::Append);
            g.write("y");
        }
        return RespuestaPrueba{0, {}, {}, 0, true};
    };
    try {
        // The unchanged file arrives twice, identical, and the call succeeds as if nothing had
        // happened. The changed one must end in ErrorRed with no second complete request at the
        // server.
        QCOMPARE(esperar(e.api.subirRuta(std::nullopt, ruta, "a.bin")), QStringLiteral("s1"));
        QVERIFY(!cambia);
        QCOMPARE(e.servidor.recibidas.size(), 2);
        QCOMPARE(e.servidor.recibidas[1].cuerpo, e.servidor.recibidas[0].cuerpo);
    } catch (const ErrorRed& err) {
        QVERIFY(cambia);
        QCOMPARE(e.servidor.recibidas.size(), 1);
    }
}

// Only addresses that end up as http or https are handed on; other schemes give the same error as
// a missing address. A relative address is resolved against the service's base.
void TstApiLlamadas::direccionesDelServicio_data() {
    QTest::addColumn<QString>("llamada"); // "descarga" or "enlace"
    QTest::addColumn<int>("estado");
    QTest::addColumn<QByteArray>("ubicacion"); // Location header, or the "url" entry for "enlace"
    QTest::addColumn<QString>("resultado");    // the address; empty when the call fails
    QTest::addColumn<QString>("mensaje");      // the ApiError's text when it fails

    const QString sinDescarga = "No se pudo obtener el enlace de descarga.";
    const QString sinEnlace = "No se pudo crear el enlace.";
    QTest::newRow("302 https") << "descarga" << 302 << QByteArray("https://cdn.example/c?f=1&x=%20")
                               << "https://cdn.example/c?f=1&x=%20"
                               << "";
    QTest::newRow("307 http") << "descarga" << 307 << QByteArray("http://127.0.0.1:9/c")
                              << "http://127.0.0.1:9/c"
                              << "";
    // The word "base" stands for the test server's address, which the test puts in when the row
    // runs.
    QTest::newRow("302 relativa a la base")
        << "descarga" << 302 << QByteArray("/contenido/1") << "base/contenido/1"
        << "";
    QTest::newRow("200") << "descarga" << 200 << QByteArray() << "" << sinDescarga;
    QTest::newRow("302 sin location") << "descarga" << 302 << QByteArray() << "" << sinDescarga;
    QTest::newRow("302 file:") << "descarga" << 302 << QByteArray("file:///etc/passwd") << "" << sinDescarga;
    QTest::newRow("302 javascript:") << "descarga" << 302 << QByteArray("javascript:alert(1)") << ""
                                     << sinDescarga;
    QTest::newRow("302 otro esquema") << "descarga" << 302 << QByteArray("smb://nas/x") << "" << sinDescarga;
    QTest::newRow("404 con mensaje") << "descarga" << 404 << QByteArray() << ""
                                     << "No existe.";
    QTest::newRow("enlace https") << "enlace" << 200 << QByteArray("https://h.example/archivoszelvoview/abc")
                                  << "https://h.example/archivoszelvoview/abc"
                                  << "";
    QTest::newRow("enlace relativo a la base")
        << "enlace" << 200 << QByteArray("/archivoszelvoview/abc") << "base/archivoszelvoview/abc"
        << "";
    QTest::newRow("enlace file:") << "enlace" << 200 << QByteArray("file:///tmp/x") << "" << sinEnlace;
    QTest::newRow("enlace sin url") << "enlace" << 200 << QByteArray() << "" << sinEnlace;
    QTest::newRow("enlace 403") << "enlace" << 403 << QByteArray() << ""
                                << "No existe.";
}

void TstApiLlamadas::direccionesDelServicio() {
    QFETCH(QString, llamada);
    QFETCH(int, estado);
    QFETCH(QByteArray, ubicacion);
    QFETCH(QString, resultado);
    QFETCH(QString, mensaje);

    Entorno e;
    e.servidor.manejador = [&](const PeticionRecibida&) {
        RespuestaPrueba r = RespuestaPrueba::json(estado, estado >= 400 ? R"({"error":"No existe."})" : "{}");
        // The same column feeds two places: the "url" entry of the body for a share link, the
        // Location header for a download.
        if (llamada == "enlace" && !ubicacion.isEmpty()) r.cuerpo = R"({"url":")" + ubicacion + "\"}";
        if (llamada == "descarga" && !ubicacion.isEmpty()) r.cabeceras.append({"Location", ubicacion});
        return r;
    };
    resultado.replace("base", e.servidor.base());
    try {
        // Compared in fully encoded form so that escapes such as the %20 in the first row are seen
        // to survive.
        const QString obtenido = llamada == "enlace"
                                     ? esperar(e.api.enlaceCompartir(item("a", false, QString("abc"))))
                                     : esperar(e.api.urlDescarga("i1")).toString(QUrl::FullyEncoded);
        QVERIFY2(mensaje.isEmpty(), "debía fallar");
        QCOMPARE(obtenido, resultado);
    } catch (const ApiError& err) {
        QVERIFY2(!mensaje.isEmpty(), qPrintable(err.mensaje));
        QCOMPARE(err.mensaje, mensaje);
        // An address refused by the client has 0 as its status, since the service itself reported
        // no error; a 403 or 404 keeps its number.
        QCOMPARE(err.estadoHttp, estado >= 400 ? estado : 0);
        QVERIFY(!err.expirada);
    }
    // Nothing is followed: the service saw one request, the address only comes back.
    QCOMPARE(e.servidor.recibidas.size(), 1);
}

// The limit is 300 ms and the answer takes 900, so the call must give up long before the answer
// comes. Giving up ends only the wait: the request is left to finish.
void TstApiLlamadas::preguntarVenceSinCancelar() {
    Tiempos::i().pregunta = std::chrono::milliseconds(300);
    Entorno e;
    e.servidor.manejador = [](const PeticionRecibida&) {
        auto r = RespuestaPrueba::json(200, R"({"conversacion_id":1,"texto":"tarde"})");
        r.demoraMs = 900;
        return r;
    };
    // The limit counts from the start of the call, not from when the request reaches the server.
    QList<int> estadosTardios;
    // Listens on the network manager, since the caller has gone by then. A cancelled request would
    // finish with an error and leave the list empty.
    connect(&e.red, &QNetworkAccessManager::finished, this, [&](QNetworkReply* r) {
        if (r->error() == QNetworkReply::NoError)
            estadosTardios << r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    });
    QElapsedTimer reloj;
    reloj.start();
    try {
        esperar(e.api.preguntar("hola", std::nullopt));
        QFAIL("debía vencer");
    } catch (const ApiError& err) {
        QCOMPARE(err.mensaje, QStringLiteral("La respuesta tardó demasiado. Intente de nuevo."));
        QCOMPARE(err.estadoHttp, 0);
        QVERIFY(!err.expirada);
    }
    // The lower bound leaves 20 ms for timer inaccuracy; the upper one stays under 900 ms, so the
    // error can't have waited for the answer.
    QVERIFY2(reloj.elapsed() >= 280 && reloj.elapsed() < 850, qPrintable(QString::number(reloj.elapsed())));
    QVERIFY(estadosTardios.isEmpty());
    // The request goes on to its answer, which nobody hears.
    QTRY_COMPARE_WITH_TIMEOUT(estadosTardios, QList<int>{200}, 3000);
    QCOMPARE(e.servidor.recibidas.size(), 1);

    // An answer inside the limit is returned whole.
    e.servidor.manejador = [](const PeticionRecibida&) {
        return RespuestaPrueba::json(200, R"({"conversacion_id":1,"texto":"ya","fuentes":[{"id":"a"}]})");
    };
    // Compares the whole answer as text, sources and order of entries included, so the client must
    // not drop or rearrange anything.
    QCOMPARE(QString::fromStdString(esperar(e.api.preguntar("hola", std::nullopt)).dump()),
             QStringLiteral(R"({"conversacion_id":1,"texto":"ya","fuentes":[{"id":"a"}]})"));
    // Back to 110 seconds, as the setting is shared with the tests that follow.
    Tiempos::i().pregunta = std::chrono::milliseconds(110'000);
}

// A 204 with no body counts as accepted, just like a 200. After a refusal the old name must remain
// in both places.
void TstApiLlamadas::guardarNombre_data() {
    QTest::addColumn<int>("estado");
    QTest::addColumn<QString>("nombre");        // Api.nombre afterwards
    QTest::addColumn<QString>("nombreAlmacen"); // the store's "nombre" afterwards
    QTest::newRow("aceptado") << 200 << "Ana María"
                              << "Ana María";
    QTest::newRow("sin cuerpo") << 204 << "Ana María"
                                << "Ana María";
    QTest::newRow("rechazado") << 400 << "Ana"
                               << "Ana";
}

// The name in memory and the one in the store are checked apart because they have to change
// together, and only once the service has accepted.
void TstApiLlamadas::guardarNombre() {
    QFETCH(int, estado);
    QFETCH(QString, nombre);
    QFETCH(QString, nombreAlmacen);
    Entorno e;
    e.api.nombre = "Ana";
    e.almacen.datos = {{"token", "t1"}, {"nombre", "Ana"}};
    e.servidor.manejador = [&](const PeticionRecibida&) {
        return estado == 204
                   ? RespuestaPrueba{204, {}, {}}
                   : RespuestaPrueba::json(estado, estado == 200 ? "{}" : R"({"error":"Nombre no válido."})");
    };
    try {
        esperar(e.api.guardarNombre("Ana María"));
        QVERIFY(estado < 400);
    } catch (const ApiError& err) {
        QCOMPARE(err.mensaje, QStringLiteral("Nombre no válido."));
    }
    QCOMPARE(e.api.nombre, nombre);
    QCOMPARE(e.almacen.datos.value("nombre"), nombreAlmacen);
}

void TstApiLlamadas::guardarNombreTardio_data() {
    QTest::addColumn<QString>("entretanto");
    QTest::addColumn<QString>("nombre"); // Api.nombre and the store's "nombre" at the end; empty = none
    QTest::newRow("cierre de sesión") << "salida"
                                      << "";
    QTest::newRow("expiración") << "expira"
                                << "";
    QTest::newRow("otro ingreso") << "ingreso"
                                  << "Bruno";
}

// The name change is held at the server while the session ends or is replaced. When the answer
// arrives the call still finishes without an error, but "Ana María" belongs to the old session and
// must not be written: both places stay empty, or keep "Bruno".
void TstApiLlamadas::guardarNombreTardio() {
    QFETCH(QString, entretanto);
    QFETCH(QString, nombre);
    Entorno e;
    e.api.nombre = "Ana";
    e.almacen.datos = {{"token", "t1"}, {"nombre", "Ana"}};
    e.servidor.manejador = [](const PeticionRecibida& p) {
        if (p.ruta == "/api/perfil") {
            auto r = RespuestaPrueba::json(200, "{}");
            r.retener = true;
            return r;
        }
        if (p.ruta == "/api/user") return RespuestaPrueba::json(200, R"({"id":8})");
        return RespuestaPrueba{204, {}, {}};
    };
    auto tarde = e.api.guardarNombre("Ana María");
    QTRY_COMPARE(e.servidor.retenidas(), qsizetype(1));
    if (entretanto == "salida") {
        esperar(e.api.logout());
    } else if (entretanto == "expira") {
        // Ends the session without a further request, by handing _json a 401 that names the
        // current token. The token has to match, as a 401 for another one leaves the session open.
        Respuesta r;
        r.estado = 401;
        r.autorizacion = "Bearer t1";
        QVERIFY_THROWS_EXCEPTION(ApiError, e.api._json(r));
    } else {
        esperar(e.api._guardar(QStringLiteral("t2"), QStringLiteral("Bruno")));
    }
    e.servidor.soltar();
    esperar(std::move(tarde));
    QCOMPARE(e.api.nombre, nombre);
    QCOMPARE(e.almacen.datos.value("nombre"), nombre);
}

// Ids and names are taken as text whether they come as text or as numbers, and a missing name is
// empty. The flags are true only for the JSON value true: in the first row "true" as text and the
// number 1 both give 0, and so do the last row's flags.
void TstApiLlamadas::areasComoRegistro_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("esperado"); // "gestionar ia | id:nombre:leer, ..."
    QTest::newRow("completa") << QByteArray(R"({"areas":[{"id":12,"nombre":"Legal","leer":true},)"
                                            R"({"id":"a","nombre":7,"leer":"true"},{"id":3,"leer":1}],)"
                                            R"("gestionar":true,"ia":true})")
                              << "1 1 | 12:Legal:1, a:7:0, 3::0";
    QTest::newRow("sin ia ni gestionar") << QByteArray(R"({"areas":[]})") << "0 0 | ";
    QTest::newRow("banderas no booleanas")
        << QByteArray(R"({"areas":[],"ia":"true","gestionar":1})") << "0 0 | ";
}

void TstApiLlamadas::areasComoRegistro() {
    QFETCH(QByteArray, json);
    QFETCH(QString, esperado);
    Entorno e;
    e.servidor.manejador = [&](const PeticionRecibida&) { return RespuestaPrueba::json(200, json); };
    const ListaAreas r = esperar(e.api.areas());
    QStringList areas;
    for (const Area& a : r.areas)
        areas << a.id + ':' + a.nombre + ':' + (a.leer ? '1' : '0');
    // The two flags come first, gestionar before ia, so "0 0 | " is an account with neither and no
    // areas.
    QCOMPARE(QStringLiteral("%1 %2 | %3").arg(int(r.gestionar)).arg(int(r.ia)).arg(areas.join(", ")),
             esperado);
}

// Every row is answered with 200. Even an empty body fails for a question, since that call must
// return an object, and a new folder without an id is an error because its caller needs the id.
void TstApiLlamadas::respuestaDeFormaErronea_data() {
    QTest::addColumn<QString>("llamada");
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("areas sin lista") << "areas" << QByteArray(R"({"areas":{}})");
    QTest::newRow("areas lista") << "areas" << QByteArray(R"([])");
    QTest::newRow("área no objeto") << "areas" << QByteArray(R"({"areas":[1]})");
    QTest::newRow("archivosDeArea objeto") << "archivosDeArea" << QByteArray(R"({})");
    QTest::newRow("archivosDeArea tipo erróneo") << "archivosDeArea" << QByteArray(R"([{"size":"1"}])");
    QTest::newRow("preguntar lista") << "preguntar nueva" << QByteArray(R"([])");
    QTest::newRow("preguntar vacía") << "preguntar nueva" << QByteArray();
    QTest::newRow("conversaciones objeto") << "conversaciones" << QByteArray(R"({})");
    QTest::newRow("conversacion lista") << "conversacion" << QByteArray(R"([])");
    QTest::newRow("proveedores no lista") << "proveedoresIa" << QByteArray(R"({"proveedores":"x"})");
    QTest::newRow("perfil lista") << "perfil" << QByteArray(R"([])");
    QTest::newRow("bloqueados objeto") << "bloqueados" << QByteArray(R"({})");
    QTest::newRow("carpeta sin id") << "crearCarpeta raíz" << QByteArray(R"({"name":"A"})");
}

void TstApiLlamadas::respuestaDeFormaErronea() {
    QFETCH(QString, llamada);
    QFETCH(QByteArray, json);
    Entorno e;
    e.servidor.manejador = [&](const PeticionRecibida&) { return RespuestaPrueba::json(200, json); };
    // Expects ErrorRespuesta itself, which keeps a malformed answer apart from an ApiError, the
    // kind thrown for error statuses. Reading a missing or mistyped entry must not let some other
    // exception escape.
    QVERIFY_THROWS_EXCEPTION(ErrorRespuesta, esperar(correr(&e.api, llamada)));
}

QTEST_GUILESS_MAIN(TstApiLlamadas)
#include "tst_api_llamadas.moc"

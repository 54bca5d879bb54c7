// The files calls end to end against zelvo-servicio: what the service received, what it did, and how
// its failures, an expired session, a dropped connection and a stopped service reach the caller.
#include "comun/esperar.h"
#include "platform/almacen_seguro.h"
#include "service/api.h"
#include "servicio_local.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace prueba;

namespace {

// Gives back a copy of the first item whose name matches exactly, or nothing when none does. The
// copy matters because callers often pass a list that lives only for that expression.
std::optional<ZelvoItem> buscar(const QList<ZelvoItem>& items, const QString& nombre) {
    for (const auto& it : items)
        if (it.nombre == nombre) return it;
    return std::nullopt;
}

// The generator starts from the same seed on each call, so the bytes repeat from run to run and a
// failing upload can be reproduced. The buffer starts uninitialised; the loop then writes all n
// bytes, keeping the low eight bits of each generated number.
QByteArray aleatorio(int n) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char& c : b)
        c = char(gen.generate());
    return b;
}

} // namespace

// The tests share one service process and one session of Ana, and Qt Test runs the slots in the
// order they are declared. Tests therefore put back what later ones rely on, and servicioDetenido
// has to stay last because nothing starts the service again.
class TstE2eArchivos : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void carpetaSubidaRenombreDescargaYBorrado();
    void nasPorSuParametroYSubidaDesdeMemoria();
    void enlaceReporteYAreaDeUnArchivo();
    void fallosDelServicio_data();
    void fallosDelServicio();
    void urlDescargaSegunLaRespuesta_data();
    void urlDescargaSegunLaRespuesta();
    void sesionExpirada();
    void conexionCortadaEnLaSubida();
    void servicioDetenido();

private:
    // Declared before the session so that it is destroyed after it: members go in reverse order,
    // and the session was built on this service.
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Sesion> _ana;
    QTemporaryDir _dir;
};

void TstE2eArchivos::initTestCase() {
    _servicio = std::make_unique<ServicioLocal>();
    _ana = std::make_unique<Sesion>(*_servicio, "ana@zelvo.test", "ana-demo");
}

// Qt Test runs this after each test, failed ones included, so an armed fault or a recorded request
// does not leak into the next. The levers need a live service, which the last test has stopped;
// olvidar only empties the relay's list in this process and works either way.
void TstE2eArchivos::cleanup() {
    if (_servicio->enMarcha()) _servicio->control("DELETE", "/_control/fallos");
    _servicio->olvidar();
}

void TstE2eArchivos::carpetaSubidaRenombreDescargaYBorrado() {
    Api& api = *_ana->api;
    // The name holds characters that have a meaning in a form body: a bare & would start another
    // field. The exact bytes are checked, with the space as %20, & as %26, = as %3D and í as its
    // two UTF-8 bytes, %C3%AD.
    const QString carpetaId = esperar(api.crearCarpeta(std::nullopt, "Informes & cía=1"));
    QCOMPARE(_servicio->ultima().cuerpo, QByteArray("name=Informes%20%26%20c%C3%ADa%3D1"));
    QCOMPARE(_servicio->ultima().cabeceras.value("content-type"),
             QByteArray("application/x-www-form-urlencoded"));

    // Without a folder the request carries no query at all, rather than an empty carpeta_id.
    const auto raiz = esperar(api.listar(std::nullopt));
    QCOMPARE(_servicio->ultima().ruta, QByteArray("/api/files"));
    const auto carpeta = buscar(raiz, "Informes & cía=1");
    QVERIFY(carpeta);
    QCOMPARE(carpeta->id, carpetaId);
    QVERIFY(carpeta->esCarpeta);
    // Folders first, each group by lower-cased name.
    QVERIFY(!raiz.first().nombre.isEmpty() && raiz.first().esCarpeta && !raiz.last().esCarpeta);

    // 307217 bytes, deliberately not a multiple of 1024, so that a lost or padded final block
    // would show in both the size and the content.
    const QByteArray contenido = aleatorio(300 * 1024 + 17);
    const QString ruta = _dir.filePath("subida.bin");
    QFile f(ruta);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(contenido);
    // Closing flushes what QFile still buffers. The upload is given a path, not this object, and
    // could otherwise find a shorter file.
    f.close();
    // Differs from the name on disk, which proves that the given name is the one sent. Its quotes
    // would end the filename value early in the multipart header, so they travel as %22 while ñ
    // goes as plain UTF-8.
    const QString nombre = QString::fromUtf8("Año \"final\".txt");
    const QString id = esperar(api.subirRuta(carpetaId, ruta, nombre));
    QVERIFY(!id.isEmpty());
    const auto subida = _servicio->ultima();
    QCOMPARE(subida.ruta, QByteArray("/api/files/upload"));
    QVERIFY(subida.cuerpo.indexOf("name=\"carpeta_id\"\r\n\r\n" + carpetaId.toUtf8()) <
            subida.cuerpo.indexOf("name=\"file\"; filename=\"A\xc3\xb1o %22final%22.txt\""));

    // The service's own view of the upload: the escaped quotes must have come back as real ones,
    // and the size must match to the byte.
    auto dentro = esperar(api.listar(carpetaId));
    QCOMPARE(_servicio->ultima().ruta, "/api/files?carpeta_id=" + carpetaId.toUtf8());
    QCOMPARE(dentro.size(), 1);
    QCOMPARE(dentro[0].id, id);
    QCOMPARE(dentro[0].nombre, nombre);
    QCOMPARE(dentro[0].tamano, contenido.size());
    QVERIFY(dentro[0].modificado);

    // The plus sign has to travel as %2B, since a bare + in a form body is read as a space.
    esperar(api.renombrar(id, QString::fromUtf8("ñandú+1.txt")));
    QCOMPARE(_servicio->ultima().cuerpo, QByteArray("id=" + id.toUtf8() + "&name=%C3%B1and%C3%BA%2B1.txt"));
    dentro = esperar(api.listar(carpetaId));
    QCOMPARE(dentro[0].nombre, QString::fromUtf8("ñandú+1.txt"));

    // Both forms of the download, plain and with ver=1. The address obtained points straight at
    // the service, not at the relay, and is fetched without credentials, so it must be enough by
    // itself to get the bytes.
    for (bool ver : {false, true}) {
        const QUrl direccion = esperar(api.urlDescarga(id, "", ver));
        QCOMPARE(_servicio->ultima().ruta,
                 "/api/files/download?id=" + id.toUtf8() + (ver ? "&ver=1" : QByteArray()));
        QVERIFY2(direccion.toString().startsWith(_servicio->baseDirecta() + "/contenido/"),
                 qPrintable(direccion.toString()));
        const auto bajada = ServicioLocal::obtener(direccion);
        QCOMPARE(bajada.estado, 200);
        QVERIFY(bajada.cuerpo == contenido);
    }

    QVERIFY_THROWS_EXCEPTION(ApiError, esperar(api.eliminar(carpetaId))); // not empty
    // The file goes first: the folder was refused while it held something and is accepted once
    // empty. This also leaves Ana's root as the test found it.
    esperar(api.eliminar(id));
    QCOMPARE(_servicio->ultima().metodo, QByteArray("DELETE"));
    QCOMPARE(_servicio->ultima().cuerpo, QByteArray("id=" + id.toUtf8()));
    esperar(api.eliminar(carpetaId));
    QVERIFY(!buscar(esperar(api.listar(std::nullopt)), "Informes & cía=1"));
}

// With "nas" given, ambito must accompany the calls, in the query of a listing and in the form
// body of a creation or deletion. The upload has no path here: its bytes come from memory.
void TstE2eArchivos::nasPorSuParametroYSubidaDesdeMemoria() {
    Api& api = *_ana->api;
    const QString carpetaId = esperar(api.crearCarpeta(std::nullopt, "Planos", "nas"));
    QCOMPARE(_servicio->ultima().cuerpo, QByteArray("ambito=nas&name=Planos"));
    esperar(api.subir(carpetaId, ArchivoElegido{"corte.dwg", std::nullopt, "contenido del plano"}, "nas"));
    const auto items = esperar(api.listar(carpetaId, "nas"));
    QCOMPARE(_servicio->ultima().ruta, "/api/files?ambito=nas&carpeta_id=" + carpetaId.toUtf8());
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0].nombre, QStringLiteral("corte.dwg"));
    // "contenido del plano" is 19 bytes long, so the whole in-memory content arrived.
    QCOMPARE(items[0].tamano, 19);
    QCOMPARE(items[0].ambito, QStringLiteral("nas"));
    // Not in the person's own files.
    QVERIFY(!buscar(esperar(api.listar(std::nullopt)), "Planos"));
    esperar(api.eliminar(items[0].id, "nas"));
    QCOMPARE(_servicio->ultima().cuerpo, "ambito=nas&id=" + items[0].id.toUtf8());
    esperar(api.eliminar(carpetaId, "nas"));
}

void TstE2eArchivos::enlaceReporteYAreaDeUnArchivo() {
    Api& api = *_ana->api;
    const auto notas =
        buscar(esperar(api.listar(std::nullopt)), QString::fromUtf8("Notas de la reunión.txt"));
    // Guards the dereferences below: a failed QVERIFY leaves the test at once.
    QVERIFY(notas && notas->enlace && notas->preview);
    // The link in the listing starts with the relay's address, the one the client talks to,
    // whereas the link from the share call further down starts with the service's own.
    QCOMPARE(*notas->enlace, _servicio->base() + "/archivoszelvoview/" + *notas->preview);

    const QString enlace = esperar(api.enlaceCompartir(*notas));
    QCOMPARE(_servicio->ultima().ruta, "/api/files/share?preview=" + notas->preview->toUtf8());
    QCOMPARE(enlace, _servicio->baseDirecta() + "/archivoszelvoview/" + *notas->preview);
    // Fetched without credentials, so the shared link works for someone who is not signed in.
    QCOMPARE(ServicioLocal::obtener(QUrl(enlace)).estado, 200);

    // The body is compared byte for byte, so the order of the JSON keys counts as well as their
    // values.
    esperar(api.reportarArchivo(notas->id, "Contiene datos personales"));
    QCOMPARE(_servicio->ultima().cuerpo,
             QByteArray(R"({"id":")" + notas->id.toUtf8() + R"(","motivo":"Contiene datos personales"})"));

    const auto areas = esperar(api.areas());
    QVERIFY(!areas.areas.isEmpty());
    const QString areaId = areas.areas.first().id;
    esperar(api.asignarArea(*notas, areaId));
    QCOMPARE(_servicio->ultima().cuerpo,
             QByteArray(R"({"id":")" + notas->id.toUtf8() + R"(","tipo":"archivo","area_id":")" +
                        areaId.toUtf8() + "\"}"));
    // The assignment is checked from both sides: the area lists the file, and the file's own entry
    // names the area.
    auto deArea = esperar(api.archivosDeArea(areaId));
    QVERIFY(buscar(deArea, notas->nombre));
    QCOMPARE(buscar(esperar(api.listar(std::nullopt)), notas->nombre)->areaId,
             std::optional<QString>(areaId));

    // Taking a file out of its area sends an explicit null instead of leaving area_id out. It also
    // returns the demo file to having no area.
    esperar(api.asignarArea(*notas, std::nullopt));
    QVERIFY(_servicio->ultima().cuerpo.endsWith(R"("tipo":"archivo","area_id":null})"));
    QVERIFY(!buscar(esperar(api.archivosDeArea(areaId)), notas->nombre));
}

// caso picks the branch of the test. An empty mensaje means that the service's wording is not
// pinned, only that there is some.
void TstE2eArchivos::fallosDelServicio_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("mensaje");
    QTest::addColumn<int>("estado");
    QTest::newRow("no existe") << "renombrar" << QString::fromUtf8("El archivo o carpeta no existe.") << 404;
    QTest::newRow("nombre vacío") << "carpeta"
                                  << "" << 400;
    QTest::newRow("sin espacio") << "cuota"
                                 << "" << 413;
    QTest::newRow("fallo armado con message") << "armado"
                                              << "Mantenimiento" << 503;
}

void TstE2eArchivos::fallosDelServicio() {
    QFETCH(QString, caso);
    QFETCH(QString, mensaje);
    QFETCH(int, estado);
    Api& api = *_ana->api;
    try {
        if (caso == "renombrar") {
            esperar(api.renombrar("no-existe", "x"));
        } else if (caso == "carpeta") {
            esperar(api.crearCarpeta(std::nullopt, ""));
        } else if (caso == "cuota") {
            // A quota of 10 bytes makes the 100000-byte upload certain to be refused.
            _servicio->control("POST", "/_control/cuota", {{"correo", "ana@zelvo.test"}, {"bytes", 10}});
            esperar(
                api.subir(std::nullopt, ArchivoElegido{"grande.bin", std::nullopt, QByteArray(100000, 'x')}));
        } else {
            // The armed body has a null error beside a message, so the text shown has to come from
            // message.
            _servicio->control("POST", "/_control/fallos",
                               {{"ruta", "/api/files"},
                                {"estado", 503},
                                {"cuerpo", R"({"error":null,"message":"Mantenimiento"})"}});
            esperar(api.listar(std::nullopt));
        }
        QFAIL("debía fallar");
    } catch (const ApiError& e) {
        QCOMPARE(e.estadoHttp, estado);
        // An ordinary refusal must not be taken for an expired session; the token is checked at
        // the end for the same reason.
        QVERIFY(!e.expirada);
        QVERIFY(!e.mensaje.isEmpty());
        if (!mensaje.isEmpty()) QCOMPARE(e.mensaje, mensaje);
        if (caso == "cuota") QVERIFY2(e.mensaje.contains("espacio"), qPrintable(e.mensaje));
    }
    // The quota belongs to the account and cleanup does not reset it, so it is widened again for
    // later uploads. 50LL << 30 is 53687091200 bytes, or 50 GiB, too much for a 32-bit int, hence
    // the LL.
    if (caso == "cuota")
        _servicio->control("POST", "/_control/cuota", {{"correo", "ana@zelvo.test"}, {"bytes", 50LL << 30}});
    QVERIFY(_ana->api->token);
}

void TstE2eArchivos::urlDescargaSegunLaRespuesta_data() {
    QTest::addColumn<QString>("respuesta"); // "real", or an armed answer
    QTest::newRow("302 con location") << "real";
    QTest::newRow("200") << "200";
    QTest::newRow("302 sin location") << "302";
}

void TstE2eArchivos::urlDescargaSegunLaRespuesta() {
    QFETCH(QString, respuesta);
    Api& api = *_ana->api;
    const auto notas =
        buscar(esperar(api.listar(std::nullopt)), QString::fromUtf8("Notas de la reunión.txt"));
    QVERIFY(notas);
    // The row's text doubles as the status to arm: "200" becomes 200. Neither armed answer carries
    // a Location header, so there is no address to return.
    if (respuesta != "real")
        _servicio->control(
            "POST", "/_control/fallos",
            {{"ruta", "/api/files/download"}, {"estado", respuesta.toInt()}, {"cuerpo", "{}"}});
    try {
        const QUrl direccion = esperar(api.urlDescarga(notas->id));
        // Only the real answer may get this far; an armed one that produced an address fails here,
        // and the catch holds the opposite check.
        QCOMPARE(respuesta, QStringLiteral("real"));
        QVERIFY(ServicioLocal::obtener(direccion).cuerpo.startsWith("Reunión del lunes"));
    } catch (const ApiError& e) {
        QVERIFY(respuesta != "real");
        QCOMPARE(e.mensaje, QStringLiteral("No se pudo obtener el enlace de descarga."));
        // Zero although the service did answer: the failure is the client's own finding, not an
        // HTTP error passed on.
        QCOMPARE(e.estadoHttp, 0);
    }
}

void TstE2eArchivos::sesionExpirada() {
    // A session of its own, because expiry wipes the token and Ana's must survive for the tests
    // that follow.
    Sesion bruno(*_servicio, "bruno@zelvo.test", "bruno-demo");
    bruno.api->token = QStringLiteral("token-que-el-servicio-no-conoce");
    try {
        esperar(bruno.api->listar(std::nullopt));
        QFAIL("debía fallar");
    } catch (const ApiError& e) {
        QVERIFY(e.expirada);
        QCOMPARE(e.mensaje, QStringLiteral("Su sesión expiró. Inicie sesión de nuevo."));
    }
    // One failed call, one notice of expiry.
    QCOMPARE(bruno.expiraciones, 1);
    QVERIFY(!bruno.api->token);
    // Lets the event loop turn before looking at the store, so a removal that lands after the
    // exception still counts.
    girarBucle(20);
    QVERIFY(!bruno.almacen->datos.contains("token"));
}

void TstE2eArchivos::conexionCortadaEnLaSubida() {
    // The service drops the connection half way through the file part, on every attempt.
    _servicio->control("POST", "/_control/fallos",
                       {{"ruta", "/api/files/upload"}, {"cortar_tras", 64 * 1024}});
    const QString ruta = _dir.filePath("cortada.bin");
    QFile f(ruta);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 1 MiB, sixteen times the 65536 bytes after which the service cuts, so the drop falls well
    // inside the file.
    f.write(aleatorio(1 << 20));
    f.close();
    Directa d(*_servicio, *_ana);
    // ErrorRed and not ApiError: the connection died before any HTTP answer came.
    QVERIFY_THROWS_EXCEPTION(ErrorRed, esperar(d.api->subirRuta(std::nullopt, ruta, "cortada.bin")));
    _servicio->control("DELETE", "/_control/fallos");
    // The cut upload must leave no partial file behind. Ana's usual session does the asking,
    // through the relay.
    QVERIFY(!buscar(esperar(_ana->api->listar(std::nullopt)), "cortada.bin"));
    // Losing the network says nothing about the session, so the token stays.
    QVERIFY(d.api->token);
}

void TstE2eArchivos::servicioDetenido() {
    // Made while the service is still up, so that the one thing that changes before the call is
    // the service stopping.
    Directa d(*_servicio, *_ana);
    _servicio->detener();
    QVERIFY_THROWS_EXCEPTION(ErrorRed, esperar(d.api->listar(std::nullopt)));
    QVERIFY(d.api->token);
}

// Runs on a QCoreApplication, which gives the tests an event loop without needing a display. The
// class is declared in this source, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TstE2eArchivos)
#include "tst_e2e_archivos.moc"

// The file viewer against zelvo-servicio: what it shows for each kind of content and each failure, the
// limits that keep a large or stalled file from taking the client down, and where verArchivo and
// descargarArchivo send a file.
#include "comun/esperar.h"
#include "e2e/servicio_local.h"
#include "platform/escritorio.h"
#include "platform/plataforma.h"
#include "platform/tiempos.h"
#include "screens/archivos/visor_estado.h"
#include "service/api.h"
#include "shell/navegador.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QtTest>

using namespace prueba;

namespace {

// The tests compare these word for word with what the viewer shows. kNoCargado goes with an HTTP
// error on the content, kRed with a transfer that goes silent, and kNoSeVe with a file that
// arrives or is refused as something that cannot be drawn, so a change of wording in the viewer
// has to be made here too.
const QString kNoCargado = QStringLiteral("No fue posible cargar el archivo.");
const QString kRed = QStringLiteral("No fue posible cargar el archivo. Revise su conexión.");
const QString kNoSeVe = QStringLiteral("Este archivo no se puede ver aquí. Descárguelo para abrirlo.");

struct Abridor : AbridorUrl {
    QList<QUrl> abiertas;
    bool exito = true;
    QCoro::Task<bool> abrir(QUrl url) override {
        abiertas << url;
        co_return exito;
    }
};

// Encodes in memory, without a temporary file; the QBuffer writes straight into the array that is
// returned.
QByteArray guardada(const QImage& imagen, const char* formato) {
    QByteArray bytes;
    QBuffer salida(&bytes);
    salida.open(QIODevice::WriteOnly);
    imagen.save(&salida, formato);
    return bytes;
}

// A JPEG of `tam` as stored, with an Exif orientation tag (6: shown turned a quarter clockwise).
QByteArray jpegConOrientacion(QSize tam, char orientacion) {
    // The picture is stored wide, and only the tag says it should stand upright, so a viewer that
    // ignored the tag would report the stored size.
    QImage imagen(tam, QImage::Format_RGB32);
    imagen.fill(Qt::darkCyan);
    QByteArray jpeg = guardada(imagen, "JPEG");
    // Big-endian TIFF header, one IFD with a single entry: 0x0112 Orientation, SHORT, count 1.
    QByteArray exif("Exif\0\0MM\0\x2A\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 25);
    // The 25 bytes above end with the high byte of the SHORT, so this is its low byte: 6 is
    // written as 00 06. The explicit 25 is needed because the literal contains zero bytes, at
    // which a plain C string would end.
    exif += orientacion;
    exif += QByteArray(6, '\0'); // value padding, then no next IFD
    // A JPEG segment's length counts its own two bytes but not the marker. Here 25 + 1 + 6 = 32
    // bytes of Exif give 34, written high byte first as 00 22.
    const int largo = int(exif.size()) + 2;
    QByteArray segmento("\xFF\xE1");
    segmento += char(largo >> 8);
    segmento += char(largo & 0xFF);
    jpeg.insert(2, segmento + exif); // right after SOI
    return jpeg;
}

} // namespace

class TstVisor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void texto_data();
    void texto();
    void textoLargoSeCorta_data();
    void textoLargoSeCorta();
    void finesDeLineaComoLf_data();
    void finesDeLineaComoLf();
    void fallosConReintentar_data();
    void fallosConReintentar();
    void atascoEsFalloDeRed();
    void imagenDerechaYReducida();
    void imagenQueNoSePuedeVer_data();
    void imagenQueNoSePuedeVer();
    void imagenDemasiadoGrandeNoSeDescarga();
    void verArchivoSegunElTipo_data();
    void verArchivoSegunElTipo();
    void descargarArchivoAbreLaDescarga();

private:
    ZelvoItem subir(const QString& nombre, const QByteArray& contenido);
    // Runs one fetch of a new viewer of `item` to its end.
    std::unique_ptr<VisorEstado> visto(const ZelvoItem& item);
    // Makes the service answer requests for `ruta` as `regla` says, until the faults are deleted.
    void fallo(const QString& ruta, const nlohmann::json& regla);

    // Declared before the session that is built on it: members are destroyed in reverse order, so
    // the session goes first and the service last.
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Sesion> _ana;
    Abridor _abridor;
    ZelvoItem _nota;
};

// The order matters: the session needs a running service, and the upload needs the session. The
// note's exact text is compared again in the retry and download cases.
void TstVisor::initTestCase() {
    _servicio = std::make_unique<ServicioLocal>();
    _ana = std::make_unique<Sesion>(*_servicio, "ana@zelvo.test", "ana-demo");
    Plataforma::i().abridor = &_abridor;
    _nota = subir("nota.txt", "Primera línea\nSegunda línea\n");
}

void TstVisor::init() {
    _abridor.abiertas.clear();
    _abridor.exito = true;
}

// Qt Test runs this after every data row, also when the row failed, so a fault or a lowered limit
// cannot leak into the next one. The stall limit is read from a fresh Tiempos, while the two image
// limits are written out as numbers.
void TstVisor::cleanup() {
    _servicio->control("DELETE", "/_control/fallos");
    Tiempos::i().visorSinDatos = Tiempos().visorSinDatos;
    VisorEstado::limiteImagenMb = 256;
    VisorEstado::maxImagen = 64 * 1024 * 1024;
}

// The upload's own result is not used; the item comes from a listing, as the client would see it.
// The first item with the name wins and files stay for the whole run, so each case should upload
// under a name of its own.
ZelvoItem TstVisor::subir(const QString& nombre, const QByteArray& contenido) {
    esperar(_ana->api->subir(std::nullopt, ArchivoElegido{nombre, std::nullopt, contenido}));
    for (const ZelvoItem& item : esperar(_ana->api->listar(std::nullopt)))
        if (item.nombre == nombre) return item;
    // Throwing stops the case here instead of letting it go on with an empty item.
    throw std::runtime_error("no aparece lo subido");
}

// The session's api has to be in place before the fetch starts. The viewer keeps a plain pointer
// to it, so _ana must outlive every viewer returned from here.
std::unique_ptr<VisorEstado> TstVisor::visto(const ZelvoItem& item) {
    auto estado = std::make_unique<VisorEstado>(item, QString(), [] {});
    estado->api = _ana->api.get();
    esperar(estado->_traer(), 30000);
    return estado;
}

void TstVisor::fallo(const QString& ruta, const nlohmann::json& regla) {
    nlohmann::json cuerpo = regla;
    cuerpo["ruta"] = ruta.toStdString();
    QCOMPARE(_servicio->control("POST", "/_control/fallos", cuerpo).estado, 200);
}

void TstVisor::texto_data() {
    QTest::addColumn<QByteArray>("contenido");
    QTest::addColumn<QString>("esperado");
    // 0xFF occurs nowhere in valid UTF-8. It becomes one replacement character and the text around
    // it survives.
    QTest::newRow("byte no válido") << QByteArray("Hola \xFF mundo\n")
                                    << QStringLiteral("Hola \uFFFD mundo\n");
    // 0xC3 opens a two-byte letter that the file never finishes; the loose byte must show as a
    // replacement character, not vanish.
    QTest::newRow("secuencia incompleta al final") << QByteArray("fin \xC3") << QStringLiteral("fin \uFFFD");
    // An empty text file is shown as empty text, unlike an empty picture, which counts as not
    // viewable.
    QTest::newRow("vacío") << QByteArray() << QString();
    QTest::newRow("acentos") << QByteArray("Ñandú café\n") << QStringLiteral("Ñandú café\n");
}

void TstVisor::texto() {
    QFETCH(QByteArray, contenido);
    QFETCH(QString, esperado);
    auto estado = visto(subir(QStringLiteral("%1.txt").arg(QTest::currentDataTag()), contenido));
    QCOMPARE(estado->estado(), "texto");
    QCOMPARE(estado->texto(), esperado);
    QVERIFY(!estado->recortado());
}

void TstVisor::textoLargoSeCorta_data() {
    QTest::addColumn<QByteArray>("contenido");
    QTest::addColumn<bool>("recortado");
    // "a" and then two-byte letters: the 2 MiB mark falls inside one of them.
    QTest::newRow("5 MiB") << QByteArray("a") + QString(5 * 1024 * 1024 / 2, QChar(0xF1)).toUtf8() << true;
    // "a" and then four-byte characters: the mark falls after the third byte of one.
    QTest::newRow("emoji") << QByteArray("a") + QStringLiteral("\U0001F600").repeated(600 * 1024).toUtf8()
                           << true;
    QTest::newRow("justo 2 MiB") << QByteArray(VisorEstado::kMaxTexto, 'x') << false;
    // The 2 MiB mark falls between the CR and the LF of a line end.
    QTest::newRow("CRLF partido en el corte")
        << QByteArray(VisorEstado::kMaxTexto - 1, 'a') + "\r\n" + QByteArray(100, 'b') << true;
}

void TstVisor::textoLargoSeCorta() {
    QFETCH(QByteArray, contenido);
    QFETCH(bool, recortado);
    auto estado = visto(subir(QStringLiteral("largo %1.txt").arg(QTest::currentDataTag()), contenido));
    QCOMPARE(estado->estado(), "texto");
    QCOMPARE(estado->recortado(), recortado);
    const QByteArray mostrado = estado->texto().toUtf8();
    QVERIFY(mostrado.size() <= VisorEstado::kMaxTexto);
    QVERIFY(mostrado.size() >= VisorEstado::kMaxTexto - 3);
    // Whole characters only, and exactly the start of the file.
    QVERIFY(!estado->texto().contains(QChar::ReplacementCharacter));
    QVERIFY(contenido.startsWith(mostrado));
    // Half a line end at the cut shows nothing: no row has a line end of its own there.
    QVERIFY(!mostrado.endsWith('\r') && !mostrado.endsWith('\n'));
    // The client stopped taking the file well before its end.
    if (recortado) QVERIFY2(estado->recibidos() < 3 * 1024 * 1024, QByteArray::number(estado->recibidos()));
}

void TstVisor::finesDeLineaComoLf_data() {
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("lf");
    QTest::addColumn<int>("piezas");
    const auto lineas = [](const QString& fin) {
        QString t;
        for (int i = 1; i <= 250; ++i)
            t += QStringLiteral("línea %1").arg(i) + fin;
        return t;
    };
    // Every 100 lines start a piece: each boundary falls between a CR and its LF.
    QTest::newRow("piezas de líneas") << lineas("\r\n") << lineas("\n") << 3;
    // A long line fills a piece by size right before its CR LF.
    const QString larga(VisorEstado::kCaracteresBloque - 1, QLatin1Char('x'));
    QTest::newRow("pieza llena antes del salto") << larga + "\r\ny\r\n" << larga + "\ny\n" << 2;
    QTest::newRow("CR suelto al final") << QStringLiteral("a\r\nb\r") << QStringLiteral("a\nb\n") << 1;
    QTest::newRow("solo CR") << QStringLiteral("a\rb\r\rc") << QStringLiteral("a\nb\n\nc") << 1;
}

// CRLF text shows exactly as its LF form: the same pieces, and no line of its own at their ends.
void TstVisor::finesDeLineaComoLf() {
    QFETCH(QString, texto);
    QFETCH(QString, lf);
    QFETCH(int, piezas);
    VisorEstado conCr(ZelvoItem{}, QString(), {});
    VisorEstado conLf(ZelvoItem{}, QString(), {});
    conCr._mostrarTexto(texto, false);
    conLf._mostrarTexto(lf, false);
    QCOMPARE(conLf.bloques().size(), piezas);
    QCOMPARE(conCr.bloques(), conLf.bloques());
    QCOMPARE(conCr.texto(), lf);
}

void TstVisor::fallosConReintentar_data() {
    QTest::addColumn<bool>("enContenido"); // the fault is on the content address, not on the link
    QTest::addColumn<int>("estadoHttp");
    QTest::addColumn<QString>("mensaje");
    QTest::newRow("contenido 404") << true << 404 << kNoCargado;
    QTest::newRow("contenido 500") << true << 500 << kNoCargado;
    // A redirect in place of the content is a failure like the others.
    QTest::newRow("contenido 302") << true << 302 << kNoCargado;
    // When the link request fails, the service's own error text is shown if the body has one;
    // without a body the message is built from the status, as in the next row.
    QTest::newRow("enlace con error") << false << 500 << QStringLiteral("El archivo está en mantenimiento.");
    QTest::newRow("enlace 404 sin cuerpo") << false << 404 << QStringLiteral("Error del servidor (404)");
}

void TstVisor::fallosConReintentar() {
    QFETCH(bool, enContenido);
    QFETCH(int, estadoHttp);
    QFETCH(QString, mensaje);
    const QString ruta = enContenido ? "/contenido/" + _nota.id : QStringLiteral("/api/files/download");
    nlohmann::json regla{{"estado", estadoHttp}};
    if (!enContenido && estadoHttp == 500)
        regla["cuerpo"] = R"({"error":"El archivo está en mantenimiento."})";
    fallo(ruta, regla);

    auto estado = visto(_nota);
    QCOMPARE(estado->estado(), "fallo"); // the view offers Reintentar in this state
    QCOMPARE(estado->mensaje(), mensaje);
    // None of these answers may be taken for an expired session.
    QCOMPARE(_ana->expiraciones, 0);

    // The fault has to go before the retry, or the second fetch would meet it again.
    _servicio->control("DELETE", "/_control/fallos");
    estado->reintentar();
    // Checked before the event loop runs again: the state must change inside reintentar itself, so
    // the old failure is gone at once.
    QCOMPARE(estado->estado(), "cargando");
    QTRY_COMPARE_WITH_TIMEOUT(estado->estado(), QStringLiteral("texto"), 15000);
    QCOMPARE(estado->texto(), "Primera línea\nSegunda línea\n");
}

void TstVisor::atascoEsFalloDeRed() {
    // The three times work together: the viewer gives up after 400 ms of silence, the service
    // stays silent for 4000, and the test must end before 3500. Ending in time shows that the
    // viewer stopped by itself and did not wait for the service.
    Tiempos::i().visorSinDatos = std::chrono::milliseconds(400);
    // Headers come, then nothing for far longer than the limit.
    fallo("/contenido/" + _nota.id, {{"atascar_ms", 4000}});
    QElapsedTimer reloj;
    reloj.start();
    auto estado = visto(_nota);
    QCOMPARE(estado->estado(), "fallo");
    QCOMPARE(estado->mensaje(), kRed);
    QVERIFY2(reloj.elapsed() < 3500, QByteArray::number(reloj.elapsed()));
}

void TstVisor::imagenDerechaYReducida() {
    // Stored 40×20 and tagged to be turned: shown 20×40, and served to the view as it is held.
    auto girada = visto(subir("girada.jpg", jpegConOrientacion(QSize(40, 20), 6)));
    QCOMPARE(girada->estado(), "imagen");
    QCOMPARE(girada->tamanoImagen(), QSize(20, 40));
    QVERIFY(girada->fuente().startsWith("image://visor/"));
    ProveedorVisor proveedor;
    QSize servido;
    // The provider is given only the last part of the address, the way the QML engine passes an id
    // without the scheme and provider name.
    const QImage imagen = proveedor.requestImage(girada->fuente().section('/', -1), &servido, QSize());
    QCOMPARE(servido, QSize(20, 40));
    // Equal cache keys mean both are the same image data, neither decoded again nor scaled.
    QCOMPARE(imagen.cacheKey(), girada->imagen().cacheKey());

    // Larger than a screen shows: decoded reduced, proportions kept.
    QImage grande(6000, 3000, QImage::Format_Grayscale8);
    grande.fill(128);
    auto reducida = visto(subir("grande.jpg", guardada(grande, "JPEG")));
    QCOMPARE(reducida->estado(), "imagen");
    // 6000×3000 is two to one, so the long side lands on the limit and the other on half of it.
    QCOMPARE(reducida->tamanoImagen(), QSize(VisorEstado::kLadoMaximo, VisorEstado::kLadoMaximo / 2));

    // The picture goes with its viewer.
    const QString fuente = reducida->fuente();
    reducida.reset();
    QVERIFY(proveedor.requestImage(fuente.section('/', -1), &servido, QSize()).isNull());
}

void TstVisor::imagenQueNoSePuedeVer_data() {
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QByteArray>("contenido");
    QTest::addColumn<int>("limiteMb");
    // The name says PNG but the bytes are text, so the failure comes from decoding.
    QTest::newRow("no es una imagen") << "falsa.png" << QByteArray("esto no es una imagen") << 256;
    QTest::newRow("vacía") << "vacia.png" << QByteArray() << 256;
    // One flat colour compresses to a small PNG, so the download cap is not what refuses it; only
    // 2000 × 2000 × 4 bytes of decoded pixels pass the limit.
    QImage cuadro(2000, 2000, QImage::Format_ARGB32);
    cuadro.fill(Qt::transparent);
    // 16 MB once decoded, above a limit of 8 MB: refused before it is decoded.
    QTest::newRow("sobre el límite de memoria") << "cuadro.png" << guardada(cuadro, "PNG") << 8;
}

void TstVisor::imagenQueNoSePuedeVer() {
    QFETCH(QString, nombre);
    QFETCH(QByteArray, contenido);
    QFETCH(int, limiteMb);
    VisorEstado::limiteImagenMb = limiteMb;
    auto estado = visto(subir(nombre, contenido));
    QCOMPARE(estado->estado(), "noVisible"); // without Reintentar
    QCOMPARE(estado->mensaje(), kNoSeVe);
    QVERIFY(estado->imagen().isNull());
}

void TstVisor::imagenDemasiadoGrandeNoSeDescarga() {
    // A real picture of about 3 MB (noise does not compress), above a cap lowered to 1 MiB.
    QImage ruido(1024, 1024, QImage::Format_RGB32);
    for (int y = 0; y < ruido.height(); ++y) {
        auto* fila = reinterpret_cast<quint32*>(ruido.scanLine(y));
        for (int x = 0; x < ruido.width(); ++x)
            fila[x] = QRandomGenerator::global()->generate();
    }
    const QByteArray png = guardada(ruido, "PNG");
    // Makes sure the noise really stayed large. Above 2 MiB, half the file is more than the 1 MiB
    // cap, which leaves the last check room for a viewer that stops at the cap.
    QVERIFY(png.size() > 2 * 1024 * 1024);
    VisorEstado::maxImagen = 1024 * 1024;
    auto estado = visto(subir("ruido.png", png));
    QCOMPARE(estado->estado(), "noVisible");
    QCOMPARE(estado->mensaje(), kNoSeVe);
    QVERIFY2(estado->recibidos() < png.size() / 2, QByteArray::number(estado->recibidos()));
}

void TstVisor::verArchivoSegunElTipo_data() {
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QString>("vista"); // empty: none
    QTest::addColumn<bool>("abridorResponde");
    QTest::addColumn<QString>("destino"); // "visor", "navegador" or the failure's text
    QTest::newRow("texto") << "nota.txt"
                           << "texto" << true << "visor";
    QTest::newRow("imagen") << "Foto.jpg"
                            << "imagen" << true << "visor";
    // SVG and ICO go to the browser although the service calls them images, and the extension is
    // matched in any case.
    QTest::newRow("svg en mayúsculas") << "Foto.SVG"
                                       << "imagen" << true << "navegador";
    QTest::newRow("ico") << "x.ico"
                         << "imagen" << true << "navegador";
    // Only the last extension counts.
    QTest::newRow("svg en medio del nombre") << "plano.svg.png"
                                             << "imagen" << true << "visor";
    QTest::newRow("otro tipo") << "doc.pdf"
                               << "" << true << "navegador";
    QTest::newRow("el navegador no abre") << "doc.pdf"
                                          << "" << false << "No se pudo abrir el archivo.";
}

void TstVisor::verArchivoSegunElTipo() {
    QFETCH(QString, nombre);
    QFETCH(QString, vista);
    QFETCH(bool, abridorResponde);
    QFETCH(QString, destino);
    _abridor.exito = abridorResponde;
    // A copy of the uploaded note with only its name and view type changed, so the service still
    // knows its id.
    ZelvoItem item = _nota;
    item.nombre = nombre;
    item.vista = vista.isEmpty() ? std::nullopt : std::optional(vista);

    // A root that shows the page and closes it on the next turn of the loop.
    Navegador& nav = Navegador::i();
    nav.registrarRaiz();
    QStringList pantallas;
    // QPointer turns null when its object is destroyed, which lets the test see the state go.
    QPointer<QObject> empujado;
    QString nombreEmpujado;
    const auto conexion = connect(&nav, &Navegador::empujarPedido, this,
                                  [&](int id, const QString& pantalla, const QVariantMap& props) {
                                      pantallas << pantalla;
                                      empujado = props.value("estado").value<QObject*>();
                                      // The name is copied now, since the state may be gone once
                                      // verArchivo has finished.
                                      if (auto* e = qobject_cast<VisorEstado*>(empujado.data()))
                                          nombreEmpujado = e->nombre();
                                      QTimer::singleShot(0, &nav, [id, &nav] { nav.cerrada(id); });
                                  });
    int descargas = 0;
    std::function<void()> alDescargar = [&descargas] { ++descargas; };
    QString error;
    try {
        esperar(verArchivo(item, QString(), std::move(alDescargar), _ana->api.get()));
    } catch (const ApiError& e) {
        error = e.mensaje;
    }
    // The handler holds references to locals of this function, so it must be disconnected before
    // they go out of scope.
    disconnect(conexion);
    nav.retirarRaiz();

    if (destino == "visor") {
        QCOMPARE(pantallas, QStringList{"VisorPage"});
        QCOMPARE(nombreEmpujado, nombre);
        QVERIFY(_abridor.abiertas.isEmpty());
        // The state lives as long as the page, then goes.
        QTRY_VERIFY(empujado.isNull());
        return;
    }
    QVERIFY(pantallas.isEmpty());
    QCOMPARE(_abridor.abiertas.size(), 1);
    // The view address: shown by the browser, not saved.
    QCOMPARE(QUrlQuery(_abridor.abiertas.first()).queryItemValue("ver"), "1");
    QCOMPARE(error, destino == "navegador" ? QString() : destino);
}

void TstVisor::descargarArchivoAbreLaDescarga() {
    esperar(descargarArchivo(_nota.id, QString(), _ana->api.get()));
    QCOMPARE(_abridor.abiertas.size(), 1);
    const QUrl direccion = _abridor.abiertas.first();
    QVERIFY(!QUrlQuery(direccion).hasQueryItem("ver"));
    // The address is the file itself.
    QCOMPARE(ServicioLocal::obtener(direccion).cuerpo, QByteArray("Primera línea\nSegunda línea\n"));

    _abridor.exito = false;
    try {
        esperar(descargarArchivo(_nota.id, QString(), _ana->api.get()));
        // Reached only if the refused opening raised no error.
        QFAIL("sin error");
    } catch (const ApiError& e) {
        QCOMPARE(e.mensaje, "No se pudo abrir el navegador para descargar.");
        // The failure is on this machine, not an answer from the service, so it carries no HTTP
        // status and does not end the session.
        QCOMPARE(e.estadoHttp, 0);
        QVERIFY(!e.expirada);
    }
}

QTEST_MAIN(TstVisor)
#include "tst_visor.moc"

// The item record as the service lists it, the order of a listing, and a listing that fails whole.
#include "service/zelvo_item.h"

#include <QtTest>

namespace {

const QUrl kBase(QStringLiteral("https://nube.example:8443"));

// Every field of an item in one line, so that a table row states the whole outcome.
QString resumen(const ZelvoItem& it) {
    // An absent value reads "-" and a present but empty one reads as nothing, so the two stay
    // apart in a row.
    auto opt = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("-"); };
    // One QString::arg call with several strings fills the lowest markers in a single pass. The
    // first call takes %1 to %9, and the second takes the three that are left, %10 to %12. The
    // date goes to UTC first, so the zone it was written in does not show here; fechaComoLaLeeQt
    // is the one that compares offsets.
    return QStringLiteral("id=%1|nombre=%2|carpeta=%3|tam=%4|preview=%5|mini=%6|propio=%7|vista=%8|area=%9|"
                          "ambito=%10|mod=%11|enlace=%12")
        .arg(it.id, it.nombre, it.esCarpeta ? "1" : "0", QString::number(it.tamano), opt(it.preview),
             opt(it.miniatura), it.propio ? "1" : "0", opt(it.vista), opt(it.areaId))
        .arg(it.ambito, it.modificado ? it.modificado->toUTC().toString(Qt::ISODateWithMs) : "-",
             opt(it.enlace));
}

} // namespace

// QtTest runs initTestCase first, then each test once per row that its _data slot adds. Three
// kinds of check live here: fixed expected summaries, the date reader against Qt's own, and the
// reader that works straight from text against the one that takes a parsed document.
class TstZelvoItem : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void desdeJson_data();
    void desdeJson();
    void orden_data();
    void orden();
    void fechaComoLaLeeQt_data();
    void fechaComoLaLeeQt();
    void tipoErroneoFallaLaListaEntera_data();
    void tipoErroneoFallaLaListaEntera();
    void textoDirectoComoElDocumento_data();
    void textoDirectoComoElDocumento();
    void miniaturaComoLaPideLaRed_data();
    void miniaturaComoLaPideLaRed();
};

namespace {
// Inputs on which the fuzzer once found the two readers apart; each is a row of the comparison below.
QString casosDelFuzzer() {
    // QFINDTESTDATA gives an empty string when the folder is not found, and initTestCase turns
    // that into a failure.
    return QFINDTESTDATA("../fuzz/casos_listado");
}
} // namespace

void TstZelvoItem::initTestCase() {
    // When this fails, QtTest runs none of the tests. Without it, an empty path would make QDir
    // stand for the current directory, and whatever files lie there would become rows of the
    // comparison.
    QVERIFY2(!casosDelFuzzer().isEmpty(), "no se encuentra tests/fuzz/casos_listado");
}

void TstZelvoItem::desdeJson_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("esperado");

    // Starts right after the id's value, so a row puts its own id in front: "id=77" + vacio. It is
    // the outcome of an object with no usable field: a stand-by name, size 0 and an item that
    // counts as one's own.
    const QString vacio =
        "|nombre=Sin nombre|carpeta=0|tam=0|preview=-|mini=-|propio=1|vista=-|area=-|ambito=|"
        "mod=-|enlace=-";
    QTest::newRow("vacío") << QByteArray("{}") << "id=" + vacio;
    // Two values are built from the base. The thumbnail is the base, a slash and img_preview; the
    // link is the base, /archivoszelvoview/ and the preview value, here "abc".
    QTest::newRow("todo") << QByteArray(R"({"id":"a1","name":"Plan.pdf","type":"file","size":2048,)"
                                        R"("preview":"abc","img_preview":"storage/x/y.png","propio":false,)"
                                        R"("vista":"texto","area_id":"3","ambito":"nas",)"
                                        R"("updated_at":"2024-05-06T07:08:09Z"})")
                          << "id=a1|nombre=Plan.pdf|carpeta=0|tam=2048|preview=abc|"
                             "mini=https://nube.example:8443/storage/x/y.png|propio=0|vista=texto|area=3|"
                             "ambito=nas|mod=2024-05-06T07:08:09.000Z|"
                             "enlace=https://nube.example:8443/archivoszelvoview/abc";
    // A null id counts as missing, so _id is used, and its number 77 becomes the text "77".
    QTest::newRow("_id si id es null") << QByteArray(R"({"id":null,"_id":77})") << "id=77" + vacio;
    QTest::newRow("id numérico gana a _id") << QByteArray(R"({"id":5,"_id":"x"})") << "id=5" + vacio;
    // "Folder" with a capital does not make a folder: the type is compared exactly, as the next
    // row shows with "folder". A null name takes the same default as a missing one.
    QTest::newRow("nombre null y no texto")
        << QByteArray(R"({"name":null,"ambito":null,"type":"Folder"})") << "id=" + vacio;
    QTest::newRow("nombre numérico") << QByteArray(R"({"name":12,"type":"folder"})")
                                     << "id=|nombre=12|carpeta=1|tam=0|preview=-|mini=-|propio=1|vista=-|"
                                        "area=-|ambito=|mod=-|enlace=-";
    // The fraction is dropped, not rounded: 12.9 gives 12.
    QTest::newRow("tamaño truncado") << QByteArray(R"({"size":12.9})")
                                     << "id=|nombre=Sin nombre|carpeta=0|tam=12|preview=-|mini=-|propio=1|"
                                        "vista=-|area=-|ambito=|mod=-|enlace=-";
    // 5368709121 is 5 x 2^30 + 1. It does not fit in 32 bits, and being odd it would also lose its
    // last unit in a single precision float. The size2 key checks that a name which merely begins
    // like a known one is left alone.
    QTest::newRow("tamaño grande exacto") << QByteArray(R"({"size":5368709121,"size2":1})")
                                          << "id=|nombre=Sin nombre|carpeta=0|tam=5368709121|preview=-|"
                                             "mini=-|propio=1|vista=-|area=-|ambito=|mod=-|enlace=-";
    QTest::newRow("propio null es propio") << QByteArray(R"({"propio":null})") << "id=" + vacio;
    QTest::newRow("propio 0 es propio") << QByteArray(R"({"propio":0})") << "id=" + vacio;
    // The value must begin with storage/; having it further on, after another host, is not enough.
    QTest::newRow("miniatura que no es storage/")
        << QByteArray(R"({"img_preview":"https://otro/storage/x.png"})") << "id=" + vacio;
    // 09:08:09.250 at +02:00 is 07:08:09.250 in UTC, and the milliseconds survive.
    QTest::newRow("fecha con desfase") << QByteArray(R"({"updated_at":"2024-05-06T09:08:09.250+02:00"})")
                                       << "id=|nombre=Sin nombre|carpeta=0|tam=0|preview=-|mini=-|propio=1|"
                                          "vista=-|area=-|ambito=|mod=2024-05-06T07:08:09.250Z|enlace=-";
    // A date that cannot be read leaves the field empty and the item stands. A size of the wrong
    // type is treated differently: it fails the whole listing, as tipoErroneoFallaLaListaEntera
    // checks.
    QTest::newRow("fecha ilegible") << QByteArray(R"({"updated_at":"ayer"})") << "id=" + vacio;
    QTest::newRow("fecha numérica") << QByteArray(R"({"updated_at":1714979289})") << "id=" + vacio;
}

void TstZelvoItem::desdeJson() {
    QFETCH(QByteArray, json);
    QFETCH(QString, esperado);
    QCOMPARE(resumen(ZelvoItem::fromJson(Json::parse(json.toStdString()), kBase)), esperado);
}

// A thumbnail is taken only when the path Qt sends, after removing dot segments (spelled plainly or
// with %2e), still lies under /storage/.
void TstZelvoItem::miniaturaComoLaPideLaRed_data() {
    QTest::addColumn<QString>("imagen");
    QTest::addColumn<bool>("tomada");
    QTest::newRow("normal") << "storage/x/y.png" << true;
    QTest::newRow("subir") << "storage/../api/files" << false;
    QTest::newRow("subir codificado") << "storage/%2e%2e/api/files" << false;
    QTest::newRow("subir mezclado") << "storage/.%2E/api" << false;
    // The first ".." cancels "a" and the second cancels "storage", which leaves /x.png. Looking
    // only at how the text begins would let this one through.
    QTest::newRow("subir desde dentro") << "storage/a/../../x.png" << false;
    // A final ".." resolves to the storage folder itself, not to something inside it, and is
    // refused too.
    QTest::newRow("subir al final") << "storage/x/.." << false;
    // Only "." and ".." are dot segments; three dots are an ordinary name.
    QTest::newRow("tres puntos") << "storage/.../x.png" << true;
    QTest::newRow("puntos en el nombre") << "storage/x/..y.png" << true;
    // Dot segments count in the path alone, so those after the "?" change nothing.
    QTest::newRow("puntos en la consulta") << "storage/x.png?v=../.." << true;
    // %25 stands for the percent sign, so one decoding gives the literal text %2e%2e and not "..".
    // A reader that decoded twice would refuse this row.
    QTest::newRow("por ciento codificado") << "storage/%252e%252e/x.png" << true;
}

void TstZelvoItem::miniaturaComoLaPideLaRed() {
    QFETCH(QString, imagen);
    QFETCH(bool, tomada);
    Json o;
    o["img_preview"] = imagen.toStdString();
    const std::optional<QString> mini = ZelvoItem::fromJson(o, kBase).miniatura;
    QCOMPARE(mini.has_value(), tomada);
    // A refused thumbnail leaves no address to check.
    if (!mini) return;
    // Asks Qt for the path as it would be sent, without relying on the reader's own check: scheme,
    // host and query are removed and dot segments resolved. For storage/x.png?v=../.. that leaves
    // /storage/x.png.
    const QByteArray enviada = QUrl(*mini).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority |
                                                     QUrl::RemoveQuery | QUrl::NormalizePathSegments);
    QVERIFY2(enviada.startsWith("/storage/"), enviada.constData());
}

void TstZelvoItem::orden_data() {
    // Only names are compared, so within a row each name must be distinct, at least in its
    // spelling, for a wrong order to show.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("nombres");

    QTest::newRow("carpetas primero") << QByteArray(R"([{"type":"folder","name":"b"},{"name":"A"},)"
                                                    R"({"type":"folder","name":"a"}])")
                                      << QStringList{"a", "b", "A"};
    // Lower case first, then code units: "_" (0x5F) sorts before "a", and "é" after "z".
    QTest::newRow("minúsculas y unidades UTF-16")
        << QByteArray(R"([{"name":"Zeta"},{"name":"éclair"},{"name":"_x"},{"name":"alfa"},{"name":"Beta"}])")
        << QStringList{"_x", "alfa", "Beta", "Zeta", "éclair"};
    // A character outside the BMP is a surrogate pair (0xD83D...), which sorts before "ｆ" (0xFF46).
    QTest::newRow("pares sustitutos")
        << QByteArray(R"([{"name":"ｆ"},{"name":"😀"},{"name":"z"}])") << QStringList{"z", "😀", "ｆ"};
    // In order by name but not by kind: the folder still goes first.
    QTest::newRow("en orden salvo las carpetas")
        << QByteArray(R"([{"name":"a"},{"name":"b"},{"type":"folder","name":"c"}])")
        << QStringList{"c", "a", "b"};
    // Input already in order must come back as it was. The folder "B" stays before "a" although
    // its name sorts later.
    QTest::newRow("ya en orden") << QByteArray(R"([{"type":"folder","name":"B"},{"name":"a"},{"name":"b"}])")
                                 << QStringList{"B", "a", "b"};
    // All three names are equal once in lower case, so nothing but their place in the input
    // decides. A sort that is not stable could swap them.
    QTest::newRow("iguales conservan su orden")
        << QByteArray(R"([{"id":1,"name":"Acta"},{"id":2,"name":"acta"},{"id":3,"name":"ACTA"}])")
        << QStringList{"Acta", "acta", "ACTA"};
}

void TstZelvoItem::orden() {
    QFETCH(QByteArray, json);
    QFETCH(QStringList, nombres);
    // The items pass through the same list reader as a real listing, and ordenar then sorts them
    // in place.
    auto items = ZelvoItem::listaDe(Json::parse(json.toStdString()), kBase);
    ordenar(items);
    QStringList obtenidos;
    for (const auto& it : items)
        obtenidos << it.nombre;
    QCOMPARE(obtenidos, nombres);
}

// Several rows put a good item before the bad one: a reader that returned what it had so far would
// pass off a partial listing as complete. Types are not equally strict: a numeric name is turned
// into text, while a numeric preview or area_id is an error.
void TstZelvoItem::tipoErroneoFallaLaListaEntera_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("size texto") << QByteArray(R"([{"name":"a"},{"name":"b","size":"12"}])");
    QTest::newRow("size booleano") << QByteArray(R"([{"size":true}])");
    QTest::newRow("preview numérico") << QByteArray(R"([{"name":"a"},{"preview":5}])");
    QTest::newRow("vista objeto") << QByteArray(R"([{"vista":{"t":1}}])");
    QTest::newRow("area_id numérico") << QByteArray(R"([{"area_id":3}])");
    QTest::newRow("elemento que no es objeto") << QByteArray(R"([{"name":"a"},"b"])");
    QTest::newRow("objeto en lugar de lista") << QByteArray(R"({"items":[]})");
}

void TstZelvoItem::tipoErroneoFallaLaListaEntera() {
    QFETCH(QByteArray, json);
    // Passes only for ErrorRespuesta or a type derived from it. The rows are all well-formed JSON,
    // so parsing does not throw and the exception has to come from listaDe.
    QVERIFY_THROWS_EXCEPTION(ErrorRespuesta, ZelvoItem::listaDe(Json::parse(json.toStdString()), kBase));
}

// There is no expected column, because Qt's own reading of the same text is the expectation. A new
// form needs only its text, which also names the row.
void TstZelvoItem::fechaComoLaLeeQt_data() {
    QTest::addColumn<QByteArray>("texto");
    // The pairs matter: 2024-02-29 exists and 2023-02-29 does not, so a day must be checked
    // against its month and year, not just against 31.
    for (const char* t :
         {"2024-05-06T07:08:09Z", "2024-05-06T07:08:09.250Z", "2024-05-06T09:08:09.250+02:00",
          "2024-05-06T01:08:09-05:30", "2024-05-06T07:08:09+00:00", "2024-05-06T07:08:09-00:00",
          "2024-05-06T07:08:09+14:00", "1999-12-31T23:59:59.999Z", "2024-02-29T00:00:00Z",
          // Invalid days and times, other forms and near misses, all left to Qt.
          "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-05-06T24:00:00Z", "2024-05-06T07:60:00Z",
          "2024-05-06T07:08:60Z", "2024-05-06T07:08:09", "2024-05-06T07:08:09.5Z",
          "2024-05-06T07:08:09.12345Z", "2024-05-06 07:08:09Z", "2024-05-06T07:08Z",
          "2024-05-06T07:08:09+0200", "2024-05-06T07:08:09+02", "2024-05-06T07:08:09Zx",
          "2024-05-06T07:08:09+25:00", "2024-05-06T07:08:09+02:75", "2024-05-06", "+2024-05-06T07:08:09Z",
          "2024-0a-06T07:08:09Z", "ayer", ""})
        QTest::newRow(t) << QByteArray(t);
}

void TstZelvoItem::fechaComoLaLeeQt() {
    QFETCH(QByteArray, texto);
    const QDateTime qt = QDateTime::fromString(QString::fromUtf8(texto), Qt::ISODateWithMs);
    const auto leida = fechaDelServicio(texto.toStdString());
    QCOMPARE(leida.has_value(), qt.isValid());
    // Qt refused the text too, as the comparison above has established, so there is nothing more
    // to compare.
    if (!leida) return;
    // QDateTime equality compares the instant alone: 09:08:09+02:00 equals 07:08:09Z. The next two
    // checks are what notice a lost offset, or a text without a zone that was not taken as local
    // time.
    QCOMPARE(*leida, qt);
    QCOMPARE(leida->timeSpec(), qt.timeSpec());
    QCOMPARE(leida->offsetFromUtc(), qt.offsetFromUtc());
}

// A listing read straight from its text gives what the parsed document gives: the same items in the same
// order, the same failure, and nothing for text that is not JSON (the caller reads that the tolerant way).
void TstZelvoItem::textoDirectoComoElDocumento_data() {
    QTest::addColumn<QByteArray>("json");
    const QByteArray todo = R"({"id":"a1","name":"Plan.pdf","type":"file","size":2048,"preview":"abc",)"
                            R"("img_preview":"storage/x/y.png","propio":false,"vista":"texto","area_id":"3",)"
                            R"("ambito":"nas","updated_at":"2024-05-06T07:08:09Z","otro":[1,{"a":"b"}]})";
    // Each row needs only its text; the parsed document supplies the expected outcome. Rows
    // holding a NUL give their length, since a QByteArray made from a bare literal ends at the
    // first NUL. With a repeated key the last value counts: in "claves repetidas" the name ends as
    // "b", and the id ends as null, so _id "2" is used.
    const QList<std::pair<const char*, QByteArray>> filas = {
        {"vacía", "[]"},
        {"un elemento vacío", "[{}]"},
        {"todo", "[" + todo + "," + todo + "]"},
        {"null y tipos raros",
         R"([{"id":null,"_id":77,"name":12,"type":"Folder","propio":0,"ambito":null}])"},
        {"tamaños",
         R"([{"size":12.9},{"size":5368709121},{"size":18446744073709551615},{"size":-3},{"size":1e300}])"},
        {"valores anidados bajo claves conocidas",
         R"([{"id":{"a":[1,{"b":null}],"c":"d"},"name":["x",{"y":[]}],"_id":[],"ambito":{},)"
         R"("img_preview":{"storage/":1},"type":{"folder":true},"propio":[false],"updated_at":["2024"]}])"},
        {"anidados bajo claves ajenas",
         R"([{"meta":{"id":"no","name":{"name":"tampoco"}},"lista":[[{"size":"x"}]],"name":"sí"}])"},
        {"claves repetidas, gana la última", R"([{"name":"a","id":"1","name":"b","id":null,"_id":"2"}])"},
        {"repetida con objeto y luego texto",
         R"([{"name":{"x":1},"name":"llano"},{"name":"c","name":{"x":2}}])"},
        {"escapes y no latinos", R"([{"name":"a\"b\\c\u00e9\ud83d\ude00 ñ","id":"\u0000x"}])"},
        {"fechas",
         R"([{"updated_at":"2024-05-06T09:08:09.250+02:00"},{"updated_at":"ayer"},{"updated_at":5}])"},
        {"size texto", R"([{"name":"a"},{"name":"b","size":"12"}])"},
        {"size objeto", R"([{"size":{"n":1}}])"},
        {"preview numérico", R"([{"name":"a"},{"preview":5}])"},
        {"vista objeto", R"([{"vista":{"t":1}}])"},
        {"area_id lista", R"([{"area_id":[3]}])"},
        {"elemento texto", R"([{"name":"a"},"b"])"},
        {"elemento lista", R"([[{"name":"a"}]])"},
        {"elemento null", R"([null])"},
        {"objeto en lugar de lista", R"({"items":[]})"},
        {"número suelto", "5"},
        {"texto suelto", R"("[]")"},
        {"cortado", R"([{"name":"a"},{"name":)"},
        {"basura detrás", R"([{"name":"a"}] x)"},
        {"dos listas", "[][]"},
        {"UTF-8 roto", "[{\"name\":\"a\xff\"}]"},
        {"vacío", ""},
        // The listing's own tokenizer: white space, marks, escapes, UTF-8, numbers and literals as JSON
        // has them, whether under a known key, an unknown one, or deep inside a skipped value.
        {"marca de orden al principio", "\xEF\xBB\xBF[{\"name\":\"a\"}]"},
        {"marca de orden a medias", "\xEF\xBB[]"},
        {"solo espacios", " \t\r\n"},
        {"espacios por todas partes",
         " \t\r\n[ \n{ \"name\" : \"a\" , \"size\" : 1 ,\"x\" : [ 1 , { } , [ ] ] } ,{ }\n] \n"},
        {"espacio que JSON no admite", "[{\"name\":\"a\"}\f]"},
        {"claves con escapes", R"([{"na\u006de":"x","\u0069d":"7","siz\u0065":3}])"},
        {"escapes de todas las clases", R"([{"name":"\"\\\/\b\f\n\r\t\u00e9\u20AC\uD834\uDD1E"}])"},
        {"escape desconocido", R"([{"name":"a\x"}])"},
        {"escape \\u corto", R"([{"name":"\u12"}])"},
        {"escape \\u no hexadecimal", R"([{"name":"\u12g4"}])"},
        {"sustituto bajo suelto", R"([{"name":"\udc00"}])"},
        {"sustituto alto suelto", R"([{"name":"\ud800x"}])"},
        {"sustituto alto sin bajo", R"([{"name":"\ud800\u0041"}])"},
        {"sustituto alto al final", R"([{"name":"\ud800"}])"},
        {"sustitutos en clave ajena", R"([{"x":"\udc00","name":"a"}])"},
        {"UTF-8 válido en los límites", "[{\"name\":"
                                        "\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"
                                        "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\x7F\"}]"},
        {"UTF-8 demasiado largo", "[{\"name\":\"\xC1\xBF\"}]"},
        {"UTF-8 de tres demasiado largo", "[{\"name\":\"\xE0\x9F\xBF\"}]"},
        {"UTF-8 de un sustituto", "[{\"name\":\"\xED\xA0\x80\"}]"},
        {"UTF-8 más allá de U+10FFFF", "[{\"name\":\"\xF4\x90\x80\x80\"}]"},
        {"UTF-8 con F5", "[{\"name\":\"\xF5\x80\x80\x80\"}]"},
        {"UTF-8 cortado antes de la comilla", "[{\"name\":\"\xE2\x82\"}]"},
        {"UTF-8 roto en una clave ajena", "[{\"n\xC3\":1,\"name\":\"a\"}]"},
        {"UTF-8 roto en un valor saltado", "[{\"x\":[\"\xFF\"],\"name\":\"a\"}]"},
        {"control sin escapar", "[{\"name\":\"a\tb\"}]"},
        {"NUL fuera de una cadena", QByteArray("[{\"name\":\"a\"}\0]", 15)},
        {"NUL tras la lista", QByteArray("[{\"name\":\"a\"}] \0x]", 18)},
        {"NUL tras un objeto suelto", QByteArray("{\"a\":1}\0x", 9)},
        {"NUL dentro de una cadena", QByteArray("[{\"name\":\"a\0\"}]", 15)},
        {"números bien formados",
         R"([{"size":0},{"size":-0},{"size":-12},{"size":1E+2},{"size":2e-1},{"size":0.5},)"
         R"({"size":123456789012345678},{"size":1234567890123456789},{"size":-123456789012345678},)"
         R"({"size":-9223372036854775808},{"size":-9223372036854775809},{"size":99999999999999999999}])"},
        {"cero a la izquierda", R"([{"size":01}])"},
        {"punto sin decimales", R"([{"size":1.}])"},
        {"decimales sin entero", R"([{"size":.5}])"},
        {"menos solo", R"([{"size":-}])"},
        {"exponente vacío", R"([{"size":1e}])"},
        {"más delante", R"([{"size":+1}])"},
        {"número que no cabe en un double", R"([{"size":1e400}])"},
        {"número enorme en una clave ajena", R"([{"x":1e400,"name":"a"}])"},
        {"entero de 400 cifras en una clave ajena", "[{\"x\":" + QByteArray(400, '9') + ",\"name\":\"a\"}]"},
        {"literales", R"([{"propio":false,"x":true,"preview":null,"vista":null}])"},
        {"literal cortado", R"([{"propio":fals}])"},
        {"literal en mayúsculas", R"([{"propio":True}])"},
        {"literal con cola", R"([{"propio":nulll}])"},
        {"literal ajeno cortado", R"([{"x":tru,"name":"a"}])"},
        {"coma final en el objeto", R"([{"name":"a",}])"},
        {"coma final en la lista", R"([{"name":"a"},])"},
        {"coma final en un valor saltado", R"([{"x":[1,],"name":"a"}])"},
        {"clave sin valor", R"([{"name"}])"},
        {"clave sin valor tras los dos puntos", R"([{"name":}])"},
        {"clave que no es texto", R"([{name:"a"}])"},
        {"objetos sin coma", R"([{} {}])"},
        {"campos sin coma", R"([{"name":"a" "id":"b"}])"},
        {"cierre cruzado en un valor saltado", R"([{"x":[1}],"name":"a"}])"},
        {"lista sin cerrar", R"([{"name":"a"})"},
        {"objeto suelto con basura", R"({"a":1} x)"},
        {"elemento número y luego roto", "[{}, 5,"},
        {"anidado hondo bajo una clave ajena",
         "[{\"x\":" + QByteArray(500, '[') + QByteArray(500, ']') + ",\"name\":\"a\"}]"},
        {"anidado hondo sin cerrar", "[{\"x\":" + QByteArray(500, '[') + "}]"},
        {"anidado bajo una clave conocida",
         "[{\"name\":" + QByteArray(50, '[') + "\"a\"" + QByteArray(50, ']') + "}]"},
    };
    for (const auto& [nombre, json] : filas)
        QTest::newRow(nombre) << json;
    // Each file in the folder becomes a row, so a new case is added by dropping its file there,
    // with no change here.
    const QDir casos(casosDelFuzzer());
    for (const QString& archivo : casos.entryList(QDir::Files)) {
        QFile f(casos.filePath(archivo));
        // Reading a file that did not open would give empty text, and the row would pass while
        // testing nothing of the case.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QTest::newRow(qPrintable("fuzzer: " + archivo)) << f.readAll();
    }
}

// Each row has one of three outcomes: broken text gives nothing or ErrorRespuesta, valid JSON of
// the wrong shape gives the same error message from both readers, and a valid listing gives equal
// summaries in the same order.
void TstZelvoItem::textoDirectoComoElDocumento() {
    QFETCH(QByteArray, json);
    // The size is passed explicitly so that a NUL in the middle does not shorten the text. The
    // view borrows json's bytes, so json must stay alive and unchanged while it is in use.
    const std::string_view texto(json.constData(), size_t(json.size()));
    // The last argument turns exceptions off: broken text gives a discarded value, which is asked
    // about below.
    const Json documento = Json::parse(texto.begin(), texto.end(), nullptr, false);
    const auto resumenes = [](const QList<ZelvoItem>& items) {
        QStringList l;
        for (const auto& it : items)
            l << resumen(it);
        return l;
    };
    QStringList esperado;
    QString falloEsperado;
    // An empty falloEsperado means that listaDe accepted the document. That works as a mark only
    // while the messages of ErrorRespuesta are not empty.
    if (!documento.is_discarded()) {
        try {
            esperado = resumenes(ZelvoItem::listaDe(documento, kBase));
        } catch (const ErrorRespuesta& e) {
            falloEsperado = QString::fromUtf8(e.what());
        }
    }
    // Declared outside the try so that no value and an empty list remain different results
    // afterwards.
    std::optional<QList<ZelvoItem>> items;
    try {
        items = ZelvoItem::listaDeTexto(texto, baseDeEnlaces(kBase));
    } catch (const ErrorRespuesta& e) {
        // A failure of the shape may come before the reader sees the text is broken: either way the
        // listing fails whole.
        if (documento.is_discarded()) return;
        // Also catches a failure that only the text reader reports: falloEsperado is then empty
        // and cannot equal the message.
        QCOMPARE(QString::fromUtf8(e.what()), falloEsperado);
        return;
    }
    if (documento.is_discarded()) {
        // Even an empty list would be wrong here: "[][]" would then pass for a folder with nothing
        // in it.
        QVERIFY(!items);
        return;
    }
    // Well-formed JSON must give a list or throw. "Nothing" is kept for broken text, because the
    // caller acts on it.
    QVERIFY(items);
    // Reached with a message in falloEsperado when the document reader failed and the text reader
    // did not.
    QVERIFY2(falloEsperado.isEmpty(), qPrintable("no falló: " + falloEsperado));
    QCOMPARE(resumenes(*items), esperado);
}

// Runs on QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TstZelvoItem)
#include "tst_zelvo_item.moc"

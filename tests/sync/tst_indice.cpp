// The sync index on disk: its exact format, every load failure, saves that never overlap and never
// leave a torn file (not even under kill -9), the set of uploaded ids, and the repair of indexes of the
// first format against the local folder.
#include "arbol.h"
#include "comun/esperar.h"
#include "comun/rutas_especiales.h"
#include "comun/servidor_prueba.h"
#include "indice_referencia.h"
#include "platform/almacen_seguro.h"
#include "service/api.h"
#include "sync/sincronizador.h"

#include <QNetworkAccessManager>
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

using namespace prueba;
using nlohmann::ordered_json;

namespace {

struct Entorno {
    ServidorPrueba servidor{[](const PeticionRecibida&) { return RespuestaPrueba::json(200, "{}"); }};
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    Api api{QUrl(servidor.base()), &red, &almacen};
    QTemporaryDir dir;
    std::shared_ptr<Sincronizador> s = Sincronizador::crear(dir.path(), api);

    Entorno() { api.token = QStringLiteral("t1"); }
    QString indice() const { return dir.path() + "/.zelvo/indice.json"; }
    void ponerIndice(const QByteArray& texto) const {
        QDir().mkpath(dir.path() + "/.zelvo");
        QFile f(indice());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(texto);
    }
    QList<PeticionRecibida> renombres() const {
        QList<PeticionRecibida> r;
        for (const auto& p : servidor.recibidas)
            if (p.ruta == "/api/files/rename") r << p;
        return r;
    }
};

// The maps of a synchronizer loaded afresh from `carpeta`, as after a restart.
struct Recargado {
    QStringList archivos, carpetas;
    std::map<QString, std::string> entradas;
    std::map<QString, QString> ids;
};
Recargado recargar(const QString& carpeta) {
    Entorno e;
    auto s = Sincronizador::crear(carpeta, e.api);
    esperar(s->_cargarIndice());
    Recargado r{s->_archivos.claves(), s->_carpetas.claves(), {}, {}};
    s->_archivos.paraCada([&](const QString& k, const EntradaIndice& v) { r.entradas[k] = v.json().dump(); });
    s->_carpetas.paraCada([&](const QString& k, const QString& v) { r.ids[k] = v; });
    return r;
}

ordered_json entrada(const char* id, qint64 tam = 1) {
    return ordered_json{{"id", id}, {"tam", tam}, {"mod", 1700000000000}};
}

// Loads `e`'s empty folder, then saves an index of `n` entries named "0", "1", … with id "x".
void indiceGuardado(Entorno& e, int n) {
    esperar(e.s->_cargarIndice());
    for (int k = 0; k < n; ++k)
        e.s->_archivos.poner(QString::number(k), entrada("x"));
    esperar(e.s->_guardarIndice());
}

// The size and time of a file as the index records them.
ordered_json entradaDe(const QString& ruta, const char* id) {
    struct stat st;
    ::stat(QFile::encodeName(ruta).constData(), &st);
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
    return ordered_json{{"id", id}, {"tam", qint64(st.st_size)}, {"mod", ms}};
}

} // namespace

class TstIndice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Child process of the kill -9 test: saves a growing index until it is killed.
        if (qEnvironmentVariableIsSet("ZELVO_HIJO_INDICE")) {
            QNetworkAccessManager red;
            AlmacenMemoria almacen;
            Api api{QUrl("http://127.0.0.1:9"), &red, &almacen};
            auto s = Sincronizador::crear(qEnvironmentVariable("ZELVO_HIJO_INDICE"), api);
            for (int k = 0;; ++k) {
                for (int j = 0; j < 50; ++j)
                    s->_archivos.poner(
                        QStringLiteral("carpeta %1/archivo ñ %2.txt").arg(k).arg(j),
                        ordered_json{{"id", std::to_string(k * 50 + j)}, {"tam", 1}, {"mod", k}});
                esperar(s->_guardarIndice());
            }
        }
    }

    void carga_data() {
        QTest::addColumn<QByteArray>("texto"); // "-" = no file
        QTest::addColumn<int>("archivos");
        QTest::addColumn<int>("carpetas");
        QTest::addColumn<int>("version");
        QTest::newRow("sin archivo") << QByteArray("-") << 0 << 0 << 2;
        QTest::newRow("vacío") << QByteArray("") << 0 << 0 << 2;
        QTest::newRow("no es JSON") << QByteArray("{\"v\":2,") << 0 << 0 << 2;
        QTest::newRow("lista") << QByteArray("[]") << 0 << 0 << 2;
        QTest::newRow("v de texto") << QByteArray(R"({"v":"2","archivos":{"a":{}},"carpetas":{}})") << 0 << 0
                                    << 2;
        QTest::newRow("v decimal") << QByteArray(R"({"v":2.5,"archivos":{"a":{}},"carpetas":{}})") << 0 << 0
                                   << 2;
        QTest::newRow("archivos lista")
            << QByteArray(R"({"v":2,"archivos":[],"carpetas":{}})") << 0 << 0 << 2;
        QTest::newRow("sin carpetas") << QByteArray(R"({"v":2,"archivos":{"a":{}}})") << 0 << 0 << 2;
        QTest::newRow("carpeta numérica")
            << QByteArray(R"({"v":2,"archivos":{"a":{"id":"1","tam":1,"mod":1}},"carpetas":{"d":"1","e":5}})")
            << 0 << 0 << 2;
        QTest::newRow("versión alcanzada") << QByteArray(R"({"v":3,"archivos":5})") << 0 << 0 << 3;
        QTest::newRow("completo")
            << QByteArray(R"({"v":2,"archivos":{"b":{"id":"1"},"a":{"id":42}},"carpetas":{"d":"7"}})") << 2
            << 1 << 2;
        QTest::newRow("versión 1 con null")
            << QByteArray(R"({"v":null,"archivos":{"a":{"id":"1"}},"carpetas":{}})") << 1 << 0 << 2;
        QTest::newRow("versión 1 sin v") << QByteArray(R"({"archivos":{},"carpetas":{}})") << 0 << 0 << 2;
    }
    void carga() {
        QFETCH(QByteArray, texto);
        QFETCH(int, archivos);
        QFETCH(int, carpetas);
        QFETCH(int, version);
        Entorno e;
        if (texto != "-") e.ponerIndice(texto);
        e.s->_archivos.poner("previo", ordered_json::object());
        esperar(e.s->_cargarIndice());
        QCOMPARE(int(e.s->_archivos.size()), archivos);
        QCOMPARE(int(e.s->_carpetas.size()), carpetas);
        QCOMPARE(e.s->_version, version);
        // Loading never writes; a repair that moved nothing writes nothing either.
        QCOMPARE(texto == "-" ? QByteArray() : leerTodo(e.indice()), texto == "-" ? QByteArray() : texto);
    }

    // Texts that the whole-tree reading and the streaming one must read alike: repeated keys (the later
    // value wins, in the earlier place), keys in any order, nested entries kept exactly, odd versions.
    void lecturaComoElArbol_data() {
        QTest::addColumn<QByteArray>("texto");
        QTest::newRow("archivo repetido") << QByteArray(
            R"({"v":2,"archivos":{"a":{"id":"1"},"b":{"id":"2"},"a":{"id":"3"}},"carpetas":{}})");
        QTest::newRow("carpeta número y luego texto")
            << QByteArray(R"({"v":2,"archivos":{},"carpetas":{"d":5,"e":"1","d":"2"}})");
        QTest::newRow("carpeta de texto antes de una numérica")
            << QByteArray(R"({"v":2,"archivos":{"a":{"id":"1"}},"carpetas":{"d":"5","e":1}})");
        QTest::newRow("carpeta texto y luego objeto")
            << QByteArray(R"({"carpetas":{"d":"2","d":{"x":1}},"archivos":{},"v":2})");
        QTest::newRow("archivos repetido")
            << QByteArray(R"({"v":2,"archivos":{"a":{}},"archivos":{"b":{}},"carpetas":{}})");
        QTest::newRow("archivos luego número")
            << QByteArray(R"({"v":2,"archivos":{"a":{}},"carpetas":{},"archivos":5})");
        QTest::newRow("carpetas luego lista")
            << QByteArray(R"({"v":2,"archivos":{},"carpetas":{"d":"1"},"carpetas":[]})");
        QTest::newRow("v mala y luego buena") << QByteArray(R"({"v":"x","v":2,"archivos":{},"carpetas":{}})");
        QTest::newRow("v buena y luego lista")
            << QByteArray(R"({"v":2,"archivos":{},"carpetas":{},"v":[2]})");
        QTest::newRow("v objeto") << QByteArray(R"({"v":{"v":2},"archivos":{},"carpetas":{}})");
        QTest::newRow("v enorme") << QByteArray(R"({"v":4294967298,"archivos":{},"carpetas":{}})");
        QTest::newRow("v negativa") << QByteArray(R"({"v":-7,"archivos":{"a":1},"carpetas":{}})");
        QTest::newRow("v falsa") << QByteArray(R"({"v":false,"archivos":{},"carpetas":{}})");
        QTest::newRow("orden libre y claves ajenas") << QByteArray(
            R"({"carpetas":{"d":"1"},"x":[{"v":9,"archivos":5}],"archivos":{"a":{"id":"1","tam":1,"mod":2}},"v":2})");
        QTest::newRow("entradas de toda forma")
            << QByteArray(R"({"v":2,"archivos":{"a":{"id":"1","x":[1,{"b":null,"b":true},[]],"y":{"z":{}}},)"
                          R"("n":[],"m":-7,"s":"t","f":1.5,"o":{"id":{"id":2}}},"carpetas":{}})");
        QTest::newRow("escapes") << QByteArray(
            "{\"v\":2,\"archivos\":{\"\\u00f1\\ud83d\\ude00\\n\":{\"id\":\"\\\"\"}},"
            "\"carpetas\":{\"\\/d\":\"\\u0001\"}}");
        QTest::newRow("basura al final") << QByteArray(R"({"v":2,"archivos":{},"carpetas":{}} x)");
        QTest::newRow("cortado dentro de una entrada")
            << QByteArray(R"({"v":2,"archivos":{"a":{"id":"1","tam")");
        QTest::newRow("UTF-8 roto") << QByteArray("{\"v\":2,\"archivos\":{\"\xff\":{}},\"carpetas\":{}}");
        QTest::newRow("objeto vacío") << QByteArray("{}");
        QTest::newRow("texto suelto") << QByteArray(R"("a")");
        QTest::newRow("número suelto") << QByteArray("2");
        QTest::newRow("lista de objetos") << QByteArray(R"([{"v":2,"archivos":{},"carpetas":{}}])");
        QTest::newRow("carpeta texto y luego número") << QByteArray(
            R"({"v":2,"archivos":{"a":{"id":"1","tam":2,"mod":3}},"carpetas":{"d":"9","e":3}})");
        // Inputs of the fuzzer (a flags byte, the index, a NUL, a journal) on which a check once failed.
        const QString rutaCasos = QFINDTESTDATA("../fuzz/casos_indice");
        QVERIFY2(!rutaCasos.isEmpty(), "no se encuentra tests/fuzz/casos_indice");
        const QDir casos(rutaCasos);
        for (const QString& nombre : casos.entryList(QDir::Files)) {
            QFile caso(casos.filePath(nombre));
            QVERIFY(caso.open(QIODevice::ReadOnly));
            const QByteArray datos = caso.readAll().mid(1);
            QTest::newRow(qPrintable("caso " + nombre)) << datos.left(datos.indexOf('\0'));
        }
        // Entries of the usual shape are kept as fields; anything that departs from it, at any point,
        // must come out as the tree reads it.
        const auto unaEntrada = [](const char* nombre, const char* e) {
            QTest::newRow(nombre) << QByteArray(R"({"v":2,"archivos":{"x":{"id":"0","tam":1,"mod":1},"a":)") +
                                         e + R"(,"z":{}},"carpetas":{}})";
        };
        unaEntrada("id repetido al final", R"({"id":"1","tam":2,"mod":3,"id":"4"})");
        unaEntrada("id repetido antes de tam", R"({"id":"1","id":"2","tam":3,"mod":4})");
        unaEntrada("mod repetido", R"({"id":"1","tam":2,"mod":3,"mod":5})");
        unaEntrada("campos en otro orden", R"({"tam":1,"id":"x","mod":2})");
        unaEntrada("campo de más", R"({"id":"1","tam":2,"mod":3,"x":null})");
        unaEntrada("campo de menos", R"({"id":"1","tam":2})");
        unaEntrada("solo id", R"({"id":"1"})");
        unaEntrada("tam más allá de 64 bits con signo", R"({"id":"1","tam":18446744073709551615,"mod":3})");
        unaEntrada("extremos de 64 bits",
                   R"({"id":"1","tam":9223372036854775807,"mod":-9223372036854775808})");
        unaEntrada("tam decimal", R"({"id":"1","tam":1.0,"mod":3})");
        unaEntrada("tam exponente", R"({"id":"1","tam":1e3,"mod":3})");
        unaEntrada("mod texto", R"({"id":"1","tam":2,"mod":"3"})");
        unaEntrada("mod nulo", R"({"id":"1","tam":2,"mod":null})");
        unaEntrada("id número", R"({"id":5,"tam":1,"mod":2})");
        unaEntrada("id objeto", R"({"id":{"id":"1"},"tam":1,"mod":2})");
        unaEntrada("objeto dentro de mod", R"({"id":"1","tam":2,"mod":{"x":[1,{"y":2}]}})");
        unaEntrada("lista dentro de tam", R"({"id":"1","tam":[2],"mod":3})");
        unaEntrada("id con escapes",
                   "{\"id\":\"\\u00f1\\\"\\\\\\n\\u0001\\u007f\\ud83d\\ude00/\\/\",\"tam\":0,\"mod\":-1}");
        unaEntrada("lista como entrada", R"([{"id":"1","tam":2,"mod":3}])");
        // Ids are kept inside the entry up to a length and on the heap past it; a character of two bytes
        // may end exactly at the limit or cross it.
        const auto conId = [](const std::string& id) {
            return ordered_json{{"id", id}, {"tam", 2}, {"mod", 3}}.dump();
        };
        const size_t limite = EntradaIndice::kIdEnLinea;
        unaEntrada("id en el límite", conId(std::string(limite, 'a')).c_str());
        unaEntrada("id de un byte más", conId(std::string(limite + 1, 'a')).c_str());
        unaEntrada("id largo", conId(std::string(300, 'b')).c_str());
        unaEntrada("id vacío", conId("").c_str());
        unaEntrada("ñ que acaba en el límite", conId(std::string(limite - 2, 'a') + "\xc3\xb1").c_str());
        unaEntrada("ñ que cruza el límite", conId(std::string(limite - 1, 'a') + "\xc3\xb1").c_str());
        QTest::newRow("cortado en una entrada de la forma de siempre")
            << QByteArray(R"({"v":2,"archivos":{"a":{"id":"1","tam":2,"mod":3)");
        QTest::newRow("entrada de siempre repetida con otra forma") << QByteArray(
            R"({"v":2,"archivos":{"a":{"id":"1","tam":2,"mod":3},"b":{},"a":{"id":"9"}},"carpetas":{}})");
        // Enough entries to span several blocks of the map.
        std::string grande = R"({"v":2,"archivos":{)";
        for (int k = 0; k < 1500; ++k)
            grande += (k ? "," : "") + ("\"c" + std::to_string(k % 37) + "/a" + std::to_string(k) +
                                        "\":" + entrada(std::to_string(k).c_str(), k).dump());
        grande += R"(,"c0/a7":{"id":"otra vez"}},"carpetas":{"c1":"x","c0":"y"}})";
        QTest::newRow("1500 entradas") << QByteArray::fromStdString(grande);
    }
    void lecturaComoElArbol() {
        QFETCH(QByteArray, texto);
        const auto leido = aplanar(leerIndice(std::string_view(texto.constData(), size_t(texto.size()))));
        const auto esperado = leerReferencia(std::string_view(texto.constData(), size_t(texto.size())));
        QCOMPARE(leido.tieneVersion, esperado.tieneVersion);
        QCOMPARE(leido.version, esperado.version);
        QCOMPARE(leido.completo, esperado.completo);
        QVERIFY(leido.archivos == esperado.archivos);
        QVERIFY(leido.carpetas == esperado.carpetas);
        // What was read is written back as the tree would write it.
        if (!esperado.completo) return;
        const IndiceLeido otra = leerIndice(std::string_view(texto.constData(), size_t(texto.size())));
        const std::string escrito = textoIndice(2, otra.archivos.instantanea(), otra.carpetas.instantanea());
        ordered_json arbol = ordered_json::parse(texto.constData(), texto.constData() + texto.size());
        const ordered_json comoArbol{
            {"v", 2}, {"archivos", arbol["archivos"]}, {"carpetas", arbol["carpetas"]}};
        QCOMPARE(escrito, comoArbol.dump(-1, ' ', false, ordered_json::error_handler_t::replace));
    }

    // The index in the form the client writes is read by a scanner made for that form, which gives up on
    // anything else so that the general reader reads it. Both must come to what the tree reads; the
    // scanner must take the written form (non-ASCII, empty maps, repeated keys) and nothing at its edges.
    void lecturaExacta_data() {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<bool>("exacto");   // the scanner takes it
        QTest::addColumn<bool>("identico"); // and it is written back byte for byte
        const auto fila = [](const char* nombre, const QByteArray& t, bool exacto, bool identico = false) {
            QTest::newRow(nombre) << t << exacto << (exacto && identico);
        };
        // One file and one folder, with `e` as the file's entry, `c` as the folder's id.
        const auto con = [](const QByteArray& e, const QByteArray& c = R"("9")") {
            return R"({"v":2,"archivos":{"x/a":)" + e + R"(},"carpetas":{"x":)" + c + "}}";
        };
        const QByteArray comun = R"({"id":"1","tam":2,"mod":3})";
        fila("forma escrita", con(comun), true, true);
        fila("mapas vacíos", R"({"v":2,"archivos":{},"carpetas":{}})", true, true);
        fila("no ASCII",
             "{\"v\":2,\"archivos\":{\"a\xc3\xb1o/\xe2\x82\xac \xf0\x9f\x98\x80\":{\"id\":\"\xc3\xb1"
             "\",\"tam\":0,\"mod\":-5}},\"carpetas\":{\"a\xc3\xb1o\":\"\xe2\x82\xac\",\"\":\"\"}}",
             true, true);
        fila("archivos repetidos",
             R"({"v":2,"archivos":{"a":{"id":"1","tam":1,"mod":1},"b":{"id":"2","tam":2,"mod":2},)"
             R"("a":{"id":"3","tam":3,"mod":3}},"carpetas":{"d":"1","e":"2","d":"3"}})",
             true);
        fila("18 cifras", con(R"({"id":"1","tam":999999999999999999,"mod":-999999999999999999})"), true,
             true);
        fila("19 cifras", con(R"({"id":"1","tam":1000000000000000000,"mod":3})"), false);
        fila("19 cifras negativas", con(R"({"id":"1","tam":2,"mod":-1000000000000000000})"), false);
        fila("-0", con(R"({"id":"1","tam":-0,"mod":3})"), true);
        fila("01", con(R"({"id":"1","tam":01,"mod":3})"), false);
        fila("decimal", con(R"({"id":"1","tam":2,"mod":3.5})"), false);
        fila("exponente", con(R"({"id":"1","tam":2e1,"mod":3})"), false);
        fila("v grande", R"({"v":4294967298,"archivos":{},"carpetas":{}})", true);
        fila("v negativa", R"({"v":-7,"archivos":{},"carpetas":{}})", true, true);
        fila("v nula", R"({"v":null,"archivos":{},"carpetas":{}})", false);
        fila("sin v", R"({"archivos":{},"carpetas":{}})", false);
        fila("clave con escape",
             "{\"v\":2,\"archivos\":{\"x\\/a\":{\"id\":\"1\",\"tam\":2,\"mod\":3}},\"carpetas\":{}}", false);
        fila("id con escape", con("{\"id\":\"\\u0031\",\"tam\":2,\"mod\":3}"), false);
        fila("id de carpeta con escape", con(comun, "\"\\\"\""), false);
        fila("clave de carpeta con escape", "{\"v\":2,\"archivos\":{},\"carpetas\":{\"\\u0061\":\"1\"}}",
             false);
        fila("UTF-8 roto en una clave",
             "{\"v\":2,\"archivos\":{\"a\xff\":{\"id\":\"1\",\"tam\":2,\"mod\":3}},"
             "\"carpetas\":{}}",
             false);
        fila("UTF-8 roto en un id", con("{\"id\":\"\xc3(\",\"tam\":2,\"mod\":3}"), false);
        fila("UTF-8 cortado al final de un id", con("{\"id\":\"\xe2\x82\",\"tam\":2,\"mod\":3}"), false);
        fila("UTF-8 demasiado largo", con(comun, "\"\xc0\xaf\""), false);
        fila("UTF-8 de tres bytes demasiado largo", con(comun, "\"\xe0\x80\xaf\""), false);
        fila("suplente en UTF-8", con(comun, "\"\xed\xa0\x80\""), false);
        fila("más allá de U+10FFFF", con(comun, "\"\xf4\x90\x80\x80\""), false);
        fila("control en una clave", "{\"v\":2,\"archivos\":{},\"carpetas\":{\"a\x01\":\"1\"}}", false);
        fila("espacio al final", con(comun) + " ", false);
        fila("salto de línea al final", con(comun) + "\n", false);
        fila("bytes al final", con(comun) + "x", false);
        fila("NUL al final", con(comun) + QByteArray("\0x", 2), false);
        fila("espacio dentro", R"({"v":2, "archivos":{},"carpetas":{}})", false);
        fila("marca de orden de bytes", "\xef\xbb\xbf" + con(comun), false);
        fila("v repetida al final", R"({"v":2,"archivos":{},"carpetas":{},"v":3})", false);
        fila("carpetas repetidas", R"({"v":2,"archivos":{},"carpetas":{"a":"1"},"carpetas":{}})", false);
        fila("entrada de otra forma en medio",
             R"({"v":2,"archivos":{"a":{"id":"1","tam":1,"mod":1},"b":{"id":"2","tam":2},)"
             R"("c":{"id":"3","tam":3,"mod":3}},"carpetas":{}})",
             false);
        fila("campo de más", con(R"({"id":"1","tam":2,"mod":3,"x":4})"), false);
        fila("id número", con(R"({"id":1,"tam":2,"mod":3})"), false);
        fila("tam texto", con(R"({"id":"1","tam":"2","mod":3})"), false);
        fila("carpeta numérica", con(comun, "9"), false);
        fila("claves en otro orden", R"({"v":2,"carpetas":{},"archivos":{}})", false);
        fila("cortado", con(comun).chopped(1), false);
        fila("cortado en una cifra", "{\"v\":2,\"archivos\":{\"a\":{\"id\":\"1\",\"tam\":12", false);
        fila("cortado en una cadena", "{\"v\":2,\"archivos\":{\"a\":{\"id\":\"1", false);
    }
    void lecturaExacta() {
        QFETCH(QByteArray, texto);
        QFETCH(bool, exacto);
        QFETCH(bool, identico);
        const std::string_view vista(texto.constData(), size_t(texto.size()));
        const auto esperado = leerReferencia(vista);
        QVERIFY(aplanar(leerIndiceGeneral(vista)) == esperado);
        QVERIFY(aplanar(leerIndice(vista)) == esperado);
        const std::optional<IndiceLeido> leido = leerIndiceExacto(vista);
        QCOMPARE(leido.has_value(), exacto);
        if (!leido) return;
        const auto plano = aplanar(*leido);
        QCOMPARE(plano.tieneVersion, esperado.tieneVersion);
        QCOMPARE(plano.version, esperado.version);
        QCOMPARE(plano.completo, esperado.completo);
        QVERIFY(plano.archivos == esperado.archivos);
        QVERIFY(plano.carpetas == esperado.carpetas);
        if (identico)
            QCOMPARE(
                textoIndice(*leido->version, leido->archivos.instantanea(), leido->carpetas.instantanea()),
                texto.toStdString());
    }

    // Every prefix of a written index, and every byte of it changed to one that breaks or bends the form:
    // whatever the scanner takes must be what the general reader takes, and the load what the tree reads.
    void textoEscritoAlterado() {
        MapaArchivos archivos;
        archivos.poner(QStringLiteral("año/ñ €"), EntradaIndice("a\xc3\xb1", 12, -3));
        archivos.poner(QStringLiteral("b"), EntradaIndice(std::string(50, 'z'), 0, 1700000000000));
        MapaCarpetas carpetas;
        carpetas.poner(QStringLiteral("año"), QStringLiteral("7ñ"));
        carpetas.poner(QStringLiteral("c"), QString());
        const std::string texto = textoIndice(2, archivos.instantanea(), carpetas.instantanea());
        QVERIFY(leerIndiceExacto(texto).has_value());
        int tomados = 0;
        const auto probar = [&](const std::string& t) {
            const auto esperado = leerReferencia(t);
            if (!(aplanar(leerIndice(t)) == esperado)) return false;
            const auto exacto = leerIndiceExacto(t);
            tomados += exacto.has_value();
            return !exacto || aplanar(*exacto) == esperado;
        };
        for (size_t n = 0; n < texto.size(); ++n)
            QVERIFY2(probar(texto.substr(0, n)), qPrintable(QString::number(n)));
        const std::string otros = "\"\\ ,:{}[]0-9.e\x01\x7f\x80\xc3\xff";
        for (size_t i = 0; i < texto.size(); ++i)
            for (const char c : otros) {
                if (texto[i] == c) continue;
                std::string t = texto;
                t[i] = c;
                QVERIFY2(probar(t), qPrintable(QStringLiteral("byte %1 → %2").arg(i).arg(int(c))));
            }
        // Digits changed to other digits keep the written form.
        QVERIFY(tomados > 0);
    }

    // An entry made from JSON (an upload's record, a journal line, the repair) is written as that JSON
    // and answers as the JSON does, whatever its shape.
    void entradaComoSuJson_data() {
        QTest::addColumn<std::string>("texto");
        const auto fila = [](const char* nombre, std::string t) { QTest::newRow(nombre) << t; };
        fila("forma de siempre", R"({"id":"abc","tam":12,"mod":-3})");
        fila("id con escapes", "{\"id\":\"\\\"\\\\\\n\\u0001\xc3\xb1\",\"tam\":0,\"mod\":0}");
        fila("id que no es UTF-8", "\xff");
        fila("tam enorme", R"({"id":"a","tam":18446744073709551615,"mod":1})");
        fila("tam decimal", R"({"id":"a","tam":2.0,"mod":1})");
        fila("id número", R"({"id":7,"tam":2,"mod":1})");
        fila("otro orden", R"({"mod":1,"id":"a","tam":2})");
        fila("campo de más", R"({"id":"a","tam":2,"mod":1,"x":[]})");
        fila("sin id", R"({"tam":2,"mod":1})");
        fila("lista", R"([1,2])");
        fila("número", "5");
        const std::string limite(EntradaIndice::kIdEnLinea, 'a');
        const auto conId = [](const std::string& id) {
            return ordered_json{{"id", id}, {"tam", 1}, {"mod", 2}}.dump();
        };
        fila("id en el límite", conId(limite));
        fila("id de un byte más", conId(limite + 'z'));
        fila("id largo con escapes", conId(limite + limite + std::string("\n\0", 2)));
    }
    void entradaComoSuJson() {
        QFETCH(std::string, texto);
        // A string of bytes that is not UTF-8 cannot be parsed: it stands for an id held that way.
        const ordered_json valor = texto == "\xff" ? ordered_json{{"id", texto}, {"tam", 1}, {"mod", 2}}
                                                   : ordered_json::parse(texto);
        const EntradaIndice e(valor);
        const auto comoTexto = [](const ordered_json& j) {
            return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
        };
        QCOMPARE(comoTexto(e.json()), comoTexto(valor));
        std::string escrito;
        e.escribir(escrito);
        QCOMPARE(escrito, comoTexto(valor));
        // Read the plain way.
        const auto entero = [&](const char* clave) -> std::optional<qint64> {
            if (!valor.is_object() || !valor.contains(clave) || !valor[clave].is_number_integer())
                return std::nullopt;
            return valor[clave].get<qint64>();
        };
        QCOMPARE(e.tam(), entero("tam"));
        QCOMPARE(e.mod(), entero("mod"));
        std::optional<QString> id;
        if (valor.is_object() && valor.contains("id"))
            id = valor["id"].is_string() ? QString::fromStdString(valor["id"].get<std::string>())
                                         : QString::fromStdString(valor["id"].dump());
        QCOMPARE(e.id(), id);
    }

    // Entries are copied with the map's blocks and moved into and out of it: every kind (id inside, id on
    // the heap, any other value) keeps its value through copies, moves and assignments over every kind,
    // also once the entry it came from is gone.
    void copiasDeEntradas() {
        const std::vector<ordered_json> valores{
            entrada("corto"), entrada(std::string(EntradaIndice::kIdEnLinea + 1, 'l').c_str()),
            ordered_json{{"id", 5}}, ordered_json::array()};
        const auto texto = [](const EntradaIndice& e) {
            std::string t;
            e.escribir(t);
            return t;
        };
        for (const auto& a : valores) {
            const std::string esperado = a.dump();
            for (const auto& b : valores) {
                auto origen = std::make_unique<EntradaIndice>(a);
                EntradaIndice copia(*origen), asignada(b), movida(b);
                asignada = *origen;
                movida = EntradaIndice(*origen);
                origen.reset();
                QCOMPARE(texto(copia), esperado);
                QCOMPARE(texto(asignada), esperado);
                QCOMPARE(texto(movida), esperado);
                const EntradaIndice& misma = asignada;
                asignada = misma;
                EntradaIndice trasladada(std::move(movida));
                QCOMPARE(texto(asignada), esperado);
                QCOMPARE(texto(trasladada), esperado);
                QCOMPARE(trasladada.id(), EntradaIndice(a).id());
            }
        }
    }

    // The map against a plain model through a long run of random changes: look-ups, order and size stay
    // right through replacements, removals inside runs of the look-up table, growth and compaction.
    void mapaComoSuModelo() {
        QRandomGenerator azar(12);
        MapaOrdenado<int> mapa;
        std::vector<std::pair<QString, int>> modelo;
        for (int paso = 0; paso < 30000; ++paso) {
            // Few keys at first, many later: the table grows and shrinks its load.
            const QString clave = QString::number(azar.bounded(paso < 15000 ? 200 : 3000));
            const auto it =
                std::find_if(modelo.begin(), modelo.end(), [&](const auto& p) { return p.first == clave; });
            if (azar.bounded(3) == 0) {
                QCOMPARE(mapa.quitar(clave), it != modelo.end());
                if (it != modelo.end()) modelo.erase(it);
            } else {
                mapa.poner(clave, paso);
                if (it != modelo.end())
                    it->second = paso;
                else
                    modelo.emplace_back(clave, paso);
            }
            if (paso % 211 != 0) continue;
            QCOMPARE(mapa.size(), qsizetype(modelo.size()));
            QStringList orden;
            for (const auto& [k, v] : modelo) {
                orden << k;
                const int* hallado = mapa.buscar(k);
                QVERIFY2(hallado && *hallado == v, qPrintable(k));
            }
            QCOMPARE(mapa.claves(), orden);
            for (int k = 0; k < 3000; k += 7) {
                const QString otra = QString::number(k);
                const bool esta =
                    std::any_of(modelo.begin(), modelo.end(), [&](const auto& p) { return p.first == otra; });
                QCOMPARE(mapa.contiene(otra), esta);
            }
        }
    }

    // A snapshot keeps what the map held while the map goes on changing, in every block.
    void instantaneaNoCambia() {
        MapaOrdenado<ordered_json> mapa;
        for (int k = 0; k < 700; ++k)
            mapa.poner(QString::number(k), entrada("x", k));
        const auto foto = mapa.instantanea();
        mapa.poner("3", entrada("cambiado"));
        mapa.poner("650", entrada("cambiado"));
        mapa.poner("nuevo", entrada("n"));
        for (int k = 100; k < 500; ++k)
            mapa.quitar(QString::number(k)); // compacts the map
        QStringList claves;
        foto.paraCada([&](const QString& k, const ordered_json& v) {
            claves << k;
            QCOMPARE(v["id"], "x");
        });
        QCOMPARE(claves.size(), 700);
        QCOMPARE(claves.last(), QStringLiteral("699"));
        QCOMPARE(foto.size(), 700);
        QCOMPARE(mapa.size(), 301);
        QCOMPARE((*mapa.buscar("650"))["id"], "cambiado");
        QCOMPARE(mapa.claves().mid(99, 3), (QStringList{"99", "500", "501"}));
        QCOMPARE(mapa.claves().last(), QStringLiteral("nuevo"));
    }

    // Records reach the journal at once and come back after a restart, in the maps' order; a last line
    // torn by a crash is ignored and does not swallow the record written after it.
    void diarioTrasUnCorte_data() {
        QTest::addColumn<QByteArray>("cola");
        QTest::newRow("sin cola") << QByteArray();
        QTest::newRow("registro entero sin fin de línea")
            << QByteArray(R"({"a":"x","e":{"id":"9","tam":1,"mod":1}})");
        QTest::newRow("registro a medias") << QByteArray(R"({"a":"x","e":{"id")");
        QTest::newRow("línea ajena entera") << QByteArray("basura\n");
    }
    void diarioTrasUnCorte() {
        QFETCH(QByteArray, cola);
        Entorno e;
        const QByteArray base =
            R"({"v":2,"archivos":{"a":{"id":"1","tam":1,"mod":1}},"carpetas":{"d":"1","z":"2"}})";
        e.ponerIndice(base);
        esperar(e.s->_cargarIndice());
        e.s->_anotarArchivo("b", entrada("2"));
        e.s->_anotarArchivo("a", entrada("3"));
        e.s->_anotarCarpeta("d/e", "3");
        e.s->_olvidarCarpeta("z");
        e.s->_anotarArchivo("ñ \"😀\"\n", entrada("4"));
        QCOMPARE(leerTodo(e.indice()), base); // nothing but the journal was written
        {
            QFile diario(e.dir.path() + "/.zelvo/indice.diario");
            QVERIFY(diario.open(QIODevice::Append));
            diario.write(cola);
        }
        const Recargado r = recargar(e.dir.path());
        QCOMPARE(r.archivos, (QStringList{"a", "b", "ñ \"😀\"\n"}));
        QCOMPARE(r.entradas.at("a"), entrada("3").dump());
        QCOMPARE(r.carpetas, (QStringList{"d", "d/e"}));

        // A synchronizer that loaded it goes on appending after the last whole line.
        auto s2 = Sincronizador::crear(e.dir.path(), e.api);
        esperar(s2->_cargarIndice());
        s2->_anotarArchivo("c", entrada("5"));
        QCOMPARE(recargar(e.dir.path()).archivos, (QStringList{"a", "b", "ñ \"😀\"\n", "c"}));
    }

    // Pipes left where the index, its journal and the index's temporary file go are never waited on:
    // the index loads as missing, and the writes replace them with files.
    void tuberiasEnLugarDeArchivos() {
        Entorno e;
        const QString zelvo = e.dir.path() + "/.zelvo";
        QVERIFY(QDir().mkpath(zelvo));
        QList<QByteArray> tuberias;
        for (const char* nombre : {"/indice.json", "/indice.diario", "/indice.json.tmp"}) {
            QVERIFY(hacerTuberia(zelvo + nombre));
            tuberias << QFile::encodeName(zelvo + nombre);
        }
        Rescate rescate(tuberias);
        esperar(e.s->_cargarIndice());
        QVERIFY(e.s->_archivos.isEmpty());
        e.s->_anotarArchivo("a", entrada("1"));
        QCOMPARE(recargar(e.dir.path()).archivos, QStringList{"a"});
        esperar(e.s->_guardarIndice());
        QCOMPARE(leerJson(e.indice())["archivos"]["a"]["id"], "1");
        QCOMPARE(rescate.rescatadas(), 0);
    }

    // "\" is a character of a name: keys holding it come back whole from the journal, the index and
    // the status for the file manager.
    void barraInvertidaEnClaves() {
        Entorno e;
        FinderFalso finder(e.dir.path());
        Sincronizador::activo = e.s;
        esperar(e.s->_cargarIndice());
        e.s->_anotarArchivo("a\\b.txt", entrada("1"));
        e.s->_anotarArchivo("x\\y/z\\", entrada("2"));
        e.s->_anotarCarpeta("x\\y", "7");
        const QStringList archivos{"a\\b.txt", "x\\y/z\\"};
        QCOMPARE(recargar(e.dir.path()).archivos, archivos);
        esperar(e.s->_guardarIndice());
        const Recargado r = recargar(e.dir.path());
        QCOMPARE(r.archivos, archivos);
        QCOMPARE(r.carpetas, QStringList{"x\\y"});
        QVERIFY(leerTodo(e.indice()).contains(R"("a\\b.txt":)"));
        esperar(e.s->_publicarFinder());
        Sincronizador::activo.reset();
        QCOMPARE(leerJson(finder.ruta)["subidos"], (ordered_json{"a\\b.txt", "x\\y/z\\"}));
    }

    // A journal counts only for the index it began on, or for an index folded from it.
    void diarioYSuIndice() {
        Entorno e;
        esperar(e.s->_cargarIndice());
        e.s->_anotarArchivo("a", entrada("1"));
        // Another program replaced the index: the journal no longer describes it.
        const QByteArray ajeno = R"({"v":2,"archivos":{"z":{"id":"9"}},"carpetas":{}})";
        e.ponerIndice(ajeno);
        QCOMPARE(recargar(e.dir.path()).archivos, QStringList{"z"});
        auto s2 = Sincronizador::crear(e.dir.path(), e.api);
        esperar(s2->_cargarIndice());
        s2->_anotarArchivo("b", entrada("2"));
        QCOMPARE(recargar(e.dir.path()).archivos, (QStringList{"z", "b"}));

        // A crash between writing the folded index and starting the next journal: the fold mark lets
        // the old journal, with a record newer than the fold, count for the new index.
        const std::string viejo = R"({"v":2,"archivos":{},"carpetas":{}})";
        MapaArchivos archivos;
        archivos.poner("a", entrada("1"));
        const std::string nuevo = textoIndice(2, archivos.instantanea(), MapaCarpetas().instantanea());
        e.ponerIndice(QByteArray::fromStdString(nuevo));
        QFile diario(e.dir.path() + "/.zelvo/indice.diario");
        QVERIFY(diario.open(QIODevice::WriteOnly | QIODevice::Truncate));
        diario.write(QByteArray::fromStdString(
            lineaCabecera(identidadIndice(viejo)) + lineaArchivo("a", entrada("1")) +
            lineaPliegue(identidadIndice(nuevo)) + lineaArchivo("b", entrada("2")) + lineaCarpeta("d", "7")));
        diario.close();
        const Recargado r = recargar(e.dir.path());
        QCOMPARE(r.archivos, (QStringList{"a", "b"}));
        QCOMPARE(r.carpetas, QStringList{"d"});
    }

    // A fold writes the whole index off the loop while records go on; those made meanwhile start the next
    // journal, and a fold with none left removes the journal.
    // The second row's index is written in several pieces (a mebibyte each).
    void pliegueConRegistrosEnCurso_data() {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("relleno");
        QTest::newRow("una pieza") << 3000 << QString();
        QTest::newRow("varias piezas") << 24000 << QString(60, u'ñ');
    }
    void pliegueConRegistrosEnCurso() {
        QFETCH(int, n);
        QFETCH(QString, relleno);
        Entorno e;
        esperar(e.s->_cargarIndice());
        for (int k = 0; k < n; ++k)
            e.s->_anotarArchivo(QStringLiteral("c%1/a%2%3").arg(k % 50).arg(k).arg(relleno), entrada("x", k));
        e.s->_anotarArchivo("c3/a3", entrada("x"));
        auto pliegue = e.s->_guardarIndice();
        e.s->_anotarArchivo("durante", entrada("d"));
        e.s->_anotarArchivo("c3/a3", entrada("cambiado"));
        e.s->_anotarCarpeta("c3", "33");
        esperar(std::move(pliegue));
        const Recargado r = recargar(e.dir.path());
        QCOMPARE(r.archivos, e.s->_archivos.claves());
        QCOMPARE(r.entradas.at("c3/a3"), entrada("cambiado").dump());
        QCOMPARE(r.ids.at("c3"), QStringLiteral("33"));
        QVERIFY(QFile::exists(e.dir.path() + "/.zelvo/indice.diario"));

        esperar(e.s->_guardarIndice());
        QCOMPARE(QDir(e.dir.path() + "/.zelvo").entryList(QDir::Files | QDir::Hidden),
                 QStringList{"indice.json"});
        const QByteArray escrito = leerTodo(e.indice());
        if (!relleno.isEmpty()) QVERIFY(escrito.size() > 2 * qsizetype(EscrituraDurable::kPieza));
        const std::string esperado =
            textoIndice(2, e.s->_archivos.instantanea(), e.s->_carpetas.instantanea());
        QVERIFY(escrito == QByteArray::fromStdString(esperado));
        const ordered_json guardado = leerJson(e.indice());
        QCOMPARE(guardado["archivos"].size(),
                 size_t(n + (relleno.isEmpty() ? 1 : 2))); // "c3/a3" is k = 3 without filler
        QCOMPARE(guardado["archivos"]["c3/a3"]["id"], "cambiado");
        QCOMPARE(recargar(e.dir.path()).archivos, e.s->_archivos.claves());
    }

    // The journal is folded once it holds a quarter of the index (at least 1000 records), so each
    // record costs the same however large the index is.
    void diarioAcotado() {
        Entorno e;
        indiceGuardado(e, 6000);
        // Replacing entries keeps the index at 6000: the fold comes at the 1500th record.
        for (int k = 0; k < 1499; ++k)
            e.s->_anotarArchivo(QString::number(k), entrada("n"));
        esperar(e.s->_asegurarIndice());
        QCOMPARE(leerJson(e.indice())["archivos"]["0"]["id"], "x");
        e.s->_anotarArchivo("1499", entrada("n"));
        esperar(e.s->_asegurarIndice());
        esperar(e.s->_esperarPliegue());
        QCOMPARE(leerJson(e.indice())["archivos"]["1499"]["id"], "n");
        QVERIFY(!QFile::exists(e.dir.path() + "/.zelvo/indice.diario"));
    }

    // A fold runs on without the caller. When it fails, the flushed journal still holds
    // every record, and the failure comes out once, of the next call or of the wait for it.
    void pliegueDeFondo() {
        Entorno e;
        indiceGuardado(e, 6000);
        const QByteArray antes = leerTodo(e.indice());
        QVERIFY(QDir().mkpath(e.indice() + ".tmp/bloqueo"));
        for (int k = 0; k < 1500; ++k)
            e.s->_anotarArchivo(QString::number(k), entrada("n"));
        esperar(e.s->_asegurarIndice()); // the journal is flushed; the fold fails later
        QVERIFY_THROWS_EXCEPTION(ErrorSincronizacion, esperar(e.s->_esperarPliegue()));
        esperar(e.s->_esperarPliegue());
        QCOMPARE(leerTodo(e.indice()), antes);
        QCOMPARE(recargar(e.dir.path()).entradas.at("1499"), entrada("n").dump());

        // Failing again, it is reported by the next flush.
        QSignalSpy terminado(e.s.get(), &Sincronizador::_guardadoTerminado);
        esperar(e.s->_asegurarIndice());
        QTRY_COMPARE_WITH_TIMEOUT(terminado.size(), 1, 30000);
        QVERIFY_THROWS_EXCEPTION(ErrorSincronizacion, esperar(e.s->_asegurarIndice()));

        QDir(e.indice() + ".tmp").removeRecursively();
        esperar(e.s->_asegurarIndice());
        esperar(e.s->_esperarPliegue());
        QCOMPARE(terminado.size(), 2);
        QCOMPARE(leerJson(e.indice())["archivos"]["1499"]["id"], "n");
        QVERIFY(!QFile::exists(e.dir.path() + "/.zelvo/indice.diario"));
    }

    void guardarFormatoExactoEIds() {
        Entorno e;
        const QByteArray texto = "{\"v\":2,\"archivos\":{\"z/b\":{\"id\":\"1\",\"tam\":1,\"mod\":2},\"a\\nñ "
                                 "\\\"😀\\\"\":{\"id\":42,"
                                 R"("tam":3,"mod":1700000000123}},"carpetas":{"z":"7","d/é":"8"}})";
        e.ponerIndice(texto);
        esperar(e.s->_cargarIndice());
        QCOMPARE(e.s->idsSubidos(), (QSet<QString>{"1", "42"}));
        // Replacing an entry keeps its place; a new one goes last.
        e.s->_archivos.poner("z/b", ordered_json{{"id", "9"}, {"tam", 5}, {"mod", 6}});
        e.s->_archivos.poner("nuevo", ordered_json{{"id", "10"}, {"tam", 7}, {"mod", 8}});
        esperar(e.s->_guardarIndice());
        QCOMPARE(
            leerTodo(e.indice()),
            QByteArray(
                "{\"v\":2,\"archivos\":{\"z/b\":{\"id\":\"9\",\"tam\":5,\"mod\":6},\"a\\nñ "
                "\\\"😀\\\"\":{\"id\":42,\"tam\":3,"
                R"("mod":1700000000123},"nuevo":{"id":"10","tam":7,"mod":8}},"carpetas":{"z":"7","d/é":"8"}})"));
        QCOMPARE(QDir(e.dir.path() + "/.zelvo").entryList(QDir::Files | QDir::Hidden),
                 QStringList{"indice.json"});
    }

    void guardadosSimultaneosYFallido() {
        Entorno e;
        for (int k = 0; k < 2000; ++k)
            e.s->_archivos.poner(QString::number(k),
                                 ordered_json{{"id", std::to_string(k)}, {"tam", 1}, {"mod", 1}});
        // Three saves at once: each waits for the one writing the temporary file.
        auto a = e.s->_guardarIndice();
        e.s->_archivos.poner("ultimo", ordered_json{{"id", "u"}, {"tam", 1}, {"mod", 1}});
        auto b = e.s->_guardarIndice();
        auto c = e.s->_guardarIndice();
        esperar(std::move(a));
        esperar(std::move(b));
        esperar(std::move(c));
        const ordered_json guardado = leerJson(e.indice());
        QCOMPARE(guardado["archivos"].size(), size_t(2001));
        QVERIFY(!QFile::exists(e.indice() + ".tmp"));

        // The temporary file cannot be written: the save fails, the previous index stays.
        const QByteArray antes = leerTodo(e.indice());
        QVERIFY(QDir().mkpath(e.indice() + ".tmp/bloqueo"));
        e.s->_archivos.poner("otro", ordered_json::object());
        QVERIFY_THROWS_EXCEPTION(ErrorSincronizacion, esperar(e.s->_guardarIndice()));
        QCOMPARE(leerTodo(e.indice()), antes);
        // The failed save released its turn.
        QDir(e.indice() + ".tmp").removeRecursively();
        esperar(e.s->_guardarIndice());
        QVERIFY(leerJson(e.indice())["archivos"].contains("otro"));
    }

    void kill9DejaUnIndiceQueCarga() {
        QTemporaryDir dir;
        for (int vuelta = 0; vuelta < 6; ++vuelta) {
            QProcess hijo;
            QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
            entorno.insert("ZELVO_HIJO_INDICE", dir.path());
            hijo.setProcessEnvironment(entorno);
            hijo.start(QCoreApplication::applicationFilePath(), {"-silent"});
            QVERIFY(hijo.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.path() + "/.zelvo/indice.json"), 10000);
            QTest::qWait(20 + QRandomGenerator::global()->bounded(150));
            ::kill(pid_t(hijo.processId()), SIGKILL);
            QVERIFY(hijo.waitForFinished());
            const ordered_json datos = leerJson(dir.path() + "/.zelvo/indice.json");
            QCOMPARE(datos["v"], 2);
            QVERIFY(datos["archivos"].size() >= 50);
            QCOMPARE(datos["archivos"].size() % 50, size_t(0));
        }
    }

    void reparacion_data() {
        QTest::addColumn<QString>("caso");
        QTest::newRow("carpeta y archivo probados") << "probado";
        QTest::newRow("archivo editado") << "editado";
        QTest::newRow("el nombre corto existe") << "existe";
        QTest::newRow("renombre remoto fallido") << "falla";
        QTest::newRow("índice de versión 2") << "v2";
    }
    void reparacion() {
        QFETCH(QString, caso);
        Entorno e;
        if (caso == "falla")
            e.servidor.manejador = [](const PeticionRecibida&) {
                return RespuestaPrueba::json(500, R"({"message":"caído"})");
            };
        const QString a = escribir(e.dir.path(), "Fotos/a.jpg", "imagen");
        const QString b = escribir(e.dir.path(), "Fotos/2024/b.jpg", "otra");
        const QString f = escribir(e.dir.path(), "foto.jpg", "suelta");
        ordered_json indice{{"archivos",
                             {{"otos/a.jpg", entradaDe(a, "fa")},
                              {"otos/2024/b.jpg", entradaDe(b, "fb")},
                              {"oto.jpg", entradaDe(f, "ff")}}},
                            {"carpetas", {{"otos", "c1"}, {"otos/2024", "c2"}}}};
        if (caso == "v2")
            indice =
                ordered_json{{"v", 2}, {"archivos", indice["archivos"]}, {"carpetas", indice["carpetas"]}};
        if (caso == "editado") {
            escribir(e.dir.path(), "Fotos/a.jpg", "imagen", 30);
            escribir(e.dir.path(), "Fotos/2024/b.jpg", "otra", 30);
            escribir(e.dir.path(), "foto.jpg", "suelta", 30);
        }
        if (caso == "existe") QVERIFY(QDir().mkpath(e.dir.path() + "/otos"));
        const QByteArray texto = QByteArray::fromStdString(indice.dump());
        e.ponerIndice(texto);
        esperar(e.s->_cargarIndice());
        QCOMPARE(e.s->_version, 2);

        if (caso == "probado" || caso == "falla") {
            QCOMPARE(e.s->_archivos.claves(), (QStringList{"Fotos/a.jpg", "Fotos/2024/b.jpg", "foto.jpg"}));
            QCOMPARE(e.s->_carpetas.claves(), (QStringList{"Fotos", "Fotos/2024"}));
            QCOMPARE(*e.s->_carpetas.buscar("Fotos"), QStringLiteral("c1"));
            QCOMPARE(e.s->_archivos.buscar("foto.jpg")->id(), QStringLiteral("ff"));
            // Only the top-level folder is renamed remotely; files never are.
            QCOMPARE(e.renombres().size(), 1);
            QCOMPARE(e.renombres().first().cuerpo, QByteArray("id=c1&name=Fotos"));
            const ordered_json guardado = leerJson(e.indice());
            QCOMPARE(guardado["v"], 2);
            QVERIFY(guardado["archivos"].contains("Fotos/a.jpg"));
            QCOMPARE(guardado["carpetas"]["Fotos/2024"], "c2");
        } else if (caso == "existe") {
            // otos is a real folder, so only the top-level file is proven.
            QCOMPARE(e.s->_archivos.claves(), (QStringList{"otos/a.jpg", "otos/2024/b.jpg", "foto.jpg"}));
            QCOMPARE(e.s->_carpetas.claves(), (QStringList{"otos", "otos/2024"}));
            QVERIFY(e.renombres().isEmpty());
            QCOMPARE(leerJson(e.indice())["v"], 2);
        } else {
            QCOMPARE(e.s->_archivos.claves(), (QStringList{"otos/a.jpg", "otos/2024/b.jpg", "oto.jpg"}));
            QCOMPARE(e.s->_carpetas.claves(), (QStringList{"otos", "otos/2024"}));
            QVERIFY(e.renombres().isEmpty());
            QCOMPARE(leerTodo(e.indice()), texto);
        }
    }

    void reparacionDeUnArchivoSuelto() {
        Entorno e;
        const QString f = escribir(e.dir.path(), "foto.jpg", "suelta");
        escribir(e.dir.path(), "otros/x.txt", "x");
        const ordered_json indice{
            {"archivos", {{"oto.jpg", entradaDe(f, "ff")}, {"tros/x.txt", {{"id", "fx"}}}}},
            {"carpetas", {{"tros", "c9"}}}};
        e.ponerIndice(QByteArray::fromStdString(indice.dump()));
        esperar(e.s->_cargarIndice());
        // The file moves; a folder without a proven file under it stays, and nothing is renamed.
        QCOMPARE(e.s->_archivos.claves(), (QStringList{"tros/x.txt", "foto.jpg"}));
        QCOMPARE(e.s->_carpetas.claves(), QStringList{"tros"});
        QVERIFY(e.renombres().isEmpty());
        QCOMPARE(leerJson(e.indice())["v"], 2);
    }
};

QTEST_GUILESS_MAIN(TstIndice)
#include "tst_indice.moc"

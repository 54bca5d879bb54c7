// Both ways in: the proof-key helpers, the password sign-in and the browser sign-in.
#include "comun/esperar.h"
#include "comun/servidor_prueba.h"
#include "platform/almacen_seguro.h"
#include "platform/errores.h"
#include "platform/plataforma.h"
#include "platform/sesion_navegador.h"
#include "service/api.h"
#include "service/pkce.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtTest>

using namespace prueba;

namespace {

// Plays the browser: answers with an address built from the one it was asked to open.
class NavegadorFalso : public SesionNavegador {
public:
    // Must be set before a sign-in that is meant to reach the return address; it is not called
    // when fallo holds a value.
    std::function<QUrl(const QUrl&)> responder;
    // When set, autenticar ends with this error instead of an address.
    std::optional<ErrorPlataforma> fallo;
    QUrl abierta;
    QString esquema;
    OpcionesNavegador opciones;

    // The arguments are recorded before the throw, so a test can read them after a failed call
    // too. Nothing here suspends, and the exception travels inside the task and comes out where
    // the task is awaited.
    QCoro::Task<QUrl> autenticar(QUrl direccion, QString esq, OpcionesNavegador op) override {
        abierta = direccion;
        esquema = esq;
        opciones = op;
        if (fallo) throw *fallo;
        co_return responder(direccion);
    }
    // Nothing to stop: autenticar has already finished by the time its caller gets the task back.
    void cancelar() override {}
};

// A missing parameter and an empty one both give an empty string. Full decoding turns %2B into
// "+".
QString parametro(const QUrl& url, const QString& nombre) {
    return QUrlQuery(url).queryItemValue(nombre, QUrl::FullyDecoded);
}

// The order of the members matters: api receives the address of servidor and pointers to red and
// almacen, so it is built last and destroyed first.
struct Entorno {
    ServidorPrueba servidor;
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    NavegadorFalso navegador;
    Api api{QUrl(servidor.base()), &red, &almacen};

    // The browser is reached through the shared platform object, so one Entorno at a time may be
    // alive. The destructor clears the pointer, which would otherwise dangle into the next test.
    Entorno() { Plataforma::i().navegador = &navegador; }
    ~Entorno() { Plataforma::i().navegador = nullptr; }
};

} // namespace

// Qt Test runs a slot once for each row of the _data slot of the same name, and each run builds
// its own Entorno, so no session passes from one row to the next.
class TstIngreso : public QObject {
    Q_OBJECT
private slots:
    void aleatorio();
    void challengeDelRfc();
    void ingresoConClave_data();
    void ingresoConClave();
    void ingresoPorNavegador();
    void retornoNoValido_data();
    void retornoNoValido();
    void fallosDelNavegadorPasanTalCual();
};

void TstIngreso::aleatorio() {
    const QRegularExpression alfabeto(QStringLiteral("^[A-Za-z0-9_-]+$"));
    QSet<QString> vistos;
    for (int k = 0; k < 50; ++k) {
        const QString verificador = pkce::nuevoAleatorio();
        const QString estado = pkce::nuevoAleatorio(16);
        // Each character carries 6 bits and there is no padding: 32 bytes are 256 bits, which take
        // 43 characters, and 16 bytes are 128 bits, which take 22.
        QCOMPARE(verificador.size(), 43);
        QCOMPARE(estado.size(), 22);
        QVERIFY(alfabeto.match(verificador).hasMatch());
        QVERIFY(alfabeto.match(estado).hasMatch());
        vistos.insert(verificador);
    }
    QCOMPARE(vistos.size(), 50);
    // Every value of a byte can come out: the 6-bit groups cover the whole alphabet.
    QSet<QChar> letras;
    // 200 values of 43 characters give 8600 letters, about 134 for each of the 64 in the alphabet,
    // so a letter missing by chance is out of the question.
    for (int k = 0; k < 200; ++k)
        for (QChar c : pkce::nuevoAleatorio())
            letras.insert(c);
    QCOMPARE(letras.size(), 64);
}

// A fixed pair pins the hash and its encoding. The browser test calls challengeDe on both sides of
// its comparison, so it would not notice a wrong algorithm.
void TstIngreso::challengeDelRfc() {
    QCOMPARE(pkce::challengeDe(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
             QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

void TstIngreso::ingresoConClave_data() {
    QTest::addColumn<QByteArray>("respuesta");
    QTest::addColumn<QString>("nombre"); // stored display name; "!" = fails
    QTest::newRow("con nombre") << QByteArray(R"({"token":"abc","user":{"name":"Ana Pérez"}})")
                                << "Ana Pérez";
    // Without a usable user.name the name falls back to what was typed, spaces included, as in the
    // next two rows.
    QTest::newRow("sin user") << QByteArray(R"({"token":"abc"})") << " ana ";
    QTest::newRow("user null") << QByteArray(R"({"token":"abc","user":null})") << " ana ";
    QTest::newRow("user sin name") << QByteArray(R"({"token":"abc","user":{"id":1}})") << " ana ";
    // A numeric token is accepted; only its absence makes the sign-in fail.
    QTest::newRow("token numérico") << QByteArray(R"({"token":12345,"user":{"name":"A"}})") << "A";
    QTest::newRow("sin token") << QByteArray(R"({"user":{"name":"A"}})") << "!";
    // A body that is not JSON at all ends in the same message as JSON without a token.
    QTest::newRow("cuerpo vacío") << QByteArray() << "!";
}

void TstIngreso::ingresoConClave() {
    QFETCH(QByteArray, respuesta);
    QFETCH(QString, nombre);
    Entorno e;
    // Any path but /api/user gets the row's answer, so a request for the user's data cannot
    // disturb the case under test.
    e.servidor.manejador = [&](const PeticionRecibida& p) {
        if (p.ruta == "/api/user") return RespuestaPrueba::json(200, R"({"id":1})");
        return RespuestaPrueba::json(200, respuesta);
    };
    // The screen trims the user name; the client sends what it is given, password untouched.
    try {
        esperar(e.api.login(QStringLiteral(" ana "), QStringLiteral(" clave\"ñ ")));
        // Catches a row that should have failed and signed in instead.
        QVERIFY(nombre != "!");
        QCOMPARE(e.api.nombre, nombre);
        QCOMPARE(e.almacen.datos.value("nombre"), nombre);
        // Checked first because two empty tokens would compare equal on the next line.
        QVERIFY(!e.almacen.datos.value("token").isEmpty());
        QCOMPARE(e.almacen.datos.value("token"), *e.api.token);
    } catch (const ApiError& err) {
        QCOMPARE(nombre, QStringLiteral("!"));
        QCOMPARE(err.mensaje, QStringLiteral("Respuesta no válida del servidor. Intente de nuevo."));
        // A refused answer must leave no half session, neither in memory nor in the store.
        QVERIFY(!e.api.token);
        QVERIFY(e.almacen.datos.isEmpty());
    }
    // Compared byte by byte, for failing rows too: the user name goes first, the quote is escaped
    // and "ñ" travels as plain UTF-8.
    QCOMPARE(e.servidor.recibidas.first().cuerpo,
             QStringLiteral("{\"username\":\" ana \",\"password\":\" clave\\\"ñ \"}").toUtf8());
}

void TstIngreso::ingresoPorNavegador() {
    Entorno e;
    // The state is echoed from the opened address, as the service would do. The code is written as
    // c%2B1 so that the exchange below shows whether it was decoded to "c+1" exactly once.
    e.navegador.responder = [](const QUrl& abierta) {
        return QUrl(QStringLiteral("zelvo://callback?code=c%2B1&state=") + parametro(abierta, "state"));
    };
    e.servidor.manejador = [](const PeticionRecibida& p) {
        if (p.ruta == "/api/user") return RespuestaPrueba::json(200, R"({"id":1})");
        return RespuestaPrueba::json(200, R"({"token":"tk","user":{"id":1}})");
    };
    esperar(e.api.loginNavegador());

    // The authorization address: base + /app/conectar and exactly four parameters in this order.
    const QUrl& a = e.navegador.abierta;
    QCOMPARE(a.adjusted(QUrl::RemoveQuery).toString(), e.servidor.base() + "/app/conectar");
    const auto items = QUrlQuery(a).queryItems(QUrl::FullyDecoded);
    QStringList nombres;
    for (const auto& [n, v] : items)
        nombres << n;
    QCOMPARE(nombres, (QStringList{"redirect_uri", "state", "code_challenge", "dispositivo"}));
    QCOMPARE(parametro(a, "redirect_uri"), QStringLiteral("zelvo://callback"));
    // parametro decodes, so the line above would also accept an address with the colon and slashes
    // left bare; this one looks at the encoded bytes.
    QVERIFY(a.toEncoded().contains("redirect_uri=zelvo%3A%2F%2Fcallback"));
    QCOMPARE(parametro(a, "state").size(), 22);
    QCOMPARE(parametro(a, "dispositivo"), e.api._dispositivo());
    QCOMPARE(e.navegador.esquema, QStringLiteral("zelvo"));
    // Five minutes for the user to finish in the browser.
    QCOMPARE(e.navegador.opciones.limite, std::chrono::milliseconds(300000));
    QVERIFY(!e.navegador.opciones.privada);
    QVERIFY(e.navegador.opciones.paginaFinal.contains(QStringLiteral("<h1>Listo</h1>")));
    QVERIFY(e.navegador.opciones.paginaFinal.contains(QStringLiteral("lang=\"es\"")));

    // The exchange proves the verifier behind the challenge.
    const auto& canje = e.servidor.recibidas.first();
    QCOMPARE(canje.metodo + ' ' + canje.ruta, QByteArray("POST /api/app/token"));
    // There is no session yet, so the exchange must go out without credentials in its header.
    QVERIFY(!canje.cabeceras.contains("authorization"));
    const Json cuerpo = Json::parse(canje.cuerpo.toStdString());
    QCOMPARE(QString::fromStdString(cuerpo.begin().key()), QStringLiteral("code"));
    QCOMPARE(QString::fromStdString(cuerpo["code"].get<std::string>()), QStringLiteral("c+1"));
    const QString verificador = QString::fromStdString(cuerpo["code_verifier"].get<std::string>());
    QCOMPARE(verificador.size(), 43);
    QCOMPARE(pkce::challengeDe(verificador), parametro(a, "code_challenge"));

    QCOMPARE(e.api.token, std::optional<QString>(QStringLiteral("tk")));
    QCOMPARE(e.api.nombre, QString()); // no "name": empty, unlike the password sign-in
    // The numeric id is stored as text. Both answers above carry id 1, so this holds whichever of
    // them it is taken from.
    QCOMPARE(e.almacen.datos.value("persona"), QStringLiteral("1"));
}

void TstIngreso::retornoNoValido_data() {
    QTest::addColumn<QString>("retorno"); // %1 = the right state
    // Each row breaks one thing: the rows with a wrong or absent state bring a usable code, and
    // those with a missing or empty code bring the right state.
    QTest::newRow("otro state") << "zelvo://callback?code=c&state=otro";
    QTest::newRow("sin code") << "zelvo://callback?state=%1";
    QTest::newRow("code vacío") << "zelvo://callback?code=&state=%1";
    QTest::newRow("sin state") << "zelvo://callback?code=c";
    QTest::newRow("error del servicio") << "zelvo://callback?error=access_denied&state=%1";
}

void TstIngreso::retornoNoValido() {
    QFETCH(QString, retorno);
    Entorno e;
    e.navegador.responder = [&](const QUrl& abierta) {
        // replace changes the string in place, hence the copy. A row without %1 passes through
        // unchanged.
        return QUrl(QString(retorno).replace(QStringLiteral("%1"), parametro(abierta, "state")));
    };
    try {
        esperar(e.api.loginNavegador());
        QFAIL("debía fallar");
    } catch (const ApiError& err) {
        QCOMPARE(err.mensaje, QStringLiteral("Respuesta no válida del navegador. Intente de nuevo."));
        // Zero because the failure is not an HTTP answer, and expirada stays false so that it is
        // not taken for an ended session.
        QCOMPARE(err.estadoHttp, 0);
        QVERIFY(!err.expirada);
    }
    // The return address is checked before the exchange: a doubtful code never reaches the server.
    QVERIFY(e.servidor.recibidas.isEmpty());
    QVERIFY(!e.api.token);
}

// The same Api goes through both failures, so the second round also shows that it can be used
// again after a cancelled sign-in.
void TstIngreso::fallosDelNavegadorPasanTalCual() {
    Entorno e;
    for (const ErrorPlataforma& fallo : {ErrorPlataforma(QStringLiteral("CANCELED")),
                                         ErrorPlataforma(QStringLiteral("NAVEGADOR"), QStringLiteral("m"))}) {
        // With fallo set, responder can stay empty.
        e.navegador.fallo = fallo;
        try {
            esperar(e.api.loginNavegador());
            QFAIL("debía fallar");
        } catch (const ErrorPlataforma& err) {
            QCOMPARE(err.codigo, fallo.codigo);
            QCOMPARE(err.mensaje, fallo.mensaje);
        }
    }
    // Covers both rounds: a browser failure causes no request and stores nothing.
    QVERIFY(e.servidor.recibidas.isEmpty());
    QVERIFY(e.almacen.datos.isEmpty());
}

// The application object without a GUI is enough for the event loop that network requests need.
QTEST_GUILESS_MAIN(TstIngreso)
#include "tst_ingreso.moc"

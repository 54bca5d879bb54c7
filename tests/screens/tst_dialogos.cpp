// Dialogs and pushed pages as the screens await them: the initial selection of a text entry, the bridge
// to the application root, and pages that end only when closed.
#include "comun/dialogos_falsos.h"
#include "comun/esperar.h"
#include "comun/navegacion_falsa.h"
#include "screens/comun/dialogos.h"
#include "screens/comun/dialogos_raiz.h"
#include "screens/comun/texto_limite.h"
#include "screens/estilo.h"
#include "shell/navegador.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlExpression>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>
#include <memory>

// Links the statically built QML module into the test binary; raizDeLaAplicacion loads its root
// component from the resources under qrc:/Zelvo.
Q_IMPORT_QML_PLUGIN(ZelvoPlugin)

using namespace prueba;

namespace {

// A task followed without blocking: the test looks at it between events.
struct Curso {
    // Tells a pending task from one that ended without an answer: valor is an invalid QVariant in
    // both cases, so read it after hecho turns true.
    bool hecho = false;
    QVariant valor;
};

// The overloads bring each result type to QVariant so that one Curso can hold any of them. The
// task comes by value, which moves it into the coroutine frame and keeps it alive across the
// co_await.
QCoro::Task<QVariant> comoVariante(QCoro::Task<bool> t) {
    co_return QVariant(co_await t);
}
// An empty optional becomes an invalid QVariant, which stays distinct from an answer that is an
// empty string.
QCoro::Task<QVariant> comoVariante(QCoro::Task<std::optional<QString>> t) {
    const std::optional<QString> v = co_await t;
    co_return v ? QVariant(*v) : QVariant();
}
// A task without a value still needs something to compare, so its end is marked with a fixed text;
// sinRespuesta and the "informar" case expect this same text.
QCoro::Task<QVariant> comoVariante(QCoro::Task<> t) {
    co_await t;
    co_return QVariant(QStringLiteral("terminado"));
}

// Holds its own shared_ptr, so the Curso outlives a test that returns early on a failed check
// while the task is still pending. valor is written before hecho, so hecho implies a final value.
QCoro::Task<> seguir(QCoro::Task<QVariant> t, std::shared_ptr<Curso> c) {
    c->valor = co_await t;
    c->hecho = true;
}

// QCoro tasks start running when called, and dropping the returned Task does not cancel the
// coroutine. A request that ends without suspending therefore comes back with hecho already true,
// which sinRaiz and empujarHastaCerrada check before any event runs.
template <typename T> std::shared_ptr<Curso> empezar(QCoro::Task<T> t) {
    auto c = std::make_shared<Curso>();
    seguir(comoVariante(std::move(t)), c);
    return c;
}

// One request of each kind, as a screen makes it.
std::shared_ptr<Curso> pedir(Dialogos& d, const QString& tipo) {
    // Fields not named in these initialisers keep their defaults, and puenteHastaLaRaiz checks
    // some of those too: "Cancelar" here, "Guardar" for a text and "Entendido" for a notice.
    if (tipo == u"confirmar")
        return empezar(d.confirmar({.titulo = QStringLiteral("¿Eliminar?"),
                                    .texto = QStringLiteral("¿Eliminar «a.txt»?"),
                                    .aceptar = QStringLiteral("Eliminar"),
                                    .destructiva = true}));
    if (tipo == u"texto")
        return empezar(d.pedirTexto(
            {.titulo = QStringLiteral("Renombrar"), .inicial = QStringLiteral("a.txt"), .maximo = 40}));
    // Shared by "elegir" and "hoja". puenteHastaLaRaiz reads the icon from the first option and
    // the value, label and danger flag from the second, so their order and contents are tied to
    // its checks.
    const QList<OpcionDialogo> opciones{
        {QStringLiteral("a"), QStringLiteral("Uno"), QStringLiteral("ojo"), false},
        {QStringLiteral("b"), QStringLiteral("Dos"), QString(), true}};
    if (tipo == u"elegir")
        return empezar(d.elegir({.titulo = QStringLiteral("Área"),
                                 .texto = QStringLiteral("Elija"),
                                 .opciones = opciones,
                                 .actual = QStringLiteral("b")}));
    if (tipo == u"hoja")
        return empezar(d.hoja(
            {.titulo = QStringLiteral("a.txt"), .subtitulo = QStringLiteral("Sub"), .opciones = opciones}));
    // Reached by "informar" and by any name not matched above, so a misspelt kind ends up here
    // without an error.
    return empezar(d.informar(
        {.titulo = QStringLiteral("Aviso"), .texto = QStringLiteral("Hecho"), .descartable = false}));
}

// "confirmar" has to stay first: pendientesTerminan sends its late answer to request 0 and expects
// the value false there.
const QStringList kTipos{QStringLiteral("confirmar"), QStringLiteral("texto"), QStringLiteral("elegir"),
                         QStringLiteral("hoja"), QStringLiteral("informar")};

// What a request without an answer gives, by kind.
QVariant sinRespuesta(const QString& tipo) {
    // A confirmation has no "no answer" state of its own: dismissing it counts as false, a valid
    // QVariant, unlike the invalid one returned for a text or a choice.
    if (tipo == u"confirmar") return false;
    if (tipo == u"informar") return QStringLiteral("terminado");
    return QVariant();
}

// Registers a root with both singletons for the length of a scope. Since they are shared by all
// the tests, the destructor matters: a failed QCOMPARE returns early, and a root left behind would
// break sinRaiz, which needs none.
struct RaizRegistrada {
    RaizRegistrada() {
        DialogosRaiz::i().registrarRaiz();
        Navegador::i().registrarRaiz();
    }
    ~RaizRegistrada() {
        DialogosRaiz::i().retirarRaiz();
        Navegador::i().retirarRaiz();
    }
};

} // namespace

// Most request tests follow one path: pedir starts a task, the pedido signal carries its id, kind
// and data, responder gives the answer for that id, and the Curso shows when the task ended and
// with what. The singletons outlive each test, so every test must leave them without a root.
class TstDialogos : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other tests, because the style has to be chosen before any QML that
    // imports Qt Quick Controls is loaded.
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // fin is where the selection ends, counted from 0: at the last dot, so that typing replaces
    // the name and keeps the extension. In "informe final.pdf" that dot is at index 13.
    void seleccionInicialDelTexto_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<int>("fin");
        QTest::newRow("nombre y extensión") << "informe final.pdf" << 13;
        // When the last dot is at index 0 the name has no extension to spare, so all 4 characters
        // are selected. ".config.json" below has a later dot, at index 7, and stops there.
        QTest::newRow("solo un punto al principio") << ".env" << 4;
        QTest::newRow("varios puntos: el último") << "a.b.c" << 3;
        QTest::newRow("sin punto") << "sin punto" << 9;
        QTest::newRow("punto al final") << "archivo." << 7;
        QTest::newRow("oculto con extensión") << ".config.json" << 7;
        QTest::newRow("vacío") << "" << 0;
        QTest::newRow("dos extensiones") << "copia.tar.gz" << 9;
    }
    void seleccionInicialDelTexto() {
        QFETCH(QString, texto);
        QFETCH(int, fin);
        QCOMPARE(seleccionInicial(texto), (Seleccion{0, fin}));
    }

    // An edit at a length limit keeps whole characters of what it put in, and never cuts what was
    // there. Cursor -1: the edit fits and stays as it is.
    void limiteEnCaracteres_data() {
        // maximo counts code points while cursor counts UTF-16 units, so the two differ once a
        // text holds an emoji.
        QTest::addColumn<QString>("antes");
        QTest::addColumn<QString>("despues");
        QTest::addColumn<int>("maximo");
        QTest::addColumn<QString>("texto");
        QTest::addColumn<int>("cursor");
        // Each face is one code point but two UTF-16 units. The two faces share their first unit
        // and differ in the second, which the last row depends on.
        const QString cara = QStringLiteral("\U0001F600"), otra = QStringLiteral("\U0001F601");
        // A flag is two code points, four units in all, that are shown as one character.
        const QString bandera = QStringLiteral("\U0001F1EA\U0001F1F8");
        const QString acento = QStringLiteral("\u0301"); // combining acute, as in NFD text
        // "abcd" and a face make 5 characters in 6 units; counting units would wrongly cut it at a
        // limit of 5.
        QTest::newRow("emoji justo al límite") << "abcd"
                                               << "abcd" + cara << 5 << "abcd" + cara << -1;
        // The 4 letters leave room for one face of the two; the cursor lands after it, at 4 + 2 =
        // 6 units.
        QTest::newRow("pegado: el que no cabe sale entero")
            << "abcd"
            << "abcd" + cara + cara << 5 << "abcd" + cara << 6;
        // "ab" and "cd" were there before and take 4 of the 5, so one pasted face stays. The
        // cursor goes after that face, at 2 + 2 = 4, and not at the end of the text.
        QTest::newRow("pegado en medio: lo de después queda")
            << "abcd"
            << "ab" + cara + cara + "cd" << 5 << "ab" + cara + "cd" << 4;
        QTest::newRow("tecleado con el campo lleno") << "abcde"
                                                     << "abcde" + cara << 5 << "abcde" << 5;
        // After "abcd" one place is left, but "e" with its accent needs two. Keeping the bare "e"
        // would change the letter, so both go.
        QTest::newRow("NFD: letra y acento juntos o nada") << "abc"
                                                           << "abcde" + acento + "f" << 5 << "abcd" << 4;
        QTest::newRow("NFD justo al límite") << "abc"
                                             << "abcde" + acento << 6 << "abcde" + acento << -1;
        // The accent joins an "e" that was already there. Just the accent is dropped; the old
        // letter stays although the two form one visible character.
        QTest::newRow("acento tecleado con el campo lleno") << "abce"
                                                            << "abce" + acento << 4 << "abce" << 4;
        QTest::newRow("marcas bidi cuentan una a una")
            << "" << QStringLiteral("\u200Fabc\u200Edef") << 5 << QStringLiteral("\u200Fabc\u200E") << 5;
        // "a" and one flag take 3 of 4. The place left would hold half of the second flag, so that
        // flag goes whole, and the cursor is at 1 + 4 = 5 units.
        QTest::newRow("bandera entera o nada") << "a"
                                               << "a" + bandera + bandera << 4 << "a" + bandera << 5;
        // "XYZ" gives way to "123456" between "ab" and "cd". Those 4 kept characters leave 2 of
        // the 6 places, so "12" goes in and the cursor follows it at 4.
        QTest::newRow("selección reemplazada") << "abXYZcd"
                                               << "ab123456cd" << 6 << "ab12cd" << 4;
        // Comparing old and new text unit by unit would find the common start ending inside the
        // face. The changed part has to begin at the whole character: the new face stays, "b"
        // goes, and the cursor is at 1 + 2 = 3.
        QTest::newRow("par cambiado en su segunda mitad")
            << "a" + cara << "a" + otra + "b" << 2 << "a" + otra << 3;
    }
    void limiteEnCaracteres() {
        QFETCH(QString, antes);
        QFETCH(QString, despues);
        QFETCH(int, maximo);
        QFETCH(QString, texto);
        QFETCH(int, cursor);
        const textoLimite::Recorte r = textoLimite::limitar(antes, despues, maximo);
        QCOMPARE(r.texto, texto);
        QCOMPARE(r.cortado, cursor >= 0);
        // A row with -1 expects no cut, so there is no cursor position to compare.
        if (r.cortado) QCOMPARE(r.cursor, qsizetype(cursor));
        QVERIFY(textoLimite::largo(r.texto) <= maximo);
    }

    void cortarYContarCaracteres() {
        const QString cara = QStringLiteral("\U0001F600");
        QCOMPARE(textoLimite::largo(cara + "a"), qsizetype(2));
        // Half a surrogate pair on its own still counts as one character.
        QCOMPARE(textoLimite::largo(cara.first(1)), qsizetype(1));
        QCOMPARE(textoLimite::cortar(cara.repeated(5), 3), cara.repeated(3));
        // Four code points with a limit of 3: the "e" and its accent do not both fit, so the
        // result is shorter than the limit.
        QCOMPARE(textoLimite::cortar(QStringLiteral("abe\u0301"), 3), QStringLiteral("ab"));
        QCOMPARE(textoLimite::cortar(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    }

    // Each kind reaches the root with its data and ends with the root's answer, and only then.
    void puenteHastaLaRaiz() {
        RaizRegistrada raiz;
        DialogosRaiz& d = DialogosRaiz::i();
        QSignalSpy pedidos(&d, &DialogosRaiz::pedido);
        struct Caso {
            QString tipo;
            QVariant respuesta;
            QVariant esperado;
        };
        // The text case also covers trimming: the answer comes with spaces around it and the
        // request ends without them.
        const QList<Caso> casos{
            {QStringLiteral("confirmar"), true, true},
            {QStringLiteral("confirmar"), QVariant(), false},
            {QStringLiteral("texto"), QStringLiteral("  nuevo.txt  "), QStringLiteral("nuevo.txt")},
            {QStringLiteral("texto"), QVariant(), QVariant()},
            {QStringLiteral("elegir"), QStringLiteral("a"), QStringLiteral("a")},
            {QStringLiteral("hoja"), QStringLiteral("b"), QStringLiteral("b")},
            {QStringLiteral("hoja"), QVariant(), QVariant()},
            {QStringLiteral("informar"), true, QStringLiteral("terminado")},
        };
        for (const Caso& caso : casos) {
            // Leaves just the current request in the spy, so index 0 below is the right one in
            // each round.
            pedidos.clear();
            auto curso = pedir(d, caso.tipo);
            // No event has run since pedir, so this also requires the signal to be emitted during
            // the call itself.
            QCOMPARE(pedidos.size(), 1);
            const int id = pedidos[0][0].toInt();
            QCOMPARE(pedidos[0][1].toString(), caso.tipo);
            const QVariantMap datos = pedidos[0][2].toMap();
            // Runs the event loop so that a task ending too early would show before the check that
            // it is still pending.
            girarBucle(20);
            QVERIFY2(!curso->hecho, qPrintable(caso.tipo));
            d.responder(id + 1000, caso.respuesta); // someone else's answer
            girarBucle(20);
            QVERIFY2(!curso->hecho, qPrintable(caso.tipo));
            d.responder(id, caso.respuesta);
            QTRY_VERIFY_WITH_TIMEOUT(curso->hecho, 10000);
            QCOMPARE(curso->valor, caso.esperado);

            if (caso.tipo == u"confirmar") {
                QCOMPARE(datos.value("titulo").toString(), QStringLiteral("¿Eliminar?"));
                QCOMPARE(datos.value("texto").toString(), QStringLiteral("¿Eliminar «a.txt»?"));
                QCOMPARE(datos.value("aceptar").toString(), QStringLiteral("Eliminar"));
                QCOMPARE(datos.value("cancelar").toString(), QStringLiteral("Cancelar"));
                QCOMPARE(datos.value("destructiva").toBool(), true);
            } else if (caso.tipo == u"texto") {
                QCOMPARE(datos.value("inicial").toString(), QStringLiteral("a.txt"));
                QCOMPARE(datos.value("boton").toString(), QStringLiteral("Guardar"));
                QCOMPARE(datos.value("maximo").toInt(), 40);
            } else if (caso.tipo == u"elegir" || caso.tipo == u"hoja") {
                const QVariantList opciones = datos.value("opciones").toList();
                QCOMPARE(opciones.size(), 2);
                const QVariantMap segunda = opciones[1].toMap();
                QCOMPARE(segunda.value("valor").toString(), QStringLiteral("b"));
                QCOMPARE(segunda.value("etiqueta").toString(), QStringLiteral("Dos"));
                QCOMPARE(segunda.value("peligro").toBool(), true);
                QCOMPARE(opciones[0].toMap().value("icono").toString(), QStringLiteral("ojo"));
                if (caso.tipo == u"elegir")
                    QCOMPARE(datos.value("actual").toString(), QStringLiteral("b"));
                else
                    QCOMPARE(datos.value("subtitulo").toString(), QStringLiteral("Sub"));
            } else {
                QCOMPARE(datos.value("descartable").toBool(), false);
                QCOMPARE(datos.value("boton").toString(), QStringLiteral("Entendido"));
            }
        }
    }

    // Two dialogs at once: each answer goes to its own request; a repeated one changes nothing.
    void respuestasPorPedido() {
        RaizRegistrada raiz;
        DialogosRaiz& d = DialogosRaiz::i();
        QSignalSpy pedidos(&d, &DialogosRaiz::pedido);
        auto primero = pedir(d, QStringLiteral("texto"));
        auto segundo = pedir(d, QStringLiteral("texto"));
        QCOMPARE(pedidos.size(), 2);
        // Answers in the opposite order to the requests; matching by arrival instead of by id
        // would end the first one here.
        d.responder(pedidos[1][0].toInt(), QStringLiteral("dos"));
        QTRY_VERIFY_WITH_TIMEOUT(segundo->hecho, 10000);
        QVERIFY(!primero->hecho);
        // Repeats the id of a request that has already ended, with another text, so a second
        // delivery would show up in the final comparison.
        d.responder(pedidos[1][0].toInt(), QStringLiteral("otra vez"));
        d.responder(pedidos[0][0].toInt(), QStringLiteral("uno"));
        QTRY_VERIFY_WITH_TIMEOUT(primero->hecho, 10000);
        QCOMPARE(primero->valor, QVariant(QStringLiteral("uno")));
        QCOMPARE(segundo->valor, QVariant(QStringLiteral("dos")));
    }

    // With no root nothing is shown and every request ends at once with no answer.
    void sinRaiz() {
        DialogosRaiz& d = DialogosRaiz::i();
        // A precondition rather than a result: a root left by an earlier test would leave the
        // requests below pending.
        QVERIFY(!d.existe());
        QSignalSpy pedidos(&d, &DialogosRaiz::pedido);
        QSignalSpy avisos(&d, &DialogosRaiz::avisoPedido);
        for (const QString& tipo : kTipos) {
            auto curso = pedir(d, tipo);
            // Checked without running the event loop, because a caller with no root must get its
            // result before the call returns.
            QVERIFY2(curso->hecho, qPrintable(tipo));
            QCOMPARE(curso->valor, sinRespuesta(tipo));
        }
        // A notice has no task to follow, so the empty avisos spy is what shows it was dropped.
        d.aviso(QStringLiteral("Hola"));
        QCOMPARE(pedidos.size(), 0);
        QCOMPARE(avisos.size(), 0);
    }

    // A replaced navigation (sign-in after expiry) or a root that goes ends every pending dialog with no
    // answer and closes it; a late answer changes nothing.
    void pendientesTerminan_data() {
        QTest::addColumn<bool>("reemplazo");
        QTest::newRow("navegación reemplazada") << true;
        QTest::newRow("raíz retirada") << false;
    }
    void pendientesTerminan() {
        QFETCH(bool, reemplazo);
        // Held by pointer so that one of the rows can withdraw the root halfway through the test;
        // in the other it goes when the test ends.
        auto raiz = std::make_unique<RaizRegistrada>();
        DialogosRaiz& d = DialogosRaiz::i();
        QSignalSpy pedidos(&d, &DialogosRaiz::pedido);
        QSignalSpy terminados(&d, &DialogosRaiz::terminado);
        QList<std::shared_ptr<Curso>> cursos;
        for (const QString& tipo : kTipos)
            cursos.append(pedir(d, tipo));
        girarBucle(20);
        if (reemplazo)
            Navegador::i().reemplazarTodo(QStringLiteral("LoginPage"));
        else
            raiz.reset();
        for (int i = 0; i < kTipos.size(); ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(cursos[i]->hecho, 10000);
            QCOMPARE(cursos[i]->valor, sinRespuesta(kTipos[i]));
        }
        // One terminado per request: the signal that tells the root to close a dialog it is still
        // showing.
        QCOMPARE(terminados.size(), kTipos.size());
        // Request 0 is the "confirmar" one, already ended with false. Were the late true applied,
        // its value would change.
        d.responder(pedidos[0][0].toInt(), true);
        girarBucle(20);
        QCOMPARE(cursos[0]->valor, QVariant(false));
    }

    // The screens reach the root's dialogs unless a test put others in place, and only while it lives.
    void dialogosEnUso() {
        // QCOMPARE needs both sides of one type, so the root's address is first converted to the
        // base class pointer.
        QCOMPARE(&Dialogos::i(), static_cast<Dialogos*>(&DialogosRaiz::i()));
        {
            // The inner scope ends the fake's life before the last check, which expects the root's
            // dialogs to be back in use.
            DialogosFalsos falsos;
            // The answer is set before the request because esperar blocks until the task ends. The
            // spaces show that trimming applies with the fake in place too.
            falsos.responder(QStringLiteral("  x  "));
            QCOMPARE(&Dialogos::i(), static_cast<Dialogos*>(&falsos));
            QCOMPARE(esperar(Dialogos::i().pedirTexto({.titulo = QStringLiteral("Renombrar")})),
                     std::optional<QString>(QStringLiteral("x")));
            QCOMPARE(falsos.cuantos(QStringLiteral("texto")), 1);
        }
        QCOMPARE(&Dialogos::i(), static_cast<Dialogos*>(&DialogosRaiz::i()));
    }

    // A pushed page is awaited until its own closing; replacing the navigation or losing the root ends it.
    void empujarHastaCerrada() {
        Navegador& n = Navegador::i();
        // No root: nothing is pushed and the call ends at once.
        QSignalSpy empujes(&n, &Navegador::empujarPedido);
        // Needs to run before the fake root below exists, since that one would accept the push.
        auto sinRaiz = empezar(n.empujar(QStringLiteral("VisorPage")));
        QVERIFY(sinRaiz->hecho);
        QCOMPARE(empujes.size(), 0);

        NavegacionFalsa raiz;
        auto curso = empezar(n.empujar(QStringLiteral("VisorPage"), {{QStringLiteral("nombre"), "a.txt"}}));
        auto otro = empezar(n.empujar(QStringLiteral("OtraPage")));
        QCOMPARE(raiz.empujes.size(), 2);
        QCOMPARE(raiz.empujes[0].pantalla, QStringLiteral("VisorPage"));
        QCOMPARE(raiz.empujes[0].propiedades.value("nombre").toString(), QStringLiteral("a.txt"));
        girarBucle(20);
        QVERIFY(!curso->hecho);
        // Closes "OtraPage", the later push. The first page must stay awaited, so its end cannot
        // depend on whichever page happens to close.
        raiz.cerrarUltima();
        QTRY_VERIFY_WITH_TIMEOUT(otro->hecho, 10000);
        girarBucle(20);
        QVERIFY(!curso->hecho);
        n.cerrada(raiz.empujes[0].id);
        QTRY_VERIFY_WITH_TIMEOUT(curso->hecho, 10000);

        // A root that closes the page while it is asked for (a name it does not know).
        raiz.cerrarAlInstante = true;
        auto alInstante = empezar(n.empujar(QStringLiteral("NoExiste")));
        QTRY_VERIFY_WITH_TIMEOUT(alInstante->hecho, 10000);
        // Back to normal, or the next page would end by itself and the replacement would prove
        // nothing.
        raiz.cerrarAlInstante = false;

        auto reemplazada = empezar(n.empujar(QStringLiteral("VisorPage")));
        n.reemplazarTodo(QStringLiteral("LoginPage"));
        QTRY_VERIFY_WITH_TIMEOUT(reemplazada->hecho, 10000);

        auto sinVentana = empezar(n.empujar(QStringLiteral("VisorPage")));
        n.retirarRaiz();
        QTRY_VERIFY_WITH_TIMEOUT(sinVentana->hecho, 10000);
        n.registrarRaiz(); // for the fake's own leaving
    }

    // The real root: a request reaches its dialog layer, a pushed page goes over the screen with its
    // properties and the call ends when the page leaves the stack (Escape, a pop, a replacement).
    void raizDeLaAplicacion() {
        QQmlApplicationEngine motor;
        // Lets imports of the module resolve from the resources. This, the image provider and the
        // initial properties all have to be in place before load, which creates the root object.
        motor.addImportPath(QStringLiteral("qrc:/"));
        motor.addImageProvider(QStringLiteral("marca"), new ProveedorMarca);
        motor.setInitialProperties({{QStringLiteral("haySesion"), false}});
        motor.load(QUrl(QStringLiteral("qrc:/Zelvo/screens/ZelvoApp.qml")));
        // load reports no failure by return value; a QML error shows up as an empty list of root
        // objects.
        QCOMPARE(motor.rootObjects().size(), 1);
        auto* ventana = qobject_cast<QQuickWindow*>(motor.rootObjects().first());
        QVERIFY(ventana);
        ventana->setVisible(true);
        ventana->requestActivate();
        // The Escape round below sends a key to this window, which needs the focus to handle it.
        QVERIFY(QTest::qWaitForWindowActive(ventana));

        // A dialog asked from C++ opens in the window and its answer comes back.
        auto* capa = ventana->findChild<QObject*>(QStringLiteral("capaDialogos"));
        QVERIFY(capa);
        QSignalSpy respondidos(capa, SIGNAL(respondido(int, QVariant)));
        auto confirmado = pedir(DialogosRaiz::i(), QStringLiteral("confirmar"));
        QObject* dialogo = nullptr;
        // The assignment sits inside the condition so that the search is repeated on each try
        // until the dialog has been created.
        QTRY_VERIFY_WITH_TIMEOUT((dialogo = ventana->findChild<QObject*>(QStringLiteral("dialogoConfirmar"))),
                                 10000);
        // A popup's opened turns true once its enter transition is over, so the answer is not sent
        // to a dialog that is still appearing.
        QTRY_VERIFY_WITH_TIMEOUT(dialogo->property("opened").toBool(), 10000);
        QMetaObject::invokeMethod(dialogo, "responder", Q_ARG(QVariant, true));
        QTRY_VERIFY_WITH_TIMEOUT(confirmado->hecho, 10000);
        QCOMPARE(confirmado->valor, QVariant(true));

        QQmlComponent pagina(&motor);
        // A minimal page made in place. It declares nombre so that the property given to empujar
        // has somewhere to go and can be read back.
        pagina.setData("import QtQuick\nItem { property string nombre }", QUrl());
        QVERIFY(pagina.isReady());
        // Puts the page under the name "Prueba", the one pushed below; "NoExiste" has no entry
        // here, which the last check uses.
        ventana->setProperty("paginas",
                             QVariantMap{{QStringLiteral("Prueba"), QVariant::fromValue(&pagina)}});
        auto* nav = ventana->findChild<QObject*>(QStringLiteral("nav"));
        QVERIFY(nav);
        // The depth before any push; each round must return to it, so the next one starts from the
        // same state.
        const int base = nav->property("depth").toInt();

        enum Cierre { Escape, Pop, Reemplazo };
        for (Cierre cierre : {Escape, Pop, Reemplazo}) {
            auto curso = empezar(
                Navegador::i().empujar(QStringLiteral("Prueba"), {{QStringLiteral("nombre"), "a.txt"}}));
            QCOMPARE(nav->property("depth").toInt(), base + 1);
            auto* arriba = nav->property("currentItem").value<QObject*>();
            QVERIFY(arriba);
            QCOMPARE(arriba->property("nombre").toString(), QStringLiteral("a.txt"));
            girarBucle(20);
            QVERIFY(!curso->hecho);
            if (cierre == Escape)
                QTest::keyClick(ventana, Qt::Key_Escape);
            else if (cierre == Pop)
                QQmlExpression(motor.rootContext(), nav, QStringLiteral("pop()")).evaluate();
            else
                Navegador::i().reemplazarTodo(QStringLiteral("LoginPage"));
            QTRY_VERIFY_WITH_TIMEOUT(curso->hecho, 10000);
            QCOMPARE(nav->property("depth").toInt(), base);
        }

        // A name the root does not know pushes nothing and ends at once.
        auto desconocida = empezar(Navegador::i().empujar(QStringLiteral("NoExiste")));
        // No event has run since the push, so the refusal must reach the caller within the call
        // itself.
        QVERIFY(desconocida->hecho);
        QCOMPARE(nav->property("depth").toInt(), base);
    }
};

// Supplies main and runs the private slots. The moc output is included after it because the
// Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(TstDialogos)
#include "tst_dialogos.moc"

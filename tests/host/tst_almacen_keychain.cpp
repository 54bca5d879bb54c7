// The real secure store through the desktop's Secret Service. Run inside con_llavero.sh; with
// ZELVO_SIN_LLAVERO=1 it runs where no store can be reached and checks that sign-in says so.
#include "almacen_keychain.h"
#include "comun/esperar.h"
#include "comun/servidor_prueba.h"
#include "platform/errores.h"
#include "service/api.h"

#include <QNetworkAccessManager>
#include <QtTest>

using namespace prueba;

namespace {
// Both storage tests work under this one service name, so each has to leave it empty:
// guardaLeeYBorra begins by expecting no token at all.
const QString kServicio = QStringLiteral("app.qn.zelvo.prueba");
}

// ZELVO_SIN_LLAVERO splits the tests into two runs. Unset, the first two talk to a real keyring;
// set, only the sign-in without a store runs and the others are skipped.
class TstAlmacenKeychain : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsSet("ZELVO_SIN_LLAVERO")) return;
        // A failure here keeps Qt Test from running the other slots, so a start outside the script
        // stops with this message.
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "ejecutar con con_llavero.sh");
    }

    void guardaLeeYBorra() {
        if (qEnvironmentVariableIsSet("ZELVO_SIN_LLAVERO")) QSKIP("sin llavero");
        AlmacenKeychain almacen(kServicio, Api::clavesAlmacen());
        QCOMPARE(esperar(almacen.leer(QStringLiteral("token"))), std::nullopt);
        // Accents, a character outside the basic plane, quotes and a final line break: a store
        // that trims or re-encodes the text would fail the comparison below.
        const QString valor = QStringLiteral("tök€n 😀 \"x\"\n");
        esperar(almacen.escribir(QStringLiteral("token"), valor));
        esperar(almacen.escribir(QStringLiteral("pref_sync"), QStringLiteral("1")));
        // The second write to the same key must replace the first: the other handle reads "0".
        esperar(almacen.escribir(QStringLiteral("pref_sync"), QStringLiteral("0")));

        // Another handle on the same service sees the same entries.
        AlmacenKeychain otro(kServicio, Api::clavesAlmacen());
        QCOMPARE(esperar(otro.leer(QStringLiteral("token"))), std::optional<QString>(valor));
        QCOMPARE(esperar(otro.leer(QStringLiteral("pref_sync"))),
                 std::optional<QString>(QStringLiteral("0")));
        // Other programs' entries are not ours.
        AlmacenKeychain ajeno(QStringLiteral("otro.programa"), Api::clavesAlmacen());
        QCOMPARE(esperar(ajeno.leer(QStringLiteral("token"))), std::nullopt);

        esperar(almacen.borrar(QStringLiteral("token")));
        esperar(almacen.borrar(QStringLiteral("token"))); // already gone: not a failure
        QCOMPARE(esperar(otro.leer(QStringLiteral("token"))), std::nullopt);

        // Every key Api lists is filled first, so that borrarTodo has something to remove for each
        // one.
        for (const QString& clave : Api::clavesAlmacen())
            esperar(almacen.escribir(clave, QStringLiteral("v")));
        esperar(almacen.borrarTodo());
        for (const QString& clave : Api::clavesAlmacen())
            QCOMPARE(esperar(otro.leer(clave)), std::nullopt);
    }

    void sesionCompletaConElLlaveroReal() {
        if (qEnvironmentVariableIsSet("ZELVO_SIN_LLAVERO")) QSKIP("sin llavero");
        // Any path but /api/user gets the sign-in answer, so this server does not check which
        // address login calls.
        ServidorPrueba servidor([](const PeticionRecibida& p) {
            if (p.ruta == "/api/user") return RespuestaPrueba::json(200, R"({"id":9})");
            return RespuestaPrueba::json(200, R"({"token":"tk-real","user":{"name":"Ana"}})");
        });
        QNetworkAccessManager red;
        AlmacenKeychain almacen(kServicio, Api::clavesAlmacen());
        {
            // This Api is destroyed before the next one is built, so the token and name checked
            // below can only have come from the store.
            Api api(QUrl(servidor.base()), &red, &almacen);
            esperar(api.login(QStringLiteral("ana"), QStringLiteral("x")));
        }
        Api despues(QUrl(servidor.base()), &red, &almacen);
        QVERIFY(esperar(despues.cargarSesion()));
        QCOMPARE(despues.token, std::optional<QString>(QStringLiteral("tk-real")));
        QCOMPARE(despues.nombre, QStringLiteral("Ana"));
        // logout must clear the stored entries too: loading again finds no session, and "persona"
        // is gone as well.
        esperar(despues.logout());
        QVERIFY(!esperar(despues.cargarSesion()));
        QCOMPARE(esperar(almacen.leer(QStringLiteral("persona"))), std::nullopt);
    }

    void sinAlmacenElIngresoLoDice() {
        if (!qEnvironmentVariableIsSet("ZELVO_SIN_LLAVERO")) QSKIP("con llavero");
        ServidorPrueba servidor([](const PeticionRecibida&) {
            return RespuestaPrueba::json(200, R"({"token":"tk","user":{"name":"Ana"}})");
        });
        QNetworkAccessManager red;
        AlmacenKeychain almacen(kServicio, Api::clavesAlmacen());
        Api api(QUrl(servidor.base()), &red, &almacen);
        // esperar rethrows what the task threw. QFAIL is reached only if the sign-in succeeded
        // without a store.
        try {
            esperar(api.login(QStringLiteral("ana"), QStringLiteral("x")));
            QFAIL("debía fallar");
        } catch (const ErrorPlataforma& e) {
            QCOMPARE(e.codigo, QStringLiteral("ALMACEN"));
            QCOMPARE(e.mensaje, mensajeAlmacenAusente());
        }
        // The server did hand out a token, but a sign-in that could not be saved must not leave it
        // in memory.
        QVERIFY(!api.token);
        // A store out of reach throws here, whereas a reachable store without a session makes
        // cargarSesion return false.
        QVERIFY_THROWS_EXCEPTION(ErrorPlataforma, esperar(api.cargarSesion()));
    }
};

QTEST_GUILESS_MAIN(TstAlmacenKeychain)
#include "tst_almacen_keychain.moc"

// The main window on Linux: the close button only hides, Ctrl+Q asks to quit, and a hidden start
// keeps it off screen.
#include "comun/esperar.h"
#include "escritorio_linux.h"
#include "platform/tiempos.h"

#include <QQuickWindow>
#include <QtTest>

using namespace prueba;

class TstVentanaLinux : public QObject {
    Q_OBJECT
private slots:
    // Only a whole argument after the program name counts: "--oculta=1" and "x--oculta" give
    // false, and so does a list whose sole entry, the program itself, is "--oculta".
    void argumentoOculta_data() {
        QTest::addColumn<QStringList>("argumentos");
        QTest::addColumn<bool>("oculta");
        QTest::newRow("sin argumentos") << QStringList{"zelvo"} << false;
        QTest::newRow("exacto") << QStringList{"zelvo", "--oculta"} << true;
        QTest::newRow("entre otros") << QStringList{"zelvo", "-x", "--oculta", "y"} << true;
        QTest::newRow("con letra de más") << QStringList{"zelvo", "--ocultas"} << false;
        QTest::newRow("contenido en otro") << QStringList{"zelvo", "x--oculta"} << false;
        QTest::newRow("con valor") << QStringList{"zelvo", "--oculta=1"} << false;
        QTest::newRow("es el programa") << QStringList{"--oculta"} << false;
    }
    void argumentoOculta() {
        QFETCH(QStringList, argumentos);
        QFETCH(bool, oculta);
        QCOMPARE(esInicioOculto(argumentos), oculta);
    }

    void cerrarOcultaYElProcesoSigue() {
        // By default Qt quits when the last window closes, and this case closes its only one.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QSignalSpy salida(qApp, &QCoreApplication::aboutToQuit);
        QQuickWindow w;
        VentanaLinux ventana(false);
        ventana.adjuntar(&w);
        ventana.prevenirCierre(true);
        int cierres = 0;
        // The hiding is done here, in the callback, while close() itself returns false.
        ventana.alCerrar = [&] {
            ++cierres;
            ventana.ocultar();
        };
        ventana.mostrar();
        QVERIFY(ventana.visible());

        QVERIFY(!w.close()); // refused: the window stays, only hidden
        QCOMPARE(cierres, 1);
        QVERIFY(!ventana.visible());
        // Lets pending events run, so a quit queued by the close would reach the spy before it is
        // checked.
        girarBucle(50);
        QVERIFY(salida.isEmpty());

        ventana.mostrar();
        QVERIFY(ventana.visible());
        // With prevention lifted, destruir must not pass through alCerrar again: cierres stays at
        // 1.
        ventana.prevenirCierre(false);
        ventana.destruir();
        QCOMPARE(cierres, 1);
        QVERIFY(!ventana.visible());
    }

    // Ctrl+Q asks to quit; other keys with or without Ctrl do not.
    void atajoDeSalida_data() {
        QTest::addColumn<int>("tecla");
        QTest::addColumn<int>("modificadores");
        QTest::addColumn<bool>("sale");
        QTest::newRow("Ctrl+Q") << int(Qt::Key_Q) << int(Qt::ControlModifier) << true;
        QTest::newRow("Q") << int(Qt::Key_Q) << int(Qt::NoModifier) << false;
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier) << false;
        // Modifiers must match exactly; containing Ctrl is not enough.
        QTest::newRow("Ctrl+Mayús+Q")
            << int(Qt::Key_Q) << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
        QTest::newRow("Alt+Q") << int(Qt::Key_Q) << int(Qt::AltModifier) << false;
    }
    void atajoDeSalida() {
        QFETCH(int, tecla);
        QFETCH(int, modificadores);
        QFETCH(bool, sale);
        QQuickWindow w;
        VentanaLinux ventana(false);
        ventana.adjuntar(&w);
        int salidas = 0;
        ventana.alPedirSalida = [&] { ++salidas; };
        ventana.mostrar();
        QTest::keyClick(&w, Qt::Key(tecla), Qt::KeyboardModifiers(modificadores));
        QCOMPARE(salidas, sale ? 1 : 0);
    }

    void inicioOcultoLuegoNormal() {
        // The hidden phase ends by time. At 200 ms, the 50 ms spin below still falls inside it,
        // and QTRY_VERIFY then waits for its end.
        Tiempos::i().finOculta = std::chrono::milliseconds(200);
        QQuickWindow w;
        VentanaLinux ventana(true);
        ventana.adjuntar(&w);
        ventana.mostrar();
        w.show(); // a show request from anywhere else is put away as well
        girarBucle(50);
        QVERIFY(!w.isVisible());
        QTRY_VERIFY(!ventana.oculta());
        QVERIFY(!w.isVisible()); // still hidden until something shows it
        ventana.mostrar();
        QVERIFY(w.isVisible());
        // Puts the default times back for whatever runs later in this process.
        Tiempos::i() = Tiempos();
    }

    // The scene is built by the first request that really shows the window, once: never during the
    // hidden start, whose 3 s count from the app's first request even without a window.
    void escenaAlMostrarPorPrimeraVez_data() {
        QTest::addColumn<bool>("oculta");
        QTest::newRow("inicio normal") << false;
        QTest::newRow("inicio oculto") << true;
    }
    void escenaAlMostrarPorPrimeraVez() {
        QFETCH(bool, oculta);
        Tiempos::i().finOculta = std::chrono::milliseconds(200);
        QQuickWindow w;
        VentanaLinux ventana(oculta);
        int creadas = 0;
        ventana.crearEscena = [&] {
            ++creadas;
            ventana.adjuntar(&w);
        };
        ventana.mostrar();
        if (oculta) {
            QCOMPARE(creadas, 0);
            QVERIFY(!ventana.ventana());
            QVERIFY(!ventana.visible());
            QTRY_VERIFY(!ventana.oculta());
            QCOMPARE(creadas, 0); // the end of the hidden start shows nothing by itself
            ventana.mostrar();
        }
        QCOMPARE(creadas, 1);
        QVERIFY(w.isVisible());
        ventana.ocultar();
        QVERIFY(!ventana.visible());
        ventana.mostrar();
        QCOMPARE(creadas, 1);
        QVERIFY(w.isVisible());
        Tiempos::i() = Tiempos();
    }
};

QTEST_MAIN(TstVentanaLinux)
#include "tst_ventana_linux.moc"

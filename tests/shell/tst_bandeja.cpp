// The tray: its menu as a function of the synchronizer's and the updater's state, and its commands.
#include "comun/esperar.h"
#include "comun/plataforma_falsa.h"
#include "service/api.h"
#include "shell/bandeja.h"
#include "shell/bandeja_menu.h"

#include <QtTest>

namespace {
// Compact form of a menu: "key|label|d" per item, "-" for a separator.
QStringList compacto(const QList<ItemMenu>& items);
// Flattens the menu depth first, so a whole tree compares as one list of strings and a mismatch
// points at a single row. The recursion adds one ">" per level: an item "pausar" holding a child
// "pausar_1h" gives "pausar|…" and then ">pausar_1h|…", and a grandchild would start with ">>".
QStringList compacto(const QList<ItemMenu>& items) {
    QStringList lineas;
    for (const auto& i : items) {
        // A separator is reduced to "-" before its other fields are read, so a key, label or
        // submenu set on it would not show in the comparison.
        if (i.separador) {
            lineas << QStringLiteral("-");
            continue;
        }
        // An item without a key and one with an empty key both start with "|", which is how the
        // status row reads in the expected lists. Enabled items get no suffix, so an unexpected
        // "|d" fails the comparison as much as a missing one.
        lineas << i.clave.value_or(QString()) + u'|' + i.etiqueta +
                      (i.desactivado ? QStringLiteral("|d") : QString());
        // A submenu's items follow their item, each behind ">".
        for (const QString& sub : compacto(i.submenu))
            lineas << QStringLiteral(">") + sub;
    }
    return lineas;
}
} // namespace

// The menu is tested as plain data with no desktop at all. The other tests each build their own
// fake desktop, and it has to exist before iniciar() because that is where the tray's effects are
// then read back.
class TstBandeja : public QObject {
    Q_OBJECT
private slots:
    void menu_data() {
        QTest::addColumn<QString>("estado");  // "" = no synchronizer
        QTest::addColumn<QString>("version"); // "" = no offer
        QTest::addColumn<bool>("pausa");
        QTest::addColumn<QStringList>("esperado");
        // With no synchronizer the pause entry is absent altogether, while the folder and sync
        // entries keep their place but are disabled.
        QTest::newRow("apagada sin oferta") << ""
                                            << "" << false
                                            << QStringList{"|Carpeta Zelvo: apagada|d",
                                                           "-",
                                                           "abrir|Abrir Zelvo",
                                                           "carpeta|Abrir mi carpeta Zelvo|d",
                                                           "sync|Sincronizar ahora|d",
                                                           "web|Ir a zelvo.app",
                                                           "-",
                                                           "salir|Salir de Zelvo"};
        // The last choice of the submenu carries the same key as its parent, "pausar"; only the
        // ">" tells the two rows apart here.
        QTest::newRow("activa con oferta") << QString::fromUtf8("Revisando…") << "1.4.0" << false
                                           << QStringList{QString::fromUtf8("|Carpeta Zelvo: Revisando…|d"),
                                                          QString::fromUtf8("pausar|Pausar sincronización"),
                                                          ">pausar_1h|Durante 1 hora",
                                                          ">pausar_24h|Durante 24 horas",
                                                          ">pausar|Hasta que la reanude",
                                                          "-",
                                                          "actualizar|Actualizar a Zelvo 1.4.0",
                                                          "abrir|Abrir Zelvo",
                                                          "carpeta|Abrir mi carpeta Zelvo",
                                                          "sync|Sincronizar ahora",
                                                          "web|Ir a zelvo.app",
                                                          "-",
                                                          "salir|Salir de Zelvo"};
        // Apart from the status text, this differs from the row above only by the missing
        // "actualizar" line, 12 lines against 13, so an offer must add exactly one entry and move
        // no other.
        QTest::newRow("activa sin oferta")
            << QString::fromUtf8("1 archivo(s) subido(s) · 10:42") << "" << false
            << QStringList{QString::fromUtf8("|Carpeta Zelvo: 1 archivo(s) subido(s) · 10:42|d"),
                           QString::fromUtf8("pausar|Pausar sincronización"),
                           ">pausar_1h|Durante 1 hora",
                           ">pausar_24h|Durante 24 horas",
                           ">pausar|Hasta que la reanude",
                           "-",
                           "abrir|Abrir Zelvo",
                           "carpeta|Abrir mi carpeta Zelvo",
                           "sync|Sincronizar ahora",
                           "web|Ir a zelvo.app",
                           "-",
                           "salir|Salir de Zelvo"};
        // Paused: resuming takes the pause's place, and a pass on request waits for it.
        QTest::newRow("en pausa") << QString::fromUtf8("En pausa hasta las 15:30") << "1.4.0" << true
                                  << QStringList{
                                         QString::fromUtf8("|Carpeta Zelvo: En pausa hasta las 15:30|d"),
                                         QString::fromUtf8("reanudar|Reanudar sincronización"),
                                         "-",
                                         "actualizar|Actualizar a Zelvo 1.4.0",
                                         "abrir|Abrir Zelvo",
                                         "carpeta|Abrir mi carpeta Zelvo",
                                         "sync|Sincronizar ahora|d",
                                         "web|Ir a zelvo.app",
                                         "-",
                                         "salir|Salir de Zelvo"};
    }
    void menu() {
        QFETCH(QString, estado);
        QFETCH(QString, version);
        QFETCH(bool, pausa);
        QFETCH(QStringList, esperado);
        EstadoMenu e;
        e.enPausa = pausa;
        // An empty column leaves the field at its default instead of assigning an empty string;
        // the first row depends on this to get "apagada".
        if (!estado.isEmpty()) e.estadoSincronizador = estado;
        if (!version.isEmpty()) e.versionNovedad = version;
        e.host = QStringLiteral("zelvo.app");
        QCOMPARE(compacto(menuBandeja(e)), esperado);
    }

    // One desktop serves the whole sequence and its records accumulate, so each expected list
    // includes the calls of the earlier steps. Quitting comes last because it takes the tray away.
    void iniciarYComandos() {
        prueba::EscritorioFalso escritorio;
        Bandeja& b = Bandeja::i();
        prueba::esperar(b.iniciar());
        QVERIFY(escritorio.bandeja.puesta);
        QCOMPARE(escritorio.bandeja.tooltip, QStringLiteral("Zelvo"));
        QVERIFY(QFile::exists(escritorio.bandeja.icono));
        QVERIFY(escritorio.ventana.prevenir);
        QCOMPARE(compacto(escritorio.bandeja.menu).first(), QStringLiteral("|Carpeta Zelvo: apagada|d"));
        // Index 5 holds only with no synchronizer and no offer: status, separator, abrir, carpeta,
        // sync, web. A pause entry or an offer would push the web entry further down.
        QCOMPARE(compacto(escritorio.bandeja.menu).at(5),
                 QStringLiteral("web|Ir a ") + Api::i().base().host());

        // Items that need a running synchronizer do nothing without one.
        escritorio.bandeja.alPulsarItem(QStringLiteral("carpeta"));
        escritorio.bandeja.alPulsarItem(QStringLiteral("sync"));
        QVERIFY(escritorio.abridor.abiertas.isEmpty());

        // The close button hides; the tray and the process go on.
        escritorio.ventana.alCerrar();
        // Comparing the full list also shows that starting the tray made no window call of its
        // own.
        QCOMPARE(escritorio.ventana.llamadas, QStringList{"ocultar"});
        QVERIFY(escritorio.bandeja.puesta);
        QVERIFY(escritorio.proceso.salidas.isEmpty());

        escritorio.bandeja.alPulsarItem(QStringLiteral("abrir"));
        QCOMPARE(escritorio.ventana.llamadas, (QStringList{"ocultar", "mostrar", "enfocar"}));

        escritorio.bandeja.alPulsarItem(QStringLiteral("web"));
        QCOMPARE(escritorio.abridor.abiertas, QList<QUrl>{Api::i().base()});

        escritorio.bandeja.alPulsarItem(QStringLiteral("salir"));
        QVERIFY(!escritorio.bandeja.puesta);
        QVERIFY(!escritorio.ventana.prevenir);
        // Only the final window call is fixed here; whatever precedes the destruction is left
        // open.
        QCOMPARE(escritorio.ventana.llamadas.last(), QStringLiteral("destruir"));
        QCOMPARE(escritorio.proceso.salidas, QList<int>{0});
    }

    // Closing always only hides. Without a tray host nothing of the client is left on screen, so the
    // first such close in a run says where it went; later closes say nothing more.
    void cerrarSinBandejaAvisaUnaVez_data() {
        QTest::addColumn<QList<bool>>("anfitrion"); // a tray host at each close
        QTest::addColumn<int>("avisoEn");           // the close that notifies, -1 for none
        QTest::newRow("con bandeja") << QList<bool>{true, true} << -1;
        QTest::newRow("sin bandeja") << QList<bool>{false, false, false} << 0;
        QTest::newRow("la bandeja se va") << QList<bool>{true, false, false} << 1;
        // The host appears for the second close and is gone again at the third, which must still
        // add no notice: a host coming back does not rearm it.
        QTest::newRow("la bandeja llega") << QList<bool>{false, true, false} << 0;
    }
    void cerrarSinBandejaAvisaUnaVez() {
        QFETCH(QList<bool>, anfitrion);
        QFETCH(int, avisoEn);
        prueba::EscritorioFalso escritorio;
        // Three of the rows expect a notice of their own within one process, so what is remembered
        // about having notified must begin afresh for each row.
        prueba::esperar(Bandeja::i().iniciar());
        for (qsizetype k = 0; k < anfitrion.size(); ++k) {
            // The host changes after start-up and between closes, so its presence has to be looked
            // up at each close, not once in iniciar().
            escritorio.bandeja.hayAnfitrion = anfitrion[k];
            // Shown again each round, so that being hidden below is the result of this close and
            // not of the previous one.
            escritorio.ventana.mostrar();
            escritorio.ventana.alCerrar();
            QVERIFY(!escritorio.ventana.visible());
            // The count is cumulative: for {true, false, false} with avisoEn 1 it goes 0, 1, 1.
            // With -1 it stays at 0 throughout.
            QCOMPARE(escritorio.notificador.avisos.size(), avisoEn >= 0 && k >= avisoEn ? 1 : 0);
        }
        QVERIFY(!escritorio.ventana.llamadas.contains(QStringLiteral("destruir")));
        QVERIFY(escritorio.proceso.salidas.isEmpty());
        // The guard keeps first() from being called on an empty list in the row without notices.
        if (avisoEn >= 0) {
            const auto [titulo, texto] = escritorio.notificador.avisos.first();
            QVERIFY(titulo.contains(QStringLiteral("segundo plano")));
            QVERIFY(texto.contains(QStringLiteral("menú de aplicaciones")));
        }
    }

    // The window's Ctrl+Q quits exactly as "Salir de Zelvo" does, tray host or not.
    void atajoDeSalida() {
        prueba::EscritorioFalso escritorio;
        escritorio.bandeja.hayAnfitrion = false;
        prueba::esperar(Bandeja::i().iniciar());
        // A failed QVERIFY leaves the test at once, so an unset handler is never called on the
        // next line.
        QVERIFY(escritorio.ventana.alPedirSalida);
        escritorio.ventana.alPedirSalida();
        QVERIFY(!escritorio.bandeja.puesta);
        QVERIFY(!escritorio.ventana.prevenir);
        QCOMPARE(escritorio.ventana.llamadas.last(), QStringLiteral("destruir"));
        QCOMPARE(escritorio.proceso.salidas, QList<int>{0});
    }
};

// No GUI application is created, so these tests need no display; window, tray and notifier are all
// fakes.
QTEST_GUILESS_MAIN(TstBandeja)
#include "tst_bandeja.moc"

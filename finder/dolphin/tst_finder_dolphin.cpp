// The Dolphin plugins loaded as Dolphin loads them: the overlay plugin answering per path and
// announcing changed items, and the context-menu plugin's "Zelvo" submenu; and their follower of the
// status file, which reads off the main thread. Runs on a session bus of its own for the client's signal.
#include "seguidor.h"

#include <KAbstractFileItemActionPlugin>
#include <KFileItem>
#include <KFileItemListProperties>
#include <KOverlayIconPlugin>
#include <KPluginFactory>
#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QMenu>
#include <QPluginLoader>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>

namespace {

void escribir(const std::filesystem::path& ruta, const std::string& texto) {
    std::ofstream(ruta, std::ios::binary | std::ios::trunc) << texto;
}

// Path, interface and member have to match what the follower subscribed to, or the signal passes
// unnoticed.
void emitirCambiado() {
    QDBusConnection::sessionBus().send(QDBusMessage::createSignal(QStringLiteral("/app/qn/zelvo/finder"),
                                                                  QStringLiteral("app.qn.zelvo.finder"),
                                                                  QStringLiteral("Cambiado")));
}

} // namespace

class TstFinderDolphin : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::filesystem::path _base, _archivo;
    QString _raiz;
    std::filesystem::file_time_type _fecha;

    // The two lists are pasted in as they are, so callers pass quoted names with commas between
    // them; an empty string gives an empty array.
    std::string estadoDe(const QString& raiz, const std::string& subidos, const std::string& subiendo) {
        return "{\"raiz\":\"" + raiz.toStdString() + "\",\"subidos\":[" + subidos + "],\"subiendo\":[" +
               subiendo + "]}";
    }
    // Moves the date on by exactly one second per call, so two writes in quick succession still
    // have different dates and an unforced check can tell them apart.
    void publicar(const std::string& texto) {
        escribir(_archivo, texto);
        _fecha += std::chrono::seconds(1);
        std::filesystem::last_write_time(_archivo, _fecha);
    }
    // Puts the previous date back after writing. An unforced Lector::cargar then sees nothing new,
    // so it takes the signal's forced read to bring the content in.
    void publicarSinFecha(const std::string& texto) {
        escribir(_archivo, texto);
        std::filesystem::last_write_time(_archivo, _fecha);
    }
    // An empty `rel` stands for the sync folder itself, without a trailing slash.
    QUrl url(const QString& rel) const {
        return QUrl::fromLocalFile(rel.isEmpty() ? _raiz : _raiz + "/" + rel);
    }

private slots:
    void initTestCase() {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QVERIFY(_dir.isValid());
        // Resolved first, so the root written to the status file and the item paths agree even
        // when the temporary directory is reached through a link.
        _base = std::filesystem::canonical(_dir.path().toStdString());
        std::filesystem::create_directories(_base / "Zelvo/d");
        // Shares its first letters with the sync folder, to show that a common prefix alone does
        // not put an item inside.
        std::filesystem::create_directories(_base / "Zelvo2");
        std::filesystem::create_directories(_base / "datos/app.qn.zelvo");
        _raiz = QString::fromStdString((_base / "Zelvo").string());
        _archivo = _base / "datos/app.qn.zelvo/finder.json";
        // Starts an hour back, which leaves room for the one-second steps without reaching the
        // present.
        _fecha = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        // Has to be set before a plugin is loaded: Seguidor works out the file's path once, in its
        // constructor.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((_base / "datos").string()));
        publicar(estadoDe(_raiz, R"("a.txt","b.txt","d/e.txt")", R"("b.txt")"));
    }

    void insignias() {
        QPluginLoader cargador(QStringLiteral(ZELVO_INSIGNIAS));
        auto* plugin = qobject_cast<KOverlayIconPlugin*>(cargador.instance());
        QVERIFY2(plugin, qPrintable(cargador.errorString()));
        QSignalSpy avisos(plugin, &KOverlayIconPlugin::overlaysChanged);
        const QStringList ok{"emblem-zelvo-ok"}, sync{"emblem-zelvo-sync"}, nada;
        const QUrl a = url("a.txt"), b = url("b.txt"), c = url("c.txt"), e = url("d/e.txt");
        const QUrl hermano = QUrl::fromLocalFile(QString::fromStdString((_base / "Zelvo2/a.txt").string()));
        // Asked before the first read lands, an item is told its emblem when it does.
        plugin->getOverlays(a);
        QTRY_COMPARE_WITH_TIMEOUT(plugin->getOverlays(a), ok, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(avisos.begin(), avisos.end(),
                                             [&](const auto& aviso) {
                                                 return aviso[0].toUrl() == a &&
                                                        aviso[1].toStringList() == ok;
                                             }),
                                 15000);
        QCOMPARE(plugin->getOverlays(b), sync);
        QCOMPARE(plugin->getOverlays(e), ok);
        QCOMPARE(plugin->getOverlays(c), nada);
        QCOMPARE(plugin->getOverlays(url("d")), nada);
        QCOMPARE(plugin->getOverlays(url("")), nada);
        QCOMPARE(plugin->getOverlays(hermano), nada);
        QCOMPARE(plugin->getOverlays(QUrl(QStringLiteral("https://zelvo.app/a.txt"))), nada);

        // b.txt finished, told by the signal alone: exactly b.txt is announced.
        avisos.clear();
        publicarSinFecha(estadoDe(_raiz, R"("a.txt","b.txt","d/e.txt")", ""));
        emitirCambiado();
        QTRY_COMPARE_WITH_TIMEOUT(avisos.size(), 1, 15000);
        QCOMPARE(avisos[0][0].toUrl(), b);
        QCOMPARE(avisos[0][1].toStringList(), ok);
        QCOMPARE(plugin->getOverlays(b), ok);

        // The plugin keeps no list of what it was asked: an item never asked about is announced all the
        // same (Dolphin drops what it does not show), and on switching off exactly the items that had an
        // emblem are, not every item once shown.
        avisos.clear();
        publicar(estadoDe(_raiz, R"("a.txt","b.txt","d/e.txt")", R"("x.txt")"));
        emitirCambiado();
        QTRY_COMPARE_WITH_TIMEOUT(avisos.size(), 1, 15000);
        QCOMPARE(avisos[0][0].toUrl(), url("x.txt"));
        QCOMPARE(avisos[0][1].toStringList(), sync);

        avisos.clear();
        publicar(R"({"raiz":null})");
        emitirCambiado();
        // One read announces all its items at once.
        QTRY_VERIFY_WITH_TIMEOUT(!avisos.isEmpty(), 15000);
        QSet<QUrl> avisadas;
        for (const auto& aviso : avisos) {
            QCOMPARE(aviso[1].toStringList(), nada);
            avisadas.insert(aviso[0].toUrl());
        }
        QCOMPARE(avisadas, (QSet<QUrl>{a, b, e, url("x.txt")}));
        QCOMPARE(plugin->getOverlays(a), nada);
    }

    // A menu opened before the first read landed never reads on the main thread: with the read held on
    // its worker, the menu gets what is known (nothing yet), and the read lands later.
    void seguidorNoLeeEnLaVentana() {
        publicar(estadoDe(_raiz, R"("a.txt")", ""));
        QThread* const principal = QThread::currentThread();
        QSemaphore soltar;
        std::atomic<bool> enVentana{false};
        Seguidor seguidor(_archivo, [&](zelvofinder::Lector& lector, bool forzar) {
            if (QThread::currentThread() == principal) enVentana = true;
            soltar.tryAcquire(1, 30000); // a bound, so a fault fails the test instead of hanging it
            return lector.cargar(forzar);
        });
        QVERIFY(!seguidor.estadoAlDia()->raiz);
        QVERIFY(!seguidor.leido());
        QVERIFY(!enVentana);
        soltar.release(100);
        QTRY_VERIFY_WITH_TIMEOUT(seguidor.leido(), 15000);
        QCOMPARE(QString::fromStdString(seguidor.estadoAlDia()->raiz.value_or("")), _raiz);
        QVERIFY(!enVentana);
    }

    void menu() {
        publicar(estadoDe(_raiz, R"("a.txt")", R"("b.txt","c.txt","d/e.txt")"));
        emitirCambiado();
        QPluginLoader cargador(QStringLiteral(ZELVO_MENU));
        auto* fabrica = qobject_cast<KPluginFactory*>(cargador.instance());
        QVERIFY2(fabrica, qPrintable(cargador.errorString()));
        auto* plugin = fabrica->create<KAbstractFileItemActionPlugin>(this);
        QVERIFY(plugin);
        QWidget ventana;
        const auto menuDe = [&](const QList<QUrl>& urls) {
            KFileItemList elementos;
            for (const QUrl& u : urls)
                elementos << KFileItem(u);
            const QList<QAction*> acciones = plugin->actions(KFileItemListProperties(elementos), &ventana);
            QStringList salida;
            if (acciones.size() != 1) return acciones.isEmpty() ? salida : QStringList{"? varias"};
            salida << acciones[0]->text();
            if (QMenu* m = acciones[0]->menu())
                for (QAction* accion : m->actions())
                    salida << (accion->isEnabled() ? accion->text() : "(" + accion->text() + ")");
            return salida;
        };
        const QStringList esperado{"Zelvo", "(Zelvo: subiendo 3 archivo(s)…)", "Abrir Zelvo",
                                   "Ir a 127.0.0.1"};
        // The menu's first use gives the follower's first read a moment to land.
        QTRY_COMPARE_WITH_TIMEOUT(menuDe({url("a.txt")}), esperado, 15000);
        QCOMPARE(menuDe({url("a.txt"), url("d")}), esperado);
        QCOMPARE(menuDe({url("")}), esperado);
        const QUrl hermana = QUrl::fromLocalFile(QString::fromStdString((_base / "Zelvo2").string()));
        QCOMPARE(menuDe({hermana}), QStringList{});
        QCOMPARE(menuDe({url("a.txt"), hermana}), QStringList{});

        publicar(estadoDe(_raiz, R"("a.txt","b.txt","c.txt","d/e.txt")", ""));
        emitirCambiado();
        QTRY_COMPARE_WITH_TIMEOUT(menuDe({url("a.txt")}).value(1), QStringLiteral("(Zelvo: al día)"), 15000);
    }
};

QTEST_MAIN(TstFinderDolphin)
#include "tst_finder_dolphin.moc"

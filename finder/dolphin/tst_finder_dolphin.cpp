// The Dolphin plugins loaded as Dolphin loads them: the overlay plugin answering per path and
// announcing changed items, and the context-menu plugin's "Zelvo" submenu. Runs on a session bus of
// its own for the client's signal.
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
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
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
        // b.txt is in both lists, and uploading wins over uploaded.
        QCOMPARE(plugin->getOverlays(b), sync);
        QCOMPARE(plugin->getOverlays(e), ok);
        // c.txt lies in the folder but in neither list, so it has no emblem; the same goes for the
        // folder "d" below, although d/e.txt is listed.
        QCOMPARE(plugin->getOverlays(c), nada);
        QCOMPARE(plugin->getOverlays(url("d")), nada);
        QCOMPARE(plugin->getOverlays(url("")), nada);
        QCOMPARE(plugin->getOverlays(hermano), nada);
        QCOMPARE(plugin->getOverlays(QUrl(QStringLiteral("https://zelvo.app/a.txt"))), nada);

        // b.txt finished, told by the signal alone: exactly b.txt is announced.
        avisos.clear();
        // b.txt leaves "subiendo" and stays in "subidos", so the two states differ in that one
        // path.
        publicarSinFecha(estadoDe(_raiz, R"("a.txt","b.txt","d/e.txt")", ""));
        emitirCambiado();
        QTRY_COMPARE_WITH_TIMEOUT(avisos.size(), 1, 15000);
        QCOMPARE(avisos[0][0].toUrl(), b);
        QCOMPARE(avisos[0][1].toStringList(), ok);
        QCOMPARE(plugin->getOverlays(b), ok);

        // Switched off: every item of the folder that was shown is told to drop its emblem.
        avisos.clear();
        publicar(R"({"raiz":null})");
        emitirCambiado();
        QTRY_VERIFY_WITH_TIMEOUT(avisos.size() >= 6, 15000);
        // Six notices may already be the right ones; the pause gives any surplus notice time to
        // arrive and be caught by the set comparison below.
        QTest::qWait(200);
        QSet<QUrl> avisadas;
        for (const auto& aviso : avisos) {
            QCOMPARE(aviso[1].toStringList(), nada);
            avisadas.insert(aviso[0].toUrl());
        }
        // The items asked about inside the folder, including c.txt, "d" and the root, which had no
        // emblem to lose. The sibling and the web address must be missing. Being a set, it accepts
        // repeated notices for one item.
        QCOMPARE(avisadas, (QSet<QUrl>{a, b, c, e, url("d"), url("")}));
        QCOMPARE(plugin->getOverlays(a), nada);
    }

    // Publishes a state of its own first, since the previous test leaves the folder switched off.
    void menu() {
        publicar(estadoDe(_raiz, R"("a.txt")", R"("b.txt","c.txt","d/e.txt")"));
        emitirCambiado();
        QPluginLoader cargador(QStringLiteral(ZELVO_MENU));
        auto* fabrica = qobject_cast<KPluginFactory*>(cargador.instance());
        QVERIFY2(fabrica, qPrintable(cargador.errorString()));
        auto* plugin = fabrica->create<KAbstractFileItemActionPlugin>(this);
        QVERIFY(plugin);
        // Parent of the actions and menus built below, which live until the test ends.
        QWidget ventana;
        // Flattens the answer into texts: the action's title, then its submenu's lines, with
        // disabled ones in parentheses. No action gives an empty list, and more than one gives a
        // marker that matches no expected value.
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
        // The 3 is the length of "subiendo" in the state published above; a.txt is uploaded and
        // does not count.
        const QStringList esperado{"Zelvo", "(Zelvo: subiendo 3 archivo(s)…)", "Abrir Zelvo",
                                   "Ir a 127.0.0.1"};
        // The menu's first use reads the file itself when the follower has not read yet.
        QCOMPARE(menuDe({url("a.txt")}), esperado);
        // "d" is in neither list, yet the menu appears: it depends on the place of an item, not on
        // its emblem. The folder itself qualifies too.
        QCOMPARE(menuDe({url("a.txt"), url("d")}), esperado);
        QCOMPARE(menuDe({url("")}), esperado);
        const QUrl hermana = QUrl::fromLocalFile(QString::fromStdString((_base / "Zelvo2").string()));
        QCOMPARE(menuDe({hermana}), QStringList{});
        // One item outside is enough to withdraw the menu from a mixed selection.
        QCOMPARE(menuDe({url("a.txt"), hermana}), QStringList{});

        publicar(estadoDe(_raiz, R"("a.txt","b.txt","c.txt","d/e.txt")", ""));
        emitirCambiado();
        // Each try builds the menu again, so it picks up the new state once the follower has it.
        // Index 1 is the status line, and value() gives an empty text if there is no such line.
        QTRY_COMPARE_WITH_TIMEOUT(menuDe({url("a.txt")}).value(1), QStringLiteral("(Zelvo: al día)"), 15000);
    }
};

QTEST_MAIN(TstFinderDolphin)
#include "tst_finder_dolphin.moc"

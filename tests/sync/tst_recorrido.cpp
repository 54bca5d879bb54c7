// The scan on real trees: the exclusion rules, symbolic links, unreadable folders, depth first; the
// size estimate and its stop at 20000 files; the forbidden places and the folder path rules.
#include "arbol.h"
#include "comun/esperar.h"
#include "sync/sincronizador.h"

#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace prueba;

namespace {

// Runs the walk over raiz and gives the paths relative to it, in the order in which they came. The
// cut at size() + 1 removes the root and one separator, so raiz must come without a final slash:
// with "/t/x" (4 characters), "/t/x/sub/b.txt" is cut at 5 and leaves "sub/b.txt".
QStringList recorrido(const QString& raiz) {
    QStringList salida;
    Sincronizador::recorrer(raiz, [&](const QString& ruta) {
        salida << ruta.mid(raiz.size() + 1);
        return true;
    });
    return salida;
}

} // namespace

// The tests share no members: those that need files build their tree in a QTemporaryDir, which is
// deleted when the function ends. Qt Test calls the slot ending in _data first, then runs the slot
// of the same name once per row.
class TstRecorrido : public QObject {
    Q_OBJECT
private slots:
    void reglas_data() {
        QTest::addColumn<QStringList>("archivos");
        QTest::addColumn<QStringList>("esperado");
        // Case does not matter for the endings, nor for the icon name with its carriage return.
        // "~$" counts only at the start of a name, so "ß~$.txt.part" is left out for its ending.
        // The literal "a\\.oculta" holds one backslash, an ordinary character here: the name
        // starts with "a" and is not hidden.
        QTest::newRow("nombres") << QStringList{"a.txt",          ".DS_Store",       "~$carta.docx",
                                                "video.mp4.part", "Thumbs.db",       "sub/b.txt",
                                                "Informe.TMP",    "Icon\r",          "ICON\r",
                                                "desktop.ini",    "baja.crdownload", "sub/.oculto",
                                                "sub/~$x",        "Ñandú.TMP",       "sub/a\\.oculta",
                                                "ß~$.txt.part"}
                                 << QStringList{"a.txt", "sub/b.txt", "sub/a\\.oculta"};
        // A folder refused by its name takes its whole content with it, although "a.txt" or
        // "d.txt" would pass alone.
        QTest::newRow("carpetas por su nombre")
            << QStringList{"fotos.part/a.txt", ".git/config", ".zelvo/indice.json", "ok/c.txt", "x.tmp/d.txt"}
            << QStringList{"ok/c.txt"};
        // "node_modules" must match in case, so "Node_Modules" is kept. The marker removes the
        // folder that holds it, itself included: neither env/pyvenv.cfg nor env/lib/w.py comes
        // out.
        QTest::newRow("regenerables")
            << QStringList{"app/node_modules/x.js", "app/main.js",  "Node_Modules/y.js",  "__pycache__/z.pyc",
                           "env/pyvenv.cfg",        "env/lib/w.py", "otro/pyvenv.cfg.txt"}
            << QStringList{"app/main.js", "Node_Modules/y.js", "otro/pyvenv.cfg.txt"};
        // The marker of a virtual environment is a file; a folder of that name marks nothing.
        QTest::newRow("pyvenv.cfg carpeta") << QStringList{"proy/pyvenv.cfg/notas.txt", "proy/main.py"}
                                            << QStringList{"proy/pyvenv.cfg/notas.txt", "proy/main.py"};
        // "vendor" is left out only when go.mod, composer.json or Gemfile stands beside it. A
        // go.mod inside it (q) does not count, and "Vendor" (u) is another name. Unlike
        // pyvenv.cfg, the marker may be a folder here: w/go.mod/x is kept while w/vendor/g.go is
        // not.
        QTest::newRow("vendor") << QStringList{"p/go.mod",       "p/vendor/a.go",  "q/vendor/go.mod",
                                               "q/vendor/b.go",  "r/vendor/c.txt", "s/composer.json",
                                               "s/vendor/d.php", "t/Gemfile",      "t/vendor/e.rb",
                                               "u/Vendor/f.txt", "u/go.mod",       "w/go.mod/x",
                                               "w/vendor/g.go"}
                                << QStringList{"p/go.mod",       "q/vendor/b.go",   "q/vendor/go.mod",
                                               "r/vendor/c.txt", "s/composer.json", "t/Gemfile",
                                               "u/Vendor/f.txt", "u/go.mod",        "w/go.mod/x"};
        // The walk yields even a name with a line break; such a name is refused later, by the
        // pass, which records its reason.
        QTest::newRow("nombres raros")
            << QStringList{"con espacio.txt", "acentuó ñ.txt",    "😀.txt",
                           "-guion.txt",      "línea\nnueva.txt", "barra\\invertida.txt"}
            << QStringList{"-guion.txt",      "acentuó ñ.txt",    "barra\\invertida.txt",
                           "con espacio.txt", "línea\nnueva.txt", "😀.txt"};
    }
    void reglas() {
        QFETCH(QStringList, archivos);
        QFETCH(QStringList, esperado);
        QTemporaryDir dir;
        for (const QString& a : archivos)
            escribir(dir.path(), a);
        // The walk promises no order among the entries of a folder, so both lists are sorted
        // before they are compared.
        QStringList hallado = recorrido(dir.path());
        hallado.sort();
        esperado.sort();
        QCOMPARE(hallado, esperado);
        // The size estimate counts what the scan yields.
        QCOMPARE(esperar(Sincronizador::medir(dir.path())).archivos, qint64(esperado.size()));
    }

    // The rule as the watch asks it, with the marker in each form an entry can take.
    void regenerablePorPyvenv_data() {
        // The text chooses which marker the test builds. Links are resolved: what counts is
        // whether a file stands at the end, so a broken link marks nothing.
        QTest::addColumn<QString>("marca");
        QTest::addColumn<bool>("regenerable");
        QTest::newRow("archivo") << "archivo" << true;
        QTest::newRow("carpeta") << "carpeta" << false;
        QTest::newRow("enlace a un archivo") << "enlace a archivo" << true;
        QTest::newRow("enlace a una carpeta") << "enlace a carpeta" << false;
        QTest::newRow("enlace roto") << "enlace roto" << false;
    }
    void regenerablePorPyvenv() {
        QFETCH(QString, marca);
        QFETCH(bool, regenerable);
        QTemporaryDir dir;
        const QString env = dir.path() + "/env";
        escribir(env, "lib/w.py");
        // The target of the links stands outside env, and exists in each row so that the marker is
        // the only thing that varies.
        escribir(dir.path(), "otro/archivo");
        const QString cfg = env + "/pyvenv.cfg";
        if (marca == "archivo") escribir(env, "pyvenv.cfg");
        if (marca == "carpeta") QVERIFY(QDir().mkpath(cfg));
        if (marca == "enlace a archivo") QVERIFY(QFile::link(dir.path() + "/otro/archivo", cfg));
        if (marca == "enlace a carpeta") QVERIFY(QFile::link(dir.path() + "/otro", cfg));
        if (marca == "enlace roto") QVERIFY(QFile::link(dir.path() + "/no-existe", cfg));
        QCOMPARE(Sincronizador::regenerable(env), regenerable);
        // The walk must agree with the direct question: when env can be regenerated, the file
        // inside it must not come out.
        QCOMPARE(recorrido(dir.path()).contains("env/lib/w.py"), !regenerable);
    }

    // Links found during the walk are neither yielded nor entered, wherever they lead. If enlace_d
    // were followed, b.txt would come out twice, as d/b.txt and as enlace_d/b.txt.
    void enlacesSimbolicos() {
        QTemporaryDir dir, fuera;
        escribir(dir.path(), "a.txt");
        escribir(dir.path(), "d/b.txt");
        escribir(fuera.path(), "c.txt");
        QVERIFY(QFile::link(dir.path() + "/a.txt", dir.path() + "/enlace.txt"));
        QVERIFY(QFile::link(dir.path() + "/d", dir.path() + "/enlace_d"));
        QVERIFY(QFile::link(fuera.path(), dir.path() + "/d/fuera"));
        QVERIFY(QFile::link(fuera.path() + "/c.txt", dir.path() + "/c.txt"));
        QStringList hallado = recorrido(dir.path());
        hallado.sort();
        QCOMPARE(hallado, (QStringList{"a.txt", "d/b.txt"}));

        // A folder given as a link to a folder is walked; the links inside it still are not.
        QVERIFY(QFile::link(dir.path(), fuera.path() + "/raiz"));
        // The link closes a circle: raiz leads to dir, and d/fuera inside it leads back to the
        // folder that holds raiz. Entering inner links would go round it. The paths start with the
        // root as it was given, not with its target, or the cut in recorrido would land in the
        // wrong place.
        hallado = recorrido(fuera.path() + "/raiz");
        hallado.sort();
        QCOMPARE(hallado, (QStringList{"a.txt", "d/b.txt"}));
        QCOMPARE(esperar(Sincronizador::medir(fuera.path() + "/raiz")).archivos, 2);
        // Kept in a variable because the loop goes through what it points to, which must outlive
        // the start of the loop.
        const auto explorados = Sincronizador::explorar(fuera.path() + "/raiz");
        QStringList relativas;
        for (const Candidato& c : *explorados)
            relativas << c.relativa;
        relativas.sort();
        QCOMPARE(relativas, (QStringList{"a.txt", "d/b.txt"}));
    }

    void carpetaIlegibleNoDetieneLasDemas() {
        QTemporaryDir dir;
        escribir(dir.path(), "a/x.txt");
        escribir(dir.path(), "cerrada/y.txt");
        escribir(dir.path(), "z/w.txt");
        // With only the write bit the folder can be neither listed nor entered.
        QVERIFY(QFile::setPermissions(dir.path() + "/cerrada", QFileDevice::WriteOwner));
        QStringList hallado;
        {
            // Permission bits do not stop root, so the walk runs within this scope.
            SinPrivilegios sin;
            hallado = recorrido(dir.path());
        }
        // Restored before the comparison, because a failed QCOMPARE leaves the function at once
        // and the temporary folder could then not be fully deleted.
        QFile::setPermissions(dir.path() + "/cerrada",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        hallado.sort();
        QCOMPARE(hallado, (QStringList{"a/x.txt", "z/w.txt"}));
        // A folder that is gone yields nothing and fails nothing.
        QVERIFY(recorrido(dir.path() + "/no-existe").isEmpty());
    }

    void primeroEnProfundidad() {
        QTemporaryDir dir;
        for (const char* r : {"a/1", "a/b/2", "a/b/3", "c/4", "5", "a/6"})
            escribir(dir.path(), r);
        const QStringList hallado = recorrido(dir.path());
        // Checked first: with a file missing, a list of positions below could be empty, and
        // first() and last() need an element.
        QCOMPARE(hallado.size(), 6);
        // The files of each folder come together, those of its sub-folders among them.
        for (const QString& carpeta : {QStringLiteral("a/"), QStringLiteral("a/b/"), QStringLiteral("c/")}) {
            QList<int> posiciones;
            for (int k = 0; k < hallado.size(); ++k)
                if (hallado[k].startsWith(carpeta)) posiciones << k;
            // Positions without a gap span exactly their count. The order 5, a/1, a/6, c/4, a/b/2,
            // a/b/3 puts "a/" at 1, 2, 4 and 5: the span is 5 - 1 + 1 = 5 for 4 files, and the
            // test fails.
            QCOMPARE(posiciones.last() - posiciones.first() + 1, posiciones.size());
        }
    }

    void ignorado_data() {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<bool>("fuera");
        QTest::newRow("normal") << "informe.pdf" << false;
        QTest::newRow("oculto") << ".DS_Store" << true;
        // The leading dot is looked for in each part of the path, not only in the last.
        QTest::newRow("parte oculta") << "a/.git/b" << true;
        // "\" is part of a name here, not a separator.
        QTest::newRow("barra invertida antes de un punto") << "a\\.b\\c" << false;
        QTest::newRow("oculto tras barra invertida y barra") << "a\\b/.c" << true;
        QTest::newRow("punto dentro") << "a.b/c.d" << false;
        QTest::newRow("icono") << "Icon\r" << true;
        QTest::newRow("icono sin retorno") << "Icon" << false;
        QTest::newRow("bloqueo") << "~$carta.docx" << true;
        QTest::newRow("tilde sola") << "~carta.docx" << false;
        QTest::newRow("tmp mayúsculas") << "Informe.TMP" << true;
        QTest::newRow("part") << "v.mp4.part" << true;
        QTest::newRow("part en medio") << "v.part.mp4" << false;
        QTest::newRow("crdownload") << "x.CRDOWNLOAD" << true;
        QTest::newRow("thumbs") << "Thumbs.db" << true;
        QTest::newRow("thumbs txt") << "thumbs.db.txt" << false;
        QTest::newRow("desktop.ini") << "Desktop.INI" << true;
        QTest::newRow("solo la última parte") << "x.tmp/informe.pdf" << false;
    }
    void ignorado() {
        QFETCH(QString, nombre);
        QFETCH(bool, fuera);
        QCOMPARE(Sincronizador::ignorado(nombre), fuera);
    }

    // 25 folders of 1000 files make 25000, above the stop. All hold 3 bytes, so whichever 20000
    // are counted give 60000 bytes, and the order of the walk does not matter.
    void medirSeDetieneEn20000() {
        QTemporaryDir dir;
        const QByteArray raiz = QFile::encodeName(dir.path());
        for (int c = 0; c < 25; ++c) {
            const QByteArray carpeta = raiz + "/c" + QByteArray::number(c);
            QVERIFY(::mkdir(carpeta.constData(), 0755) == 0);
            for (int k = 0; k < 1000; ++k) {
                const QByteArray ruta = carpeta + "/f" + QByteArray::number(k);
                const int fd = ::open(ruta.constData(), O_WRONLY | O_CREAT, 0644);
                QVERIFY(fd >= 0 && ::write(fd, "abc", 3) == 3);
                ::close(fd);
            }
        }
        // Counting this 1 MiB file would show in the bytes: 19999 × 3 + 1048576 = 1108573 instead
        // of 60000.
        escribir(dir.path(), "node_modules/grande", QByteArray(1 << 20, 'x'));
        const Medida m = esperar(Sincronizador::medir(dir.path()));
        QCOMPARE(m.archivos, 20000);
        QCOMPARE(m.bytes, 60000);

        QTemporaryDir chica;
        escribir(chica.path(), "a", "12345");
        escribir(chica.path(), "vacio", "");
        escribir(chica.path(), "s/b", "1234567", 0); // a pass's age rule does not apply here
        escribir(chica.path(), ".oculto", "xx");
        const Medida n = esperar(Sincronizador::medir(chica.path()));
        // a, vacio and s/b: an empty file counts as a file, and the bytes are 5 + 0 + 7 = 12. The
        // hidden file adds to neither.
        QCOMPARE(n.archivos, 3);
        QCOMPARE(n.bytes, 12);
    }

    void rutaProhibida_data() {
        // Rows are judged with /Users/ana as the home: that folder is forbidden with or without
        // its final slash, one inside it is not.
        QTest::addColumn<QString>("ruta");
        QTest::addColumn<bool>("prohibida");
        QTest::newRow("Users con barra") << "/Users/" << true;
        QTest::newRow("unidad") << "C:" << true;
        QTest::newRow("unidad minúscula") << "d:" << true;
        QTest::newRow("raíz") << "/" << true;
        QTest::newRow("vacía") << "" << true;
        QTest::newRow("hogar con barra") << "/Users/ana/" << true;
        QTest::newRow("hogar") << "/Users/ana" << true;
        QTest::newRow("dentro del hogar") << "/Users/ana/Zelvo" << false;
        QTest::newRow("Windows") << "C:\\Windows\\" << true;
        QTest::newRow("Library") << "/Library" << true;
        // The comparison respects case: "/Users/" is forbidden, "/users" is not.
        QTest::newRow("mayúsculas distintas") << "/users" << false;
        QTest::newRow("unidad con carpeta") << "D:\\Datos" << false;
        QTest::newRow("dígito y dos puntos") << "1:" << false;
    }
    void rutaProhibida() {
        QFETCH(QString, ruta);
        QFETCH(bool, prohibida);
        const QByteArray hogar = qgetenv("HOME");
        qputenv("HOME", "/Users/ana");
        const bool r = Sincronizador::rutaProhibida(ruta);
        // HOME is put back before the comparison, since a failure there would leave the function
        // and pass the false home on to later tests.
        qputenv("HOME", hogar);
        QCOMPARE(r, prohibida);
    }

    void carpetaYPorDefecto() {
        QCOMPARE(Sincronizador::crear("/data/")->carpeta, QStringLiteral("/data"));
        // Both final slashes go and the backslash stays, being part of the name.
        QCOMPARE(Sincronizador::crear("/data\\//")->carpeta, QStringLiteral("/data\\"));
        // The folder's name is the part after the last "/" only.
        QVERIFY(!Sincronizador::regenerable("/t/x\\node_modules"));
        // Here the last part is exactly "node_modules"; above it was "x\node_modules", a single
        // name. The name is enough, as the test creates neither folder.
        QVERIFY(Sincronizador::regenerable("/t/x\\/node_modules"));
        // The root keeps its slash, as trimming it would leave an empty path.
        QCOMPARE(Sincronizador::crear("/")->carpeta, QStringLiteral("/"));
        const QByteArray hogar = qgetenv("HOME");
        qputenv("HOME", "/Users/ana");
        QCOMPARE(Sincronizador::porDefecto(), QStringLiteral("/Users/ana/Zelvo"));
        // HOME must be gone for USERPROFILE to be used; with neither set, the default falls back
        // to the current folder.
        qunsetenv("HOME");
        qputenv("USERPROFILE", "C:\\Users\\ana");
        QCOMPARE(Sincronizador::porDefecto(), QStringLiteral("C:\\Users\\ana/Zelvo"));
        QVERIFY(!Sincronizador::rutaProhibida("/home/x")); // no HOME: that rule forbids nothing else
        qunsetenv("USERPROFILE");
        QCOMPARE(Sincronizador::porDefecto(), QStringLiteral("./Zelvo"));
        qputenv("HOME", hogar);
    }
};

QTEST_GUILESS_MAIN(TstRecorrido)
#include "tst_recorrido.moc"

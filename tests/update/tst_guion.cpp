// The install scripts run for real with stand-ins: a "sleep" as the old client, a launcher that records
// what it starts, tools that fail on demand. The Linux script swaps real trees in a temporary folder.
#include "tar_prueba.h"
#include "update/actualizador.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates the parent folders first, so callers can name a file deep in a tree that does not exist
// yet. A failed open or a short write gives false, which the callers wrap in QVERIFY. The mode is
// set only after closing; without "ejecutable" a script written here could not be started by its
// path.
bool escribir(const QString& ruta, const QByteArray& datos, bool ejecutable = false) {
    QDir().mkpath(QFileInfo(ruta).absolutePath());
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(datos) != datos.size()) return false;
    f.close();
    if (ejecutable)
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                         QFile::ExeGroup);
    return true;
}

// A file that cannot be opened gives a marker text instead of empty bytes, so a comparison tells a
// missing program from an empty one.
QByteArray leer(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no existe)");
}

// A client that records how it was started; the new one may give the sign of its first screen by
// renaming the old tree aside, as the real client does.
QByteArray cliente(const QByteArray& marca) {
    // Each start appends one line, the mark followed by the arguments, so "nueva" started with
    // --oculta records "nueva --oculta". A is the folder above bin, the root of the tree the
    // program runs from. With ZELVO_SENAL set, the rename of A.vieja is the sign; ZELVO_VIDA keeps
    // the process alive for that many seconds. With neither set the client records its line and
    // ends at once.
    return "#!/bin/sh\n"
           "echo \"" +
           marca +
           " $*\" >> \"$ZELVO_REGISTRO\"\n"
           "A=$(cd \"$(dirname \"$0\")/..\" && pwd)\n"
           "[ -z \"$ZELVO_SENAL\" ] || mv \"$A.vieja\" \"$A.vieja.borrar\"\n"
           "[ \"${ZELVO_VIDA:-0}\" = 0 ] || sleep \"$ZELVO_VIDA\"\n";
}

// Relies on the entry order of arbolBueno(): index 2 is the program and index 5 the identity file.
// Reordering that list would put these contents in the wrong entries.
QList<prueba::EntradaTar> arbol(const QByteArray& identidad = "app.qn.zelvo.zelvo\n") {
    auto a = prueba::arbolBueno();
    a[2].datos = cliente("nueva");
    a[5].datos = identidad;
    return a;
}

} // namespace

class TstGuion : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // All of these are absolute paths inside "dir", set again by init() before each row. "imagen"
    // lies in "carpetaImagen", which the script is expected to remove whole.
    QString instalado, carpetaImagen, imagen, registro, sustitutos;

    QString ruta(const QString& r) const { return dir->path() + u'/' + r; }

    // Runs the Linux script as the client would start it; the old client is a "sleep" ended by then.
    // Without bytes the image is left as the test made it.
    int correr(const QByteArray& tarBytes, bool oculta, const QStringList& entorno = {}, int espera = 5) {
        if (!tarBytes.isNull()) escribir(imagen, tarBytes);
        const bool habia = QFileInfo::exists(instalado);
        QProcess viejo;
        viejo.start(QStringLiteral("sleep"), {QStringLiteral("0.5")});
        viejo.waitForStarted();
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), sustitutos + u':' + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("ZELVO_REGISTRO"), registro);
        for (const QString& v : entorno)
            env.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), Actualizador::guion(), QStringLiteral("sh"),
                 QString::number(viejo.processId()), imagen, instalado, carpetaImagen,
                 oculta ? QStringLiteral("--oculta") : QString(), QString::number(espera)});
        // The tree is not touched while the old client runs.
        p.waitForFinished(200);
        const bool intacto = !habia || (!QFileInfo::exists(instalado + QStringLiteral(".nueva")) &&
                                        leer(instalado + QStringLiteral("/bin/zelvo")) == cliente("vieja"));
        viejo.waitForFinished(10000);
        if (!p.waitForFinished(60000)) return -2;
        if (!intacto) return -3;
        return p.exitCode();
    }

private slots:
    // Qt Test calls this before every data row, not once per class. Replacing "dir" destroys the
    // previous QTemporaryDir, which removes its folder with everything the last row left there.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        instalado = ruta(QStringLiteral("home/.local/opt/zelvo/Zelvo"));
        carpetaImagen = ruta(QStringLiteral("tmp/zelvo_actX"));
        imagen = carpetaImagen + QStringLiteral("/Zelvo-9.tar");
        registro = ruta(QStringLiteral("registro"));
        sustitutos = ruta(QStringLiteral("sustitutos"));
        QVERIFY(escribir(instalado + QStringLiteral("/bin/zelvo"), cliente("vieja"), true));
        QVERIFY(escribir(instalado + QStringLiteral("/share/zelvo/identidad"), "app.qn.zelvo.zelvo\n"));
        QVERIFY(escribir(registro, ""));
        // The launcher records and starts; "mv" fails on demand whenever it would put something at the
        // install tree's own path.
        QVERIFY(escribir(sustitutos + QStringLiteral("/setsid"),
                         "#!/bin/sh\necho \"setsid $*\" >> \"$ZELVO_REGISTRO\"\nexec \"$@\"\n", true));
        QVERIFY(
            escribir(sustitutos + QStringLiteral("/mv"),
                     "#!/bin/sh\nfor u; do :; done\n"
                     "if [ -n \"$ZELVO_MV_FALLA\" ] && [ \"$u\" = \"$ZELVO_MV_FALLA\" ]; then exit 1; fi\n"
                     "exec /bin/mv \"$@\"\n",
                     true));
    }

    void guionLinux_data() {
        QTest::addColumn<QByteArray>("archivo");
        QTest::addColumn<bool>("oculta");
        QTest::addColumn<QStringList>("entorno");
        QTest::addColumn<QString>("queda");     // "nueva" or "vieja": the tree in place afterwards
        QTest::addColumn<QString>("arrancado"); // the last client line recorded
        using prueba::EntradaTar;
        QTest::newRow("good image, hidden")
            << prueba::tar(arbol()) << true << QStringList{"ZELVO_SENAL=1"} << "nueva"
            << "nueva --oculta";
        QTest::newRow("good image, normal")
            << prueba::tar(arbol()) << false << QStringList{"ZELVO_SENAL=1"} << "nueva"
            << "nueva ";
        QTest::newRow("wrong identity")
            << prueba::tar(arbol("app.otra\n")) << true << QStringList{"ZELVO_SENAL=1"} << "vieja"
            << "vieja --oculta";
        QTest::newRow("corrupt archive") << prueba::tar(arbol()).left(1500) + QByteArray(600, 'x') << true
                                         << QStringList{"ZELVO_SENAL=1"} << "vieja"
                                         << "vieja --oculta";
        QTest::newRow("entry climbing with ../")
            << prueba::tar(arbol() + QList<EntradaTar>{{"Zelvo/../../fuera", '0', "x"}}) << true
            << QStringList{"ZELVO_SENAL=1"} << "vieja"
            << "vieja --oculta";
        QTest::newRow("absolute entry")
            << prueba::tar(arbol() + QList<EntradaTar>{{"/tmp/zelvo_fuera_de_prueba", '0', "x"}}) << false
            << QStringList{"ZELVO_SENAL=1"} << "vieja"
            << "vieja ";
        QTest::newRow("link leading outside")
            << prueba::tar(arbol() + QList<EntradaTar>{{"Zelvo/share/l", '2', {}, "../../../../.."}}) << false
            << QStringList{"ZELVO_SENAL=1"} << "vieja"
            << "vieja ";
        // Only files, folders and links may land in the tree.
        QTest::newRow("pipe in the tree")
            << prueba::tar(arbol() + QList<EntradaTar>{{"Zelvo/share/tubo", '6'}}) << true
            << QStringList{"ZELVO_SENAL=1"} << "vieja"
            << "vieja --oculta";
        QTest::newRow("hard link in the tree")
            << prueba::tar(arbol() + QList<EntradaTar>{{"Zelvo/bin/otro", '1', {}, "Zelvo/bin/zelvo"}})
            << true << QStringList{"ZELVO_SENAL=1"} << "nueva"
            << "nueva --oculta";
        QTest::newRow("link to the tree's root")
            << prueba::tar(arbol() + QList<EntradaTar>{{"Zelvo/share/raiz", '2', {}, "../."}}) << true
            << QStringList{"ZELVO_SENAL=1"} << "nueva"
            << "nueva --oculta";
        QTest::newRow("new client ends at once") << prueba::tar(arbol()) << true << QStringList{} << "vieja"
                                                 << "vieja --oculta";
        QTest::newRow("new client gives no sign in time")
            << prueba::tar(arbol()) << true << QStringList{"ZELVO_VIDA=30"} << "vieja"
            << "vieja --oculta";
    }
    void guionLinux() {
        QFETCH(QByteArray, archivo);
        QFETCH(bool, oculta);
        QFETCH(QStringList, entorno);
        QFETCH(QString, queda);
        QFETCH(QString, arrancado);
        QCOMPARE(correr(archivo, oculta, entorno, 2), 0);
        QTRY_COMPARE_WITH_TIMEOUT(leer(registro).trimmed().split('\n').last(), arrancado.trimmed().toUtf8(),
                                  10000);
        QCOMPARE(leer(instalado + QStringLiteral("/bin/zelvo")), cliente(queda.toUtf8()));
        QVERIFY(!QFileInfo::exists(instalado + QStringLiteral(".nueva")));
        QVERIFY(!QFileInfo::exists(instalado + QStringLiteral(".vieja")));
        QVERIFY(!QFileInfo::exists(carpetaImagen));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/zelvo_fuera_de_prueba")));
        QVERIFY(!QFileInfo::exists(ruta(QStringLiteral("fuera"))));
        // Every start went through the detaching launcher.
        QVERIFY(leer(registro).contains("setsid " + instalado.toUtf8() + "/bin/zelvo"));
    }

    // The old tree is moved aside and removed whole, so one that holds anything an install does not
    // put there (a sync folder chosen inside it) is left in place, and the old client starts again.
    void arbolConAjeno_data() {
        QTest::addColumn<QString>("ajeno");
        QTest::newRow("folder at the top") << "Documentos/nota.txt";
        QTest::newRow("folder beside the identity") << "share/zelvo/Fotos/nota.txt";
        QTest::newRow("folder beside the program") << "bin/Mios/nota.txt";
        QTest::newRow("file at the top") << "nota.txt";
    }
    void arbolConAjeno() {
        QFETCH(QString, ajeno);
        QVERIFY(escribir(instalado + u'/' + ajeno, "de la persona"));
        QCOMPARE(correr(prueba::tar(arbol()), true, {"ZELVO_SENAL=1"}, 2), 0);
        QTRY_COMPARE_WITH_TIMEOUT(leer(registro).trimmed().split('\n').last(), QByteArray("vieja --oculta"),
                                  10000);
        QCOMPARE(leer(instalado + u'/' + ajeno), QByteArray("de la persona"));
        QCOMPARE(leer(instalado + QStringLiteral("/bin/zelvo")), cliente("vieja"));
        QVERIFY(!QFileInfo::exists(instalado + QStringLiteral(".nueva")));
        QVERIFY(!QFileInfo::exists(instalado + QStringLiteral(".vieja")));
        QVERIFY(!QFileInfo::exists(carpetaImagen));
    }

    // An image that is not a regular file is refused without being opened: a pipe would hold tar
    // until someone writes to it. The old client starts again.
    void imagenQueNoEsArchivo() {
        QDir().mkpath(carpetaImagen);
        QCOMPARE(::mkfifo(QFile::encodeName(imagen).constData(), 0600), 0);
        auto soltar = qScopeGuard([&] {
            const int fd = ::open(QFile::encodeName(imagen).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        });
        QCOMPARE(correr(QByteArray(), true, {"ZELVO_SENAL=1"}, 2), 0);
        QTRY_COMPARE_WITH_TIMEOUT(leer(registro).trimmed().split('\n').last(), QByteArray("vieja --oculta"),
                                  10000);
        QCOMPARE(leer(instalado + QStringLiteral("/bin/zelvo")), cliente("vieja"));
        QVERIFY(!QFileInfo::exists(carpetaImagen));
    }

    // A swap whose moves back fail leaves ".vieja" as the only copy: it is kept, and the next run puts it
    // back before anything else.
    void movimientoFallido() {
        // Blocking the install path stops both moves that end there: the new tree going in and the
        // old one coming back. The script still has to end with 0.
        QCOMPARE(correr(prueba::tar(arbol()), true, {"ZELVO_MV_FALLA=" + instalado}), 0);
        QVERIFY(!QFileInfo::exists(instalado));
        QCOMPARE(leer(instalado + QStringLiteral(".vieja/bin/zelvo")), cliente("vieja"));
        QVERIFY(escribir(carpetaImagen + QStringLiteral("/x"), ""));
        // The image now has a wrong identity, so it cannot supply a program. The old client found
        // afterwards can only have come from ".vieja".
        QCOMPARE(correr(prueba::tar(arbol("app.otra\n")), true), 0);
        QCOMPARE(leer(instalado + QStringLiteral("/bin/zelvo")), cliente("vieja"));
        QVERIFY(!QFileInfo::exists(instalado + QStringLiteral(".vieja")));
    }

    // The macOS script from its template, every tool a stand-in: "hdiutil attach" copies a prepared
    // bundle to the mount point, "codesign" and "PlistBuddy" answer as told, "open" records.
    void guionMac_data() {
        // "%1" stands for the bundle path and is filled in by guionMac(), because Qt Test calls
        // this function before init() creates the folder for the row.
        QTest::addColumn<QStringList>("entorno");
        QTest::addColumn<bool>("oculta");
        QTest::addColumn<QString>("queda");
        QTest::addColumn<QString>("abierto");
        QTest::newRow("good image, hidden") << QStringList{} << true << "nueva"
                                            << "open -g -j %1 --args --oculta";
        QTest::newRow("good image, normal") << QStringList{} << false << "nueva"
                                            << "open %1";
        QTest::newRow("bad signature") << QStringList{"ZELVO_FIRMA=1"} << true << "vieja"
                                       << "open -g -j %1 --args --oculta";
        QTest::newRow("other identifier") << QStringList{"ZELVO_ID=app.otra"} << false << "vieja"
                                          << "open %1";
    }
    void guionMac() {
        QFETCH(QStringList, entorno);
        QFETCH(bool, oculta);
        QFETCH(QString, queda);
        QFETCH(QString, abierto);
        const QString bundle = ruta(QStringLiteral("Applications/Zelvo.app"));
        const QString nuevo = ruta(QStringLiteral("imagen/Zelvo.app"));
        QVERIFY(escribir(bundle + QStringLiteral("/Contents/MacOS/Zelvo"), "vieja", true));
        QVERIFY(escribir(nuevo + QStringLiteral("/Contents/MacOS/Zelvo"), "nueva", true));
        QVERIFY(escribir(imagen, "dmg"));
        const QString h = sustitutos;
        QVERIFY(
            escribir(h + QStringLiteral("/hdiutil"),
                     "#!/bin/sh\necho \"hdiutil $*\" >> \"$ZELVO_REGISTRO\"\n"
                     "if [ \"$1\" = attach ]; then mkdir -p \"$6\" && cp -a \"$ZELVO_IMAGEN\" \"$6/\"; fi\n",
                     true));
        // The default of 0 means a valid signature; the "bad signature" row sets ZELVO_FIRMA=1 and
        // the tool exits with 1.
        QVERIFY(escribir(h + QStringLiteral("/codesign"), "#!/bin/sh\nexit ${ZELVO_FIRMA:-0}\n", true));
        QVERIFY(escribir(h + QStringLiteral("/PlistBuddy"),
                         "#!/bin/sh\necho \"${ZELVO_ID:-app.qn.zelvo.zelvo}\"\n", true));
        QVERIFY(escribir(h + QStringLiteral("/ditto"), "#!/bin/sh\ncp -a \"$1\" \"$2\"\n", true));
        // Only records the call and starts nothing, so the bundle's program can be plain text and
        // need not be a script.
        QVERIFY(escribir(h + QStringLiteral("/open"), "#!/bin/sh\necho \"open $*\" >> \"$ZELVO_REGISTRO\"\n",
                         true));
        // The tools are given to the script by absolute path, so PATH is left alone here, unlike
        // in correr().
        Actualizador::HerramientasMac herramientas{h + "/hdiutil", h + "/codesign", h + "/PlistBuddy",
                                                   h + "/ditto", h + "/open"};
        QProcess viejo;
        viejo.start(QStringLiteral("sleep"), {QStringLiteral("0.3")});
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZELVO_REGISTRO"), registro);
        env.insert(QStringLiteral("ZELVO_IMAGEN"), nuevo);
        for (const QString& v : entorno)
            env.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
        p.setProcessEnvironment(env);
        // The same argument order as for the Linux script, but without a sixth argument for the
        // wait.
        p.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), Actualizador::guionMac(herramientas), QStringLiteral("sh"),
                 QString::number(viejo.processId()), imagen, bundle, carpetaImagen,
                 oculta ? QStringLiteral("--oculta") : QString()});
        // Reaped here, or the script would wait on a zombie.
        QVERIFY(viejo.waitForFinished(10000));
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(leer(bundle + QStringLiteral("/Contents/MacOS/Zelvo")), queda.toUtf8());
        // The last line must be the "open" call. Together with the next check this shows that a
        // detach was recorded before the bundle was opened.
        QCOMPARE(leer(registro).trimmed().split('\n').last(), abierto.arg(bundle).toUtf8());
        QVERIFY(leer(registro).contains("hdiutil detach -quiet " + carpetaImagen.toUtf8() + "/m"));
        QVERIFY(!QFileInfo::exists(bundle + QStringLiteral(".vieja")));
        QVERIFY(!QFileInfo::exists(bundle + QStringLiteral(".nueva")));
        QVERIFY(!QFileInfo::exists(carpetaImagen));
    }
};

QTEST_GUILESS_MAIN(TstGuion)
#include "tst_guion.moc"

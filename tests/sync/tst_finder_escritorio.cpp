// The desktop side of the file-manager status and of the folder decoration: the macOS-style
// implementation with stand-ins for notifyutil and osascript on PATH, and the Linux one (status file in
// the data folder, a signal on the session bus, sidebar bookmarks, folder icon).
#include "arbol.h"
#include "comun/esperar.h"
#include "comun/rutas_especiales.h"
#include "ejecutor_qt.h"
#include "finder_linux.h"
#include "finder_mac.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QtTest>

using namespace prueba;

namespace {

// A program that records each call in a file of its own (the arguments NUL-separated, the program's
// name first) and keeps a copy of the file given as its third argument, when there is one.
void standIn(const QString& bin, const QString& nombre, const QString& registro) {
    // The path goes into the script as the raw bytes of its file name, inside double quotes, so
    // the shell keeps spaces in it together.
    const QByteArray r = QFile::encodeName(registro);
    QFile f(bin + u'/' + nombre);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The count of existing .args files becomes this call's number: 0 for the first call, 1 for
    // the next. Copies end in .copia, so the grep does not count them. The copy has to be taken
    // while the program runs, because the caller may delete its script as soon as the call
    // returns.
    f.write("#!/bin/sh\n"
            "mkdir -p \"" +
            r +
            "\"\n"
            "n=$(ls \"" +
            r +
            "\" | grep -c args)\n"
            "if [ -f \"$3\" ]; then cp \"$3\" \"" +
            r +
            "/$n.copia\"; fi\n"
            "printf '%s\\0' \"" +
            nombre.toUtf8() + "\" \"$@\" > \"" + r + "/$n.args\"\n");
    f.close();
    // The owner's execute bit is what lets the program be found and started through PATH.
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// Reads 0.args, 1.args and so on until a number is missing, so the list is in call order and is
// empty when nothing was recorded.
QList<QStringList> llamadas(const QString& registro) {
    QList<QStringList> salida;
    for (int n = 0; QFile::exists(QStringLiteral("%1/%2.args").arg(registro).arg(n)); ++n) {
        QStringList args;
        for (const QByteArray& a : leerTodo(QStringLiteral("%1/%2.args").arg(registro).arg(n)).split('\0'))
            args << QString::fromUtf8(a);
        // Each argument ends in NUL, so splitting "notifyutil\0-p\0x\0" gives four pieces, the
        // last one empty.
        args.removeLast(); // after the last NUL
        salida << args;
    }
    return salida;
}

QByteArray recurso(const QString& nombre) {
    return leerTodo(QStringLiteral(":/Zelvo/") + nombre);
}

} // namespace

// The tests share one home folder, one PATH and one call record; the record is emptied before each
// test, but files left in the home folder carry over to the next.
class TstFinderEscritorio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        _path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(_bin.path()) + ':' + _path);
        qputenv("TMPDIR", QFile::encodeName(_tmp.path()));
        qputenv("HOME", QFile::encodeName(_hogar.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(_hogar.path() + "/datos"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_hogar.path() + "/config"));
        _registro = _hogar.path() + "/registro";
        for (const char* p : {"notifyutil", "osascript", "gio"})
            standIn(_bin.path(), p, _registro);
    }
    void init() { QDir(_registro).removeRecursively(); }

    void estiloMacConSustitutos() {
        EjecutorQt ejecutor;
        AvisoFinderMac aviso(ejecutor);
        QCOMPARE(aviso.archivoEstado(),
                 _hogar.path() + "/Library/Application Support/app.qn.zelvo/finder.json");
        esperar(aviso.avisar());
        QCOMPARE(llamadas(_registro), (QList<QStringList>{{"notifyutil", "-p", "app.qn.zelvo.finder"}}));

        // Called by hand to drop the notifyutil call, so that the decorator's first call is number
        // 0 again.
        init();
        DecoradorMac decorador(ejecutor);
        // The name holds a leading dash, spaces, non-ASCII letters and a newline, and must arrive
        // as one unchanged argument. The folder does not exist yet; decorating creates it.
        const QString carpeta = _hogar.path() + "/-Mi carpeta ñ 😀\nZelvo";
        esperar(decorador.decorar(carpeta));
        QVERIFY(QFileInfo(carpeta).isDir());
        const auto ll = llamadas(_registro);
        QCOMPARE(ll.size(), 2);
        const QString tmp = QFileInfo(ll[0][3]).absolutePath();
        QVERIFY2(QFileInfo(tmp).fileName().startsWith("zelvo_finder"), qPrintable(tmp));
        QCOMPARE(QFileInfo(tmp).absolutePath(), QDir(_tmp.path()).canonicalPath());
        QCOMPARE(ll[0], (QStringList{"osascript", "-l", "JavaScript", tmp + "/icono.js", carpeta,
                                     tmp + "/marca.png"}));
        QCOMPARE(ll[1], (QStringList{"osascript", "-l", "JavaScript", tmp + "/barra.js", carpeta}));
        // The scripts themselves are gone by now, so their content is checked through the copies.
        QCOMPARE(leerTodo(_registro + "/0.copia"), recurso("assets/macos/scripts/icono_carpeta.js"));
        QCOMPARE(leerTodo(_registro + "/1.copia"), recurso("assets/macos/scripts/barra_lateral.js"));
        // Guards the comparison above, which would also hold if both sides were empty.
        QVERIFY(!recurso("assets/macos/scripts/barra_lateral.js").isEmpty());
        // Each run removes its own temporary folder.
        QVERIFY(!QFileInfo::exists(tmp));
        esperar(decorador.decorar(carpeta));
        QCOMPARE(llamadas(_registro).size(), 4);
        QCOMPARE(QDir(_tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});

        // Without the tools nothing fails; the temporary folder of the failed run stays.
        qputenv("PATH", "/nonexistent");
        esperar(aviso.avisar());
        esperar(decorador.decorar(carpeta));
        qputenv("PATH", QFile::encodeName(_bin.path()) + ':' + _path);
        const QStringList quedan = QDir(_tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(quedan.size(), 1);
        QDir(_tmp.path() + u'/' + quedan.first()).removeRecursively();
    }

    void linuxEstadoYSenal() {
        AvisoFinderLinux aviso;
        QCOMPARE(aviso.archivoEstado(), _hogar.path() + "/datos/app.qn.zelvo/finder.json");
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) QSKIP("no session bus");
        QSignalSpy senal(this, &TstFinderEscritorio::cambiado);
        // The empty service name accepts the signal from whichever sender. It is relayed to this
        // object's own signal, which the spy counts.
        QVERIFY(bus.connect(QString(), "/app/qn/zelvo/finder", "app.qn.zelvo.finder", "Cambiado", this,
                            SIGNAL(cambiado())));
        esperar(aviso.avisar());
        // The signal comes back through the event loop, so the check has to wait for it.
        QTRY_COMPARE(senal.size(), 1);
    }

    void linuxDecoracion() {
        EjecutorQt ejecutor;
        DecoradorLinux decorador(ejecutor);
        const QString xbel = _hogar.path() + "/datos/user-places.xbel";
        QDir().mkpath(_hogar.path() + "/datos");
        {
            QFile f(xbel);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel>\n <bookmark href=\"file:///home\">\n"
                    "  <title>Home</title>\n </bookmark>\n</xbel>\n");
        }
        const QString gtk = _hogar.path() + "/config/gtk-3.0/bookmarks";
        QDir().mkpath(QFileInfo(gtk).absolutePath());
        {
            QFile f(gtk);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // No newline at the end: the new entry must still start on a line of its own.
            f.write("file:///home/otra Otra");
        }
        const QString carpeta = _hogar.path() + "/Mi Zelvo ñ";
        const QString uri = QUrl::fromLocalFile(carpeta).toString(QUrl::FullyEncoded);
        // In the GTK file a space separates the address from its label, so the one in the folder's
        // name has to be encoded.
        QVERIFY(uri.contains("Mi%20Zelvo%20%C3%B1"));
        esperar(decorador.decorar(carpeta));
        // The second run must add no second entry to either bookmark file.
        esperar(decorador.decorar(carpeta));
        QCOMPARE(leerTodo(gtk), "file:///home/otra Otra\n" + uri.toUtf8() + '\n');
        const QByteArray lugares = leerTodo(xbel);
        // The trailing space makes this count opening tags only: Home and the new folder.
        QCOMPARE(lugares.count("<bookmark "), 2);
        QVERIFY(lugares.contains("href=\"" + uri.toUtf8() + "\""));
        QVERIFY(lugares.endsWith("</xbel>\n"));

        const QString marca = _hogar.path() + "/datos/app.qn.zelvo/marca.png";
        QCOMPARE(leerTodo(marca), recurso("assets/marca.png"));
        QCOMPARE(leerTodo(carpeta + "/.directory"),
                 "[Desktop Entry]\nIcon=" + QFile::encodeName(marca) + '\n');
        const auto ll = llamadas(_registro);
        // One gio call per run: the icon is set again even when the bookmarks are already there.
        QCOMPARE(ll.size(), 2);
        QCOMPARE(ll[0], (QStringList{"gio", "set", "-t", "string", uri, "metadata::custom-icon",
                                     QUrl::fromLocalFile(marca).toString(QUrl::FullyEncoded)}));

        // A folder icon the person chose stays; without KDE's file none is made.
        QFile::remove(xbel);
        const QString otra = _hogar.path() + "/Otra";
        escribir(otra, ".directory", "[Desktop Entry]\nIcon=mia\n");
        esperar(decorador.decorar(otra));
        QCOMPARE(leerTodo(otra + "/.directory"), QByteArray("[Desktop Entry]\nIcon=mia\n"));
        QVERIFY(!QFileInfo::exists(xbel));
        QVERIFY(
            leerTodo(gtk).endsWith(QUrl::fromLocalFile(otra).toString(QUrl::FullyEncoded).toUtf8() + '\n'));
    }

    void linuxDecoracionSinEsperas() {
        // The person's bookmark files are read on the window's thread: a pipe at their names must be
        // passed over, not waited on, and left as it is.
        EjecutorQt ejecutor;
        DecoradorLinux decorador(ejecutor);
        const QString xbel = _hogar.path() + "/datos/user-places.xbel";
        const QString gtk = _hogar.path() + "/config/gtk-3.0/bookmarks";
        QDir().mkpath(QFileInfo(xbel).absolutePath());
        QDir().mkpath(QFileInfo(gtk).absolutePath());
        // Earlier tests may have left regular files here, and the names must be free before the
        // pipes are made.
        QFile::remove(xbel);
        QFile::remove(gtk);
        QVERIFY(prueba::hacerTuberia(xbel));
        QVERIFY(prueba::hacerTuberia(gtk));
        const QString carpeta = _hogar.path() + "/Con tuberias";
        {
            prueba::Rescate rescate({QFile::encodeName(xbel), QFile::encodeName(gtk)},
                                    std::chrono::seconds(5));
            esperar(decorador.decorar(carpeta));
            // Zero means that decorating finished without either pipe having to be rescued.
            QCOMPARE(rescate.rescatadas(), 0);
        }
        for (const QString& ruta : {xbel, gtk})
            QVERIFY2(QFileInfo(ruta).isFile() == false && QFileInfo::exists(ruta), qPrintable(ruta));
        // The folder itself is still decorated.
        QVERIFY(QFileInfo::exists(carpeta + "/.directory"));
        QFile::remove(xbel);
        QFile::remove(gtk);
    }

signals:
    // Only relays the bus signal, so that QSignalSpy has a signal of this object to watch.
    void cambiado();

private:
    // Created with the test object, before initTestCase redirects TMPDIR, so _bin and _hogar do
    // not show up in the listings of _tmp.
    QTemporaryDir _bin, _tmp, _hogar;
    QByteArray _path;
    QString _registro;
};

// Needs no display, yet still provides the application object and event loop that the processes
// and the bus depend on.
QTEST_GUILESS_MAIN(TstFinderEscritorio)
#include "tst_finder_escritorio.moc"

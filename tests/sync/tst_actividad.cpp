// The activity list's file: newest kept, bounded in lines and bytes whatever the number of events,
// private to the person, read back after a kill -9 with a torn last line left out and cut off, and
// lines that do not read skipped.
#include "sync/actividad.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

namespace {

EventoActividad subido(int n) {
    EventoActividad e;
    e.tipo = EventoActividad::Tipo::subido;
    e.hora = 1'700'000'000'000 + n;
    e.relativa = QStringLiteral("dir/f%1.txt").arg(n);
    e.tam = n;
    return e;
}

int numeroDe(const EventoActividad& e) {
    return e.nombre().mid(1).chopped(4).toInt();
}

int modo(const QString& ruta) {
    struct stat st {};
    return ::lstat(QFile::encodeName(ruta).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

int lineas(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

// The events read back are a run of consecutive numbers that ends at `ultimo`.
void consecutivos(const std::deque<EventoActividad>& eventos, int ultimo) {
    QVERIFY(!eventos.empty());
    QCOMPARE(numeroDe(eventos.back()), ultimo);
    for (size_t k = 1; k < eventos.size(); ++k)
        QCOMPARE(numeroDe(eventos[k]), numeroDe(eventos[k - 1]) + 1);
}

} // namespace

class TstActividad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Child of the kill drill: writes events until it is killed.
        if (qEnvironmentVariableIsSet("ZELVO_HIJO_ACTIVIDAD")) {
            Actividad a(qEnvironmentVariable("ZELVO_HIJO_ACTIVIDAD"));
            a.cargar();
            for (int n = 0;; ++n)
                a.anotar(subido(n));
        }
    }

    // Many events: the newest 200 in memory and on disk, two files of at most 200 lines, folder and
    // files for the person alone.
    void acotadaYPrivada() {
        QTemporaryDir dir;
        const QString archivo = Actividad::archivoPara(dir.path(), QStringLiteral("/home/ana/Zelvo"));
        QVERIFY(archivo.startsWith(dir.path() + "/actividad/"));
        QVERIFY(!archivo.contains("Zelvo"));
        QVERIFY(archivo != Actividad::archivoPara(dir.path(), QStringLiteral("/home/ana/Otra")));
        {
            Actividad a(archivo);
            a.cargar();
            for (int n = 0; n < 1234; ++n)
                a.anotar(subido(n));
            QCOMPARE(int(a.eventos().size()), Actividad::kMaximo);
            consecutivos(a.eventos(), 1233);
        }
        QVERIFY(lineas(archivo) <= Actividad::kMaximo);
        QVERIFY(lineas(archivo + ".1") <= Actividad::kMaximo);
        QCOMPARE(modo(QFileInfo(archivo).path()), 0700);
        QCOMPARE(modo(archivo), 0600);
        QCOMPARE(modo(archivo + ".1"), 0600);
        Actividad b(archivo);
        b.cargar();
        QCOMPARE(int(b.eventos().size()), Actividad::kMaximo);
        consecutivos(b.eventos(), 1233);

        // A text at its limit is cut, emoji and accents whole; a failure's reason comes back as it was.
        EventoActividad e;
        e.tipo = EventoActividad::Tipo::fallo;
        e.hora = 5;
        e.relativa = QString(Actividad::kTextoMaximo + 50, u'x');
        e.motivo = QStringLiteral("El nombre no puede contener «/» ni «\\». 😀 é\u200f");
        b.anotar(e);
        Actividad c(archivo);
        c.cargar();
        QCOMPARE(c.eventos().back().motivo, e.motivo);
        QCOMPARE(c.eventos().back().relativa.size(), Actividad::kTextoMaximo);
    }

    // A child writing as fast as it can is killed with SIGKILL; then a write torn in the middle (what a
    // kill inside a write leaves) and a line of garbage: the next start reads every whole line, leaves
    // the torn one out and cuts it off, so the next event is a whole line of its own.
    void sobreviveAKill9() {
        QTemporaryDir dir;
        const QString archivo = dir.path() + "/actividad/x.jsonl";
        QProcess hijo;
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.insert("ZELVO_HIJO_ACTIVIDAD", archivo);
        hijo.setProcessEnvironment(entorno);
        hijo.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(hijo.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(archivo + ".1") && lineas(archivo) > 50, 60000);
        ::kill(pid_t(hijo.processId()), SIGKILL);
        QVERIFY(hijo.waitForFinished(30000));

        int ultimo = -1;
        {
            Actividad a(archivo);
            a.cargar();
            QCOMPARE(int(a.eventos().size()), Actividad::kMaximo);
            ultimo = numeroDe(a.eventos().back());
            consecutivos(a.eventos(), ultimo);
        }
        {
            QFile f(archivo);
            QVERIFY(f.open(QIODevice::Append));
            f.write("no es json\n");
            f.write("{\"t\":\"subido\",\"h\":1,\"r\":\"dir/f");
        }
        Actividad b(archivo);
        b.cargar();
        QCOMPARE(numeroDe(b.eventos().back()), ultimo);
        b.anotar(subido(ultimo + 1));
        Actividad c(archivo);
        c.cargar();
        QCOMPARE(numeroDe(c.eventos().back()), ultimo + 1);
        QCOMPARE(numeroDe(c.eventos()[c.eventos().size() - 2]), ultimo);
    }

    // What others may have left there: a folder with wide rights is narrowed; a link in the file's
    // place is not followed.
    void lugarAjeno() {
        QTemporaryDir dir;
        const QString carpeta = dir.path() + "/actividad";
        QVERIFY(QDir().mkpath(carpeta));
        QVERIFY(QFile::setPermissions(carpeta, QFileDevice::Permissions(0x7777)));
        const QString fuera = dir.path() + "/fuera.txt";
        QVERIFY(QFile::link(fuera, carpeta + "/x.jsonl"));
        Actividad a(carpeta + "/x.jsonl");
        a.cargar();
        a.anotar(subido(1));
        QCOMPARE(int(a.eventos().size()), 1);
        QCOMPARE(modo(carpeta), 0700);
        QVERIFY(!QFileInfo::exists(fuera));
    }
};

QTEST_GUILESS_MAIN(TstActividad)
#include "tst_actividad.moc"

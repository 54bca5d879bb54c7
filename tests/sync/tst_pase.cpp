// Sync passes against zelvo-servicio: what reaches the service (names intact, one listing of a parent
// per pass, one creation per new folder), what the index and the status texts say, edits, renames, empty and
// young files, a vanished remote folder, a full plan, an expired session and a service that is gone.
#include "arbol.h"
#include "comun/esperar.h"
#include "comun/rutas_especiales.h"
#include "e2e/servicio_local.h"
#include "platform/almacen_seguro.h"
#include "platform/tiempos.h"
#include "service/api.h"
#include "sync/sincronizador.h"

#include <QRegularExpression>
#include <QtTest>
#include <sys/stat.h>

using namespace prueba;

namespace {

// Names are compared whole and with case, so "fotos-b" does not answer for "Fotos-B". Only the
// first match is returned; a test that cares about duplicates has to count them itself.
std::optional<ZelvoItem> buscar(const QList<ZelvoItem>& items, const QString& nombre) {
    for (const auto& it : items)
        if (it.nombre == nombre) return it;
    return std::nullopt;
}

// The route is compared whole, query included: "/api/files" counts the listing of the root but not
// "/api/files?carpeta_id=…" nor "/api/files/folder".
int contar(const QList<PeticionRecibida>& ps, const QByteArray& metodo, const QByteArray& ruta) {
    int n = 0;
    for (const auto& p : ps)
        if (p.metodo == metodo && p.ruta == ruta) ++n;
    return n;
}

// An empty string means either that the index has no entry for the path or that the entry carries
// no id.
QString idDe(const Sincronizador& s, const QString& relativa) {
    const auto* e = s._archivos.buscar(relativa);
    return e ? e->id().value_or(QString()) : QString();
}

int modo(const QString& ruta) {
    struct stat st {};
    return ::lstat(QFile::encodeName(ruta).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

const QRegularExpression
    kHora(QStringLiteral("^(\\d+ archivo\\(s\\) subido\\(s\\)|Al día) · \\d\\d:\\d\\d$"));

// One synchronizer on a throwaway folder, running as the active one.
struct Pasada {
    // Declared before finder, which is built from its path; members are destroyed in reverse
    // order, so the folder is removed after the synchronizer and finder are gone.
    QTemporaryDir dir;
    FinderFalso finder{dir.path()};
    std::shared_ptr<Sincronizador> s;
    QStringList estados;
    explicit Pasada(Api& api, const QString& sub = QStringLiteral("Zelvo")) {
        s = Sincronizador::crear(dir.path() + u'/' + sub, api);
        // The folder is made here because the tests write into it before the first pass.
        QDir().mkpath(s->carpeta);
        Sincronizador::activo = s;
        // The lambda keeps this, so a Pasada must stay where it was built for as long as its
        // synchronizer can emit.
        QObject::connect(s.get(), &Sincronizador::estadoCambiado, [this](const QString& e) { estados << e; });
    }
    ~Pasada() {
        // Cleared only while it is still this one; an active synchronizer set by someone else
        // since then is left in place.
        if (Sincronizador::activo == s) Sincronizador::activo.reset();
    }
    // Runs one pass to its end and only then reads the status, so the text returned is the closing
    // one; the texts in between are in estados.
    QString pasar() {
        esperar(s->sincronizar(), 30000);
        return s->estado();
    }
    // The default age of 60 s lets the next pass take the file at once; with an age of 1 s, or a
    // time in the future, that pass leaves it for later.
    QString escribir(const QString& relativa, const QByteArray& contenido = "contenido", int edadS = 60) {
        // The qualification is needed: inside the struct the plain name finds this member and
        // hides the free function.
        return prueba::escribir(s->carpeta, relativa, contenido, edadS);
    }
};

} // namespace

class TstPase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A process-wide setting, made before any test runs; jovenYFuturoTerminanSubiendo bases
        // its waits on these 300 ms.
        Tiempos::i().esperaCambios = std::chrono::milliseconds(300);
        // The service comes first because the session is opened against it.
        _servicio = std::make_unique<ServicioLocal>();
        _ana = std::make_unique<Sesion>(*_servicio, "ana@zelvo.test", "ana-demo");
    }
    void cleanup() {
        // Qt runs this after each test, failed ones included. A fault set without "veces" would
        // otherwise go on answering the uploads of the next test; a stopped service cannot be
        // asked.
        if (_servicio->enMarcha()) _servicio->control("DELETE", "/_control/fallos");
        // Leaves the request log empty, which sesionExpiradaEnMedio needs because it counts
        // uploads without clearing the log itself.
        _servicio->olvidar();
    }

    void nuevoSinCambiosEditadoYRenombrado() {
        Api& api = *_ana->api;
        Pasada p(api);
        // Each name strains a different step: accents, an emoji, a leading dash, a newline, and
        // the quotes, ampersand, plus and equals signs that mean something in HTTP headers and
        // forms.
        const QStringList nombres{"Año 2024/notas ñ.txt", "Año 2024/sub dir/😀 -x.txt",    "-guion.txt",
                                  "línea\nnueva.txt",     "con \"comillas\" & más=1.txt", "informe.pdf"};
        // The content of each file is its own name, which lets the edit below rewrite informe.pdf
        // with the very same bytes.
        for (const QString& n : nombres)
            p.escribir(n, n.toUtf8());
        // Neither this file nor cache.tmp is counted as pending: the error below speaks of one
        // file, the refused one.
        p.escribir("vacío.txt", "");
        p.escribir("cache.tmp", "no");

        // The newline reaches the service, which refuses control characters in names; the rest go up.
        QCOMPARE(
            p.pasar(),
            QStringLiteral("Error: El nombre no puede contener caracteres de control. (1 pendiente(s))"));
        // A refused file gets no entry, so each later pass would try it again and end in the same
        // error; it is removed for the passes that follow.
        QVERIFY(!p.s->_archivos.contiene("línea\nnueva.txt"));
        QVERIFY(QFile::remove(p.s->carpeta + "/línea\nnueva.txt"));
        QCOMPARE(p.estados.first(), QStringLiteral("Revisando…"));
        // The total is 6 because the refused name is counted too, while the empty and the .tmp
        // file are not. The position before it is left open, as parallel uploads fix no order.
        QVERIFY(std::any_of(p.estados.cbegin(), p.estados.cend(), [](const QString& e) {
            return e.startsWith("Subiendo ") && e.contains(" de 6 · con \"comillas\" & más=1.txt");
        }));
        // Six names less the refused one.
        QCOMPARE(p.s->_archivos.size(), 5);
        QVERIFY(!p.s->_archivos.contiene("vacío.txt"));
        // Every name reached the service exactly, into the folder of its path.
        const auto raiz = esperar(api.listar(std::nullopt));
        for (const QString& n : {QStringLiteral("-guion.txt"), QStringLiteral("con \"comillas\" & más=1.txt"),
                                 QStringLiteral("informe.pdf")})
            QVERIFY2(buscar(raiz, n), qPrintable(n));
        QVERIFY(!buscar(raiz, "vacío.txt"));
        const auto anio = buscar(raiz, "Año 2024");
        QVERIFY(anio && anio->esCarpeta);
        QCOMPARE(*p.s->_carpetas.buscar("Año 2024"), anio->id);
        // Listing by the id kept in the index proves that the id belongs to the nested folder and
        // not to its parent.
        const auto sub = esperar(api.listar(*p.s->_carpetas.buscar("Año 2024/sub dir")));
        QCOMPARE(sub.size(), 1);
        QCOMPARE(sub.first().nombre, QStringLiteral("😀 -x.txt"));
        QCOMPARE(sub.first().id, idDe(*p.s, "Año 2024/sub dir/😀 -x.txt"));
        // The index on disk must agree with the one in memory. The size_t is there because
        // QCOMPARE wants both sides of the same type.
        const auto indice = leerJson(p.s->carpeta + "/.zelvo/indice.json");
        QCOMPARE(indice["archivos"].size(), size_t(5));
        const auto estado = leerJson(p.finder.ruta);
        QCOMPARE(estado["raiz"], p.s->carpeta.toStdString());
        QCOMPARE(estado["subidos"].size(), size_t(5));
        // The list must be present and empty once the pass is over; a null or a missing key would
        // not compare equal to an empty array.
        QCOMPARE(estado["subiendo"], nlohmann::ordered_json::array());

        // Unchanged: nothing goes up.
        _servicio->olvidar();
        QVERIFY2(p.pasar().startsWith("Al día · "), qPrintable(p.s->estado()));
        QCOMPARE(contar(_servicio->peticiones(), "POST", "/api/files/upload"), 0);

        // Same size, new time: a new item, and the previous copy goes.
        const QString viejo = idDe(*p.s, "informe.pdf");
        // The same 11 bytes with an age of 30 s instead of 60 s: the size cannot give the change
        // away, only the modification time can.
        p.escribir("informe.pdf", "informe.pdf", 30);
        QVERIFY2(p.pasar().startsWith("1 archivo(s) subido(s) · "), qPrintable(p.s->estado()));
        const QString nuevo = idDe(*p.s, "informe.pdf");
        QVERIFY(nuevo != viejo);
        const auto tras = esperar(api.listar(std::nullopt));
        QCOMPARE(buscar(tras, "informe.pdf")->id, nuevo);
        // buscar stops at the first match, so the copies are counted here; a leftover old item
        // would make it 2.
        int copias = 0;
        for (const auto& it : tras)
            copias += it.nombre == "informe.pdf";
        QCOMPARE(copias, 1);

        // Renamed locally: uploaded under the new name; the old item and its entry stay.
        QVERIFY(QFile::rename(p.s->carpeta + "/-guion.txt", p.s->carpeta + "/renombrado.txt"));
        QVERIFY2(p.pasar().startsWith("1 archivo(s) subido(s) · "), qPrintable(p.s->estado()));
        const auto final = esperar(api.listar(std::nullopt));
        QVERIFY(buscar(final, "-guion.txt"));
        QVERIFY(buscar(final, "renombrado.txt"));
        QVERIFY(p.s->_archivos.contiene("-guion.txt"));
        // This one deletion since olvidar() belongs to the edit of informe.pdf. The rename added
        // none, which is why -guion.txt is still listed.
        QCOMPARE(contar(_servicio->peticiones(), "DELETE", "/api/files"), 1);
    }

    // Nothing in the folder that is not a regular file holds a pass up: pipes, sockets, devices and
    // link loops are left out by the scan, an unreadable file fails alone, the rest goes up.
    void rutasQueNoSonArchivos() {
        Pasada p(*_ana->api);
        const QString c = p.s->carpeta;
        p.escribir("a.txt");
        p.escribir("sub/b.txt");
        QVERIFY(hacerTuberia(c + "/tuberia"));
        QVERIFY(hacerTuberia(c + "/sub/tuberia.txt"));
        Enchufe enchufe(c + "/enchufe");
        QVERIFY(enchufe.hecho());
        QVERIFY(hacerBucle(c + "/bucle1", c + "/bucle2"));
        QVERIFY(hacerEnlace("/dev/zero", c + "/cero"));
        p.escribir("cerrado.txt");
        QVERIFY(QFile::setPermissions(c + "/cerrado.txt", QFileDevice::WriteOwner));
        Rescate rescate({QFile::encodeName(c + "/tuberia"), QFile::encodeName(c + "/sub/tuberia.txt")});
        QString estado;
        {
            SinPrivilegios sin;
            estado = p.pasar();
        }
        QCOMPARE(estado, QStringLiteral("Error: No se pudo subir cerrado.txt (1 pendiente(s))"));
        QStringList subidos = p.s->_archivos.claves();
        subidos.sort();
        QCOMPARE(subidos, (QStringList{"a.txt", "sub/b.txt"}));
        QCOMPARE(rescate.rescatadas(), 0);
    }

    // Between the scan and the upload a file may vanish or become something else: its upload fails
    // at once and the pass goes on.
    void cambiadoTrasElRecorrido() {
        Pasada p(*_ana->api);
        const QString c = p.s->carpeta;
        const QStringList nombres{"f0", "f1", "f2", "f3", "f4", "f5"};
        for (const QString& n : nombres)
            p.escribir(n);
        std::optional<Enchufe> enchufe;
        QString primero;
        QList<QByteArray> tuberias;
        for (const QString& n : nombres)
            tuberias << QFile::encodeName(c + u'/' + n);
        Rescate rescate(tuberias);
        // The first upload starts with every file chosen: all but that one change now.
        QObject::connect(p.s.get(), &Sincronizador::estadoCambiado, [&](const QString& e) {
            if (!primero.isEmpty() || !e.startsWith("Subiendo ")) return;
            primero = e.mid(e.lastIndexOf(u' ') + 1);
            QStringList resto = nombres;
            resto.removeOne(primero);
            for (const QString& n : resto)
                QFile::remove(c + u'/' + n);
            QVERIFY(hacerTuberia(c + u'/' + resto[0]));
            QVERIFY(hacerTuberia(c + u'/' + resto[1]));
            QVERIFY(enchufe.emplace(c + u'/' + resto[2]).hecho());
            QVERIFY(hacerEnlace("/dev/zero", c + u'/' + resto[3]));
            // resto[4] is simply gone.
        });
        const QString estado = p.pasar();
        QVERIFY2(estado.startsWith("Error: No se pudo subir ") && estado.endsWith(" (5 pendiente(s))"),
                 qPrintable(estado));
        QCOMPARE(p.s->_archivos.claves(), QStringList{primero});
        QCOMPARE(rescate.rescatadas(), 0);
    }

    // "\" is part of a name: such a file goes up under its whole name into the folder it is in, and
    // when the service refuses the name, the file is reported, not renamed or split into folders.
    void barraInvertidaEsParteDelNombre() {
        Api& api = *_ana->api;
        Pasada p(api);
        const QString sufijo = QString::number(QDateTime::currentMSecsSinceEpoch());
        p.escribir("a\\b" + sufijo + ".txt");
        p.escribir("c\\d" + sufijo + "/e.txt");
        p.escribir("ok.txt");
        _servicio->olvidar();
        QCOMPARE(p.pasar(),
                 QStringLiteral("Error: El nombre no puede contener «/» ni «\\». (2 pendiente(s))"));
        QCOMPARE(p.s->_archivos.claves(), QStringList{"ok.txt"});
        const auto ps = _servicio->peticiones();
        bool subidaEntera = false;
        for (const auto& pet : ps) {
            // Never a folder made of a piece of a name.
            if (pet.ruta == "/api/files/folder")
                QVERIFY2(pet.cuerpo.contains("name=c%5Cd" + sufijo.toUtf8()), pet.cuerpo.constData());
            if (pet.ruta != "/api/files/upload") continue;
            QVERIFY(!pet.cuerpo.contains("filename=\"b" + sufijo.toUtf8()));
            if (pet.cuerpo.contains("filename=\"a\\b" + sufijo.toUtf8() + ".txt\""))
                subidaEntera = !pet.cuerpo.contains("name=\"carpeta_id\"");
        }
        QVERIFY(subidaEntera);
    }

    // The index, its journal and the status for the file manager list the names of synced files:
    // only their owner reads them, whatever the umask, and older wider ones are narrowed.
    void archivosPropiosPrivados() {
        struct Mascara {
            mode_t antes = ::umask(022);
            ~Mascara() { ::umask(antes); }
        } mascara;
        Pasada p(*_ana->api);
        const QString zelvo = p.s->carpeta + "/.zelvo";
        const QString estado = QFileInfo(p.finder.ruta).absolutePath();
        const QString diario = zelvo + "/indice.diario";
        p.escribir("a.txt");
        QVERIFY2(p.pasar().startsWith("1 archivo(s) subido(s)"), qPrintable(p.s->estado()));
        p.s->_anotarArchivo("b.txt", EntradaIndice("x", 1, 1));
        const auto comprobar = [&] {
            QCOMPARE(modo(zelvo), 0700);
            QCOMPARE(modo(zelvo + "/indice.json"), 0600);
            QCOMPARE(modo(diario), 0600);
            QCOMPARE(modo(estado), 0700);
            QCOMPARE(modo(p.finder.ruta), 0600);
            // The person's own folder keeps the mode it was made with.
            QCOMPARE(modo(p.s->carpeta), 0755);
            QCOMPARE(QDir(zelvo).entryList(QDir::Files), (QStringList{"indice.diario", "indice.json"}));
        };
        comprobar();

        // Written by an older client: the next writes narrow them.
        for (const QString& ruta : {zelvo, estado})
            QVERIFY(::chmod(QFile::encodeName(ruta).constData(), 0755) == 0);
        for (const QString& ruta : {zelvo + "/indice.json", diario, p.finder.ruta})
            QVERIFY(::chmod(QFile::encodeName(ruta).constData(), 0644) == 0);
        p.s = Sincronizador::crear(p.s->carpeta, *_ana->api);
        Sincronizador::activo = p.s;
        esperar(p.s->_cargarIndice());
        p.s->_anotarArchivo("c.txt", EntradaIndice("y", 1, 1));
        QCOMPARE(modo(diario), 0600);
        esperar(p.s->_guardarIndice());
        esperar(p.s->_publicarFinder());
        p.s->_anotarArchivo("d.txt", EntradaIndice("z", 1, 1));
        comprobar();
    }

    void soloVaciosYUnoPendiente() {
        Pasada p(*_ana->api);
        p.escribir("a", "");
        p.escribir("b/c", "");
        // Empty files are neither uploaded nor reported as pending, at the top or in a sub-folder,
        // so the pass closes as if there were nothing to do.
        QVERIFY2(p.pasar().startsWith("Al día · "), qPrintable(p.s->estado()));

        p.escribir("informe.pdf", "x");
        p.pasar();
        // With a single file to upload the text leaves out the "1 de 1 ·" part that several files
        // would get.
        QVERIFY(p.estados.contains("Subiendo informe.pdf…"));
    }

    void jovenYFuturoTerminanSubiendo() {
        Pasada p(*_ana->api);
        p.escribir("joven.txt", "j", 1);
        // A negative age puts the modification time one hour ahead. It is still ahead when the 8 s
        // limit below runs out, so the file must go up without waiting for that hour.
        p.escribir("futuro.txt", "f", -3600);
        p.escribir("viejo.txt", "v");
        // Only viejo.txt goes up in the first pass, and the two left for later do not turn the
        // status into an error.
        QVERIFY2(p.pasar().startsWith("1 archivo(s) subido(s) · "), qPrintable(p.s->estado()));
        // Follow-up passes, 300 ms apart here, until both went up; then the folder is quiet.
        QTRY_VERIFY_WITH_TIMEOUT(
            p.s->_archivos.contiene("joven.txt") && p.s->_archivos.contiene("futuro.txt"), 8000);
        // The entries can appear before the pass that adds them has ended; counting passes only
        // makes sense once it has.
        QTRY_VERIFY_WITH_TIMEOUT(!p.s->_ocupado, 5000);
        const int pases = p.estados.count("Revisando…");
        // Four times the 300 ms wait, so a further follow-up pass would have shown up as one more
        // "Revisando…".
        QTest::qWait(1200);
        QCOMPARE(p.estados.count("Revisando…"), pases);
        QCOMPARE(p.s->_archivos.size(), 3);
    }

    void carpetasNuevasUnaBusquedaYUnaCreacion() {
        Api& api = *_ana->api;
        const QString sufijo = QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString existente = "Fotos" + sufijo;
        const QString idExistente = esperar(api.crearCarpeta(std::nullopt, existente));
        // Differs only in case from the local Fotos-B folder, which must get a remote folder of
        // its own.
        esperar(api.crearCarpeta(std::nullopt, "fotos-b" + sufijo));
        Pasada p(api);
        const QString nido = "Nido" + sufijo;
        p.escribir(nido + "/b/x.txt");
        p.escribir(nido + "/b/y.txt");
        p.escribir(existente + "/f.txt");
        p.escribir("Fotos-B" + sufijo + "/g.txt");
        // Called after the two folders above are made, so their creation does not enter the
        // counts.
        _servicio->olvidar();
        QVERIFY2(p.pasar().startsWith("4 archivo(s) subido(s)"), qPrintable(p.s->estado()));
        const auto ps = _servicio->peticiones();
        const QString idNido = *p.s->_carpetas.buscar(nido);
        // The root is listed once for its three new folders, and the new one once.
        QCOMPARE(contar(ps, "GET", "/api/files"), 1);
        // The log keeps the route as it was sent, so the id has to be encoded in the same way to
        // match.
        QCOMPARE(contar(ps, "GET", "/api/files?carpeta_id=" + QUrl::toPercentEncoding(idNido)), 1);
        // nido, nido/b and Fotos-B (a lower-case namesake is not the same folder).
        QCOMPARE(contar(ps, "POST", "/api/files/folder"), 3);
        QCOMPARE(*p.s->_carpetas.buscar(existente), idExistente);
        const auto b = esperar(api.listar(*p.s->_carpetas.buscar(nido + "/b")));
        // Both files need nido/b, which did not exist; finding the two in one folder shows that it
        // was not made twice.
        QCOMPARE(b.size(), 2);
        // A listing holds for one pass only: a folder made elsewhere since then is found by the next.
        const QString otra = "Otra" + sufijo;
        const QString idOtra = esperar(api.crearCarpeta(std::nullopt, otra));
        p.escribir(otra + "/h.txt");
        QVERIFY2(p.pasar().startsWith("1 archivo(s) subido(s)"), qPrintable(p.s->estado()));
        // With the listing of the earlier pass still in use, the folder would seem absent and a
        // second one would be made, under another id.
        QCOMPARE(*p.s->_carpetas.buscar(otra), idOtra);
    }

    // The next folder is found or made while the uploads into the current one go on, not after them,
    // and only once.
    void siguienteCarpetaMientrasSeSube() {
        Api& api = *_ana->api;
        Pasada p(api);
        const QString sufijo = QString::number(QDateTime::currentMSecsSinceEpoch());
        const QString a = "Antes" + sufijo, b = "Despues" + sufijo;
        for (int k = 0; k < 6; ++k)
            p.escribir(QStringLiteral("%1/%2.txt").arg(a).arg(k));
        p.escribir(b + "/x.txt");
        // Every upload is held 400 ms, which leaves time for the next folder to be made meanwhile.
        // No "veces" is given, so it lasts until cleanup().
        _servicio->control("POST", "/_control/fallos",
                           {{"ruta", "/api/files/upload"}, {"metodo", "POST"}, {"retraso_ms", 400}});
        _servicio->olvidar();
        QVERIFY2(p.pasar().startsWith("7 archivo(s) subido(s)"), qPrintable(p.s->estado()));
        const auto ps = _servicio->peticiones();
        // subidasAntesDeB stays at -1 until the second folder is created, and then holds the
        // uploads logged before that. Three uploads followed by the creation give 3.
        int subidas = 0, subidasAntesDeB = -1, creacionesDeB = 0;
        for (const auto& pet : ps) {
            if (pet.metodo == "POST" && pet.ruta.startsWith("/api/files/upload")) ++subidas;
            // Creating a folder names it only in the body, so the body is searched for the UTF-8
            // bytes of the name.
            if (pet.metodo == "POST" && pet.ruta == "/api/files/folder" && pet.cuerpo.contains(b.toUtf8())) {
                ++creacionesDeB;
                if (subidasAntesDeB < 0) subidasAntesDeB = subidas;
            }
        }
        QCOMPARE(creacionesDeB, 1);
        // Three workers: without looking ahead, the file of the second folder is taken only after the
        // sixth upload into the first one has been sent.
        QVERIFY2(subidasAntesDeB >= 0 && subidasAntesDeB < 6, qPrintable(QString::number(subidasAntesDeB)));
        const auto enB = esperar(api.listar(*p.s->_carpetas.buscar(b)));
        QCOMPARE(enB.size(), 1);
        QCOMPARE(esperar(api.listar(*p.s->_carpetas.buscar(a))).size(), 6);
    }

    void carpetaRemotaDesaparecida() {
        Api& api = *_ana->api;
        Pasada p(api);
        const QString c = "C404-" + QString::number(QDateTime::currentMSecsSinceEpoch());
        p.escribir(c + "/sub/a.txt");
        p.pasar();
        const QString viejaCarpeta = *p.s->_carpetas.buscar(c);
        // Removed from the inside out: the file, its folder, then the parent. The local index is
        // not told and still holds the three old ids.
        esperar(api.eliminar(idDe(*p.s, c + "/sub/a.txt")));
        esperar(api.eliminar(*p.s->_carpetas.buscar(c + "/sub")));
        esperar(api.eliminar(viejaCarpeta));
        p.escribir(c + "/sub/b.txt");
        // Only b.txt counts as uploaded: a.txt has not changed and keeps its entry, so it does not
        // go up again.
        QVERIFY2(p.pasar().startsWith("1 archivo(s) subido(s)"), qPrintable(p.s->estado()));
        // The stale id was dropped and the path given a new folder; the checks below confirm that
        // the service knows it and that sub was remade too.
        QVERIFY(*p.s->_carpetas.buscar(c) != viejaCarpeta);
        const auto raiz = esperar(api.listar(std::nullopt));
        QCOMPARE(buscar(raiz, c)->id, *p.s->_carpetas.buscar(c));
        QCOMPARE(esperar(api.listar(*p.s->_carpetas.buscar(c + "/sub"))).first().nombre,
                 QStringLiteral("b.txt"));
    }

    void planLleno() {
        Pasada p(*_ana->api);
        for (int k = 0; k < 5; ++k)
            p.escribir(QStringLiteral("grande%1.bin").arg(k), QByteArray(64 * 1024, 'g'));
        // Each file has 65536 bytes, so not even one fits in a quota of 1024.
        _servicio->control("POST", "/_control/cuota", {{"correo", "ana@zelvo.test"}, {"bytes", 1024}});
        const QString estado = p.pasar();
        // Room is given back before anything is checked, because a failed QVERIFY leaves the
        // function at once and the account serves later tests. The LL is needed: shifting a 32-bit
        // int by 40 is undefined.
        _servicio->control("POST", "/_control/cuota", {{"correo", "ana@zelvo.test"}, {"bytes", 1LL << 40}});
        QVERIFY2(estado.startsWith("Error: Sin espacio en su plan. Libere espacio o mejore el plan. ("),
                 qPrintable(estado));
        QVERIFY(estado.endsWith(" pendiente(s))"));
        // All five count as pending, whether or not their upload was tried.
        QCOMPARE(estado,
                 QStringLiteral(
                     "Error: Sin espacio en su plan. Libere espacio o mejore el plan. (5 pendiente(s))"));
        QVERIFY(p.s->_archivos.isEmpty());
        // With room again the next pass takes them all.
        QVERIFY2(p.pasar().startsWith("5 archivo(s) subido(s)"), qPrintable(p.s->estado()));
    }

    void fallosDelServicioCuentanYSigue() {
        Pasada p(*_ana->api);
        for (int k = 0; k < 4; ++k)
            p.escribir(QStringLiteral("f%1.txt").arg(k));
        // Two uploads get a 500 and the other two go through. The status takes its text from the
        // "message" of the reply and counts 4 - 2 = 2 pending.
        _servicio->control("POST", "/_control/fallos",
                           {{"ruta", "/api/files/upload"},
                            {"estado", 500},
                            {"cuerpo", R"({"message":"Falla rara."})"},
                            {"veces", 2}});
        QCOMPARE(p.pasar(), QStringLiteral("Error: Falla rara. (2 pendiente(s))"));
        QCOMPARE(p.s->_archivos.size(), 2);
        // Only the two without an entry are sent again.
        QVERIFY2(p.pasar().startsWith("2 archivo(s) subido(s)"), qPrintable(p.s->estado()));
    }

    void sesionExpiradaEnMedio() {
        // A separate account, because the 401 ends its session and the shared one has to remain
        // usable.
        Sesion bruno(*_servicio, "bruno@zelvo.test", "bruno-demo");
        Pasada p(*bruno.api);
        for (int k = 0; k < 10; ++k)
            p.escribir(QStringLiteral("e%1.txt").arg(k));
        _servicio->control(
            "POST", "/_control/fallos",
            {{"ruta", "/api/files/upload"}, {"estado", 401}, {"cuerpo", R"({"message":"no"})"}});
        const QString estado = p.pasar();
        // The wording of the error is left open; what matters is that all ten are pending,
        // including the files no worker ever took.
        QVERIFY2(QRegularExpression("^Error: .+ \\(10 pendiente\\(s\\)\\)$").match(estado).hasMatch(),
                 qPrintable(estado));
        // Workers stopped taking files: at most the three in flight were tried.
        QVERIFY(contar(_servicio->peticiones(), "POST", "/api/files/upload") <= 3);
        // Up to three workers may meet the 401, yet the expiry is announced once.
        QCOMPARE(bruno.expiraciones, 1);
    }

    void servicioDetenido() {
        // A service of its own, since it is stopped halfway. It is declared first so that it
        // outlives the session and the synchronizer that use it.
        ServicioLocal otro;
        Sesion carla(otro, "carla@zelvo.test", "carla-demo");
        Pasada p(*carla.api);
        for (int k = 0; k < 30; ++k)
            p.escribir(QStringLiteral("s%1.txt").arg(k));
        // Stopped only after the session is open, so the failure falls on the pass and not on the
        // login.
        otro.detener();
        QCOMPARE(p.pasar(), QStringLiteral("Error: Sin conexión (30 pendiente(s))"));
        QVERIFY(p.s->_archivos.isEmpty());
    }

private:
    // Declared before _ana, so the session is destroyed while its service still exists.
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Sesion> _ana;
};

// Gives the tests an event loop without a display. The .moc below is included because a Q_OBJECT
// class defined in a .cpp needs its generated code in the same unit.
QTEST_GUILESS_MAIN(TstPase)
#include "tst_pase.moc"

// The file-manager core: reading the status file, the badge per item, what changed between two reads
// and the menu's texts.
#include "estado_finder.h"
#include "menu_finder.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zelvofinder;

namespace {

// An unordered_set has no fixed iteration order, so the names are copied into a list and sorted.
// Two sets with the same members then give equal lists, which is what QCOMPARE needs.
QStringList ordenada(const std::unordered_set<std::string>& conjunto) {
    QStringList lista;
    for (const auto& s : conjunto)
        lista << QString::fromStdString(s);
    lista.sort();
    return lista;
}

// Going through a set drops duplicates as well as order: {"b","a","b"} gives ["a","b"].
// Comparisons made with this overload therefore tell which paths are present, not how often or in
// what order they came.
QStringList ordenada(const std::vector<std::string>& rutas) {
    return ordenada(std::unordered_set<std::string>(rutas.begin(), rutas.end()));
}

// Replaces the whole content of the file, byte for byte. The stream closes when the function
// returns, so the data is written before a caller goes on to set the file's date; a later close
// would move that date again.
void escribir(const std::filesystem::path& ruta, const std::string& texto) {
    std::ofstream salida(ruta, std::ios::binary | std::ios::trunc);
    salida << texto;
}

// Runs `prueba` in a child process and gives its exit code, or -1 when it neither returned within a
// generous time nor exited normally. A reader that blocks or eats memory then fails the test instead of
// hanging it or the machine.
template <typename F> int enHijo(F prueba) {
    // The result of -2 keeps a failed fork apart from a child that hung or crashed (-1) and from
    // the child's own codes. Those must stay within 0 to 255, since an exit status carries just
    // eight bits.
    const pid_t hijo = ::fork();
    if (hijo < 0) return -2;
    if (hijo == 0) {
#if !defined(__SANITIZE_ADDRESS__)
        // Room for the test and a status file, not for a reader that never stops.
        long paginas = 0;
        // The first field of statm is the size of the address space in pages. With 50000 pages of
        // 4096 bytes the cap is 204800000 + 1073741824 = 1278541824 bytes, that is, what the
        // forked process already uses plus 1 GiB. If the file can't be read, no cap is set. An
        // AddressSanitizer build leaves this block out, as its shadow memory reserves far more
        // address space than such a cap allows.
        if (std::ifstream statm("/proc/self/statm"); statm >> paginas) {
            const rlim_t tope = rlim_t(paginas) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
            // Soft and hard limit are equal, so the child can't raise its own cap again without
            // privileges.
            const rlimit limite{tope, tope};
            ::setrlimit(RLIMIT_AS, &limite);
        }
#endif
        // Nothing may leave this branch except through _exit. A return or an escaping exception
        // would let a second copy of the test runner carry on in the child. _exit also skips the
        // destructors of the parent's locals, so the child doesn't delete the QTemporaryDir that
        // the parent still uses.
        int codigo;
        try {
            codigo = prueba();
        } catch (...) {
            // An allocation refused by the cap usually arrives here as std::bad_alloc, so 100 can
            // mean too much memory as well as any other exception.
            codigo = 100;
        }
        ::_exit(codigo);
    }
    // The steady clock doesn't jump when the system time is changed, so the 30 seconds are real
    // waiting time.
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int estado = 0;
    // With WNOHANG, waitpid gives 0 while the child is still running and its pid once it has
    // ended, with the status stored in `estado`.
    while (::waitpid(hijo, &estado, WNOHANG) == 0) {
        // After SIGKILL a second waitpid, this time a blocking one, collects the child so that no
        // zombie stays behind.
        if (std::chrono::steady_clock::now() > fin) {
            ::kill(hijo, SIGKILL);
            ::waitpid(hijo, &estado, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // WEXITSTATUS has a meaning only after a normal exit. A child ended by a signal, such as a
    // crash, gives -1 like a timeout.
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

} // namespace

// Qt Test runs the private slots as test functions. A slot named like another plus `_data` fills a
// table, and its partner runs once per row, fetching the columns by name and type, so the names
// and types in addColumn and QFETCH must agree.
class TstFinderNucleo : public QObject {
    Q_OBJECT

private slots:
    // The rows follow three levels of damage. Text that isn't one complete JSON object gives an
    // empty state; a root of the wrong kind loses the root but keeps the lists; a damaged list is
    // emptied while the rest of the state stays.
    void lectura_data() {
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<QString>("raiz"); // "-" for none
        QTest::addColumn<QStringList>("subidos");
        QTest::addColumn<QStringList>("subiendo");

        const QStringList nada;
        QTest::newRow("sincronizando")
            << QByteArray(R"({"raiz":"/h/Zelvo","subidos":["a.txt","d/b.txt"],)"
                          R"("subiendo":["c.txt"]})")
            << "/h/Zelvo" << QStringList{"a.txt", "d/b.txt"} << QStringList{"c.txt"};
        QTest::newRow("apagado") << QByteArray(R"({"raiz":null})") << "-" << nada << nada;
        QTest::newRow("vacio") << QByteArray("") << "-" << nada << nada;
        QTest::newRow("lista arriba") << QByteArray(R"(["/h/Zelvo"])") << "-" << nada << nada;
        QTest::newRow("texto arriba") << QByteArray(R"("/h/Zelvo")") << "-" << nada << nada;
        QTest::newRow("numero arriba") << QByteArray("3") << "-" << nada << nada;
        // The root was complete before the cut, yet it is not used: a half-written file gives
        // nothing rather than a part.
        QTest::newRow("cortado") << QByteArray(R"({"raiz":"/h/Zelvo","subidos":["a.txt")") << "-" << nada
                                 << nada;
        // The object itself is well formed, but one byte after it makes the whole text invalid.
        // White space there is accepted, as the "espacios" row shows.
        QTest::newRow("basura detras") << QByteArray(R"({"raiz":"/h/Zelvo"}x)") << "-" << nada << nada;
        // The byte 0xff can't occur in UTF-8, so the root is not taken over with a replaced or
        // dropped character.
        QTest::newRow("utf8 invalido") << QByteArray("{\"raiz\":\"/h/Z\xff\"}") << "-" << nada << nada;
        QTest::newRow("raiz numero") << QByteArray(R"({"raiz":5,"subidos":["a"]})") << "-" << QStringList{"a"}
                                     << nada;
        QTest::newRow("raiz objeto") << QByteArray(R"({"raiz":{"x":"/h"},"subidos":["a"]})") << "-"
                                     << QStringList{"a"} << nada;
        QTest::newRow("raiz lista") << QByteArray(R"({"raiz":["/h/Zelvo"]})") << "-" << nada << nada;
        // A relative root would depend on the working directory of the process that reads it, so
        // it counts as no root.
        QTest::newRow("raiz relativa")
            << QByteArray(R"({"raiz":"Zelvo","subidos":["a"]})") << "-" << QStringList{"a"} << nada;
        QTest::newRow("raiz vacia") << QByteArray(R"({"raiz":""})") << "-" << nada << nada;
        // One element that isn't text empties its whole list: "a" and "b" are lost along with the
        // 1, while "subiendo" still gives "c".
        QTest::newRow("numero entre textos")
            << QByteArray(R"({"raiz":"/h/Z","subidos":["a",1,"b"],"subiendo":["c"]})") << "/h/Z" << nada
            << QStringList{"c"};
        QTest::newRow("null entre textos")
            << QByteArray(R"({"raiz":"/h/Z","subidos":["a"],"subiendo":["c",null]})") << "/h/Z"
            << QStringList{"a"} << nada;
        QTest::newRow("lista dentro")
            << QByteArray(R"({"raiz":"/h/Z","subidos":["a",["b"]],"subiendo":["c"]})") << "/h/Z" << nada
            << QStringList{"c"};
        QTest::newRow("objeto dentro")
            << QByteArray(R"({"raiz":"/h/Z","subidos":[{"a":"b"}],"subiendo":["c"]})") << "/h/Z" << nada
            << QStringList{"c"};
        QTest::newRow("conjunto no lista")
            << QByteArray(R"({"raiz":"/h/Z","subidos":"a","subiendo":{"c":"d"}})") << "/h/Z" << nada << nada;
        // The last of several equal keys wins and replaces the earlier value without merging: the
        // root is /h/Z and the list holds "b" alone.
        QTest::newRow("claves repetidas")
            << QByteArray(R"({"raiz":"/x","subidos":["a"],"raiz":"/h/Z","subidos":["b"]})") << "/h/Z"
            << QStringList{"b"} << nada;
        // The last value also wins when it is of the wrong type, so the 7 wipes the "a" read
        // before it.
        QTest::newRow("repetida peor")
            << QByteArray(R"({"raiz":"/h/Z","subidos":["a"],"subidos":7})") << "/h/Z" << nada << nada;
        // Known names count at the top level only. The "raiz" and "subidos" inside "otra" are
        // skipped with it, and so is the nested list in "n".
        QTest::newRow("claves ajenas")
            << QByteArray(
                   R"({"otra":{"raiz":"/x","subidos":["z"]},"raiz":"/h/Z","subidos":["a"],"n":[1,[2]]})")
            << "/h/Z" << QStringList{"a"} << nada;
        QTest::newRow("escapes") << QByteArray(
                                        "{\"raiz\":\"/h/\\u00d1u\",\"subidos\":[\"a\\\"b\",\"\\u00e9.txt\"]}")
                                 << "/h/Ñu" << QStringList{"a\"b", "é.txt"} << nada;
        QTest::newRow("espacios") << QByteArray(" {\n \"raiz\" : \"/h/Z\" , \"subiendo\" : [ \"a\" ] }\n")
                                  << "/h/Z" << nada << QStringList{"a"};
    }
    void lectura() {
        QFETCH(QByteArray, texto);
        QFETCH(QString, raiz);
        QFETCH(QStringList, subidos);
        QFETCH(QStringList, subiendo);
        // The view carries an explicit length and does not own the bytes; `texto` outlives the
        // call.
        const Estado estado = leerEstado(std::string_view(texto.constData(), size_t(texto.size())));
        QCOMPARE(estado.raiz ? QString::fromStdString(*estado.raiz) : QStringLiteral("-"), raiz);
        QCOMPARE(ordenada(estado.subidos), subidos);
        QCOMPARE(ordenada(estado.subiendo), subiendo);
    }

    // Which item gets which badge, and where the menu is offered.
    void porItem_data() {
        QTest::addColumn<QString>("raiz");
        QTest::addColumn<QString>("resuelta");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("insignia");
        QTest::addColumn<bool>("contiene");

        const QString r = "/Users/ana/Zelvo";
        QTest::newRow("subido") << r << "" << r + "/a.txt"
                                << "ok" << true;
        QTest::newRow("subiendo") << r << "" << r + "/c.txt"
                                  << "sync" << true;
        // A path in both sets shows "sync": an upload under way takes priority over an earlier
        // finished one.
        QTest::newRow("en ambos") << r << "" << r + "/both.txt"
                                  << "sync" << true;
        QTest::newRow("en carpeta") << r << "" << r + "/d/b.txt"
                                    << "ok" << true;
        QTest::newRow("desconocido") << r << "" << r + "/nuevo.txt"
                                     << "" << true;
        // "d/b.txt" is uploaded, but its folder "d" is not listed itself and so gets no badge.
        // Badges are not passed up to parent folders.
        QTest::newRow("subcarpeta") << r << "" << r + "/d"
                                    << "" << true;
        QTest::newRow("la carpeta") << r << "" << r << "" << true;
        // "/Users/ana/Zelvo2" begins with the same characters as the root, so a plain prefix
        // comparison would accept it. The match has to end at a path separator.
        QTest::newRow("hermana") << r << ""
                                 << "/Users/ana/Zelvo2/b.txt"
                                 << "" << false;
        // The same sibling folder, now with a file name that is in the uploaded set: neither a
        // shared prefix nor a shared name is enough for a badge.
        QTest::newRow("hermana con nombre") << r << ""
                                            << "/Users/ana/Zelvo2/a.txt"
                                            << "" << false;
        QTest::newRow("hermana sola") << r << ""
                                      << "/Users/ana/Zelvo2"
                                      << "" << false;
        QTest::newRow("padre") << r << ""
                               << "/Users/ana"
                               << "" << false;
        QTest::newRow("fuera") << r << ""
                               << "/tmp/a.txt"
                               << "" << false;
        // This row and the next use one folder under two spellings, the root as written and the
        // root resolved. Items below either one must match.
        QTest::newRow("por enlace") << "/home/ana/Zelvo"
                                    << "/datos/Zelvo"
                                    << "/home/ana/Zelvo/a.txt"
                                    << "ok" << true;
        QTest::newRow("resuelta") << "/home/ana/Zelvo"
                                  << "/datos/Zelvo"
                                  << "/datos/Zelvo/a.txt"
                                  << "ok" << true;
        QTest::newRow("resuelta hermana") << "/home/ana/Zelvo"
                                          << "/datos/Zelvo"
                                          << "/datos/Zelvo2/a.txt"
                                          << "" << false;
        // This root already ends in the separator. Adding another would look for "//" and miss
        // "/a.txt", whose path relative to the root is "a.txt".
        QTest::newRow("raiz del disco") << "/"
                                        << ""
                                        << "/a.txt"
                                        << "ok" << true;
        QTest::newRow("raiz del disco sola") << "/"
                                             << ""
                                             << "/"
                                             << "" << true;
    }
    void porItem() {
        QFETCH(QString, raiz);
        QFETCH(QString, resuelta);
        QFETCH(QString, item);
        QFETCH(QString, insignia);
        QFETCH(bool, contiene);
        Estado estado;
        estado.raiz = raiz.toStdString();
        // An empty column leaves the optional unset, so those rows match against the written root
        // alone.
        if (!resuelta.isEmpty()) estado.raizResuelta = resuelta.toStdString();
        estado.subidos = {"a.txt", "d/b.txt", "both.txt"};
        estado.subiendo = {"c.txt", "both.txt"};
        QCOMPARE(QString::fromLatin1(identificador(estado.insignia(item.toStdString()))), insignia);
        QCOMPARE(estado.contiene(item.toStdString()), contiene);
    }

    // The item and the set are chosen so that a missing root treated as "" or "/" would match:
    // "/a.txt" would become "a.txt", which is in the set.
    void sinRaizNadaTieneInsignia() {
        Estado estado;
        estado.subidos = {"a.txt"};
        QCOMPARE(estado.insignia("/a.txt"), Insignia::ninguna);
        QVERIFY(!estado.contiene("/"));
    }

    // One status file followed through a client's life: each read against the one before.
    void secuencia() {
        // The steps below share one `lector`, and each expected change is the difference from its
        // previous successful read. Moving, adding or removing a step changes what the later ones
        // must expect.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::filesystem::path base = dir.path().toStdString();
        const std::filesystem::path archivo = base / "finder.json";
        std::filesystem::create_directory(base / "Zelvo");
        const std::string raiz = (base / "Zelvo").string();
        // The arguments are list items already quoted as JSON, such as "a.txt","b.txt" with their
        // quotes; an empty string gives an empty list.
        const auto estadoDe = [&](const std::string& subidos, const std::string& subiendo) {
            return "{\"raiz\":\"" + raiz + "\",\"subidos\":[" + subidos + "],\"subiendo\":[" + subiendo +
                   "]}";
        };
        // Dates are set by hand because two quick writes could otherwise carry the same one. They
        // start an hour back and each publication adds one second, so every published file differs
        // in date from the one before.
        auto fecha = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        const auto publicar = [&](const std::string& texto) {
            escribir(archivo, texto);
            fecha += std::chrono::seconds(1);
            std::filesystem::last_write_time(archivo, fecha);
        };

        Lector lector(archivo);
        // No file yet: a forced read gives no folder; an unforced one has nothing new to read.
        auto l = lector.cargar(true);
        QVERIFY(l);
        QVERIFY(!l->estado->raiz);
        QVERIFY(l->cambio.vacio());
        // There is still no file, and the forced read has already reported that, so an unforced
        // call returns nothing.
        QVERIFY(!lector.cargar(false));

        // "b.txt" is in both lists but appears once in the expected changes, because `ordenada`
        // removes duplicates. There is no previous root, as the read before this one found no
        // folder.
        publicar(estadoDe(R"("a.txt","b.txt")", R"("b.txt")"));
        l = lector.cargar(false);
        QVERIFY(l);
        QVERIFY(l->cambio.raizCambio);
        QVERIFY(!l->cambio.raizAnterior);
        QCOMPARE(ordenada(l->cambio.rutas), (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(l->estado->insignia(raiz + "/b.txt"), Insignia::sync);
        QCOMPARE(l->estado->insignia(raiz + "/a.txt"), Insignia::ok);
        // The date is the one just read, so an unforced call stops there and gives no result.
        QVERIFY(!lector.cargar(false));

        // The same content with a new date is read, and changes nothing.
        publicar(estadoDe(R"("a.txt","b.txt")", R"("b.txt")"));
        l = lector.cargar(false);
        QVERIFY(l);
        QVERIFY(l->cambio.vacio());
        QCOMPARE(l->estado->insignia(raiz + "/b.txt"), Insignia::sync);

        // A new content under the old date is not noticed by the timer; the signal forces the read.
        const auto mismaFecha = std::filesystem::last_write_time(archivo);
        escribir(archivo, estadoDe(R"("a.txt","b.txt")", ""));
        // Writing has moved the date, so it is put back to make the new content invisible to a
        // check by date.
        std::filesystem::last_write_time(archivo, mismaFecha);
        QVERIFY(!lector.cargar(false));
        l = lector.cargar(true);
        QVERIFY(l);
        // "b.txt" was in both lists and is now in the uploaded one alone, so its badge goes from
        // sync to ok. "a.txt" was ok before and after, and is not reported.
        QCOMPARE(ordenada(l->cambio.rutas), QStringList{"b.txt"});
        QCOMPARE(l->estado->insignia(raiz + "/b.txt"), Insignia::ok);

        // A path leaving the uploaded set loses its badge.
        publicar(estadoDe(R"("b.txt")", R"("c.txt")"));
        l = lector.cargar(false);
        QVERIFY(l);
        QVERIFY(!l->cambio.raizCambio);
        // "a.txt" lost its badge and "c.txt" gained one. "b.txt" is ok in both reads and so is
        // left out, although the file was rewritten.
        QCOMPARE(ordenada(l->cambio.rutas), (QStringList{"a.txt", "c.txt"}));
        QCOMPARE(l->estado->insignia(raiz + "/a.txt"), Insignia::ninguna);

        // Switched off: the folder goes, with every path that had a badge.
        publicar(R"({"raiz":null})");
        l = lector.cargar(false);
        QVERIFY(l);
        QVERIFY(l->cambio.raizCambio);
        // value_or turns a missing old root into "", which then fails the comparison, instead of
        // reading an empty optional.
        QCOMPARE(QString::fromStdString(l->cambio.raizAnterior.value_or("")), QString::fromStdString(raiz));
        // These are the paths that had a badge in the read before, "b.txt" as ok and "c.txt" as
        // sync. Without them a caller would not know which items to redraw.
        QCOMPARE(ordenada(l->cambio.rutas), (QStringList{"b.txt", "c.txt"}));
        QVERIFY(!l->estado->raiz);
        QCOMPARE(l->estado->insignia(raiz + "/b.txt"), Insignia::ninguna);

        // A file that disappears is no folder at all, on the next forced read.
        publicar(estadoDe(R"("a.txt")", ""));
        QVERIFY(lector.cargar(false));
        std::filesystem::remove(archivo);
        // This call is unforced and still gives a result: a file that was there at the last read
        // and is now gone counts as a change.
        l = lector.cargar(false);
        QVERIFY(l);
        QVERIFY(l->cambio.raizCambio);
        QVERIFY(!l->estado->raiz);
    }

    // Whatever stands where the status file should be, the reader returns at once, throws nothing and
    // reads no folder: the same as a missing file.
    void noEsUnArchivo_data() {
        QTest::addColumn<QString>("tipo");
        // The row name is also the value that the partner slot compares to choose what to create,
        // so both places must spell it alike. "no existe" has no branch there: the file is just
        // left removed.
        for (const char* tipo : {"fifo sin escritor", "enlace a /dev/zero", "carpeta", "enlace en bucle",
                                 "socket", "demasiado grande", "no existe"})
            QTest::newRow(tipo) << QString::fromLatin1(tipo);
    }
    void noEsUnArchivo() {
        QFETCH(QString, tipo);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::filesystem::path base = dir.path().toStdString();
        const std::filesystem::path archivo = base / "finder.json";
        std::filesystem::create_directory(base / "Zelvo");
        const std::string valido = "{\"raiz\":\"" + (base / "Zelvo").string() + "\",\"subidos\":[\"a.txt\"]}";

        // The checks inside are return codes rather than QVERIFY, since a failure recorded in the
        // child's copy of the test runner would not reach the parent.
        const int codigo = enHijo([&] {
            Lector lector(archivo);
            escribir(archivo, valido);
            // This first read gives the reader a folder. Without it the second read would go from
            // no folder to no folder, and `raizCambio` could not show that the state was cleared.
            const auto antes = lector.cargar(true);
            if (!antes || !antes->estado->raiz) return 1;
            std::filesystem::remove(archivo);
            if (tipo == "fifo sin escritor") {
                // Opening a FIFO for reading normally blocks until someone opens it for writing,
                // and here nobody does. A reader that opens it that way runs into the 30 second
                // limit.
                if (::mkfifo(archivo.c_str(), 0600) != 0) return 2;
            } else if (tipo == "enlace a /dev/zero") {
                // /dev/zero has no end, so a reader that goes on until end of file would grow
                // until it hits the memory cap.
                std::filesystem::create_symlink("/dev/zero", archivo);
            } else if (tipo == "carpeta") {
                std::filesystem::create_directory(archivo);
            } else if (tipo == "enlace en bucle") {
                // The link's target is its own name in the same folder, so following it ends in an
                // error of too many links.
                std::filesystem::create_symlink(archivo.filename(), archivo);
            } else if (tipo == "socket") {
                const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un dir{};
                dir.sun_family = AF_UNIX;
                // The path has to fit together with its closing zero, hence >= and not >. On
                // Linux, where sun_path has 108 bytes, 107 characters fit and 108 are refused. The
                // zero comes from the {} initialisation, as the copy doesn't add one.
                if (archivo.native().size() >= sizeof(dir.sun_path)) return 2;
                std::copy(archivo.native().begin(), archivo.native().end(), dir.sun_path);
                // bind is what creates the socket's entry in the file system; the descriptor stays
                // open until the child exits.
                if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) return 2;
            } else if (tipo == "demasiado grande") {
                // Valid text at the start, then a hole: sparse, so nothing is written to disk.
                escribir(archivo, valido);
                // The file is one byte over the limit, the smallest size that must be refused.
                std::filesystem::resize_file(archivo, kTamanoMaximoEstado + 1);
            }
            // The read is forced so that the outcome doesn't depend on the date of whatever now
            // stands at the path.
            const auto despues = lector.cargar(true);
            if (!despues) return 3;
            if (despues->estado->raiz || !despues->estado->subidos.empty()) return 4;
            if (!despues->cambio.raizCambio) return 5;
            return 0;
        });
        // -1: blocked or killed (out of memory); 100: threw; 1 to 5: see above.
        QCOMPARE(codigo, 0);
    }

    // The bound holds while reading too: a file may say it is smaller than what it gives.
    void lecturaAcotada_data() {
        QTest::addColumn<QString>("ruta"); // relative to a temporary folder, or absolute
        QTest::addColumn<QByteArray>("texto");
        QTest::addColumn<int>("limite");
        QTest::addColumn<bool>("leido");
        QTest::newRow("pequeno") << "f" << QByteArray("{}") << 16 << true;
        // An empty file is a successful read of an empty text, which is different from no value.
        QTest::newRow("vacio") << "f" << QByteArray() << 16 << true;
        // The limit is inclusive: 16 bytes pass with a limit of 16, and 17 in the next row do not.
        // Too much text gives no value at all, not its first 16 bytes.
        QTest::newRow("justo en el limite") << "f" << QByteArray(16, 'x') << 16 << true;
        QTest::newRow("uno de mas") << "f" << QByteArray(17, 'x') << 16 << false;
        // Says 0 bytes and gives far more than 64.
        QTest::newRow("tamano que miente") << "/proc/self/maps" << QByteArray() << 64 << false;
        // The same source with room for 16777216 bytes is read whole, so a reported size of 0 is
        // not taken as an empty file either.
        QTest::newRow("tamano que miente, cabe") << "/proc/self/maps" << QByteArray() << (1 << 24) << true;
    }
    void lecturaAcotada() {
        QFETCH(QString, ruta);
        QFETCH(QByteArray, texto);
        QFETCH(int, limite);
        QFETCH(bool, leido);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        std::filesystem::path archivo = ruta.toStdString();
        // Absolute rows name a file of the system, which is read as it stands and not written.
        if (archivo.is_relative()) {
            archivo = dir.path().toStdString() / archivo;
            escribir(archivo, texto.toStdString());
        }
        const auto leida = leerAcotado(archivo, size_t(limite));
        QCOMPARE(leida.has_value(), leido);
        // The content of this file differs from run to run, so its size is checked instead. More
        // than 64 bytes also confirms that the row with a limit of 64 really had too much to read.
        if (leida && archivo.string().starts_with("/proc")) {
            QVERIFY(leida->size() > 64);
            QVERIFY(leida->size() < size_t(limite));
        } else if (leida) {
            QCOMPARE(QByteArray::fromStdString(*leida), texto);
        }
    }

    // What a file manager without a list of its shown items is told after a read.
    void itemsAfectados_data() {
        QTest::addColumn<QByteArray>("antes");
        QTest::addColumn<QByteArray>("despues");
        QTest::addColumn<QString>("resuelta"); // of `despues`; "" for none
        QTest::addColumn<QStringList>("items");
        const QByteArray zab = R"({"raiz":"/h/Z","subidos":["a","b"]})";
        // "b" left the uploaded list and "c" entered the uploading one, while "a" stayed as it
        // was. Each changed path is joined to the root to give a full item.
        QTest::newRow("rutas cambiadas")
            << zab << QByteArray(R"({"raiz":"/h/Z","subidos":["a"],"subiendo":["c"]})") << ""
            << QStringList{"/h/Z/b", "/h/Z/c"};
        // Each changed path is reported under both spellings of the root, since the file manager
        // may be showing the folder through either: two paths and two roots give four items.
        QTest::newRow("por enlace") << zab
                                    << QByteArray(R"({"raiz":"/h/Z","subidos":["a"],"subiendo":["c"]})")
                                    << "/d/Z" << QStringList{"/d/Z/b", "/d/Z/c", "/h/Z/b", "/h/Z/c"};
        QTest::newRow("sin cambios") << zab << zab << "" << QStringList{};
        // The new state has no root, so the items are built from the old one; otherwise the badges
        // still shown could not be cleared.
        QTest::newRow("apagado") << QByteArray(R"({"raiz":"/h/Z","subidos":["a"],"subiendo":["b"]})")
                                 << QByteArray(R"({"raiz":null})") << "" << QStringList{"/h/Z/a", "/h/Z/b"};
        // The same paths in another folder: nothing changed by path, everything by folder.
        QTest::newRow("otra carpeta")
            << QByteArray(R"({"raiz":"/h/Z","subidos":["a"]})")
            << QByteArray(R"({"raiz":"/h/Y","subidos":["a"]})") << "" << QStringList{"/h/Y/a", "/h/Z/a"};
        // Joining to "/" gives "/a" and not "//a", and an empty path in the list produces no item.
        QTest::newRow("primera lectura")
            << QByteArray() << QByteArray(R"({"raiz":"/","subidos":["a",""]})") << "" << QStringList{"/a"};
    }
    void itemsAfectados() {
        QFETCH(QByteArray, antes);
        QFETCH(QByteArray, despues);
        QFETCH(QString, resuelta);
        QFETCH(QStringList, items);
        const Estado a = leerEstado(antes.toStdString());
        Estado d = leerEstado(despues.toStdString());
        // The resolved root isn't part of the JSON text, so the row supplies it for the later
        // state.
        if (!resuelta.isEmpty()) d.raizResuelta = resuelta.toStdString();
        // The namespace has to be written out: inside the class the plain name finds this slot
        // first and hides the function being tested.
        QCOMPARE(ordenada(zelvofinder::itemsAfectados(a, d, comparar(a, d))), items);
    }

    // A folder reached through a symbolic link matches both as written and resolved.
    void raizPorEnlace() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The temporary folder may itself lie behind a symbolic link. Resolving it first makes the
        // link created below the single difference between the two spellings.
        const std::filesystem::path base = std::filesystem::canonical(dir.path().toStdString());
        std::filesystem::create_directories(base / "datos/Zelvo");
        std::filesystem::create_directory_symlink(base / "datos/Zelvo", base / "Zelvo");
        const std::filesystem::path archivo = base / "finder.json";
        escribir(archivo,
                 R"({"raiz":")" + (base / "Zelvo").string() + R"(","subidos":["a.txt"],"subiendo":[]})");
        Lector lector(archivo);
        const auto l = lector.cargar(true);
        QVERIFY(l);
        // "a.txt" is not created on disk: the badge follows from the lists in the state, not from
        // the item existing.
        QCOMPARE(l->estado->insignia((base / "Zelvo/a.txt").string()), Insignia::ok);
        QCOMPARE(l->estado->insignia((base / "datos/Zelvo/a.txt").string()), Insignia::ok);
        QCOMPARE(l->estado->insignia((base / "datos/Zelvo2/a.txt").string()), Insignia::ninguna);
        QVERIFY(l->estado->contiene((base / "datos/Zelvo").string()));
    }

    void rutaEstado_data() {
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("ruta");
        QTest::newRow("xdg") << "/x/datos"
                             << "/home/ana"
                             << "/x/datos/app.qn.zelvo/finder.json";
        QTest::newRow("sin xdg") << ""
                                 << "/home/ana"
                                 << "/home/ana/.local/share/app.qn.zelvo/finder.json";
        // A relative XDG_DATA_HOME is ignored and the default below the home folder is used, as
        // when the variable isn't set.
        QTest::newRow("xdg relativo") << "datos"
                                      << "/home/ana"
                                      << "/home/ana/.local/share/app.qn.zelvo/finder.json";
    }
    void rutaEstado() {
        QFETCH(QString, xdg);
        QFETCH(QString, home);
        QFETCH(QString, ruta);
        const std::string x = xdg.toStdString(), h = home.toStdString();
        // An empty column becomes a null pointer, which is what getenv returns for a variable that
        // isn't set.
        QCOMPARE(
            QString::fromStdString(rutaEstadoXdg(xdg.isEmpty() ? nullptr : x.c_str(), h.c_str()).string()),
            ruta);
    }

    void textos_data() {
        QTest::addColumn<int>("subiendo");
        QTest::addColumn<QString>("texto");
        QTest::newRow("al dia") << 0 << "Zelvo: al día";
        QTest::newRow("uno") << 1 << "Zelvo: subiendo 1 archivo(s)…";
        QTest::newRow("tres") << 3 << "Zelvo: subiendo 3 archivo(s)…";
        // The count appears without a thousands separator, whatever the locale.
        QTest::newRow("muchos") << 1234 << "Zelvo: subiendo 1234 archivo(s)…";
    }
    void textos() {
        QFETCH(int, subiendo);
        QFETCH(QString, texto);
        QCOMPARE(QString::fromStdString(textoEstado(size_t(subiendo))), texto);
    }

    void direcciones_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("irA");
        QTest::addColumn<QString>("web");
        // The label shows the host alone, while the web address keeps the port.
        QTest::newRow("local") << "http://127.0.0.1:8470"
                               << "Ir a 127.0.0.1"
                               << "http://127.0.0.1:8470/zelvomisarchivos";
        QTest::newRow("servicio") << "https://zelvo.app"
                                  << "Ir a zelvo.app"
                                  << "https://zelvo.app/zelvomisarchivos";
        // The slash at the end of the base must not be doubled when the path is added.
        QTest::newRow("barra final") << "https://zelvo.app/"
                                     << "Ir a zelvo.app"
                                     << "https://zelvo.app/zelvomisarchivos";
        // User and password are left out of the label, which is visible in the menu, but stay in
        // the address.
        QTest::newRow("usuario y puerto") << "https://u:p@api.zelvo.app:8443"
                                          << "Ir a api.zelvo.app"
                                          << "https://u:p@api.zelvo.app:8443/zelvomisarchivos";
        // The colons inside the brackets belong to the host and don't start a port; the label
        // drops the brackets.
        QTest::newRow("ipv6") << "https://[::1]:8443"
                              << "Ir a ::1"
                              << "https://[::1]:8443/zelvomisarchivos";
        // Without a scheme no host is recognised: the label ends after "Ir a " and the address is
        // empty, which a caller can check before opening it.
        QTest::newRow("sin esquema") << "zelvo.app"
                                     << "Ir a "
                                     << "";
        QTest::newRow("vacia") << ""
                               << "Ir a "
                               << "";
    }
    void direcciones() {
        QFETCH(QString, base);
        QFETCH(QString, irA);
        QFETCH(QString, web);
        QCOMPARE(QString::fromStdString(textoIrA(base.toStdString())), irA);
        QCOMPARE(QString::fromStdString(direccionWeb(base.toStdString())), web);
    }
};

QTEST_APPLESS_MAIN(TstFinderNucleo)
#include "tst_finder_nucleo.moc"

// The signed manifest and the archive-entry checks: the readers of outside bytes, as tables.
#include "tar_prueba.h"
#include "update/archivo_tar.h"
#include "update/novedad.h"

#include <QtTest>
#include <sodium.h>
#include <sstream>

namespace {

// It has no trailing slash because the rows append the rest of the path. The one area a download
// may come from is this address plus "/descargas/".
const QString base = QStringLiteral("https://zelvo.app");

// Wraps the fields in a manifest with the platform key the tests ask for. The extra "otra" is a
// plain number rather than an object, so an accepted row also shows that unrelated keys do not
// spoil the reading.
QByteArray entrada(const QByteArray& campos) {
    return "{\"otra\": 1, \"linux-x86_64\": {" + campos + "}}";
}

// The arguments are pasted in as raw JSON, which is why the default url brings its own quotes.
// This lets a row write a value in a form a typed argument could not hold: 9.0, 9e0, or a bare 7
// in place of a text. The unknown "nota" must not cause a refusal.
QByteArray buena(const QByteArray& compilacion = "9", const QByteArray& tam = "1000",
                 const QByteArray& url = "\"https://zelvo.app/descargas/Zelvo-9.tar\"") {
    return entrada("\"compilacion\": " + compilacion + ", \"version\": \"1.4.0\", \"url\": " + url +
                   ", \"sha256\": \"ABCdef\", \"tam\": " + tam + ", \"nota\": [1]");
}

} // namespace

// Each function ending in _data fills a table, and the slot of the same name runs once per row.
// The rows are built so that one defect alone can cause the refusal; when adding one, keep the
// rest of its input good, or it may pass for another reason.
class TstNovedad : public QObject {
    Q_OBJECT

    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    // One key pair serves the whole run: this half signs in firmar(), and the public half reaches
    // the reader through reglas().
    unsigned char sk[crypto_sign_SECRETKEYBYTES];

    // Returns the detached signature of the bytes as Base64, the form the reader takes. With
    // otraClave it signs with a pair made in this call, so the signature is well formed and
    // matches the bytes but does not verify under pk.
    QString firmar(const QByteArray& bytes, bool otraClave = false) {
        unsigned char sig[crypto_sign_BYTES];
        unsigned char pk2[crypto_sign_PUBLICKEYBYTES], sk2[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(pk2, sk2);
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.constData()),
                             static_cast<unsigned long long>(bytes.size()), otraClave ? sk2 : sk);
        // The size is passed explicitly because a signature is raw bytes and may contain a zero,
        // where a plain C string would end.
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sig), sizeof sig).toBase64());
    }
    // The 8 is the running build, so build 9 is offered and build 8 is not. It returns a fresh
    // copy, which lets a test change one rule without touching the others.
    ReglasNovedad reglas() {
        return {QByteArray(reinterpret_cast<const char*>(pk), sizeof pk), 8, base, "linux-x86_64"};
    }

private slots:
    void initTestCase() {
        // sodium_init() returns 1 when the library was already initialised and a negative number
        // on failure, so the check is for 0 or more. It has to come before the key pair is made.
        QVERIFY(sodium_init() >= 0);
        crypto_sign_keypair(pk, sk);
    }

    void leer_data() {
        QTest::addColumn<QByteArray>("manifiesto");
        QTest::addColumn<QString>("como");       // how the signature is made
        QTest::addColumn<qint64>("compilacion"); // 0: nothing offered

        QTest::newRow("build 9 offered") << buena() << "firmar" << qint64(9);
        QTest::newRow("same build as running") << buena("8") << "firmar" << qint64(0);
        // 9.0 and 9e0 equal 9 as numbers, so this row and the next are refused for how the number
        // is written, not for its value.
        QTest::newRow("build as 9.0") << buena("9.0") << "firmar" << qint64(0);
        QTest::newRow("build as exponent") << buena("9e0") << "firmar" << qint64(0);
        QTest::newRow("build as text") << buena("\"9\"") << "firmar" << qint64(0);
        // This is 2^64 - 1, which fits an unsigned 64-bit integer but not a qint64. Wrapped or
        // rounded, it could pass for some other build.
        QTest::newRow("build past 64 bits") << buena("18446744073709551615") << "firmar" << qint64(0);
        QTest::newRow("size 0") << buena("9", "0") << "firmar" << qint64(0);
        QTest::newRow("size negative") << buena("9", "-5") << "firmar" << qint64(0);
        // 300 * 1024 * 1024 = 314572800 is the first size refused; the next row, one byte less, is
        // the largest accepted.
        QTest::newRow("size 300 MiB") << buena("9", "314572800") << "firmar" << qint64(0);
        QTest::newRow("size 300 MiB less one") << buena("9", "314572799") << "firmar" << qint64(9);
        QTest::newRow("size as float") << buena("9", "10.0") << "firmar" << qint64(0);
        QTest::newRow("url on another host")
            << buena("9", "10", "\"https://otro.example/descargas/Zelvo-9.tar\"") << "firmar" << qint64(0);
        // The address begins with the full text of the base, so comparing prefixes without looking
        // at where the host ends would let it through.
        QTest::newRow("url on a host that only starts alike")
            << buena("9", "10", "\"https://zelvo.app.example/descargas/Zelvo-9.tar\"") << "firmar"
            << qint64(0);
        QTest::newRow("url outside the download area")
            << buena("9", "10", "\"https://zelvo.app/api/Zelvo-9.tar\"") << "firmar" << qint64(0);
        QTest::newRow("url not text") << buena("9", "10", "7") << "firmar" << qint64(0);
        QTest::newRow("byte changed after signing") << buena() << "alterar" << qint64(0);
        QTest::newRow("space added after signing") << buena() << "espacio" << qint64(0);
        QTest::newRow("signature with spaces and line break") << buena() << "rodeada" << qint64(9);
        QTest::newRow("signature not Base64") << buena() << "basura" << qint64(0);
        QTest::newRow("signature too short") << buena() << "corta" << qint64(0);
        QTest::newRow("signature by another key") << buena() << "ajena" << qint64(0);
        // The entry is complete and its build is newer; only the platform key differs. An entry
        // for another system must not be offered as a fallback.
        QTest::newRow("no entry for this platform")
            << QByteArray("{\"mac\": {\"compilacion\": 9, \"version\": \"1\", \"url\": "
                          "\"https://zelvo.app/descargas/x\", \"sha256\": \"a\", \"tam\": 1}}")
            << "firmar" << qint64(0);
        QTest::newRow("entry not an object")
            << QByteArray("{\"linux-x86_64\": [9]}") << "firmar" << qint64(0);
        QTest::newRow("manifest not an object") << QByteArray("[1, 2]") << "firmar" << qint64(0);
        // Drops the closing brace. The signature is made over the shortened bytes and verifies, so
        // it is the parser that has to refuse.
        QTest::newRow("malformed JSON") << buena().chopped(1) << "firmar" << qint64(0);
        QTest::newRow("missing version")
            << entrada("\"compilacion\": 9, \"url\": \"https://zelvo.app/descargas/x\", \"sha256\": \"a\", "
                       "\"tam\": 1")
            << "firmar" << qint64(0);
        // 0xC3 opens a two-byte sequence, but 0x28 is "(" and not a continuation byte. The text
        // must be refused rather than repaired with a replacement character.
        QTest::newRow("ill-formed UTF-8 in a string")
            << entrada("\"compilacion\": 9, \"version\": \"1\xC3\x28\", \"url\": "
                       "\"https://zelvo.app/descargas/x\", \"sha256\": \"a\", \"tam\": 1")
            << "firmar" << qint64(0);
        // The mark is part of the signed bytes, so the signature holds and the refusal comes from
        // reading the JSON.
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + buena() << "firmar" << qint64(0);
    }
    void leer() {
        QFETCH(QByteArray, manifiesto);
        QFETCH(QString, como);
        QFETCH(qint64, compilacion);
        // Signed before anything is altered. Rows marked "firmar" therefore carry a valid
        // signature even when their JSON is broken, and test the content checks alone.
        QString firma = firmar(manifiesto);
        QByteArray servido = manifiesto;
        // Turns the size 1000 into 2000. The JSON stays valid and the size stays in range, so only
        // the signature can give the change away.
        if (como == QLatin1String("alterar")) servido[servido.indexOf("1000")] = '2';
        if (como == QLatin1String("espacio")) servido += ' ';
        if (como == QLatin1String("rodeada")) firma = QStringLiteral("  \t") + firma + QStringLiteral("\r\n");
        if (como == QLatin1String("basura")) firma = QStringLiteral("no-es-base64!!");
        // 63 bytes is one short of a signature. The Base64 itself is correct, so the length after
        // decoding is what must be checked.
        if (como == QLatin1String("corta")) firma = QString::fromLatin1(QByteArray(63, 'x').toBase64());
        if (como == QLatin1String("ajena")) firma = firmar(manifiesto, true);
        const auto n = Novedad::leer(servido, firma, reglas());
        // An accepted offer has a build above 8, so 0 is free to mean that nothing was offered.
        QCOMPARE(n ? n->compilacion : 0, compilacion);
    }

    // The download area as the request sees it: Qt sends the path with escapes of unreserved
    // characters undone and dot segments removed, so a text prefix is not enough.
    void direccion_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("permitida");
        const QString z = QStringLiteral("https://zelvo.app");
        QTest::newRow("plain") << z + "/descargas/Zelvo-9.tar" << z << true;
        QTest::newRow("with a query") << z + "/descargas/Zelvo-9.tar?x=1" << z << true;
        QTest::newRow("host in capitals") << "https://ZELVO.App/descargas/Zelvo-9.tar" << z << true;
        QTest::newRow("scheme in capitals") << "HTTPS://zelvo.app/descargas/Zelvo-9.tar" << z << true;
        // 443 is the default port of https, so writing it out names the same origin as a base
        // without a port.
        QTest::newRow("default port written") << "https://zelvo.app:443/descargas/Zelvo-9.tar" << z << true;
        QTest::newRow("dots that stay inside") << z + "/descargas/a/../Zelvo-9.tar" << z << true;
        QTest::newRow("escaped letter") << z + "/descargas/Zelvo%2D9.tar" << z << true;
        // The area follows the path of the base: with "/api" it is "/api/descargas/", not
        // "/descargas/".
        QTest::newRow("base with a path") << z + "/api/descargas/Zelvo-9.tar" << z + "/api" << true;
        QTest::newRow("climbing") << z + "/descargas/../x/Zelvo-9.tar" << z << false;
        QTest::newRow("climbing, escaped") << z + "/descargas/%2e%2e/x/Zelvo-9.tar" << z << false;
        QTest::newRow("climbing, escaped in capitals") << z + "/descargas/%2E%2E/x/Zelvo-9.tar" << z << false;
        QTest::newRow("climbing, half escaped") << z + "/descargas/.%2e/x/Zelvo-9.tar" << z << false;
        QTest::newRow("dot then climbing") << z + "/descargas/./../x/Zelvo-9.tar" << z << false;
        // The two climbs remove "descargas" and "api", which leaves "/descargas/Zelvo-9.tar". That
        // would be fine for the bare host but lies outside a base ending in "/api".
        QTest::newRow("climbing past the base path")
            << z + "/api/descargas/../../descargas/Zelvo-9.tar" << z + "/api" << false;
        // An escaped slash is not undone along with the dots, so "..%2Fx" stays a single segment
        // and nothing is seen to climb. A server that decodes it would read "../x", hence the
        // refusal.
        QTest::newRow("escaped slash") << z + "/descargas/..%2Fx/Zelvo-9.tar" << z << false;
        QTest::newRow("escaped backslash") << z + "/descargas/..%5Cx/Zelvo-9.tar" << z << false;
        QTest::newRow("the folder itself") << z + "/descargas/" << z << false;
        QTest::newRow("folder that only starts alike") << z + "/descargasx/Zelvo-9.tar" << z << false;
        QTest::newRow("another port") << "https://zelvo.app:8443/descargas/Zelvo-9.tar" << z << false;
        QTest::newRow("plain http") << "http://zelvo.app/descargas/Zelvo-9.tar" << z << false;
        // What stands before the "@" is user info, so the host contacted here would be
        // otro.example. The next row has the right host and is refused just for carrying user
        // info.
        QTest::newRow("user info") << "https://zelvo.app@otro.example/descargas/Zelvo-9.tar" << z << false;
        QTest::newRow("user info on the host") << "https://x@zelvo.app/descargas/Zelvo-9.tar" << z << false;
        QTest::newRow("longer host") << "https://zelvo.app.otro.example/descargas/Zelvo-9.tar" << z << false;
        QTest::newRow("relative") << "/descargas/Zelvo-9.tar" << z << false;
    }
    void direccion() {
        QFETCH(QString, url);
        QFETCH(QString, base);
        QFETCH(bool, permitida);
        QCOMPARE(direccionPermitida(url, base), permitida);
        // The same rule holds inside a signed manifest.
        auto r = reglas();
        // The row's base hides the constant of the same name, while reglas() still fills in the
        // constant. Without this line the rows with "/api" would be judged against the wrong base.
        r.base = base;
        const QByteArray m = buena("9", "1000", "\"" + url.toUtf8() + "\"");
        QCOMPARE(Novedad::leer(m, firmar(m), r).has_value(), permitida);
    }

    // What an accepted offer carries: text forms as given, the digest in its own case.
    void campos() {
        // The version is a bare JSON number here, and must come out as the text "1.5".
        const QByteArray m = entrada("\"compilacion\": 12, \"version\": 1.5, \"url\": "
                                     "\"https://zelvo.app/descargas/Z.tar?x=1\", \"sha256\": \"ABCdef\", "
                                     "\"tam\": 77");
        const auto n = Novedad::leer(m, firmar(m), reglas());
        // Leaves the test on failure, so the lines below never read from an empty result.
        QVERIFY(n);
        QCOMPARE(n->version, QStringLiteral("1.5"));
        QCOMPARE(n->url, QStringLiteral("https://zelvo.app/descargas/Z.tar?x=1"));
        QCOMPARE(n->sha256, QStringLiteral("ABCdef"));
        QCOMPARE(n->tam, qint64(77));
        // Without a key nothing is ever accepted.
        auto sinClave = reglas();
        // The manifest and its signature are the ones just accepted, so the missing key is the
        // only reason left to refuse.
        sinClave.clavePublica.clear();
        QVERIFY(!Novedad::leer(m, firmar(m), sinClave));
    }

    // The key may be written in Base64 or in hexadecimal of either case. The two overlap: 64 hex
    // digits are also valid Base64, which would decode to 48 bytes, so a reader must check the
    // decoded length to tell them apart.
    void clave() {
        const QByteArray k(reinterpret_cast<const char*>(pk), sizeof pk);
        QCOMPARE(clavePublicaDe(k.toBase64()), k);
        QCOMPARE(clavePublicaDe(k.toHex()), k);
        QCOMPARE(clavePublicaDe(k.toHex().toUpper()), k);
        QVERIFY(clavePublicaDe("").isEmpty());
        // 31 bytes and 32 bytes both give 44 Base64 characters, differing in padding, so the
        // length of the text cannot reveal the missing byte.
        QVERIFY(clavePublicaDe(k.left(31).toBase64()).isEmpty());
        QVERIFY(clavePublicaDe(k.toHex().replace(0, 1, "z")).isEmpty());
    }

    void archivo_data() {
        using prueba::EntradaTar;
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("aceptado");
        const auto bueno = prueba::arbolBueno();
        // Appends entries to the accepted tree, so the verdict of such a row depends on what it
        // adds. The order matters, since later entries can replace or redirect earlier ones.
        auto con = [&](const QList<EntradaTar>& mas) { return prueba::tar(bueno + mas); };
        QTest::newRow("good tree") << prueba::tar(bueno) << true;
        // A symbolic link is read from its own folder: "zelvo" in Zelvo/bin, and "../bin/./zelvo"
        // from Zelvo/share, both give Zelvo/bin/zelvo.
        QTest::newRow("link inside the tree")
            << con({{"Zelvo/bin/otro", '2', {}, "zelvo"}, {"Zelvo/share/x", '2', {}, "../bin/./zelvo"}})
            << true;
        // A hard link names its target from the root of the archive, unlike a symbolic link, so
        // the full "Zelvo/bin/zelvo" is needed.
        QTest::newRow("hard link inside the tree")
            << con({{"Zelvo/bin/z2", '1', {}, "Zelvo/bin/zelvo"}}) << true;
        QTest::newRow("absolute name") << con({{"/Zelvo/bin/x", '0', "x"}}) << false;
        QTest::newRow("name climbing") << con({{"Zelvo/../x", '0', "x"}}) << false;
        QTest::newRow("name outside Zelvo/") << con({{"Otro/x", '0', "x"}}) << false;
        QTest::newRow("dot name") << con({{"./Zelvo/../../x", '0', "x"}}) << false;
        QTest::newRow("link climbing out") << con({{"Zelvo/bin/l", '2', {}, "../../../etc/passwd"}}) << false;
        // The smallest escape: from the folder Zelvo, ".." is one level outside the tree.
        QTest::newRow("link to Zelvo's parent") << con({{"Zelvo/l", '2', {}, ".."}}) << false;
        QTest::newRow("absolute link") << con({{"Zelvo/bin/l", '2', {}, "/etc"}}) << false;
        QTest::newRow("hard link outside") << con({{"Zelvo/bin/l", '1', {}, "../etc/passwd"}}) << false;
        QTest::newRow("fifo") << con({{"Zelvo/f", '6'}}) << false;
        QTest::newRow("device") << con({{"Zelvo/d", '3'}}) << false;
        // An entry of type "L" holds the name of the next one, so the harmless name in the second
        // header is not the one tar would use.
        QTest::newRow("long name climbing")
            << con({{"././@LongLink", 'L', "Zelvo/../../x"}, {"Zelvo/inocente", '0', "x"}}) << false;
        QTest::newRow("pax path absolute")
            << con({{"PaxHeaders/x", 'x', "19 path=/etc/passwd\n"}, {"Zelvo/inocente", '0', "x"}}) << false;
        QTest::newRow("pax link climbing")
            << con({{"PaxHeaders/x", 'x', "20 linkpath=../../..\n"}, {"Zelvo/l", '2', {}, "zelvo"}}) << false;
        // The record is 16 bytes long but claims 99, which runs past the data of its header.
        QTest::newRow("pax record length lying")
            << con({{"PaxHeaders/x", 'x', "99 path=Zelvo/a\n"}, {"Zelvo/a", '0', "x"}}) << false;

        // Links as tar lays them out: a link is followed where it stands, so "d/.." is the parent of
        // what "d" points to, not the folder holding "d".
        QTest::newRow("link chain inside the tree")
            << con({{"Zelvo/d", '2', {}, "share/zelvo"}, {"Zelvo/l", '2', {}, "d/../../bin/zelvo"}}) << true;
        // "d" is Zelvo itself, so "d/.." is the folder outside it. Cancelling "d/.." as text would
        // give Zelvo/fuera and wrongly look inside.
        QTest::newRow("link chain leaving the tree")
            << con({{"Zelvo/d", '2', {}, "."}, {"Zelvo/l", '2', {}, "d/../fuera"}}) << false;
        // "arriba" leads to Zelvo, and two more climbs leave the tree. It is laid out after "l",
        // so targets can only be judged once the later links are known too.
        QTest::newRow("link chain through a link that comes later")
            << con({{"Zelvo/share/l", '2', {}, "arriba/../../fuera"}, {"Zelvo/share/arriba", '2', {}, ".."}})
            << false;
        // "a" is Zelvo itself, so the last link really lands in Zelvo/s, from where "../../fuera"
        // is outside. Judged by its written folder, Zelvo/a/s, it would seem to stay in.
        QTest::newRow("entry laid out through a link")
            << con({{"Zelvo/a", '2', {}, "."}, {"Zelvo/a/s/", '5'}, {"Zelvo/a/s/l", '2', {}, "../../fuera"}})
            << false;
        // Reaching the root of the tree is still inside; one more step up would not be.
        QTest::newRow("link to the tree's root") << con({{"Zelvo/share/raiz", '2', {}, "../."}}) << true;
        // Following "a" leads to "b" and back to "a" with another "x" left over each time, so a
        // resolver without a limit would never finish.
        QTest::newRow("links in a loop")
            << con({{"Zelvo/a", '2', {}, "b/x"}, {"Zelvo/b", '2', {}, "a/x"}, {"Zelvo/l", '2', {}, "a/y"}})
            << false;
        // A hard link to a symbolic link makes another symbolic link, read from its own folder.
        QTest::newRow("hard link to a symbolic link")
            << con({{"Zelvo/share/zelvo/l", '2', {}, "../../bin/zelvo"},
                    {"Zelvo/h", '1', {}, "Zelvo/share/zelvo/l"}})
            << false;
        // tar replaces an entry by a later one of the same name.
        QTest::newRow("identity replaced by a later entry")
            << con({{"Zelvo/share/zelvo/identidad", '2', {}, "../../bin/zelvo"}}) << false;
        // A slash makes a "file" a folder for tar, and its contents are then read as headers.
        QTest::newRow("regular entry named as a folder")
            << con({{"Zelvo/c/", '0', prueba::tar({{"Zelvo/fifo", '6'}}, false), {}, 0755}}) << false;
        // A link has no data, yet this one states 512 bytes, exactly the header of the next entry.
        // A reader that skips them misses Zelvo/x, while one that ignores the size sees it.
        QTest::newRow("link stating a size")
            << con({{"Zelvo/l", '2', {}, "bin", 0777, 512}, {"Zelvo/x", '0', {}}}) << false;

        // Extended records, as GNU tar reads them.
        QTest::newRow("pax path into the tree")
            << con({{"PaxHeaders/x", 'x', prueba::pax({{"path", "Zelvo/a"}})}, {"/fuera", '0', "x"}}) << true;
        // The second header has no path, and the first no longer counts, so the entry keeps its
        // own name, "/fuera".
        QTest::newRow("a second pax header drops the first")
            << con({{"PaxHeaders/x", 'x', prueba::pax({{"path", "Zelvo/a"}})},
                    {"PaxHeaders/x", 'x', prueba::pax({{"mtime", "1"}})},
                    {"/fuera", '0', "x"}})
            << false;
        QTest::newRow("pax path wins over a later long name")
            << con({{"PaxHeaders/x", 'x', prueba::pax({{"path", "/fuera"}})},
                    {"././@LongLink", 'L', "Zelvo/a"},
                    {"Zelvo/b", '0', "x"}})
            << false;
        // A global header applies to the entries after it, so Zelvo/a would be written as
        // "/fuera".
        QTest::newRow("global pax path")
            << con({{"pax_global_header", 'g', prueba::pax({{"path", "/fuera"}})}, {"Zelvo/a", '0', "x"}})
            << false;
        QTest::newRow("global pax linkpath")
            << con({{"pax_global_header", 'g', prueba::pax({{"linkpath", "../../.."}})},
                    {"Zelvo/l", '2', {}, "bin"}})
            << false;
        QTest::newRow("global pax times")
            << con({{"pax_global_header", 'g', prueba::pax({{"mtime", "1"}})}}) << true;
        QTest::newRow("sparse name") << con({{"PaxHeaders/x", 'x',
                                              prueba::pax({{"GNU.sparse.name", "/fuera"}})},
                                             {"Zelvo/a", '0', "x"}})
                                     << false;
        // The size record overrides the one in the header: with 0, the data of Zelvo/a is read as
        // further headers, and a pipe appears.
        QTest::newRow("pax size hides a header in the data")
            << con({{"PaxHeaders/x", 'x', prueba::pax({{"size", "0"}})},
                    {"Zelvo/a", '0', prueba::tar({{"Zelvo/fifo", '6'}}, false)}})
            << false;
        // The reverse case: the header says 0 and the record says 600. Trusting the header would
        // take the "z" bytes for the next header and refuse a good archive.
        QTest::newRow("pax size beyond the header's")
            << con({{"PaxHeaders/x", 'x', prueba::pax({{"size", "600"}})},
                    {"Zelvo/a", '0', QByteArray(600, 'z'), {}, 0644, 0}})
            << true;
        // Common number parsers accept a leading plus sign, so the reader has to insist on digits
        // alone.
        QTest::newRow("pax size not a number")
            << con({{"PaxHeaders/x", 'x', prueba::pax({{"size", "+1"}})}, {"Zelvo/a", '0', "x"}}) << false;
        // GNU tar reads the prefix field only under the POSIX magic.
        QTest::newRow("prefix under GNU magic")
            << con({{"fuera", '0', "x", {}, 0644, -1, "Zelvo/sub", true}}) << false;
        // The name alone would lie outside the tree; joined with the prefix it is Zelvo/sub/x.
        QTest::newRow("prefix under POSIX magic")
            << con({{"x", '0', "x", {}, 0644, -1, "Zelvo/sub"}}) << true;

        // A copy, because the rows above share the good tree. Index 5 is the identity file and
        // index 2 the program, so reordering that tree breaks these cases.
        auto ajena = bueno;
        ajena[5].datos = "app.otra.cosa\n";
        QTest::newRow("wrong identity") << prueba::tar(ajena) << false;
        auto sinIdentidad = bueno.mid(0, 5);
        QTest::newRow("no identity file") << prueba::tar(sinIdentidad) << false;
        auto noEjecutable = bueno;
        noEjecutable[2].modo = 0644;
        QTest::newRow("program not executable") << prueba::tar(noEjecutable) << false;
        // Two zero blocks are the regular end mark of tar, so this is a well-formed archive that
        // merely lacks the tree.
        QTest::newRow("empty archive") << QByteArray(1024, '\0') << false;
        // 700 is not a multiple of the 512-byte block, so the archive stops partway through one.
        QTest::newRow("no end blocks and cut in the middle")
            << prueba::tar(bueno, false).chopped(700) << false;
        QTest::newRow("random bytes") << QByteArray(4096, 'x') << false;
        // Offset 10 falls in the name field, the first 100 bytes of a header, which the checksum
        // covers.
        QByteArray suma = prueba::tar(bueno);
        suma[10] = 'q'; // the first header's sum no longer holds
        QTest::newRow("damaged header") << suma << false;
    }
    void archivo() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, aceptado);
        // The string keeps its length, so the many zero bytes of an archive do not cut it short.
        std::istringstream entrada(bytes.toStdString());
        const auto problema = problemaDeArchivo(entrada);
        // Fails with the reader's own reason, which the plain comparison below would not show.
        if (aceptado && problema) QFAIL(problema->c_str());
        QCOMPARE(!problema.has_value(), aceptado);
    }
};

// Runs without a graphical session. The include after it brings in the meta-object code that a
// Q_OBJECT class defined in a .cpp file needs.
QTEST_GUILESS_MAIN(TstNovedad)
#include "tst_novedad.moc"

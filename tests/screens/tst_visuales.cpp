// How items read in the lists: size and date texts, the icon of each type, and the folding the search
// compares names by.
#include "screens/archivos/visuales.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtTest>
#include <ctime>

// Each test pairs a table of inputs with one call to a function from visuales.h and compares the
// result exactly. The rows do not depend on each other, but the time zone and the default locale
// belong to the whole process: the zone is set once before all tests, and the locale is changed
// and put back inside the size test.
class TstVisuales : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Five hours behind UTC all year: a moment near midnight falls on another day here.
        qputenv("TZ", "<-05>5");
        // Makes the C library read the new zone before any date is converted.
        tzset();
    }

    void pesoTexto_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("texto");
        // Zero and negative sizes both show a dash rather than a number.
        QTest::newRow("cero") << qint64(0) << "—";
        QTest::newRow("negativo") << qint64(-5) << "—";
        QTest::newRow("un byte") << qint64(1) << "1 B";
        // Below 1024 the size is a whole number of bytes; from there on it has one decimal, so
        // 1536 / 1024 reads 1.5.
        QTest::newRow("bajo un KB") << qint64(1023) << "1023 B";
        QTest::newRow("un KB") << qint64(1024) << "1.0 KB";
        QTest::newRow("KB y medio") << qint64(1536) << "1.5 KB";
        QTest::newRow("un MB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("GB") << qint64(5) * 1024 * 1024 * 1024 / 2 << "2.5 GB";
        // GB is the largest unit, so 4 TiB reads 4096 GB. Starting from a qint64 keeps the product
        // from overflowing an int.
        QTest::newRow("4 TiB en GB") << qint64(4) * 1024 * 1024 * 1024 * 1024 << "4096.0 GB";
    }
    void pesoTexto() {
        QFETCH(qint64, bytes);
        QFETCH(QString, texto);
        // Decimals with a point whatever the person's language.
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        QCOMPARE(peso(bytes), texto);
        // Back to the C locale, so that later tests do not format in Spanish.
        QLocale::setDefault(QLocale::c());
    }

    void fechaLocal_data() {
        QTest::addColumn<QDateTime>("momento");
        QTest::addColumn<QString>("texto");
        const QTime mediodia(12, 0);
        QTest::newRow("ceros a la izquierda")
            << QDateTime(QDate(2024, 3, 5), mediodia, Qt::UTC) << "05/03/2024";
        // 03:00 UTC is 22:00 of the day before at UTC-5.
        QTest::newRow("día anterior en hora local")
            << QDateTime(QDate(2024, 3, 5), QTime(3, 0), Qt::UTC) << "04/03/2024";
        // 02:00 at UTC+10 is 16:00 UTC on 31 December, or 11:00 local, so the year changes too.
        QTest::newRow("año anterior desde otra zona")
            << QDateTime(QDate(2024, 1, 1), QTime(2, 0), Qt::OffsetFromUTC, 10 * 3600) << "31/12/2023";
        QTest::newRow("dos dígitos") << QDateTime(QDate(2023, 11, 28), mediodia, Qt::UTC) << "28/11/2023";
        // An invalid date gives empty text.
        QTest::newRow("sin fecha") << QDateTime() << "";
    }
    void fechaLocal() {
        QFETCH(QDateTime, momento);
        QFETCH(QString, texto);
        QCOMPARE(_fecha(momento), texto);
    }

    void iconoPorTipo_data() {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<bool>("carpeta");
        QTest::addColumn<QString>("icono");
        QTest::newRow("sin punto") << "LEEME" << false << "archivo";
        QTest::newRow("termina en punto") << "termina." << false << "archivo";
        QTest::newRow("pdf en mayúsculas") << "informe.PDF" << false << "pdf";
        QTest::newRow("solo la última extensión") << "copia.tar.gz" << false << "comprimido";
        // Being a folder wins over what the name ends in.
        QTest::newRow("carpeta con extensión") << "fotos.jpg" << true << "carpeta_llena";
        QTest::newRow("carpeta sin punto") << "Documentos" << true << "carpeta_llena";
        QTest::newRow("imagen") << "foto.heic" << false << "imagen";
        QTest::newRow("vídeo") << "clip.mkv" << false << "pelicula";
        QTest::newRow("audio") << "nota.ogg" << false << "musica";
        QTest::newRow("comprimido") << "a.7z" << false << "comprimido";
        QTest::newRow("tabla") << "cuentas.xlsx" << false << "tabla";
        QTest::newRow("texto") << "carta.rtf" << false << "documento";
        QTest::newRow("otra") << "instalar.exe" << false << "archivo";
        // The part before the dot says nothing about the type, even when it spells a known
        // extension.
        QTest::newRow("extensión en el medio") << "pdf.exe" << false << "archivo";
    }
    void iconoPorTipo() {
        QFETCH(QString, nombre);
        QFETCH(bool, carpeta);
        QFETCH(QString, icono);
        // Only the name and the folder flag are filled in, so the icon has to follow from those
        // two.
        ZelvoItem item;
        item.nombre = nombre;
        item.esCarpeta = carpeta;
        QCOMPARE(iconoTipo(item), icono);
        // The icon ships with the app and draws something.
        const QString ruta = QStringLiteral(":/Zelvo/assets/iconos/%1.svg").arg(icono);
        QVERIFY2(QFile::exists(ruta), qPrintable(ruta));
        QImage imagen(QImage(ruta).scaled(24, 24));
        QVERIFY2(!imagen.isNull(), qPrintable(ruta));
        int tinta = 0;
        for (int y = 0; y < imagen.height(); ++y)
            for (int x = 0; x < imagen.width(); ++x)
                tinta += qAlpha(imagen.pixel(x, y)) > 128;
        // Of the 576 pixels, more than 20 must be over half opaque; a file that loads but draws
        // nothing fails here.
        QVERIFY2(tinta > 20, qPrintable(ruta));
    }

    void plegadoSinAcentos_data() {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<QString>("plegado");
        QTest::newRow("acento") << "Información"
                                << "informacion";
        QTest::newRow("mayúsculas") << "INF"
                                    << "inf";
        QTest::newRow("eñe y diéresis") << "Ñandú PINGÜINO"
                                        << "nandu pinguino";
        QTest::newRow("otros signos quedan") << "Año 2024 (copia)_v2.PDF"
                                             << "ano 2024 (copia)_v2.pdf";
        // Here the accent is a separate mark, U+0301, after a plain e; it must fold to the same
        // text as the single letter é.
        QTest::newRow("acento ya separado") << QString::fromUtf8("Cafe\xCC\x81") << "cafe";
        QTest::newRow("griego") << "Άλφα"
                                << "αλφα";
        // Lowercasing İ gives an i followed by a combining dot, which has to be removed as well.
        QTest::newRow("i con punto") << "İSTANBUL"
                                     << "istanbul";
        // Kana voicing marks make another letter; Hangul comes back composed.
        QTest::newRow("kana") << "がっこう"
                              << "がっこう";
        QTest::newRow("hangul") << "한글"
                                << "한글";
        // The folder sign lies outside the 16-bit range and takes two QChars, which must stay
        // together.
        QTest::newRow("emoji") << "📁 Fotos"
                               << "📁 fotos";
        QTest::newRow("vacío") << ""
                               << "";
    }
    void plegadoSinAcentos() {
        QFETCH(QString, texto);
        QFETCH(QString, plegado);
        // The :: is needed because the local variable plegado hides the function of that name.
        QCOMPARE(::plegado(texto), plegado);
    }
};

// No GUI application is needed, since QImage loads and scales the icons without one.
QTEST_GUILESS_MAIN(TstVisuales)
#include "tst_visuales.moc"

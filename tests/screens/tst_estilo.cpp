// Colours of the brand: file-type colours and the tonal palettes the two themes are built from.
#include "screens/estilo.h"

#include <QPainter>
#include <QtTest>

class TstEstilo : public QObject {
    Q_OBJECT
private slots:
    void colorPorTipo_data() {
        QTest::addColumn<QString>("nombre");
        QTest::addColumn<bool>("carpeta");
        QTest::addColumn<QString>("color");
        QTest::newRow("pdf en mayúsculas") << "INFORME.PDF" << false << "#ef4444";
        QTest::newRow("solo la última") << "copia.tar.gz" << false << "#78716c";
        QTest::newRow("sin punto") << "LEEME" << false << "#64748b";
        QTest::newRow("punto final") << "raro." << false << "#64748b";
        QTest::newRow("carpeta con extensión") << "fotos.jpg" << true << "#3b6cf6";
        QTest::newRow("imagen") << "a.heic" << false << "#ec4899";
        QTest::newRow("vídeo") << "a.webm" << false << "#f97316";
        QTest::newRow("audio") << "a.m4a" << false << "#14b8a6";
        QTest::newRow("hoja") << "a.csv" << false << "#16a34a";
        QTest::newRow("texto") << "a.txt" << false << "#6366f1";
        QTest::newRow("otra") << "a.exe" << false << "#64748b";
        QTest::newRow("oculto") << ".pdf" << false << "#ef4444";
    }
    void colorPorTipo() {
        QFETCH(QString, nombre);
        QFETCH(bool, carpeta);
        QFETCH(QString, color);
        QCOMPARE(colorTipo(nombre, carpeta).name(), color);
    }

    void temasAzules() {
        for (const bool oscuro : {false, true}) {
            const Estilo::Tema t = Estilo::tema(oscuro);
            QCOMPARE(t.fondo.name(), oscuro ? QStringLiteral("#0b1020") : QStringLiteral("#f5f8ff"));
            QCOMPARE(t.campo.name(), oscuro ? QStringLiteral("#1a2138") : QStringLiteral("#ffffff"));
            if (!oscuro) QCOMPARE(t.enSuperficie.name(), QStringLiteral("#252525"));
            // The primary colour is a blue, and it stands out from the window in both themes.
            const int tono = t.primario.hslHue();
            QVERIFY2(tono > 200 && tono < 240, qPrintable(t.primario.name()));
            QVERIFY(std::abs(t.primario.lightnessF() - t.fondo.lightnessF()) > 0.3);
            QVERIFY(std::abs(t.enPrimario.lightnessF() - t.primario.lightnessF()) > 0.4);
        }
        QVERIFY(tonoDe(QColor(0x3B6CF6), 0).lightnessF() < 0.02);
        QVERIFY(tonoDe(QColor(0x3B6CF6), 100).lightnessF() > 0.98);
    }

    // The dark theme fills the logo's shape white: the "Z" of the mark is a hole in that shape, so
    // the letter still shows instead of a blank square.
    void logoBlancoConservaLaLetra() {
        ProveedorMarca proveedor;
        QSize tam;
        const QImage blanco = proveedor.requestImage(QStringLiteral("logo-blanco"), &tam, QSize());
        const QImage color = proveedor.requestImage(QStringLiteral("logo"), &tam, QSize());
        QCOMPARE(blanco.height(), 112);
        // The mark fills the square (4, 4)–(108, 108); the Z's top bar crosses its middle at y≈34.
        const QPoint enLaLetra(56, 34), enLaMarca(14, 56), fuera(2, 56);
        QCOMPARE(qAlpha(blanco.pixel(enLaLetra)), 0);
        QCOMPARE(qAlpha(color.pixel(enLaLetra)), 0);
        QCOMPARE(blanco.pixelColor(enLaMarca), QColor(Qt::white));
        QCOMPARE(qAlpha(color.pixel(enLaMarca)), 255);
        QVERIFY(color.pixelColor(enLaMarca) != QColor(Qt::white));
        QCOMPARE(qAlpha(blanco.pixel(fuera)), 0);
    }
};

QTEST_GUILESS_MAIN(TstEstilo)
#include "tst_estilo.moc"

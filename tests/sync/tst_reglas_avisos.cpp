// When a notice of the synchronizer may go out: one of a kind per pass, one a minute whatever the
// kind, as a table of sequences.
#include "sync/reglas_avisos.h"

#include <QtTest>

namespace {
// One call to permitir with its expected answer; order matters, since a notice already sent can
// hold back later ones.
struct Paso {
    TipoAviso tipo;
    quint64 pase;
    qint64 ms;
    bool sale;
};
} // namespace
Q_DECLARE_METATYPE(QList<Paso>)

class TstReglasAvisos : public QObject {
    Q_OBJECT
private slots:
    void reglas_data() {
        using T = TipoAviso;
        QTest::addColumn<QList<Paso>>("pasos");
        QTest::newRow("la primera sale") << QList<Paso>{{T::fallos, 1, 0, true}};
        // The second step comes two minutes later, so only the repeated kind and pass can refuse
        // it.
        QTest::newRow("una por clase y pase") << QList<Paso>{
            {T::fallos, 1, 0, true}, {T::fallos, 1, 120'000, false}, {T::fallos, 2, 240'000, true}};
        // The bound is inclusive: 59'999 is refused, 60'000 passes. The minute then restarts, so
        // 61'000 is only 1'000 after the last notice.
        QTest::newRow("una por minuto, de cualquier clase")
            << QList<Paso>{{T::fallos, 1, 0, true},
                           {T::planLleno, 1, 59'999, false},
                           {T::planLleno, 1, 60'000, true},
                           {T::limiteVigilancia, 2, 61'000, false},
                           {T::carpetaPerdida, 3, 125'000, true}};
        // The refusal at 1'000 uses up neither pass 2 for planLleno nor a new minute, which would
        // last until 61'000.
        QTest::newRow("la retenida no cuenta") << QList<Paso>{
            {T::fallos, 1, 0, true}, {T::planLleno, 2, 1'000, false}, {T::planLleno, 2, 60'000, true}};
        QTest::newRow("reloj atrasado")
            << QList<Paso>{{T::fallos, 1, 500'000, true}, {T::fallos, 2, 100'000, true}};
    }
    void reglas() {
        QFETCH(QList<Paso>, pasos);
        // Shared by the steps of one row, fresh for the next.
        ReglasAvisos r;
        for (qsizetype k = 0; k < pasos.size(); ++k)
            QVERIFY2(r.permitir(pasos[k].tipo, pasos[k].pase, pasos[k].ms) == pasos[k].sale,
                     qPrintable(QStringLiteral("paso %1").arg(k)));
    }
};

QTEST_GUILESS_MAIN(TstReglasAvisos)
#include "tst_reglas_avisos.moc"

// The tray menu as a function of the synchronizer's and the updater's state.
#include "shell/bandeja_menu.h"

#include <QtTest>

namespace {
// Compact form of a menu: "key|label|d" per item, "-" for a separator.
QStringList compacto(const QList<ItemMenu>& items) {
    QStringList lineas;
    for (const auto& i : items) {
        if (i.separador) {
            lineas << QStringLiteral("-");
            continue;
        }
        lineas << i.clave.value_or(QString()) + u'|' + i.etiqueta +
                      (i.desactivado ? QStringLiteral("|d") : QString());
    }
    return lineas;
}
} // namespace

class TstBandejaMenu : public QObject {
    Q_OBJECT
private slots:
    void menu_data() {
        QTest::addColumn<QString>("estado");  // "" = no synchronizer
        QTest::addColumn<QString>("version"); // "" = no offer
        QTest::addColumn<QStringList>("esperado");
        QTest::newRow("apagada sin oferta") << ""
                                            << ""
                                            << QStringList{"|Carpeta Zelvo: apagada|d",
                                                           "-",
                                                           "abrir|Abrir Zelvo",
                                                           "carpeta|Abrir mi carpeta Zelvo|d",
                                                           "sync|Sincronizar ahora|d",
                                                           "web|Ir a zelvo.app",
                                                           "-",
                                                           "salir|Salir de Zelvo"};
        QTest::newRow("activa con oferta") << QString::fromUtf8("Revisando…") << "1.4.0"
                                           << QStringList{QString::fromUtf8("|Carpeta Zelvo: Revisando…|d"),
                                                          "-",
                                                          "actualizar|Actualizar a Zelvo 1.4.0",
                                                          "abrir|Abrir Zelvo",
                                                          "carpeta|Abrir mi carpeta Zelvo",
                                                          "sync|Sincronizar ahora",
                                                          "web|Ir a zelvo.app",
                                                          "-",
                                                          "salir|Salir de Zelvo"};
        QTest::newRow("activa sin oferta")
            << QString::fromUtf8("1 archivo(s) subido(s) · 10:42") << ""
            << QStringList{QString::fromUtf8("|Carpeta Zelvo: 1 archivo(s) subido(s) · 10:42|d"),
                           "-",
                           "abrir|Abrir Zelvo",
                           "carpeta|Abrir mi carpeta Zelvo",
                           "sync|Sincronizar ahora",
                           "web|Ir a zelvo.app",
                           "-",
                           "salir|Salir de Zelvo"};
    }
    void menu() {
        QFETCH(QString, estado);
        QFETCH(QString, version);
        QFETCH(QStringList, esperado);
        EstadoMenu e;
        if (!estado.isEmpty()) e.estadoSincronizador = estado;
        if (!version.isEmpty()) e.versionNovedad = version;
        e.host = QStringLiteral("zelvo.app");
        QCOMPARE(compacto(menuBandeja(e)), esperado);
    }
};

QTEST_GUILESS_MAIN(TstBandejaMenu)
#include "tst_bandeja_menu.moc"

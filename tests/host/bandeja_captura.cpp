// The tray menu of a paused synchronizer, opened, beside one of the synchronizer's notices, for the
// screenshots: the host's own menu and notification code, fed from the app's menu model. With
// ZELVO_TEMA "oscuro" the menu is drawn as on a dark desktop; with ZELVO_MENU "pausar" the menu is that
// of a running synchronizer, with the pause's submenu open.
//
// Usage: zelvo_bandeja_captura
#include "escritorio_linux.h"
#include "shell/bandeja_menu.h"
#include "sync/sincronizador.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QPalette>
#include <QStyleFactory>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication aplicacion(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (qEnvironmentVariable("ZELVO_TEMA") == QLatin1String("oscuro")) {
        QPalette p;
        p.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2F));
        p.setColor(QPalette::Base, QColor(0x2B, 0x2B, 0x2F));
        p.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xF0));
        p.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xF0));
        p.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xF0));
        p.setColor(QPalette::Highlight, QColor(0x3B, 0x6C, 0xF6));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x88, 0x88, 0x90));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x88, 0x88, 0x90));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x88, 0x88, 0x90));
        QApplication::setPalette(p);
    }
    EstadoMenu e;
    const QDateTime hasta = QDateTime::currentDateTime().addSecs(3600);
    e.estadoSincronizador = Sincronizador::textoPausa(hasta, QDateTime::currentDateTime());
    e.enPausa = true;
    const bool pausar = qEnvironmentVariable("ZELVO_MENU") == QLatin1String("pausar");
    if (pausar) {
        e.estadoSincronizador = QStringLiteral("Al día · ") + QDateTime::currentDateTime().toString("HH:mm");
        e.enPausa = false;
    }
    e.host = QStringLiteral("zelvo.app");
    BandejaLinux bandeja;
    bandeja.ponerMenu(menuBandeja(e));
    NotificadorLinux notificador;
    notificador.notificar(QStringLiteral("No se pudieron subir 2 archivo(s)"),
                          QStringLiteral("Borrador\\final.txt: El nombre no puede contener «/» ni «\\»."),
                          [] {});
    QTimer::singleShot(500, [&bandeja, pausar] {
        bandeja.menu().popup(QPoint(700, 420));
        if (!pausar) return;
        for (QAction* a : bandeja.menu().actions())
            if (a->menu()) bandeja.menu().setActiveAction(a);
        QTimer::singleShot(400, &bandeja.menu(), [&bandeja] {
            QKeyEvent derecha(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
            QApplication::sendEvent(&bandeja.menu(), &derecha);
        });
    });
    return QApplication::exec();
}

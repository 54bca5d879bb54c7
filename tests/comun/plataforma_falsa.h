#pragma once

#include "platform/escritorio.h"
#include "platform/plataforma.h"

#include <QStringList>

namespace prueba {

// Desktop services that only record what the app asked of them.
struct BandejaFalsa : ServicioBandeja {
    QString icono, tooltip;
    QList<ItemMenu> menu;
    int menus = 0;
    bool puesta = false;
    bool hayAnfitrion = true; // whether the desktop has a tray host
    void ponerIcono(const QString& r, const QString& t) override {
        icono = r;
        tooltip = t;
        puesta = true;
    }
    void ponerMenu(const QList<ItemMenu>& items) override {
        menu = items;
        ++menus;
    }
    void quitar() override { puesta = false; }
    bool disponible() const override { return hayAnfitrion; }
};

struct VentanaFalsa : GestorVentana {
    QStringList llamadas;
    bool prevenir = false;
    bool esVisible = false;
    void prevenirCierre(bool p) override { prevenir = p; }
    void mostrar() override {
        llamadas << QStringLiteral("mostrar");
        esVisible = true;
    }
    void ocultar() override {
        llamadas << QStringLiteral("ocultar");
        esVisible = false;
    }
    void enfocar() override { llamadas << QStringLiteral("enfocar"); }
    bool visible() const override { return esVisible; }
    void destruir() override { llamadas << QStringLiteral("destruir"); }
};

struct AbridorFalso : AbridorUrl {
    QList<QUrl> abiertas;
    bool abrir(const QUrl& url) override {
        abiertas << url;
        return true;
    }
};

struct ProcesoFalso : Proceso {
    QList<int> salidas;
    void salir(int estado) override { salidas << estado; }
};

struct NotificadorFalso : Notificador {
    QList<QPair<QString, QString>> avisos; // title and text of each notification
    void notificar(const QString& titulo, const QString& texto) override {
        avisos << qMakePair(titulo, texto);
    }
};

struct EscritorioFalso {
    BandejaFalsa bandeja;
    VentanaFalsa ventana;
    AbridorFalso abridor;
    ProcesoFalso proceso;
    NotificadorFalso notificador;

    EscritorioFalso() {
        auto& p = Plataforma::i();
        p.bandeja = &bandeja;
        p.ventana = &ventana;
        p.abridor = &abridor;
        p.proceso = &proceso;
        p.notificador = &notificador;
    }
    ~EscritorioFalso() {
        auto& p = Plataforma::i();
        p.bandeja = nullptr;
        p.ventana = nullptr;
        p.abridor = nullptr;
        p.proceso = nullptr;
        p.notificador = nullptr;
    }
};

} // namespace prueba

#pragma once

#include "platform/escritorio.h"
#include "platform/plataforma.h"

#include <QQueue>
#include <QStringList>
#include <functional>
#include <vector>
#include <utility>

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
    bool rechazarMostrar = false; // as during a hidden start
    void mostrar() override {
        llamadas << QStringLiteral("mostrar");
        if (rechazarMostrar) return;
        if (crearEscena) std::exchange(crearEscena, nullptr)();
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
    // What the desktop answers: false as when no browser can be found.
    bool resultado = true;
    QCoro::Task<bool> abrir(QUrl url) override {
        abiertas << url;
        co_return resultado;
    }
};

struct ProcesoFalso : Proceso {
    QList<int> salidas;
    void salir(int estado) override { salidas << estado; }
};

struct NotificadorFalso : Notificador {
    QList<QPair<QString, QString>> avisos;    // title and text of each notification
    std::vector<std::function<void()>> clics; // what a click on each does (empty: none was given)
    void notificar(const QString& titulo, const QString& texto) override {
        avisos << qMakePair(titulo, texto);
        clics.emplace_back();
    }
    void notificar(const QString& titulo, const QString& texto, std::function<void()> alPulsar) override {
        avisos << qMakePair(titulo, texto);
        clics.push_back(std::move(alPulsar));
    }
};

// Pickers that give what the test queued, in order, and record the titles they were opened with. With
// nothing queued a picker reports a cancel.
struct SelectorFalso : SelectorArchivos {
    QQueue<QStringList> archivos;            // files chosen at each elegirArchivos
    QQueue<std::optional<QString>> carpetas; // folder chosen at each elegirCarpeta
    QStringList titulos;                     // every picker's title, in order of opening
    QCoro::Task<QStringList> elegirArchivos(QString titulo) override {
        titulos << titulo;
        co_return archivos.isEmpty() ? QStringList() : archivos.dequeue();
    }
    QCoro::Task<std::optional<QString>> elegirCarpeta(QString titulo) override {
        titulos << titulo;
        co_return carpetas.isEmpty() ? std::nullopt : carpetas.dequeue();
    }
};

struct PortapapelesFalso : Portapapeles {
    QStringList copiados;
    void copiar(const QString& texto) override { copiados << texto; }
};

struct EscritorioFalso {
    BandejaFalsa bandeja;
    VentanaFalsa ventana;
    AbridorFalso abridor;
    ProcesoFalso proceso;
    NotificadorFalso notificador;
    SelectorFalso selector;
    PortapapelesFalso portapapeles;

    EscritorioFalso() {
        auto& p = Plataforma::i();
        p.bandeja = &bandeja;
        p.ventana = &ventana;
        p.abridor = &abridor;
        p.proceso = &proceso;
        p.notificador = &notificador;
        p.selector = &selector;
        p.portapapeles = &portapapeles;
    }
    ~EscritorioFalso() {
        auto& p = Plataforma::i();
        p.bandeja = nullptr;
        p.ventana = nullptr;
        p.abridor = nullptr;
        p.proceso = nullptr;
        p.notificador = nullptr;
        p.selector = nullptr;
        p.portapapeles = nullptr;
    }
};

} // namespace prueba

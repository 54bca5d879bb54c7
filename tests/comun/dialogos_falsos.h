#pragma once

#include "screens/comun/dialogos.h"

#include <QList>
#include <QVariant>

// Dialogs that answer at once, from answers the test queued, and remember every request. Made, it
// stands in for Dialogos::i() until it is destroyed.
struct DialogosFalsos : Dialogos {
    struct Pedido {
        QString tipo; // "confirmar", "texto", "elegir", "hoja" or "informar"
        QString titulo;
        QString texto;   // confirmation, choice and message
        QString aceptar; // accepting button of a confirmation
        bool destructiva = false;
        QString inicial; // text entry
        QString boton;   // text entry and message
        QString pista;
        int maximo = 0;
        bool contador = true;
        QString subtitulo; // sheet
        QList<OpcionDialogo> opciones;
        std::optional<QString> actual;
        bool descartable = true;
    };
    struct Aviso {
        QString texto;
        bool error = false;
    };

    QList<Pedido> pedidos;
    QList<Aviso> avisos;
    // Answers in the order of the requests: a bool for a confirmation, a text for the others. An
    // invalid QVariant, or no answer left, cancels.
    QList<QVariant> respuestas;

    DialogosFalsos() { Dialogos::poner(this); }
    ~DialogosFalsos() override { Dialogos::poner(nullptr); }

    DialogosFalsos& responder(const QVariant& valor) {
        respuestas.append(valor);
        return *this;
    }
    int cuantos(const QString& tipo) const {
        int n = 0;
        for (const Pedido& p : pedidos)
            n += p.tipo == tipo;
        return n;
    }

    QCoro::Task<bool> confirmar(Confirmacion c) override {
        Pedido p{.tipo = QStringLiteral("confirmar"), .titulo = c.titulo, .texto = c.texto};
        p.aceptar = c.aceptar;
        p.destructiva = c.destructiva;
        pedidos.append(p);
        const QVariant v = _siguiente();
        co_return v.typeId() == QMetaType::Bool&& v.toBool();
    }
    QCoro::Task<std::optional<QString>> pedirTexto(PedidoTexto t) override {
        Pedido p{.tipo = QStringLiteral("texto"), .titulo = t.titulo};
        p.inicial = t.inicial;
        p.boton = t.boton;
        p.pista = t.pista;
        p.maximo = t.maximo;
        p.contador = t.contador;
        pedidos.append(p);
        const std::optional<QString> v = _texto();
        if (!v) co_return std::nullopt;
        co_return v->trimmed();
    }
    QCoro::Task<std::optional<QString>> elegir(Eleccion e) override {
        Pedido p{.tipo = QStringLiteral("elegir"), .titulo = e.titulo, .texto = e.texto};
        p.opciones = e.opciones;
        p.actual = e.actual;
        pedidos.append(p);
        co_return _texto();
    }
    QCoro::Task<std::optional<QString>> hoja(Hoja h) override {
        Pedido p{.tipo = QStringLiteral("hoja"), .titulo = h.titulo};
        p.subtitulo = h.subtitulo;
        p.opciones = h.opciones;
        pedidos.append(p);
        co_return _texto();
    }
    QCoro::Task<> informar(Informe i) override {
        Pedido p{.tipo = QStringLiteral("informar"), .titulo = i.titulo, .texto = i.texto};
        p.boton = i.boton;
        p.descartable = i.descartable;
        pedidos.append(p);
        _siguiente();
        co_return;
    }
    void aviso(const QString& texto, bool error = false) override { avisos.append({texto, error}); }

private:
    QVariant _siguiente() { return respuestas.isEmpty() ? QVariant() : respuestas.takeFirst(); }
    std::optional<QString> _texto() {
        const QVariant v = _siguiente();
        if (!v.isValid() || v.isNull()) return std::nullopt;
        return v.toString();
    }
};

#pragma once

#include "shell/navegador.h"

#include <QList>
#include <QObject>

// A root for Navegador in tests without a window: records each pushed page and closes it when the test
// says (or at once, with `cerrarAlInstante`).
struct NavegacionFalsa {
    struct Empuje {
        int id = 0;
        QString pantalla;
        QVariantMap propiedades;
    };

    QList<Empuje> empujes;
    bool cerrarAlInstante = false;

    NavegacionFalsa() {
        Navegador::i().registrarRaiz();
        _conexion = QObject::connect(&Navegador::i(), &Navegador::empujarPedido,
                                     [this](int id, const QString& pantalla, const QVariantMap& propiedades) {
                                         empujes.append({id, pantalla, propiedades});
                                         if (cerrarAlInstante) Navegador::i().cerrada(id);
                                     });
        // Asked to take a page off, it does, as the window's root does.
        _cierre = QObject::connect(&Navegador::i(), &Navegador::cerrarPedido,
                                   [](int id) { Navegador::i().cerrada(id); });
    }
    ~NavegacionFalsa() {
        QObject::disconnect(_conexion);
        QObject::disconnect(_cierre);
        Navegador::i().retirarRaiz();
    }
    NavegacionFalsa(const NavegacionFalsa&) = delete;
    NavegacionFalsa& operator=(const NavegacionFalsa&) = delete;

    // Closes the last page pushed (as its back control would).
    void cerrarUltima() {
        if (!empujes.isEmpty()) Navegador::i().cerrada(empujes.last().id);
    }

private:
    QMetaObject::Connection _conexion;
    QMetaObject::Connection _cierre;
};

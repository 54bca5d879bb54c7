#pragma once

#include "bandeja_menu.h"

#include <QCoroTask>
#include <QObject>

// The tray controller: the icon and its menu, and what the window's close button does.
class Bandeja : public QObject {
    Q_OBJECT
public:
    static Bandeja& i();

    QCoro::Task<> iniciar();
    QCoro::Task<> actualizarMenu();
    void onTrayMenuItemClick(const QString& clave);
    QCoro::Task<> mostrarVentana();
    QCoro::Task<> _salir();
    QCoro::Task<> onWindowClose();

    // The state the menu is built from.
    EstadoMenu estadoMenu() const;

private:
    Bandeja() = default;

    bool _avisadoSegundoPlano = false; // the close without a tray host was announced in this run
    bool _saliendo = false;            // a quit is under way: a second request waits for nothing
};

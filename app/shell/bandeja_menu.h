#pragma once

#include <QList>
#include <QString>
#include <optional>

// One line of the tray menu; a separator has no key and no label.
struct ItemMenu {
    std::optional<QString> clave;
    QString etiqueta;
    bool desactivado = false;
    bool separador = false;

    bool operator==(const ItemMenu&) const = default;
};

// What the tray menu shows, read from the synchronizer, the updater and the build settings.
struct EstadoMenu {
    std::optional<QString> estadoSincronizador; // none while no synchronizer runs
    std::optional<QString> versionNovedad;      // version of a ready update
    QString host;                               // host name of the service base address
};

QList<ItemMenu> menuBandeja(const EstadoMenu& estado);

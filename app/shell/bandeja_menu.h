#pragma once

#include "../platform/escritorio.h"

// What the tray menu shows, read from the synchronizer, the updater and the build settings.
struct EstadoMenu {
    std::optional<QString> estadoSincronizador; // none while no synchronizer runs
    std::optional<QString> versionNovedad;      // version of a ready update
    std::optional<QString> avisoNovedad;        // why that update cannot be installed, if it cannot
    QString host;                               // host name of the service base address
    bool enPausa = false;                       // the running synchronizer is paused
};

QList<ItemMenu> menuBandeja(const EstadoMenu& estado);

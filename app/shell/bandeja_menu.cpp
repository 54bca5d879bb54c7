/*
 * Builds the tray menu from an `EstadoMenu` alone, asking no other object, so equal states give
 * equal menus. The keys set here are the strings `Bandeja::onTrayMenuItemClick` compares against:
 * a key changed on one side only makes its item do nothing.
 */
#include "bandeja_menu.h"

QList<ItemMenu> menuBandeja(const EstadoMenu& e) {
    const bool apagada = !e.estadoSincronizador.has_value();
    // Fields in order: key, text, disabled, separator. Lines that are only read have no key and
    // are disabled.
    const ItemMenu separador{std::nullopt, QString(), false, true};
    QList<ItemMenu> items;
    items << ItemMenu{
        std::nullopt,
        QStringLiteral("Carpeta Zelvo: ") + e.estadoSincronizador.value_or(QStringLiteral("apagada")), true};
    // Pausing and resuming sit under the line they change.
    if (!apagada && e.enPausa) {
        items << ItemMenu{QStringLiteral("reanudar"), QStringLiteral("Reanudar sincronización")};
    } else if (!apagada) {
        // The parent shares its key with the last entry below, so a click reported for either
        // pauses with no end time.
        ItemMenu pausar{QStringLiteral("pausar"), QStringLiteral("Pausar sincronización")};
        pausar.submenu << ItemMenu{QStringLiteral("pausar_1h"), QStringLiteral("Durante 1 hora")}
                       << ItemMenu{QStringLiteral("pausar_24h"), QStringLiteral("Durante 24 horas")}
                       << ItemMenu{QStringLiteral("pausar"), QStringLiteral("Hasta que la reanude")};
        items << pausar;
    }
    items << separador;
    // An update held back is a line to read, not a command.
    if (e.versionNovedad && e.avisoNovedad)
        items << ItemMenu{std::nullopt, *e.avisoNovedad, true};
    else if (e.versionNovedad)
        items << ItemMenu{QStringLiteral("actualizar"),
                          QStringLiteral("Actualizar a Zelvo ") + *e.versionNovedad};
    items << ItemMenu{QStringLiteral("abrir"), QStringLiteral("Abrir Zelvo")};
    // Needs a running synchronizer for its path, but stays enabled during a pause, unlike the next
    // item.
    items << ItemMenu{QStringLiteral("carpeta"), QStringLiteral("Abrir mi carpeta Zelvo"), apagada};
    // A pass during a pause would undo it: resuming is the item above.
    items << ItemMenu{QStringLiteral("sync"), QStringLiteral("Sincronizar ahora"), apagada || e.enPausa};
    items << ItemMenu{QStringLiteral("web"), QStringLiteral("Ir a ") + e.host};
    items << separador;
    items << ItemMenu{QStringLiteral("salir"), QStringLiteral("Salir de Zelvo")};
    return items;
}

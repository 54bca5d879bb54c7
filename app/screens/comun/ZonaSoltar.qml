import QtQuick
import Zelvo

// Takes files dragged in from the desktop. `encima` holds while they hover; `soltado` gives the local
// paths of a drop. Drags that carry no file addresses are refused.
DropArea {
    id: zona

    readonly property bool encima: _encima
    property bool _encima: false

    signal entrado()
    signal salido()
    signal soltado(var rutas)

    keys: ["text/uri-list"]

    function _dejar() {
        if (!zona._encima)
            return;
        zona._encima = false;
        zona.salido();
    }

    // Always a copy: a drop accepted as a move lets the file manager delete the originals.
    onEntered: drag => {
        if (!drag.hasUrls) {
            drag.accepted = false;
            return;
        }
        drag.accept(Qt.CopyAction);
        zona._encima = true;
        zona.entrado();
    }
    onPositionChanged: drag => {
        if (drag.hasUrls)
            drag.accept(Qt.CopyAction);
    }
    onExited: zona._dejar()
    onDropped: drop => {
        zona._dejar();
        if (!drop.hasUrls)
            return;
        drop.accept(Qt.CopyAction);
        zona.soltado(Soltar.rutasLocales(drop.urls));
    }
}

// Dolphin overlay plugin: the two emblems on the items of the sync folder.
//
// Dolphin never says when it stops showing an item, so the plugin keeps no list of the items it was
// asked about: after each read it tells Dolphin about the items the read touched, worked out from the
// status alone, and Dolphin ignores those it does not show.
#include "seguidor.h"

#include <KOverlayIconPlugin>
#include <QUrl>

using namespace zelvofinder;

class InsigniasZelvo : public KOverlayIconPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "app.qn.zelvo.dolphin.insignias" FILE "insignias.json")

public:
    InsigniasZelvo() { connect(&Seguidor::i(), &Seguidor::cambiado, this, &InsigniasZelvo::alCambiar); }

    QStringList getOverlays(const QUrl& item) override {
        if (!item.isLocalFile()) return {};
        return de(*Seguidor::i().estado(), item.toLocalFile().toStdString());
    }

private:
    static QStringList de(const Estado& estado, const std::string& ruta) {
        const char* nombre = emblema(estado.insignia(ruta));
        return nombre ? QStringList{QString::fromLatin1(nombre)} : QStringList{};
    }

    void alCambiar(const std::vector<std::string>& items) {
        const auto ahora = Seguidor::i().estado();
        for (const std::string& ruta : items)
            emit overlaysChanged(QUrl::fromLocalFile(QString::fromStdString(ruta)), de(*ahora, ruta));
    }
};

#include "insignias.moc"

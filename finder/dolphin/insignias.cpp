// Dolphin overlay plugin: the two emblems on the items of the sync folder.
#include "seguidor.h"

#include <KOverlayIconPlugin>
#include <QSet>
#include <QUrl>
#include <unordered_set>

using namespace zelvofinder;

class InsigniasZelvo : public KOverlayIconPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "app.qn.zelvo.dolphin.insignias" FILE "insignias.json")

public:
    InsigniasZelvo() { connect(&Seguidor::i(), &Seguidor::cambiado, this, &InsigniasZelvo::alCambiar); }

    QStringList getOverlays(const QUrl& item) override {
        if (!item.isLocalFile()) return {};
        _vistos.insert(item);
        return de(*Seguidor::i().estado(), item);
    }

private:
    static QStringList de(const Estado& estado, const QUrl& item) {
        const char* nombre = emblema(estado.insignia(item.toLocalFile().toStdString()));
        return nombre ? QStringList{QString::fromLatin1(nombre)} : QStringList{};
    }

    void alCambiar(const std::shared_ptr<const Estado>& antes, const Cambio& cambio) {
        const auto ahora = Seguidor::i().estado();
        const std::unordered_set<std::string> cambiadas(cambio.rutas.begin(), cambio.rutas.end());
        const QSet<QUrl> vistos = _vistos; // a receiver may ask again while we go
        for (const QUrl& url : vistos) {
            const std::string ruta = url.toLocalFile().toStdString();
            bool cambia;
            if (cambio.raizCambio) {
                cambia = antes->contiene(ruta) || ahora->contiene(ruta);
            } else {
                const auto rel = ahora->relativa(ruta);
                cambia = rel && cambiadas.count(std::string(*rel));
            }
            if (cambia) emit overlaysChanged(url, de(*ahora, url));
        }
    }

    // Items Dolphin asked about: the ones whose emblem may need to change on screen.
    QSet<QUrl> _vistos;
};

#include "insignias.moc"

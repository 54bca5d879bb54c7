// Dolphin context-menu plugin: the "Zelvo" submenu inside the sync folder, with the live upload count.
#include "menu_finder.h"
#include "seguidor.h"

#include <KAbstractFileItemActionPlugin>
#include <KFileItemListProperties>
#include <KIO/ApplicationLauncherJob>
#include <KPluginFactory>
#include <KService>
#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

using namespace zelvofinder;

class MenuZelvo : public KAbstractFileItemActionPlugin {
    Q_OBJECT

public:
    MenuZelvo(QObject* padre, const QVariantList&) : KAbstractFileItemActionPlugin(padre) {}

    // Offers either nothing or one "Zelvo" action: a single remote or outside item hides it for
    // the whole selection, even if the rest lies in the folder.
    QList<QAction*> actions(const KFileItemListProperties& elementos, QWidget* padre) override {
        // The shared pointer holds one snapshot for the whole call, so the folder test and the
        // count come from the same state.
        const auto estado = Seguidor::i().estadoAlDia();
        const QList<QUrl> urls = elementos.urlList();
        if (urls.isEmpty()) return {};
        for (const QUrl& url : urls)
            if (!url.isLocalFile() || !estado->contiene(url.toLocalFile().toStdString())) return {};

        auto* menu = new QMenu(padre);
        menu->setTitle(QString::fromLatin1(kTituloMenu));
        // Disabled because it only informs; the count is the one at the moment the menu is built.
        menu->addAction(QString::fromStdString(textoEstado(estado->subiendo.size())))->setEnabled(false);
        connect(menu->addAction(QString::fromUtf8(kTextoAbrir)), &QAction::triggered, this, [] {
            // Through the desktop entry, as a launcher would: a running client comes forward.
            QString nombre = QString::fromLatin1(kEntradaCliente);
            // sizeof counts the terminating null, so 9 - 1 = 8 characters are cut: the service
            // lookup takes the name without its suffix.
            nombre.chop(int(sizeof(".desktop")) - 1);
            const KService::Ptr cliente = KService::serviceByDesktopName(nombre);
            if (!cliente) return; // the client is not installed: nothing to open
            (new KIO::ApplicationLauncherJob(cliente))->start();
        });
        connect(menu->addAction(QString::fromStdString(textoIrA(ZELVO_BASE_URL))), &QAction::triggered, this,
                [] {
                    const std::string web = direccionWeb(ZELVO_BASE_URL);
                    if (!web.empty()) QDesktopServices::openUrl(QUrl(QString::fromStdString(web)));
                });
        // setMenu does not take ownership, so the menu and this action each have `padre` as parent
        // and go with it.
        auto* raiz = new QAction(menu->title(), padre);
        raiz->setMenu(menu);
        return {raiz};
    }
};

K_PLUGIN_CLASS_WITH_JSON(MenuZelvo, "menu.json")

#include "menu.moc"

#include "selector_linux.h"

#include "screens/comun/zona_soltar.h"

#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QWindow>

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kObjetoPortal = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSelector = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kPedido = QStringLiteral("org.freedesktop.portal.Request");
const QString kBus = QStringLiteral("org.freedesktop.DBus");

// The reply of a call, awaited without blocking. The watcher always reports through the event loop.
QCoro::Task<QDBusMessage> llamar(QDBusConnection bus, QDBusMessage llamada) {
    QDBusPendingCallWatcher vigia(bus.asyncCall(llamada));
    if (!vigia.isFinished()) co_await qCoro(&vigia, &QDBusPendingCallWatcher::finished);
    co_return vigia.reply();
}

QCoro::Task<QVariant> preguntarAlBus(QDBusConnection bus, QString metodo, QVariantList argumentos) {
    QDBusMessage llamada =
        QDBusMessage::createMethodCall(kBus, QStringLiteral("/org/freedesktop/DBus"), kBus, metodo);
    llamada.setArguments(argumentos);
    const QDBusMessage respuesta = co_await llamar(bus, llamada);
    if (respuesta.type() != QDBusMessage::ReplyMessage || respuesta.arguments().isEmpty())
        co_return QVariant();
    co_return respuesta.arguments().constFirst();
}

} // namespace

void RespuestaPortal::respuesta(uint codigo, const QVariantMap& resultados) {
    llegadas << Llegada{message().service(), message().path(), codigo, resultados};
    emit cambio();
}

void RespuestaPortal::duenoCambiado(const QString&, const QString& anterior, const QString&) {
    if (anterior.isEmpty()) return;
    duenosIdos << anterior;
    emit cambio();
}

SelectorLinux::SelectorLinux(std::function<QWindow*()> ventana, QDBusConnection bus, QObject* parent)
    : QObject(parent), _ventana(std::move(ventana)), _bus(std::move(bus)) {}

QCoro::Task<QStringList> SelectorLinux::elegirArchivos(QString titulo) {
    co_return co_await _elegir(std::move(titulo), false);
}

QCoro::Task<std::optional<QString>> SelectorLinux::elegirCarpeta(QString titulo) {
    const QStringList rutas = co_await _elegir(std::move(titulo), true);
    if (rutas.isEmpty()) co_return std::nullopt;
    co_return rutas.constFirst();
}

QCoro::Task<QStringList> SelectorLinux::_elegir(QString titulo, bool carpeta) {
    if (co_await _hayPortal()) {
        if (auto rutas = co_await _porPortal(titulo, carpeta)) co_return *rutas;
    }
    co_return co_await _porDialogo(titulo, carpeta);
}

QCoro::Task<bool> SelectorLinux::_hayPortal() {
    if (!_bus.isConnected()) co_return false;
    const QVariantList nombre{kPortal};
    const QVariant tiene = co_await preguntarAlBus(_bus, QStringLiteral("NameHasOwner"), nombre);
    if (tiene.toBool()) co_return true;
    // The portal usually starts on the first call made to it.
    const QVariant activables =
        co_await preguntarAlBus(_bus, QStringLiteral("ListActivatableNames"), QVariantList());
    co_return activables.toStringList().contains(kPortal);
}

QString SelectorLinux::_ventanaParaPortal() const {
    QWindow* ventana = _ventana ? _ventana() : nullptr;
    // Wayland needs a handle exported for the portal, which Qt does not offer yet; without one the
    // dialog is simply not tied to the window.
    if (!ventana || !ventana->handle() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return QString();
    return QStringLiteral("x11:") + QString::number(ventana->winId(), 16);
}

QCoro::Task<std::optional<QStringList>> SelectorLinux::_porPortal(QString titulo, bool carpeta) {
    // The portal answers on a request object named after our connection and a token of ours; listening
    // there before the call means an answer that comes at once is not missed.
    QString remitente = _bus.baseService();
    remitente.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString ficha =
        QStringLiteral("zelvo%1_%2").arg(++_pedidos).arg(QRandomGenerator::global()->generate());
    const QString prevista =
        kObjetoPortal + QStringLiteral("/request/") + remitente + QLatin1Char('/') + ficha;

    RespuestaPortal receptor;
    const auto escuchar = [&](const QString& ruta) {
        return _bus.connect(QString(), ruta, kPedido, QStringLiteral("Response"), &receptor,
                            SLOT(respuesta(uint, QVariantMap)));
    };
    if (!escuchar(prevista)) co_return std::nullopt;
    // A portal that goes away leaves its requests unanswered: watched from before the call, so that its
    // leaving is seen whenever it happens.
    QDBusServiceWatcher vigia(kPortal, _bus, QDBusServiceWatcher::WatchForOwnerChange);
    connect(&vigia, &QDBusServiceWatcher::serviceOwnerChanged, &receptor, &RespuestaPortal::duenoCambiado);

    QVariantMap opciones{{QStringLiteral("handle_token"), ficha}, {QStringLiteral("modal"), true}};
    if (carpeta)
        opciones.insert(QStringLiteral("directory"), true);
    else
        opciones.insert(QStringLiteral("multiple"), true);
    QDBusMessage llamada =
        QDBusMessage::createMethodCall(kPortal, kObjetoPortal, kSelector, QStringLiteral("OpenFile"));
    llamada << _ventanaParaPortal() << titulo << opciones;
    const QDBusMessage respuesta = co_await llamar(_bus, llamada);
    const QString portal = respuesta.service();
    if (respuesta.type() != QDBusMessage::ReplyMessage || respuesta.arguments().isEmpty() || portal.isEmpty())
        co_return std::nullopt;
    // Older portals choose the request's path themselves.
    const QString pedido = respuesta.arguments().constFirst().value<QDBusObjectPath>().path();
    if (pedido != prevista) escuchar(pedido);

    for (;;) {
        // Only the portal that took the call answers it; anyone else could name files of their choosing.
        for (const auto& l : std::as_const(receptor.llegadas)) {
            if (l.remitente != portal || l.ruta != pedido) continue;
            if (l.codigo != 0) co_return QStringList(); // cancelled, or closed some other way
            QList<QUrl> uris;
            for (const QString& uri : l.resultados.value(QStringLiteral("uris")).toStringList())
                uris << QUrl(uri, QUrl::StrictMode);
            QStringList rutas = rutasLocales(uris);
            if (carpeta && rutas.size() > 1) rutas = rutas.mid(0, 1);
            co_return rutas;
        }
        if (receptor.duenosIdos.contains(portal)) co_return QStringList();
        co_await qCoro(&receptor, &RespuestaPortal::cambio);
    }
}

QCoro::Task<QStringList> SelectorLinux::_porDialogo(QString titulo, bool carpeta) {
    auto* dialogo = new QFileDialog(nullptr, titulo);
    dialogo->setFileMode(carpeta ? QFileDialog::Directory : QFileDialog::ExistingFiles);
    if (carpeta) dialogo->setOption(QFileDialog::ShowDirsOnly);
    // Qt's dialog would start in the process's working folder, which means nothing to the person.
    dialogo->setDirectory(QDir::homePath());
    if (QWindow* ventana = _ventana ? _ventana() : nullptr) {
        // The main window is a Qt Quick one, no widget: the dialog is tied to it as a transient window.
        dialogo->winId();
        if (QWindow* propia = dialogo->windowHandle()) propia->setTransientParent(ventana);
    }
    dialogo->open();
    const int resultado = co_await qCoro(dialogo, &QDialog::finished);
    const QStringList rutas = resultado == QDialog::Accepted ? dialogo->selectedFiles() : QStringList();
    dialogo->deleteLater();
    co_return rutas;
}

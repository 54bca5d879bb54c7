#pragma once

#include "novedad.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QTimer;

// The updater: fetches the signed manifest on a timer, downloads and verifies the image it names,
// offers it (`novedad`), and installs it through a detached script that swaps the install tree and
// relaunches the client.
class Actualizador : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariant novedad READ novedad NOTIFY novedadCambiada)
    Q_PROPERTY(QString aviso READ aviso NOTIFY avisoCambiado)
public:
    static Actualizador& i();
    static Actualizador* create(QQmlEngine*, QJSEngine*);

    const std::optional<Novedad>& novedadActual() const { return _novedad; }
    // For QML: null, or a map with "version".
    QVariant novedad() const;
    const QString& archivo() const { return _archivo; }
    bool revisando() const { return _revisando; }

    // What the home banner says instead of the offer when it cannot be installed; empty when it can.
    QString aviso() const;
    // The same for the tray menu, in a few words.
    QString avisoBandeja() const;
    // Looks again at what holds the offer back (a sync folder and the install tree one inside the
    // other, a requested installation of this build that already failed).
    QCoro::Task<> revisarImpedimento();

    // Whether this client may update itself: it runs from a per-user install tree.
    bool disponible() const;
    // Arms the timers; called once the first screen is shown.
    void iniciar();
    QCoro::Task<> revisar();
    QCoro::Task<std::optional<QString>> descargar(Novedad novedad, QString archivo);
    static QCoro::Task<bool> _integro(Novedad novedad, QString archivo);
    QCoro::Task<> aplicar(bool oculta = false);
    // The home banner's "Actualizar ahora": the visible installation, not waited for.
    Q_INVOKABLE void aplicarAhora() { aplicar(false); }
    QCoro::Task<> aplicarSiPuede();
    // The install tree of the executable at `ruta`; nothing when it must not be replaced.
    std::optional<QString> appDe(const QString& ruta) const;
    static QCoro::Task<bool> _escribible(QString ruta);

    // Something that must end before an automatic installation ends the process (an upload of the
    // files screen, a question to the assistant). A second registration under the same name replaces
    // the first.
    void registrarOcupado(const QString& nombre, std::function<bool()> ocupado);

    // The rules a manifest is read with; the build settings unless a test set others.
    ReglasNovedad reglas() const;
    std::optional<ReglasNovedad> reglasPrueba;

    // Sets or withdraws the offer with its image; the check does this, and tests.
    void _ponerNovedad(std::optional<Novedad> novedad, QString archivo = {});

    // The folder that holds the downloaded image, as the install script receives it.
    static QString carpetaDe(const QString& archivo);
    // The install script, as "/bin/sh -c" runs it.
    static QString guion();
    // The macOS script with the given tools in place of their absolute paths (tests put stand-ins).
    struct HerramientasMac {
        QString hdiutil = QStringLiteral("/usr/bin/hdiutil");
        QString codesign = QStringLiteral("/usr/bin/codesign");
        QString plistBuddy = QStringLiteral("/usr/libexec/PlistBuddy");
        QString ditto = QStringLiteral("/usr/bin/ditto");
        QString open = QStringLiteral("/usr/bin/open");
    };
    static QString guionMac(const HerramientasMac& herramientas);

signals:
    void novedadCambiada();
    void avisoCambiado();
    // A check ended, whatever it found.
    void revisionTerminada();

private:
    enum class Impedimento { ninguno, anidada, fallida };

    Actualizador();
    // Store reads fail as they come: without them nothing can be said either way.
    QCoro::Task<Impedimento> _impedimentoDe(Novedad novedad);
    void _ponerImpedimento(Impedimento impedimento);
    QCoro::Task<std::optional<QByteArray>> _pedir(QString nombre, qint64 t);
    // Removes what earlier runs left: image folders, and the old tree once this new client is up.
    void _limpiarRestos();
    bool _ocupado() const;

    std::optional<Novedad> _novedad;
    Impedimento _impedimento = Impedimento::ninguno;
    int _vueltaImpedimento = 0; // only the latest look is kept
    const void* _syncVisto = nullptr;
    QString _archivo;
    bool _revisando = false;
    QTimer* _timerRevision = nullptr;
    QTimer* _timerAplicar = nullptr;
    QNetworkAccessManager* _red = nullptr;
    std::vector<std::pair<QString, std::function<bool()>>> _ocupados;
};

#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>
#include <optional>

// One verified update offer.
struct Novedad {
    qint64 compilacion = 0;
    qint64 tam = 0;
    QString version;
    QString url;
    QString sha256;
};

// The updater. For now it holds only the observable offer that the tray menu and the home screen
// show; the check, download and installation are built on top of it.
class Actualizador : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariant novedad READ novedad NOTIFY novedadCambiada)
public:
    static Actualizador& i();
    static Actualizador* create(QQmlEngine*, QJSEngine*);

    const std::optional<Novedad>& novedadActual() const { return _novedad; }
    // For QML: null, or a map with "version".
    QVariant novedad() const;

    // Only the updater's own check sets or clears the offer.
    void _ponerNovedad(std::optional<Novedad> novedad);

signals:
    void novedadCambiada();

private:
    Actualizador() = default;
    std::optional<Novedad> _novedad;
};

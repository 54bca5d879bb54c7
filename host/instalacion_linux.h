#pragma once

#include "platform/instalacion.h"

#include <QString>
#include <optional>
#include <sys/types.h>

// What decides whether a path is a per-user install tree, given rather than read so that tests can
// place a throwaway home anywhere.
struct EntornoInstalacion {
    QString hogar;    // the person's home folder
    QString temporal; // the system's temporary folder
    uid_t usuario = 0;
};

// The install tree "…/Zelvo" of an executable "…/Zelvo/bin/<name>": only a tree that holds the client's
// identity file, lies inside the person's home, belongs to them and is outside removable media, the
// temporary folder, /opt and /usr.
std::optional<QString> appDeLinux(const QString& ruta, const EntornoInstalacion& entorno);
// The macOS rule: the bundle "…/Zelvo.app" of "…/Zelvo.app/Contents/MacOS/<name>", never from a
// translocated copy or a mounted volume.
std::optional<QString> appDeMac(const QString& ruta);

class InstalacionLinux : public Instalacion {
public:
    QString ejecutable() const override;
    std::optional<QString> appDe(const QString& ruta) const override;
    qint64 pid() const override;
    bool iniciarSeparado(const QString& programa, const QStringList& argumentos) override;
};

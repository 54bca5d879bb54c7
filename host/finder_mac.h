#pragma once

#include "platform/ejecutor.h"
#include "platform/finder.h"

// The status file under the home folder's Library and the system-wide notification posted with
// notifyutil, as the macOS extension expects them.
class AvisoFinderMac : public AvisoFinder {
public:
    explicit AvisoFinderMac(Ejecutor& ejecutor) : _ejecutor(ejecutor) {}
    QString archivoEstado() const override;
    QCoro::Task<> avisar() override;

private:
    Ejecutor& _ejecutor;
};

// Icon and sidebar entry through the two scripts shipped with the client, run by osascript from a
// temporary folder "zelvo_finder…" that is removed afterwards.
class DecoradorMac : public DecoradorCarpeta {
public:
    explicit DecoradorMac(Ejecutor& ejecutor) : _ejecutor(ejecutor) {}
    QCoro::Task<> decorar(QString ruta) override;

private:
    Ejecutor& _ejecutor;
};

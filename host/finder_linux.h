#pragma once

#include "platform/ejecutor.h"
#include "platform/finder.h"

// On Linux the status file lives in the user's data folder ($XDG_DATA_HOME/app.qn.zelvo/finder.json)
// and the change is announced by a signal on the session bus: path /app/qn/zelvo/finder, interface
// app.qn.zelvo.finder, member Cambiado, no arguments.
class AvisoFinderLinux : public AvisoFinder {
public:
    QString archivoEstado() const override;
    QCoro::Task<> avisar() override;
};

// Adds the folder to the file managers' sidebar (the GTK bookmarks file; KDE's places when the
// person has that file) once, and gives it the brand icon where the desktop keeps folder icons: a
// .directory file for KDE, the custom-icon metadata through gio for GNOME.
class DecoradorLinux : public DecoradorCarpeta {
public:
    explicit DecoradorLinux(Ejecutor& ejecutor) : _ejecutor(ejecutor) {}
    QCoro::Task<> decorar(QString ruta) override;

private:
    Ejecutor& _ejecutor;
};

#pragma once

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

class Api;

// What the home screen does beyond its layout: the section on view, signing out, and a
// synchronizer's notice clicked.
class Inicio : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // 0 files, 1 assistant, 2 areas, 3 profile.
    Q_PROPERTY(int seccion READ seccion WRITE setSeccion NOTIFY seccionCambiada)
public:
    static Inicio& i();
    static Inicio* create(QQmlEngine*, QJSEngine*);

    int seccion() const { return _seccion; }
    void setSeccion(int seccion);

    Q_INVOKABLE void cerrarSesion() { _cerrarSesion(); }
    QCoro::Task<> _cerrarSesion();

    // A notice clicked: back on the files section, as going back would leave it (a page holding
    // typed text or work stays), and the sync panel asked for there.
    void mostrarPanelSync();

    // The service client; Api::i() unless a test gives another.
    Api* api = nullptr;

signals:
    void seccionCambiada();

private:
    Inicio() = default;
    int _seccion = 0;
};

// What the screenshot programs of tests/capturas.sh share: a session on the local service, a window in
// the app's theme around the screen shown, and waits for a state. The window is titled "Zelvo" only once
// its picture is ready (the state shown, no image loading, the pointer off the window), and the script
// takes the picture when that title shows.
#pragma once

#include "platform/almacen_seguro.h"
#include "service/api.h"

#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <functional>
#include <memory>

class ArchivosEstado;
class QQuickWindow;

namespace captura {

// Runs the event loop until `listo` holds or the time is up; whether it held.
bool hasta(const std::function<bool()>& listo, int ms = 15000);

// Says what went wrong on stderr; the program's exit code.
int fallar(const char* que, const QString& detalle = {});

// Whether the program got its `n` arguments; if not, says how it is used (`argumentos`).
bool argumentos(int argc, char** argv, int n, const char* argumentos);

// The modal sheet, dialog or panel open under `raiz` (its opening finished), or none.
QObject* emergenteAbierta(QObject* raiz);

class Captura {
    // Before the engine, so that the screens go before the session they use.
    AlmacenMemoria _almacen;
    QNetworkAccessManager _red;
    std::unique_ptr<Api> _propia;

public:
    // Material style and a session held in memory. With `base` the screens talk to that service;
    // without it, to the build's own (Api::i()), as the synchronizer does.
    explicit Captura(const QString& base = {});
    ~Captura();

    // Signs in; false (said on stderr) when it could not.
    bool entrar(const QString& correo, const QString& clave);

    // Shows an ApplicationWindow of `ancho` × `alto` in the app's theme holding `contenido` (QML of the
    // window's body), with the layer of dialogs and messages over it when `dialogos`. False when the QML
    // did not load.
    bool mostrar(int ancho, int alto, const QString& contenido, bool dialogos,
                 const QVariantMap& propiedades = {});

    // The files screen in the window, set to this session's service.
    ArchivosEstado* archivos();

    // A window of `ancho` × `alto` that is the files screen alone; its state, or none (said on stderr).
    ArchivosEstado* mostrarArchivos(int ancho, int alto, bool dialogos);

    // Titles the window "Zelvo" once what `listo` waits for holds and a frame showing it was drawn; when
    // it never holds the program ends with `que` on stderr.
    void cuando(std::function<bool()> listo, const char* que, int ms = 60000);

    Api& api() { return _propia ? *_propia : Api::i(); }
    QObject* ventana() const;

    QQmlApplicationEngine motor;

private:
    void _titular();
};

} // namespace captura

#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>
#include <optional>
#include <sys/types.h>

// What lstat says about a path.
struct EstadoCarpeta {
    uid_t dueno = 0;
    mode_t modo = 0; // as st_mode: type and permission bits
};
// None when the path does not exist.
using LeerCarpeta = std::function<std::optional<EstadoCarpeta>(const QString&)>;
std::optional<EstadoCarpeta> lstatCarpeta(const QString& ruta);

// A folder that belongs to `uid` and no one else (a folder, not a link, owned by `uid`, mode 0700):
// `runtime` when it is one, else `respaldo`, created 0700 when missing. Empty when neither is.
QString carpetaPrivada(const QString& runtime, const QString& respaldo, uid_t uid,
                       const LeerCarpeta& leer = lstatCarpeta);

// One `zelvo` per person and desktop session. A later start hands its request (bring the window
// forward, or a zelvo:// address from the browser) to the running one over a local socket in a
// folder that only the same user can reach, then exits. Each end checks the other's user.
// The message that asks the running instance to bring its window forward, with the launcher's
// activation token when there is one (a Wayland compositor raises a window only with a token it issued).
QByteArray mensajeMostrar(const QString& ficha);
// The token of such a message: empty for a message without one, or whose token is not a plain
// printable word (it is handed to the compositor as it is).
std::optional<QString> fichaDeMostrar(const QByteArray& mensaje);

class InstanciaUnica : public QObject {
    Q_OBJECT
public:
    // `ruta` is the socket's full path; by default one in a private folder of the user (the runtime
    // folder, or /tmp/zelvo-<uid>). Empty when there is no such folder: no instance is then reached.
    explicit InstanciaUnica(QString ruta = rutaPorDefecto(), QObject* parent = nullptr);
    static QString rutaPorDefecto();

    // The user the other end must be: this process's own, except in tests.
    void ponerUsuario(uid_t uid) { _usuario = uid; }

    // True when a running instance of the same user took `mensaje`.
    bool enviar(const QByteArray& mensaje, int esperaMs = 2000);
    // Becomes the running instance. False when the socket cannot be created.
    bool escuchar();

signals:
    void mensajeRecibido(const QByteArray& mensaje);

private:
    void _aceptar();

    QString _ruta;
    uid_t _usuario;
    QLocalServer _servidor;
};

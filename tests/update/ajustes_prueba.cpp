// Linked only into the test builds of the client (never into `zelvo` itself): settings that a release
// build takes from its build settings are read here from the environment, so that an installed client
// can run against a throwaway service with shortened timers, and it records what it does for the test
// that drives it.
//
//   ZELVO_PRUEBA_BASE      origin of the service (http://127.0.0.1:PORT)
//   ZELVO_PRUEBA_CLAVE     the update key (hex or Base64)
//   ZELVO_PRUEBA_TIEMPOS   "primeraRevision=300,periodoAplicar=300,..." in milliseconds
//   ZELVO_PRUEBA_REGISTRO  a file that receives one line per event: "inicio BUILD PID ARGS...",
//                          "novedad BUILD" or "novedad -", "revisado", "pantalla NAME" when a screen
//                          replaces all others (sign-in, home), and "ingreso STATE ERROR" when the
//                          sign-in screen's state changes: STATE is "navegador" while the browser is
//                          awaited, "cargando" during another attempt, "libre" otherwise
//   ZELVO_PRUEBA_SALIR     a build number: that build writes "salida BUILD" and ends at once
//   ZELVO_PRUEBA_RETENER   a file: while it exists an automatic installation waits (like an upload)
//   ZELVO_PRUEBA_PREF      "name=value": a preference stored at start, as the person's choices are
// It also records "aviso TEXT" when the updater says why an offer is held back.
#include "platform/almacen_seguro.h"
#include "platform/plataforma.h"
#include "platform/tiempos.h"
#include "screens/login_page.h"
#include "service/api.h"
#include "shell/navegador.h"
#include "update/actualizador.h"
#include "update/compilacion.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <cstdlib>

namespace {

// The host sets the real store after the application object exists; calls go to it then.
class AlmacenDiferido : public AlmacenSeguro {
public:
    QCoro::Task<std::optional<QString>> leer(QString clave) override {
        co_return co_await almacen().leer(clave);
    }
    QCoro::Task<> escribir(QString clave, QString valor) override {
        co_await almacen().escribir(clave, valor);
    }
    QCoro::Task<> borrar(QString clave) override { co_await almacen().borrar(clave); }
    QCoro::Task<> borrarTodo() override { co_await almacen().borrarTodo(); }

private:
    static AlmacenSeguro& almacen() {
        if (!Plataforma::i().almacen) throw std::runtime_error("sin almacén");
        return *Plataforma::i().almacen;
    }
};

void anotar(const QByteArray& linea) {
    const QString ruta = qEnvironmentVariable("ZELVO_PRUEBA_REGISTRO");
    if (ruta.isEmpty()) return;
    QFile f(ruta);
    if (f.open(QIODevice::Append)) f.write(linea + '\n');
}

// The sign-in screen's state lives in QML; each new one is found in the windows and followed.
void seguirIngreso() {
    static QPointer<LoginEstado> seguido;
    static QByteArray ultima;
    auto* reloj = new QTimer(QCoreApplication::instance());
    QObject::connect(reloj, &QTimer::timeout, [] {
        // Only one sign-in screen lives at a time: while it does, nothing to look for.
        if (seguido) return;
        for (QWindow* w : QGuiApplication::allWindows()) {
            for (LoginEstado* e : w->findChildren<LoginEstado*>()) {
                seguido = e;
                const auto anotarEstado = [e] {
                    const QByteArray linea = "ingreso " +
                                             QByteArray(e->esperandoNavegador() ? "navegador"
                                                        : e->cargando()         ? "cargando"
                                                                                : "libre") +
                                             ' ' + e->error().toUtf8();
                    if (linea != ultima) anotar(ultima = linea);
                };
                QObject::connect(e, &LoginEstado::cambiado, e, anotarEstado);
                anotarEstado();
                return;
            }
        }
    });
    reloj->start(50);
}

void ponerTiempos(const QString& texto) {
    auto& t = Tiempos::i();
    const std::pair<const char*, std::chrono::milliseconds*> nombres[] = {
        {"primeraRevision", &t.primeraRevision},
        {"periodoRevision", &t.periodoRevision},
        {"periodoAplicar", &t.periodoAplicar},
        {"limiteManifiesto", &t.limiteManifiesto},
        {"limiteDescarga", &t.limiteDescarga},
        {"finOculta", &t.finOculta},
        {"periodoSincronizacion", &t.periodoSincronizacion}};
    for (const QString& par : texto.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString nombre = par.section(QLatin1Char('='), 0, 0);
        bool ok = false;
        const qint64 ms = par.section(QLatin1Char('='), 1).toLongLong(&ok);
        bool conocido = false;
        for (const auto& [n, campo] : nombres) {
            if (nombre == QLatin1String(n) && ok) {
                *campo = std::chrono::milliseconds(ms);
                conocido = true;
            }
        }
        if (!conocido) qFatal("ZELVO_PRUEBA_TIEMPOS: %s", qPrintable(par));
    }
}

void ajustar() {
    if (qEnvironmentVariable("ZELVO_PRUEBA_SALIR") == QString::number(zelvoCompilacion)) {
        anotar("salida " + QByteArray::number(zelvoCompilacion));
        std::_Exit(3);
    }
    QByteArray inicio = "inicio " + QByteArray::number(zelvoCompilacion) + ' ' +
                        QByteArray::number(QCoreApplication::applicationPid());
    for (const QString& a : QCoreApplication::arguments().mid(1))
        inicio += ' ' + a.toUtf8();
    anotar(inicio);

    ponerTiempos(qEnvironmentVariable("ZELVO_PRUEBA_TIEMPOS"));
    const QString base = qEnvironmentVariable("ZELVO_PRUEBA_BASE");
    if (!base.isEmpty()) {
        static AlmacenDiferido almacen;
        auto* red = new QNetworkAccessManager(QCoreApplication::instance());
        Api::poner(new Api(QUrl(base), red, &almacen, QCoreApplication::instance()));
    }
    Actualizador& a = Actualizador::i();
    if (qEnvironmentVariableIsSet("ZELVO_PRUEBA_CLAVE"))
        a.reglasPrueba = ReglasNovedad{clavePublicaDe(qEnvironmentVariable("ZELVO_PRUEBA_CLAVE").toLatin1()),
                                       zelvoCompilacion, base, plataformaNovedad()};
    const QString retener = qEnvironmentVariable("ZELVO_PRUEBA_RETENER");
    if (!retener.isEmpty())
        a.registrarOcupado(QStringLiteral("prueba"), [retener] { return QFile::exists(retener); });

    QObject::connect(&a, &Actualizador::novedadCambiada, [&a] {
        anotar("novedad " + (a.novedadActual() ? QByteArray::number(a.novedadActual()->compilacion) : "-"));
    });
    QObject::connect(&a, &Actualizador::revisionTerminada, [] { anotar("revisado"); });
    QObject::connect(&Navegador::i(), &Navegador::reemplazarTodoPedido,
                     [](const QString& pantalla) { anotar("pantalla " + pantalla.toUtf8()); });
    QObject::connect(&a, &Actualizador::avisoCambiado, [&a] {
        if (!a.aviso().isEmpty()) anotar("aviso " + a.aviso().toUtf8());
    });
    if (!qEnvironmentVariable("ZELVO_PRUEBA_REGISTRO").isEmpty()) seguirIngreso();
    const QString pref = qEnvironmentVariable("ZELVO_PRUEBA_PREF");
    if (!pref.isEmpty()) {
        // Once the loop runs: the host sets the store after this function.
        QTimer::singleShot(0, [pref] {
            Api::i().guardarPref(pref.section(QLatin1Char('='), 0, 0), pref.section(QLatin1Char('='), 1));
        });
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(ajustar)

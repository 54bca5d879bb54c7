// Signs a person in and switches the sync folder on, through the program's own secure store, so that
// the client started afterwards begins signed in with sync on. Run by bench/reposo.sh inside its
// throwaway desktop session.
// Usage: zelvo_bench_sesion BASE CORREO CLAVE CARPETA
#include "almacen_keychain.h"
#include "service/api.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <cstdio>

namespace {

QCoro::Task<> correr(Api* api, QStringList args, int* salida) {
    try {
        co_await api->login(args[2], args[3]);
        co_await api->guardarPref(QStringLiteral("sync_ruta"), args[4]);
        co_await api->guardarPref(QStringLiteral("sync"), QStringLiteral("1"));
        *salida = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvo_bench_sesion: %s\n", e.what());
        *salida = 1;
    }
    QCoreApplication::exit(*salida);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "uso: zelvo_bench_sesion BASE CORREO CLAVE CARPETA\n");
        return 2;
    }
    QNetworkAccessManager red;
    AlmacenKeychain almacen(QStringLiteral("app.qn.zelvo.zelvo"), Api::clavesAlmacen());
    Api api(QUrl(args[1]), &red, &almacen);
    int salida = 1;
    correr(&api, args, &salida);
    return app.exec() == 0 ? salida : 1;
}

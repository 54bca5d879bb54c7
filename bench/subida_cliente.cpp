// Uploads one file through the client's own upload call and reports the time taken and how much the
// client's resident memory grew at its peak. Run by bench/subida_cliente.sh.
// Usage: zelvo_bench_subida BASE CORREO CLAVE ARCHIVO NOMBRE
#include "memoria.h"
#include "platform/almacen_seguro.h"
#include "service/api.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <cstdio>

namespace {

QCoro::Task<> correr(Api* api, QStringList args, int* salida) {
    try {
        co_await api->login(args[2], args[3]);
        // From here the peak counts only what the upload adds.
        reiniciarPico();
        const long antes = estadoKiB("VmRSS:");
        QElapsedTimer reloj;
        reloj.start();
        const QString id = co_await api->subirRuta(std::nullopt, args[4], args[5]);
        const double segundos = reloj.nsecsElapsed() / 1e9;
        const long pico = estadoKiB("VmHWM:");
        std::printf("id=%s segundos=%.3f rss_antes_kib=%ld pico_kib=%ld crece_kib=%ld\n", qPrintable(id),
                    segundos, antes, pico, pico - antes);
        *salida = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvo_bench_subida: %s\n", e.what());
        *salida = 1;
    }
    QCoreApplication::exit(*salida);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "uso: zelvo_bench_subida BASE CORREO CLAVE ARCHIVO NOMBRE\n");
        return 2;
    }
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    Api api(QUrl(args[1]), &red, &almacen);
    int salida = 1;
    correr(&api, args, &salida);
    return app.exec() == 0 ? salida : 1;
}

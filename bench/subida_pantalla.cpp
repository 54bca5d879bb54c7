// Uploads through the files screen's own upload loop and reports the time taken and how much the
// client's resident memory grew at its peak. Run by bench/subida_pantalla.sh.
// Usage: zelvo_bench_subida_pantalla BASE CORREO CLAVE rutas|selector ARCHIVO...
//   rutas: every ARCHIVO as one drop (`_subirRutas`); selector: the ARCHIVOs picked (`_subir`).
#include "memoria.h"
#include "platform/almacen_seguro.h"
#include "platform/escritorio.h"
#include "platform/plataforma.h"
#include "screens/archivos/archivos_estado.h"
#include "screens/comun/dialogos.h"
#include "service/api.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <cstdio>

namespace {

// Nobody answers; failures of single files are counted from the messages.
struct DialogosMudos : Dialogos {
    int errores = 0;
    QCoro::Task<bool> confirmar(Confirmacion) override { co_return true; }
    QCoro::Task<std::optional<QString>> pedirTexto(PedidoTexto) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> elegir(Eleccion) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> hoja(Hoja) override { co_return std::nullopt; }
    QCoro::Task<> informar(Informe) override { co_return; }
    void aviso(const QString& texto, bool error) override {
        if (error) {
            ++errores;
            std::fprintf(stderr, "%s\n", qPrintable(texto));
        }
    }
};

struct SelectorFijo : SelectorArchivos {
    QStringList rutas;
    QCoro::Task<QStringList> elegirArchivos(QString) override { co_return rutas; }
    QCoro::Task<std::optional<QString>> elegirCarpeta(QString) override { co_return std::nullopt; }
};

QCoro::Task<> correr(Api* api, QStringList args, int* salida) {
    DialogosMudos dialogos;
    SelectorFijo selector;
    Plataforma::i().selector = &selector;
    try {
        co_await api->login(args[2], args[3]);
        const QStringList rutas = args.mid(5);
        ArchivosEstado pantalla;
        pantalla.api = api;
        pantalla.dialogos = &dialogos;
        selector.rutas = rutas;
        // From here the peak counts only what the upload adds.
        reiniciarPico();
        const long antes = estadoKiB("VmRSS:");
        QElapsedTimer reloj;
        reloj.start();
        if (args[4] == QLatin1String("selector"))
            pantalla.subir();
        else
            pantalla.soltar(rutas);
        // The paths are looked at off the event loop first: the upload shows once they are.
        while (!pantalla.haySubida() && dialogos.errores == 0)
            co_await qCoro(&pantalla, &ArchivosEstado::cambiado);
        while (pantalla.haySubida())
            co_await qCoro(&pantalla, &ArchivosEstado::cambiado);
        const double segundos = reloj.nsecsElapsed() / 1e9;
        const long pico = estadoKiB("VmHWM:");
        std::printf("archivos=%lld errores=%d segundos=%.3f rss_antes_kib=%ld pico_kib=%ld crece_kib=%ld\n",
                    qlonglong(rutas.size()), dialogos.errores, segundos, antes, pico, pico - antes);
        *salida = dialogos.errores == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvo_bench_subida_pantalla: %s\n", e.what());
        *salida = 1;
    }
    Plataforma::i().selector = nullptr;
    QCoreApplication::exit(*salida);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6 || (args[4] != QLatin1String("rutas") && args[4] != QLatin1String("selector"))) {
        std::fprintf(stderr,
                     "uso: zelvo_bench_subida_pantalla BASE CORREO CLAVE rutas|selector ARCHIVO...\n");
        return 2;
    }
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    Plataforma::i().almacen = &almacen;
    Api api(QUrl(args[1]), &red, &almacen);
    int salida = 1;
    correr(&api, args, &salida);
    return app.exec() == 0 ? salida : 1;
}

// Downloads and verifies one update image through the updater's own `descargar`, then hashes the same
// file again through `_integro` alone and with `openssl dgst -sha256` in turns, and reports the times taken
// and how much the client's resident memory grew at its peak. Run by bench/actualizacion.sh. Usage:
// zelvo_bench_actualizacion URL TAM SHA256 DESTINO VECES
#include "memoria.h"
#include "update/actualizador.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <cstdio>

namespace {

QCoro::Task<> correr(QStringList args, int* salida) {
    try {
        const Novedad n{1, args[2].toLongLong(), QStringLiteral("1"), args[1], args[3]};
        // From here the peak counts only what the download adds.
        reiniciarPico();
        const long antes = estadoKiB("VmRSS:");
        QElapsedTimer reloj;
        reloj.start();
        const auto archivo = co_await Actualizador::i().descargar(n, args[4]);
        const double segundos = reloj.nsecsElapsed() / 1e9;
        const long pico = estadoKiB("VmHWM:");
        if (!archivo) throw std::runtime_error("la imagen no pasó la verificación");
        // The hash alone against OpenSSL's digest (the fast form a skilled user would reach for) on the
        // same file in the page cache, taking turns so that both see the same load on a shared machine;
        // best of each.
        double hash = 1e9, referencia = 1e9;
        for (int k = 0; k < args[5].toInt(); ++k) {
            reloj.restart();
            if (!co_await Actualizador::_integro(n, args[4])) throw std::runtime_error("digesto distinto");
            hash = std::min(hash, reloj.nsecsElapsed() / 1e9);
            QProcess sha;
            sha.setStandardOutputFile(QProcess::nullDevice());
            reloj.restart();
            const QStringList argumentos{QStringLiteral("dgst"), QStringLiteral("-sha256"), args[4]};
            sha.start(QStringLiteral("openssl"), argumentos);
            if (!co_await qCoro(sha).waitForFinished(-1) || sha.exitCode() != 0)
                throw std::runtime_error("openssl dgst falló");
            referencia = std::min(referencia, reloj.nsecsElapsed() / 1e9);
        }
        std::printf("segundos=%.3f hash=%.3f openssl=%.3f rss_antes_kib=%ld pico_kib=%ld crece_kib=%ld\n",
                    segundos, hash, referencia, antes, pico, pico - antes);
        *salida = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelvo_bench_actualizacion: %s\n", e.what());
        *salida = 1;
    }
    QCoreApplication::exit(*salida);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 6) {
        std::fprintf(stderr, "uso: zelvo_bench_actualizacion URL TAM SHA256 DESTINO VECES\n");
        return 2;
    }
    int salida = 1;
    correr(args, &salida);
    app.exec();
    return salida;
}

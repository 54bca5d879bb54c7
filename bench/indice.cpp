// The sync index's own side of bench/indice.sh; each mode prints its figures as name=value.
//   generar DIR N      an index of N files in N/20 folders at DIR/.zelvo/indice.json
//   cargar DIR         loads the index (and journal) of DIR as a starting synchronizer does, and the heap
//                      it keeps per entry (malloc's bytes in use after the load, less those before it)
//   anotar DIR N       N records into the journal of DIR's index, flushed every 25, then one fold
#include "platform/almacen_seguro.h"
#include "service/api.h"
#include "sync/sincronizador.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTimer>
#include <cstdio>
#include <malloc.h>

using nlohmann::ordered_json;

namespace {

// Ids of 32 hex digits, as the service hands them out.
ordered_json entrada(int k) {
    char id[33];
    std::snprintf(id, sizeof id, "%08x%08x%016llx", unsigned(k) * 2654435761u, unsigned(k) ^ 0x5bd1e995u,
                  0x5a17ull * unsigned(k) + 11);
    return ordered_json{
        {"id", id}, {"tam", 1000 + (k * 7919) % 900000}, {"mod", 1700000000000 + qint64(k) * 1013}};
}

QCoro::Task<int> correr(QStringList args) {
    QNetworkAccessManager red;
    AlmacenMemoria almacen;
    Api api{QUrl("http://127.0.0.1:9"), &red, &almacen};
    const QString modo = args.value(1);
    auto s = Sincronizador::crear(args.value(2), api);
    QElapsedTimer reloj;
    if (modo == "generar") {
        const int n = args.value(3).toInt();
        for (int k = 0; k < n; ++k)
            s->_archivos.poner(QStringLiteral("carpeta %1/archivo %2.txt").arg(k / 20).arg(k), entrada(k));
        for (int k = 0; k < n / 20; ++k)
            s->_carpetas.poner(QStringLiteral("carpeta %1").arg(k), QString::number(900000 + k));
        reloj.start();
        co_await s->_guardarIndice();
        std::printf("entradas=%d segundos=%.4f\n", n, reloj.nsecsElapsed() / 1e9);
    } else if (modo == "cargar") {
        // Large blocks are mapped apart from the heap and counted apart.
        const auto enUso = [] {
            const auto m = mallinfo2();
            return m.uordblks + m.hblkhd;
        };
        const size_t antes = enUso();
        reloj.start();
        co_await s->_cargarIndice();
        const double segundos = reloj.nsecsElapsed() / 1e9;
        const auto n = static_cast<long long>(s->_archivos.size());
        const double porEntrada = n ? double(enUso() - antes) / double(n) : 0;
        std::printf("entradas=%lld segundos=%.4f bytes_por_entrada=%.1f\n", n, segundos, porEntrada);
    } else if (modo == "anotar") {
        co_await s->_cargarIndice();
        const int n = args.value(3).toInt();
        const int base = int(s->_archivos.size());
        // Time on the loop only: what an upload pays for its record (flushes and folds run elsewhere).
        qint64 enBucle = 0, maximo = 0;
        QElapsedTimer total;
        total.start();
        for (int k = 0; k < n; ++k) {
            reloj.start();
            s->_anotarArchivo(QStringLiteral("nuevos/archivo %1.txt").arg(k), entrada(base + k));
            const qint64 t = reloj.nsecsElapsed();
            enBucle += t;
            maximo = std::max(maximo, t);
            if ((k + 1) % 25 == 0) co_await s->_asegurarIndice();
        }
        reloj.start();
        co_await s->_guardarIndice();
        std::printf(
            "registros=%d us_por_registro=%.2f us_maximo=%.1f segundos_total=%.3f pliegue_final=%.4f\n", n,
            enBucle / 1e3 / n, maximo / 1e3, total.nsecsElapsed() / 1e9, reloj.nsecsElapsed() / 1e9);
    } else {
        std::fprintf(stderr, "modo desconocido\n");
        co_return 2;
    }
    co_return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int salida = 1;
    auto tarea = [&]() -> QCoro::Task<> {
        salida = co_await correr(app.arguments());
        QCoreApplication::exit(salida);
    };
    QTimer::singleShot(0, [&] { tarea(); });
    app.exec();
    return salida;
}

// The index's journal during real passes against zelvo-servicio: what a restarted client would load at
// any moment of a pass, and passes killed with SIGKILL at random moments (the index and journal load,
// nothing uploaded is forgotten beyond the uploads in flight, and the next pass finishes the work).
#include "arbol.h"
#include "comun/esperar.h"
#include "e2e/servicio_local.h"
#include "platform/almacen_seguro.h"
#include "service/api.h"
#include "sync/indice_archivo.h"
#include "sync/sincronizador.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>

using namespace prueba;
using nlohmann::ordered_json;

namespace {

QByteArray leer(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a client started now would load from the folder: the index, then its journal.
IndiceLeido enDisco(const QString& carpeta) {
    const QString indice = carpeta + "/.zelvo/indice.json";
    const bool hay = QFile::exists(indice);
    const QByteArray bytes = leer(indice);
    const std::string_view vista(bytes.constData(), size_t(bytes.size()));
    IndiceLeido leido = hay ? leerIndice(vista) : IndiceLeido{};
    const QByteArray diario = leer(carpeta + "/.zelvo/indice.diario");
    aplicarDiario(leido, std::string_view(diario.constData(), size_t(diario.size())),
                  identidadIndice(hay ? std::optional(vista) : std::nullopt));
    return leido;
}

QString nombreDe(const QString& relativa) {
    return relativa.mid(relativa.lastIndexOf(u'/') + 1);
}

// Watches the uploads that pass through the relay: which ids the service handed out, for which name.
struct Subidas {
    ServicioLocal& servicio;
    ServidorPrueba::Manejador reenviar = servicio.relevo.manejador;
    QHash<QString, QString> nombres; // id → name
    std::function<void()> antes;     // runs when an upload arrives, before it is forwarded
    explicit Subidas(ServicioLocal& s) : servicio(s) {
        servicio.relevo.manejador = [this](const PeticionRecibida& p) {
            if (!p.ruta.startsWith("/api/files/upload")) return reenviar(p);
            if (antes) antes();
            RespuestaPrueba r = reenviar(p);
            static const QRegularExpression kId(QStringLiteral("\"id\"\\s*:\\s*\"([^\"]+)\""));
            static const QRegularExpression kNombre(QStringLiteral("filename=\"([^\"]*)\""));
            const auto id = kId.match(QString::fromUtf8(r.cuerpo));
            const auto nombre = kNombre.match(QString::fromUtf8(p.cuerpo.left(4096)));
            if (r.estado == 200 && id.hasMatch() && nombre.hasMatch())
                nombres.insert(id.captured(1), nombre.captured(1));
            return r;
        };
    }
    ~Subidas() { servicio.relevo.manejador = reenviar; }

    // Every file in `leido` carries an id that the service gave for a file of that name; returns how
    // many uploaded ids the index does not hold.
    int sinRegistrar(const IndiceLeido& leido) const {
        QSet<QString> registrados;
        leido.archivos.paraCada([&](const QString& clave, const EntradaIndice& e) {
            const QString id = e.id().value_or(QString());
            registrados.insert(id);
            if (nombres.value(id) != nombreDe(clave))
                qFatal("el índice guarda un id que no es de %s", qPrintable(clave));
        });
        int n = 0;
        for (auto it = nombres.cbegin(); it != nombres.cend(); ++it)
            if (!registrados.contains(it.key())) ++n;
        return n;
    }
};

QStringList crearArbol(const QString& carpeta, int n) {
    QStringList relativas;
    for (int k = 0; k < n; ++k) {
        const QString relativa = k % 3 == 0   ? QStringLiteral("a%1.txt").arg(k)
                                 : k % 3 == 1 ? QStringLiteral("sub/b%1.txt").arg(k)
                                              : QStringLiteral("sub/%1/c%2.txt").arg(k % 7).arg(k);
        escribir(carpeta, relativa, QByteArray::number(k) + " contenido");
        relativas << relativa;
    }
    return relativas;
}

int entero(const char* variable, int porDefecto) {
    bool bien = false;
    const int n = qEnvironmentVariableIntValue(variable, &bien);
    return bien ? n : porDefecto;
}

} // namespace

class TstDiario : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Child of the kill drill: one pass over the folder, until it ends or is killed.
        if (qEnvironmentVariableIsSet("ZELVO_HIJO_PASE")) {
            QNetworkAccessManager red;
            AlmacenMemoria almacen;
            Api api{QUrl(qEnvironmentVariable("ZELVO_HIJO_BASE")), &red, &almacen};
            api.token = qEnvironmentVariable("ZELVO_HIJO_TOKEN");
            auto s = Sincronizador::crear(qEnvironmentVariable("ZELVO_HIJO_PASE"), api);
            esperar(s->_cargarIndice());
            esperar(s->sincronizar(), 600000);
            std::exit(s->estado().contains("subido") || s->estado().startsWith("Al día") ? 0 : 3);
        }
        _servicio = std::make_unique<ServicioLocal>();
        _ana = std::make_unique<Sesion>(*_servicio, "ana@zelvo.test", "ana-demo");
    }

    // At every upload the service sees, a client started at that moment would find every finished upload
    // in the index and its journal; only answers not yet handled (at most three) may be missing.
    void registrosEnDiscoDuranteElPase() {
        QTemporaryDir dir;
        const QStringList relativas = crearArbol(dir.path(), 90);
        Subidas subidas(*_servicio);
        int peor = 0, vistas = 0;
        subidas.antes = [&] {
            const IndiceLeido leido = enDisco(dir.path());
            peor = std::max(peor, subidas.sinRegistrar(leido));
            ++vistas;
        };
        auto s = Sincronizador::crear(dir.path(), *_ana->api);
        esperar(s->_cargarIndice());
        esperar(s->sincronizar(), 120000);
        QVERIFY2(s->estado().startsWith("90 archivo(s) subido(s)"), qPrintable(s->estado()));
        QCOMPARE(vistas, 90);
        QVERIFY2(peor <= 3, qPrintable(QString::number(peor)));
        const IndiceLeido final = enDisco(dir.path());
        QCOMPARE(final.archivos.size(), 90);
        QCOMPARE(subidas.sinRegistrar(final), 0);
        // The pass ended with a fold: the whole index, no journal.
        QVERIFY(!QFile::exists(dir.path() + "/.zelvo/indice.diario"));
        const QStringList claves = final.archivos.claves();
        QCOMPARE(QSet<QString>(relativas.cbegin(), relativas.cend()),
                 QSet<QString>(claves.cbegin(), claves.cend()));
    }

    // Passes in a child process killed with SIGKILL at random moments, then a pass that runs to its end.
    // ZELVO_SIMULACRO_VUELTAS and ZELVO_SIMULACRO_ARCHIVOS make the long form (bench/indice.sh).
    void simulacroKill9() {
        const int vueltas = entero("ZELVO_SIMULACRO_VUELTAS", 4);
        const int n = entero("ZELVO_SIMULACRO_ARCHIVOS", 160);
        QTemporaryDir dir;
        crearArbol(dir.path(), n);
        Subidas subidas(*_servicio);
        auto* azar = QRandomGenerator::global();
        int peor = 0, perdidasTotal = 0, sinRegistrarAntes = 0;
        for (int vuelta = 0; vuelta <= vueltas; ++vuelta) {
            const bool matar = vuelta < vueltas;
            QProcess hijo;
            QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
            entorno.insert("ZELVO_HIJO_PASE", dir.path());
            entorno.insert("ZELVO_HIJO_BASE", _servicio->base());
            entorno.insert("ZELVO_HIJO_TOKEN", _ana->api->token.value_or(QString()));
            hijo.setProcessEnvironment(entorno);
            hijo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The kill lands a random while after a random upload of the pass has begun.
            const int restantes = n - int(enDisco(dir.path()).archivos.size());
            const int objetivo = 1 + int(azar->bounded(std::max(1, restantes - 1)));
            int llegadas = 0;
            subidas.antes = [&] {
                if (matar && ++llegadas == objetivo)
                    QTimer::singleShot(int(azar->bounded(40)), &hijo, [&hijo] {
                        if (hijo.state() == QProcess::Running) ::kill(pid_t(hijo.processId()), SIGKILL);
                    });
            };
            hijo.start(QCoreApplication::applicationFilePath(), {"-silent"});
            QVERIFY(hijo.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(hijo.state() == QProcess::NotRunning, 240000);
            if (!matar) {
                QCOMPARE(hijo.exitStatus(), QProcess::NormalExit);
                QCOMPARE(hijo.exitCode(), 0);
            }
            const IndiceLeido leido = enDisco(dir.path());
            // Uploads that finished but are not recorded are uploaded again by the next pass.
            const int sinRegistrar = subidas.sinRegistrar(leido);
            const int perdidas = sinRegistrar - sinRegistrarAntes;
            sinRegistrarAntes = sinRegistrar;
            peor = std::max(peor, perdidas);
            perdidasTotal += perdidas;
            QVERIFY2(perdidas <= 24 + 3,
                     qPrintable(QStringLiteral("vuelta %1: %2").arg(vuelta).arg(perdidas)));
            subidas.antes = nullptr;
        }
        const IndiceLeido final = enDisco(dir.path());
        QCOMPARE(int(final.archivos.size()), n);
        QCOMPARE(int(subidas.nombres.size()), n + perdidasTotal);
        if (qEnvironmentVariableIsSet("ZELVO_SIMULACRO_VUELTAS"))
            std::printf("simulacro vueltas=%d archivos=%d subidas=%d reenviadas=%d peor_vuelta=%d\n", vueltas,
                        n, int(subidas.nombres.size()), perdidasTotal, peor);
    }

private:
    std::unique_ptr<ServicioLocal> _servicio;
    std::unique_ptr<Sesion> _ana;
};

QTEST_GUILESS_MAIN(TstDiario)
#include "tst_diario.moc"

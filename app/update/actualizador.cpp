#include "actualizador.h"

#include "../platform/ejecutor.h"
#include "../platform/escritorio.h"
#include "../platform/instalacion.h"
#include "../platform/plataforma.h"
#include "../platform/tiempos.h"
#include "../service/api.h"
#include "../sync/en_hilo.h"
#include "../sync/sincronizador.h"
#include "archivo_tar.h"
#include "compilacion.h"
#include "zelvo_config.h"

#include <QCoroFuture>
#include <QCoroNetwork>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <istream>
#include <memory>
#include <openssl/evp.h>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The coroutine may resume from within a signal of the very object it is about to release, so
// deletion waits for the event loop.
struct BorrarLuego {
    void operator()(QObject* o) const { o->deleteLater(); }
};

#if defined(Q_OS_MACOS)
const QString extensionImagen = QStringLiteral(".dmg");
#else
const QString extensionImagen = QStringLiteral(".tar");
#endif

// Kept per build: an installation asked for by the person that ended with this client still running.
const QString kPrefPedido = QStringLiteral("act_pedido");
const QString kPrefIntento = QStringLiteral("act_intento");

// Opens the image (or the file it is written to) only if it is a regular file of its own, never
// through a link. Without O_NONBLOCK a pipe put in its place would hold the opening until someone
// writes to it; the kind is then tested on what was opened, so nothing can be swapped in between.
// A descriptor, or -1 with errno set.
int abrirImagen(const QString& ruta, int modo) {
    const int fd =
        ::open(QFile::encodeName(ruta).constData(), modo | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat s {};
    if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The archive check reads a stream; this one reads from a descriptor already opened and tested.
class LectorDescriptor : public std::streambuf {
public:
    explicit LectorDescriptor(int fd) : _fd(fd) {}
    ~LectorDescriptor() override { ::close(_fd); }

protected:
    int_type underflow() override {
        ssize_t n;
        do {
            n = ::read(_fd, _bufer.data(), _bufer.size());
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return traits_type::eof();
        setg(_bufer.data(), _bufer.data(), _bufer.data() + n);
        return traits_type::to_int_type(*gptr());
    }
    pos_type seekoff(off_type desplazamiento, std::ios_base::seekdir desde,
                     std::ios_base::openmode) override {
        if (desde != std::ios_base::cur) return pos_type(off_type(-1));
        // What is still in the buffer was read from the file already.
        const off_t r = ::lseek(_fd, desplazamiento - (egptr() - gptr()), SEEK_CUR);
        setg(_bufer.data(), _bufer.data(), _bufer.data());
        return r < 0 ? pos_type(off_type(-1)) : pos_type(r);
    }

private:
    int _fd;
    std::vector<char> _bufer = std::vector<char>(1 << 16);
};

bool archivoSeguro(const QString& ruta) {
    const int fd = abrirImagen(ruta, O_RDONLY);
    if (fd < 0) return false;
    LectorDescriptor lector(fd);
    std::istream f(&lector);
    return !problemaDeArchivo(f);
}

} // namespace

Actualizador::Actualizador() {
    // Switching on, off or to another folder may end (or start) a nesting with the install tree; a
    // status change of a running pass does not.
    connect(&Sincronizador::avisos(), &AvisosSincronizacion::cambio, this, [this] {
        if (Sincronizador::activo.get() == _syncVisto) return;
        _syncVisto = Sincronizador::activo.get();
        if (_novedad) revisarImpedimento();
    });
    connect(&Sincronizador::avisos(), &AvisosSincronizacion::carpetaCambiada, this, [this] {
        if (_novedad) revisarImpedimento();
    });
}

Actualizador& Actualizador::i() {
    static Actualizador* unico = new Actualizador;
    return *unico;
}

Actualizador* Actualizador::create(QQmlEngine*, QJSEngine*) {
    // Without this the QML engine could take ownership of the singleton and delete it while C++
    // code still uses it.
    QQmlEngine::setObjectOwnership(&i(), QQmlEngine::CppOwnership);
    return &i();
}

QVariant Actualizador::novedad() const {
    if (!_novedad) return QVariant();
    return QVariantMap{{QStringLiteral("version"), _novedad->version},
                       {QStringLiteral("compilacion"), _novedad->compilacion}};
}

void Actualizador::_ponerNovedad(std::optional<Novedad> novedad, QString archivo) {
    if (novedad)
        _archivo = std::move(archivo);
    else
        _impedimento = Impedimento::ninguno;
    _novedad = std::move(novedad);
    emit novedadCambiada();
    emit avisoCambiado();
}

QString Actualizador::aviso() const {
    if (!_novedad) return {};
    switch (_impedimento) {
    case Impedimento::anidada:
        return QStringLiteral("Hay una versión nueva de Zelvo (%1), pero no se instalará mientras su carpeta "
                              "Zelvo y la carpeta del programa estén una dentro de la otra. Cambie la "
                              "ubicación de la carpeta Zelvo.")
            .arg(_novedad->version);
    case Impedimento::fallida:
        return QStringLiteral(
                   "No se pudo instalar la versión nueva de Zelvo (%1). Puede descargarla desde %2.")
            .arg(_novedad->version, Api::i().base().host());
    case Impedimento::ninguno:
        break;
    }
    return {};
}

QString Actualizador::avisoBandeja() const {
    if (!_novedad) return {};
    switch (_impedimento) {
    case Impedimento::anidada:
        return QStringLiteral("Zelvo %1: cambie la ubicación de la carpeta Zelvo").arg(_novedad->version);
    case Impedimento::fallida:
        return QStringLiteral("No se pudo instalar Zelvo %1").arg(_novedad->version);
    case Impedimento::ninguno:
        break;
    }
    return {};
}

void Actualizador::_ponerImpedimento(Impedimento impedimento) {
    if (impedimento == _impedimento) return;
    _impedimento = impedimento;
    emit avisoCambiado();
}

QCoro::Task<Actualizador::Impedimento> Actualizador::_impedimentoDe(Novedad novedad) {
    Plataforma& p = Plataforma::i();
    if (const auto arbol = p.instalacion ? appDe(p.instalacion->ejecutable()) : std::nullopt) {
        // Every folder that holds or may hold the person's synced files: the default one, the stored
        // choice (synchronizing may be off) and the one running now.
        QStringList carpetas{Sincronizador::porDefecto()};
        if (const auto& s = Sincronizador::activo) carpetas << s->carpeta;
        if (const auto elegida = co_await Api::i().leerPref(QStringLiteral("sync_ruta")))
            carpetas << *elegida;
        for (const QString& c : carpetas)
            if (Sincronizador::anidadas(c, *arbol)) co_return Impedimento::anidada;
    }
    if (co_await Api::i().leerPref(kPrefPedido) == QString::number(novedad.compilacion))
        co_return Impedimento::fallida;
    co_return Impedimento::ninguno;
}

QCoro::Task<> Actualizador::revisarImpedimento() {
    if (!_novedad) co_return;
    const int vuelta = ++_vueltaImpedimento;
    const Novedad novedad = *_novedad;
    QPointer<Actualizador> yo(this);
    try {
        const Impedimento impedimento = co_await _impedimentoDe(novedad);
        if (yo && vuelta == _vueltaImpedimento && _novedad && _novedad->compilacion == novedad.compilacion)
            _ponerImpedimento(impedimento);
    } catch (...) {
        // The store did not answer: what is shown stays until the next look.
    }
}

ReglasNovedad Actualizador::reglas() const {
    if (reglasPrueba) return *reglasPrueba;
    // The verification key is compiled in while the server address comes from the API object, so
    // pointing the client at another server does not change which signatures count.
    return {clavePublicaDe(QByteArrayLiteral(ZELVO_CLAVE_ACTUALIZACION)), zelvoCompilacion,
            Api::i().base().toString(QUrl::StripTrailingSlash), plataformaNovedad()};
}

void Actualizador::registrarOcupado(const QString& nombre, std::function<bool()> ocupado) {
    // Registering a name again replaces its function, so a part of the program that is created
    // anew does not leave a stale check behind.
    for (auto& [n, f] : _ocupados) {
        if (n == nombre) {
            f = std::move(ocupado);
            return;
        }
    }
    _ocupados.emplace_back(nombre, std::move(ocupado));
}

bool Actualizador::_ocupado() const {
    for (const auto& [n, f] : _ocupados)
        if (f && f()) return true;
    return false;
}

// ---- check ----

std::optional<QString> Actualizador::appDe(const QString& ruta) const {
    auto* instalacion = Plataforma::i().instalacion;
    if (!instalacion) return std::nullopt;
    return instalacion->appDe(ruta);
}

bool Actualizador::disponible() const {
    auto* instalacion = Plataforma::i().instalacion;
    return instalacion && appDe(instalacion->ejecutable()).has_value();
}

void Actualizador::iniciar() {
    if (!disponible()) return;
    _limpiarRestos();
    const auto& t = Tiempos::i();
    QTimer::singleShot(t.primeraRevision, this, [this] { revisar(); });
    // The repeating timers are made once; a second call only adds one more early check.
    if (!_timerRevision) {
        _timerRevision = new QTimer(this);
        connect(_timerRevision, &QTimer::timeout, this, [this] { revisar(); });
        _timerRevision->start(t.periodoRevision);
    }
    if (!_timerAplicar) {
        _timerAplicar = new QTimer(this);
        connect(_timerAplicar, &QTimer::timeout, this, [this] { aplicarSiPuede(); });
        _timerAplicar->start(t.periodoAplicar);
    }
}

void Actualizador::_limpiarRestos() {
    // One instance runs at a time, so every image folder of this user is a leftover. Only names of the
    // exact shape the download gives its folders: the name filter alone ignores case and length, and
    // would take a person's own "/tmp/Zelvo_Actas" with it.
    static const QRegularExpression forma(QStringLiteral("^zelvo_act[A-Za-z0-9]{6}$"));
    QDirIterator restos(QDir::tempPath(), {QStringLiteral("zelvo_act*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    QStringList borrar;
    while (restos.hasNext()) {
        const QFileInfo info(restos.next());
        if (forma.match(info.fileName()).hasMatch() && info.isDir() && !info.isSymLink() &&
            info.ownerId() == ::getuid() && info.absoluteFilePath() != carpetaDe(_archivo))
            borrar << info.absoluteFilePath();
    }
    // The old tree is kept beside this one until this client is up: the install script takes its
    // absence as the sign that the new client started. The rename is that sign; removing it may take
    // a while.
    if (auto* instalacion = Plataforma::i().instalacion) {
        if (const auto arbol = appDe(instalacion->ejecutable())) {
            const QString vieja = *arbol + QStringLiteral(".vieja");
            const QString aparte = vieja + QStringLiteral(".borrar");
            if (QFileInfo(vieja).isDir() && !QFileInfo(vieja).isSymLink()) {
                QDir(aparte).removeRecursively();
                if (QDir().rename(vieja, aparte)) borrar << aparte;
            } else if (QFileInfo(aparte).isDir()) {
                borrar << aparte;
            }
        }
    }
    if (!borrar.isEmpty())
        enHilo([borrar] {
            for (const QString& c : borrar)
                QDir(c).removeRecursively();
        });
}

// Returns nothing when the server answers with a status other than 200, and throws when no answer
// comes or a 200 breaks off. Both requests of one check carry the same `t`.
QCoro::Task<std::optional<QByteArray>> Actualizador::_pedir(QString nombre, qint64 t) {
    if (!_red) _red = new QNetworkAccessManager(this);
    const QString base = Api::i().base().toString(QUrl::StripTrailingSlash);
    QNetworkRequest req(
        QUrl(base + QStringLiteral("/descargas/") + nombre + QStringLiteral("?t=") + QString::number(t)));
    // Like every call but the image's: a redirect is an answer, not followed.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, BorrarLuego> reply(_red->get(req));
    if (!co_await qCoro(reply.get()).waitForFinished(Tiempos::i().limiteManifiesto)) {
        reply->abort();
        throw ErrorRed(QNetworkReply::TimeoutError, QStringLiteral("Tiempo de espera agotado"));
    }
    const QVariant estado = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!estado.isValid()) throw ErrorRed(reply->error(), reply->errorString());
    // Tested before `error()`, because Qt also reports a 404 as an error and that would throw
    // instead of counting as an answer.
    if (estado.toInt() != 200) co_return std::nullopt;
    if (reply->error() != QNetworkReply::NoError) throw ErrorRed(reply->error(), reply->errorString());
    co_return reply->readAll();
}

QCoro::Task<> Actualizador::revisar() {
    if (!disponible() || _revisando || _novedad) co_return;
    _revisando = true;
    QString carpeta;
    try {
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        const auto manifiesto = co_await _pedir(QStringLiteral("version.json"), t);
        std::optional<QByteArray> firma;
        if (manifiesto) firma = co_await _pedir(QStringLiteral("version.json.sig"), t);
        std::optional<Novedad> novedad;
        if (firma) novedad = Novedad::leer(*manifiesto, QString::fromUtf8(*firma), reglas());
        if (novedad) {
            QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zelvo_actXXXXXX"));
            if (!dir.isValid()) throw std::runtime_error("sin carpeta temporal");
            dir.setAutoRemove(false);
            carpeta = dir.path();
            const QString destino =
                carpeta + QStringLiteral("/Zelvo-") + QString::number(novedad->compilacion) + extensionImagen;
            auto archivo = co_await descargar(*novedad, destino);
#if !defined(Q_OS_MACOS)
            // An archive that would write outside its tree is never offered.
            if (archivo) {
                // Named: GCC 12 destroys a lambda temporary inside co_await twice.
                auto comprobar = [r = *archivo] { return archivoSeguro(r); };
                const bool seguro = co_await enHilo(std::move(comprobar));
                if (!seguro) archivo.reset();
            }
#endif
            if (archivo) {
                carpeta.clear(); // held with the offer
                // Known before the offer shows, so the banner never offers what it must refuse.
                Impedimento impedimento = Impedimento::ninguno;
                try {
                    impedimento = co_await _impedimentoDe(*novedad);
                } catch (...) {
                }
                ++_vueltaImpedimento;
                _impedimento = impedimento;
                _ponerNovedad(novedad, *archivo);
                co_await aplicarSiPuede();
            }
        }
    } catch (...) {
        // A check never reports: the next one starts over.
    }
    if (!carpeta.isEmpty()) QDir(carpeta).removeRecursively();
    _revisando = false;
    emit revisionTerminada();
}

// ---- download and integrity ----

QCoro::Task<std::optional<QString>> Actualizador::descargar(Novedad novedad, QString archivo) {
    // A client of its own, gone when the download ends.
    std::unique_ptr<QNetworkAccessManager, BorrarLuego> red(new QNetworkAccessManager);
    QString direccion = novedad.url +
                        (novedad.url.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?")) +
                        QStringLiteral("c=") + QString::number(novedad.compilacion);
    QNetworkRequest req{QUrl(direccion)};
    // No credentials travel and the bytes are checked against the signed digest, so a redirect may be
    // followed, never from https down to http.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);

    enum class Fin { ninguno, excedido, estado, vencido, escritura };
    struct Estado {
        Fin fin = Fin::ninguno;
        qint64 total = 0;
        QFile archivo;
        bool abierto = false; // the file was made
        QTimer limite;
        QString errorArchivo;
    };
    auto e = std::make_shared<Estado>();
    e->archivo.setFileName(archivo);
    std::unique_ptr<QNetworkReply, BorrarLuego> reply(red->get(req));
    QNetworkReply* r = reply.get();
    // The rest of the body stays on the server instead of piling up here.
    r->setReadBufferSize(1 << 20);

    // Ends the transfer from outside the signal being handled: the coroutine resumes from `abort`.
    auto terminar = [e, r](Fin fin) {
        e->fin = fin;
        e->limite.stop();
        QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    auto leer = [e, r, terminar, tam = novedad.tam] {
        if (e->fin != Fin::ninguno) return;
        if (r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return terminar(Fin::estado);
        if (!e->archivo.isOpen()) {
            const int fd = abrirImagen(e->archivo.fileName(), O_WRONLY | O_CREAT | O_TRUNC);
            if (fd < 0 || !e->archivo.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
                e->errorArchivo =
                    fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : e->archivo.errorString();
                if (fd >= 0) ::close(fd);
                return terminar(Fin::escritura);
            }
            e->abierto = true;
        }
        while (r->bytesAvailable() > 0) {
            const QByteArray trozo = r->read(1 << 20);
            e->total += trozo.size();
            if (e->total > tam) return terminar(Fin::excedido);
            if (e->archivo.write(trozo) != trozo.size()) {
                e->errorArchivo = e->archivo.errorString();
                return terminar(Fin::escritura);
            }
        }
        e->limite.start();
    };
    // Counted from the moment the request goes out: connecting and the headers wait under the same
    // limit as each chunk after them.
    e->limite.setSingleShot(true);
    e->limite.setInterval(Tiempos::i().limiteDescarga);
    QObject::connect(&e->limite, &QTimer::timeout, r, [terminar] { terminar(Fin::vencido); });
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [e] {
        if (e->fin == Fin::ninguno) e->limite.start();
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, leer);
    e->limite.start();

    co_await r;
    e->limite.stop();
    if (e->fin == Fin::ninguno) leer(); // what came with the end
    e->archivo.close();
    switch (e->fin) {
    case Fin::excedido:
    case Fin::estado:
        co_return std::nullopt;
    case Fin::vencido:
        throw ErrorRed(QNetworkReply::TimeoutError, QStringLiteral("Tiempo de espera agotado"));
    case Fin::escritura:
        throw std::runtime_error(e->errorArchivo.toStdString());
    case Fin::ninguno:
        break;
    }
    const QVariant estado = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!estado.isValid()) throw ErrorRed(r->error(), r->errorString());
    if (estado.toInt() != 200) co_return std::nullopt;
    if (r->error() != QNetworkReply::NoError) throw ErrorRed(r->error(), r->errorString());
    if (!e->abierto) {
        // An empty body still leaves its (empty) file, which the test below refuses.
        const int fd = abrirImagen(archivo, O_WRONLY | O_CREAT | O_TRUNC);
        if (fd < 0) throw std::runtime_error(std::strerror(errno));
        ::close(fd);
    }
    if (!co_await _integro(novedad, archivo)) co_return std::nullopt;
    co_return archivo;
}

QCoro::Task<bool> Actualizador::_integro(Novedad novedad, QString archivo) {
    // Streamed on a thread of its own: hashing a large image must not stop the window.
    auto calcular = [novedad, archivo]() -> bool {
        QFile f;
        const int fd = abrirImagen(archivo, O_RDONLY);
        if (fd < 0) return false;
        if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            return false;
        }
        if (f.size() != novedad.tam) return false;
        // OpenSSL's digest uses the processor's SHA instructions where there are any: several times
        // the speed of a portable implementation on a 300 MiB image.
        const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> estado(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        if (!estado || EVP_DigestInit_ex(estado.get(), EVP_sha256(), nullptr) != 1) return false;
        QByteArray bufer(1 << 20, Qt::Uninitialized);
        qint64 leidos = 0;
        for (;;) {
            const qint64 n = f.read(bufer.data(), bufer.size());
            if (n < 0) return false;
            if (n == 0) break;
            leidos += n;
            if (EVP_DigestUpdate(estado.get(), bufer.constData(), size_t(n)) != 1) return false;
        }
        if (leidos != novedad.tam) return false;
        unsigned char digesto[EVP_MAX_MD_SIZE];
        unsigned int largo = 0;
        if (EVP_DigestFinal_ex(estado.get(), digesto, &largo) != 1 || largo != 32) return false;
        const QByteArray hex = QByteArray(reinterpret_cast<const char*>(digesto), int(largo)).toHex();
        return QString::fromLatin1(hex) == novedad.sha256.toLower();
    };
    co_return co_await enHilo(std::move(calcular));
}

// ---- installation ----

QString Actualizador::carpetaDe(const QString& archivo) {
    // With no image held the result is empty, which equals no folder in `_limpiarRestos`, so none
    // is spared there.
    if (archivo.isEmpty()) return {};
    return QFileInfo(archivo).absolutePath();
}

namespace {
QString recurso(const QString& ruta) {
    QFile f(ruta);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// A path inside the script's single quotes.
QString entreComillas(QString ruta) {
    // Closes the quote, adds an escaped one and opens it again: `it's` becomes `it'\''s`.
    return ruta.replace(QLatin1Char('\''), QLatin1String("'\\''"));
}
} // namespace

QString Actualizador::guionMac(const HerramientasMac& h) {
    QString g = recurso(QStringLiteral(":/Zelvo/assets/macos/instalar_actualizacion.sh"));
    g.replace(QLatin1String("@HDIUTIL@"), entreComillas(h.hdiutil));
    g.replace(QLatin1String("@CODESIGN@"), entreComillas(h.codesign));
    g.replace(QLatin1String("@PLISTBUDDY@"), entreComillas(h.plistBuddy));
    g.replace(QLatin1String("@DITTO@"), entreComillas(h.ditto));
    g.replace(QLatin1String("@OPEN@"), entreComillas(h.open));
    return g;
}

QString Actualizador::guion() {
#if defined(Q_OS_MACOS)
    return guionMac({});
#else
    return recurso(QStringLiteral(":/Zelvo/assets/linux/instalar_actualizacion.sh"));
#endif
}

// Asks `test -w` about the parent folder and then the tree, where exit code 0 means writable. The
// parent counts because the old tree is kept beside the new one, which takes a rename there.
QCoro::Task<bool> Actualizador::_escribible(QString ruta) {
    auto* ejecutor = Plataforma::i().ejecutor;
    if (!ejecutor) co_return false;
    const QStringList carpeta{QStringLiteral("-w"), QFileInfo(ruta).absolutePath()};
    if (co_await ejecutor->ejecutar(QStringLiteral("/bin/test"), carpeta) != 0) co_return false;
    const QStringList arbol{QStringLiteral("-w"), ruta};
    co_return co_await ejecutor->ejecutar(QStringLiteral("/bin/test"), arbol) == 0;
}

QCoro::Task<> Actualizador::aplicar(bool oculta) {
    if (!_novedad || _archivo.isEmpty()) co_return;
    const Novedad novedad = *_novedad;
    const QString archivo = _archivo;
    if (!QFileInfo::exists(archivo)) {
        _ponerNovedad(std::nullopt);
        QDir(carpetaDe(archivo)).removeRecursively();
        co_return;
    }
    bool bueno = co_await _integro(novedad, archivo);
#if !defined(Q_OS_MACOS)
    if (bueno) {
        auto comprobar = [archivo] { return archivoSeguro(archivo); };
        const bool seguro = co_await enHilo(std::move(comprobar));
        bueno = seguro;
    }
#endif
    if (!bueno) {
        _ponerNovedad(std::nullopt);
        QDir(carpetaDe(archivo)).removeRecursively();
        co_return;
    }
    // Neither a sync folder inside the tree (it would go with the old tree) nor one holding it, and no
    // second relaunch for a build whose requested installation already failed.
    std::optional<Impedimento> impedimento;
    try {
        impedimento = co_await _impedimentoDe(novedad);
    } catch (...) {
    }
    if (!impedimento) co_return;
    if (_novedad && _novedad->compilacion == novedad.compilacion) {
        ++_vueltaImpedimento;
        _ponerImpedimento(*impedimento);
    }
    if (*impedimento != Impedimento::ninguno) co_return;
    Plataforma& p = Plataforma::i();
    const auto arbol = p.instalacion ? appDe(p.instalacion->ejecutable()) : std::nullopt;
    if (arbol && co_await _escribible(*arbol)) {
        // Recorded first: a client that comes back still at this build knows the script failed.
        if (!oculta) {
            try {
                co_await Api::i().guardarPref(kPrefPedido, QString::number(novedad.compilacion));
            } catch (...) {
                co_return;
            }
        }
        const QStringList argumentos{QStringLiteral("-c"),
                                     guion(),
                                     QStringLiteral("sh"),
                                     QString::number(p.instalacion->pid()),
                                     archivo,
                                     *arbol,
                                     carpetaDe(archivo),
                                     oculta ? QStringLiteral("--oculta") : QString()};
        if (p.instalacion->iniciarSeparado(QStringLiteral("/bin/sh"), argumentos)) {
            if (auto s = Sincronizador::activo) co_await s->detener();
            p.proceso->salir(0);
            co_return;
        }
    }
    if (!oculta && p.abridor)
        p.abridor->abrir(QUrl(Api::i().base().toString(QUrl::StripTrailingSlash) + QStringLiteral("/#app")));
}

QCoro::Task<> Actualizador::aplicarSiPuede() {
    try {
        if (!_novedad) co_return;
        const QString estado = Sincronizador::activo ? Sincronizador::activo->estado() : QString();
        if (estado.startsWith(QLatin1String("Subiendo")) || estado.startsWith(QLatin1String("Revisando")))
            co_return;
        // Ending the process would also end an upload of the files screen or drop a question waiting
        // for the assistant's answer.
        if (_ocupado()) co_return;
        if (Plataforma::i().ventana && Plataforma::i().ventana->visible()) co_return;
        const Novedad novedad = *_novedad;
        const QString compilacion = QString::number(novedad.compilacion);
        if (co_await Api::i().leerPref(kPrefIntento) == compilacion) co_return;
        // Looked at before the attempt is recorded: an attempt held back is not one spent.
        const Impedimento impedimento = co_await _impedimentoDe(novedad);
        if (_novedad && _novedad->compilacion == novedad.compilacion) {
            ++_vueltaImpedimento;
            _ponerImpedimento(impedimento);
        }
        if (impedimento != Impedimento::ninguno) co_return;
        // Written first: an attempt whose script fails is not made again on its own.
        co_await Api::i().guardarPref(kPrefIntento, compilacion);
        co_await aplicar(true);
    } catch (...) {
        // Automatic installation is a convenience; the offer stays for the person.
    }
}

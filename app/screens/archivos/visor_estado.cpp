#include "visor_estado.h"

#include "../../platform/borrar_despues.h"
#include "../../platform/escritorio.h"
#include "../../platform/plataforma.h"
#include "../../platform/tiempos.h"
#include "../../service/api.h"
#include "../../shell/navegador.h"
#include "../../sync/en_hilo.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <memory>

namespace {

const QString kCargando = QStringLiteral("cargando");
const QString kFallo = QStringLiteral("fallo");
const QString kNoVisible = QStringLiteral("noVisible");
const QString kTexto = QStringLiteral("texto");
const QString kImagen = QStringLiteral("imagen");

const QString kTextoNoCargado = QStringLiteral("No fue posible cargar el archivo.");
const QString kTextoRed = QStringLiteral("No fue posible cargar el archivo. Revise su conexión.");
const QString kTextoNoSeVe = QStringLiteral("Este archivo no se puede ver aquí. Descárguelo para abrirlo.");

// The text in pieces of at most kLineasBloque lines and about kCaracteresBloque characters; the line
// break that ends a piece is left out, as the view puts the next piece on the next line. A surrogate
// pair is never split.
QStringList enBloques(const QString& texto) {
    QStringList bloques;
    qsizetype inicio = 0;
    const qsizetype n = texto.size();
    while (inicio < n) {
        qsizetype fin = inicio;
        int lineas = 0;
        bool salto = false;
        while (fin < n && fin - inicio < VisorEstado::kCaracteresBloque) {
            if (texto[fin] == QLatin1Char('\n') && ++lineas == VisorEstado::kLineasBloque) {
                salto = true;
                break;
            }
            ++fin;
        }
        if (!salto && fin < n) {
            // Cut by size: at the last line break inside, or between characters.
            const qsizetype corte = texto.lastIndexOf(QLatin1Char('\n'), fin - 1);
            if (corte >= inicio) {
                fin = corte;
                salto = true;
            } else if (texto[fin].isLowSurrogate()) {
                --fin;
            }
        }
        bloques.append(texto.mid(inicio, fin - inicio));
        inicio = salto ? fin + 1 : fin;
        // A text ending in a line break shows that last empty line too.
        if (salto && inicio == n) bloques.append(QString());
    }
    if (bloques.isEmpty()) bloques.append(QString());
    return bloques;
}

// The pictures of the open viewers by generation. The image provider may ask from a loader thread.
struct Imagenes {
    QMutex cerrojo;
    QHash<int, QImage> porGeneracion;
    int ultima = 0;
};

Imagenes& imagenes() {
    static Imagenes unico;
    return unico;
}

// Where the bytes stop being whole characters: a text cut at a byte limit can end inside one.
qsizetype finDeCaracter(const QByteArray& bytes) {
    const qsizetype n = bytes.size();
    for (qsizetype i = n - 1; i >= 0 && i >= n - 4; --i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if ((c & 0xC0) == 0x80) continue; // continuation byte
        const qsizetype largo = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return i + largo > n ? i : n;
    }
    return n;
}

QString decodificarTexto(QByteArray bytes, bool recortado) {
    if (recortado) {
        bytes.truncate(finDeCaracter(bytes));
        // A CR at the cut is the first half of a line end whose second half did not come.
        if (bytes.endsWith('\r')) bytes.chop(1);
    }
    // Stateless: a broken sequence, also at the very end, becomes U+FFFD instead of vanishing.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    return utf8.decode(bytes);
}

// The picture the right way up and no larger than kLadoMaximo; null when the bytes are not a picture
// or decoding them would take more than `limite` bytes. Runs off the event loop.
QImage decodificarImagen(const QByteArray& bytes, qint64 limite) {
    QBuffer entrada;
    entrada.setData(bytes);
    entrada.open(QIODevice::ReadOnly);
    QImageReader lector(&entrada);
    lector.setAutoTransform(true);
    const QSize tam = lector.size();
    const int lado = VisorEstado::kLadoMaximo;
    if (tam.isValid()) {
        if (tam.isEmpty()) return {};
        const QSize destino =
            tam.width() > lado || tam.height() > lado ? tam.scaled(lado, lado, Qt::KeepAspectRatio) : tam;
        // JPEG is reduced while it is read (to less than twice the size asked for); every other format
        // is read whole and reduced afterwards.
        QSize leido = tam;
        if (lector.format() == "jpeg")
            leido = QSize(std::min(tam.width(), destino.width() * 2),
                          std::min(tam.height(), destino.height() * 2));
        if (qint64(leido.width()) * leido.height() * 4 > limite) return {};
        if (destino != tam) lector.setScaledSize(destino);
    }
    QImage imagen;
    if (!lector.read(&imagen)) return {};
    // A format that does not tell its size beforehand is only reduced here.
    if (imagen.width() > lado || imagen.height() > lado)
        imagen = imagen.scaled(lado, lado, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return imagen;
}

} // namespace

QCoro::Task<> verArchivo(ZelvoItem item, QString ambito, std::function<void()> alDescargar, Api* api) {
    static const QRegularExpression sinVisor(QStringLiteral("\\.(svg|ico)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString vista = item.vista.value_or(QString());
    if (vista == kTexto || (vista == kImagen && !sinVisor.match(item.nombre).hasMatch())) {
        // Ours, not QML's: the page only borrows it, and it goes once the page is closed.
        std::unique_ptr<VisorEstado, BorrarDespues> estado(
            new VisorEstado(std::move(item), std::move(ambito), std::move(alDescargar)));
        estado->api = api;
        QQmlEngine::setObjectOwnership(estado.get(), QQmlEngine::CppOwnership);
        QVariantMap propiedades{{QStringLiteral("estado"), QVariant::fromValue<QObject*>(estado.get())}};
        co_await Navegador::i().empujar(QStringLiteral("VisorPage"), std::move(propiedades));
        co_return;
    }
    Api* cliente = api ? api : &Api::i();
    const QUrl direccion = co_await cliente->urlDescarga(item.id, ambito, true);
    AbridorUrl* abridor = Plataforma::i().abridor;
    const bool abierta = abridor && co_await abridor->abrir(direccion);
    if (!abierta) throw ApiError(QStringLiteral("No se pudo abrir el archivo."));
}

QCoro::Task<> descargarArchivo(QString id, QString ambito, Api* api) {
    Api* cliente = api ? api : &Api::i();
    const QUrl direccion = co_await cliente->urlDescarga(id, ambito);
    AbridorUrl* abridor = Plataforma::i().abridor;
    const bool abierta = abridor && co_await abridor->abrir(direccion);
    if (!abierta) throw ApiError(QStringLiteral("No se pudo abrir el navegador para descargar."));
}

VisorEstado::VisorEstado(ZelvoItem item, QString ambito, std::function<void()> alDescargar, QObject* parent)
    : QObject(parent), _item(std::move(item)), _ambito(std::move(ambito)),
      _alDescargar(std::move(alDescargar)) {}

VisorEstado::~VisorEstado() {
    if (_generacion) {
        QMutexLocker cerrado(&imagenes().cerrojo);
        imagenes().porGeneracion.remove(_generacion);
    }
    // Stopped after this object is gone: the fetch then ends without touching it.
    if (_respuesta) QMetaObject::invokeMethod(_respuesta.data(), &QNetworkReply::abort, Qt::QueuedConnection);
}

QString VisorEstado::fuente() const {
    if (_estado != kImagen || !_generacion) return {};
    return QStringLiteral("image://visor/%1").arg(_generacion);
}

void VisorEstado::iniciar() {
    if (_iniciado) return;
    _iniciado = true;
    _traer();
}

void VisorEstado::reintentar() {
    // Only after a failed fetch, so two fetches never overlap.
    if (_estado != kFallo) return;
    _traer();
}

void VisorEstado::descargar() {
    if (_alDescargar) _alDescargar();
}

void VisorEstado::espaciarLineas(QQuickTextDocument* documento) {
    if (!documento || !documento->textDocument()) return;
    QTextDocument* texto = documento->textDocument();
    // By position: moving by "document" would ask for a layout the view may be building right now.
    QTextCursor cursor(texto);
    cursor.setPosition(0);
    cursor.setPosition(texto->characterCount() - 1, QTextCursor::KeepAnchor);
    QTextBlockFormat formato;
    formato.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(formato);
}

void VisorEstado::_poner(QString estado, QString mensaje) {
    _estado = std::move(estado);
    _mensaje = std::move(mensaje);
    emit cambiado();
}

QCoro::Task<> VisorEstado::_traer() {
    QPointer<VisorEstado> yo(this);
    _iniciado = true;
    _texto.clear();
    _bloques.clear();
    _recortado = false;
    _recibidos = 0;
    _poner(kCargando);

    const bool esTexto = _item.vista == kTexto;
    const qint64 maximo = esTexto ? kMaxTexto : maxImagen;
    Api* cliente = api ? api : &Api::i();
    QUrl direccion;
    try {
        direccion = co_await cliente->urlDescarga(_item.id, _ambito, true);
    } catch (const ApiError& e) {
        if (yo) _poner(kFallo, e.mensaje);
        co_return;
    } catch (...) {
        if (yo) _poner(kFallo, kTextoRed);
        co_return;
    }
    if (!yo) co_return;

    // A plain GET of its own: no session, no cookies, no extra header, and a redirect is an answer.
    std::unique_ptr<QNetworkAccessManager, BorrarDespues> red(new QNetworkAccessManager);
    red->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply, BorrarDespues> respuesta(red->get(QNetworkRequest(direccion)));
    QNetworkReply* r = respuesta.get();
    _respuesta = r;
    // Qt holds no more than this unread, so a long file stops coming once the limit is reached.
    r->setReadBufferSize(256 * 1024);

    QByteArray bytes;
    qint64 llegados = 0;
    bool cortado = false, vencido = false, grande = false;
    QObject contexto; // the connections end with this call
    QTimer quieto;
    quieto.setSingleShot(true);
    quieto.setInterval(Tiempos::i().visorSinDatos);
    QObject::connect(&quieto, &QTimer::timeout, &contexto, [&] {
        vencido = true;
        r->abort();
    });
    auto leer = [&] {
        if (cortado || grande) return;
        // What has come, up to one byte past the cap: asking for more would reserve it.
        bytes += r->read(std::min(r->bytesAvailable(), maximo + 1 - bytes.size()));
        if (bytes.size() > maximo) {
            cortado = true;
            bytes.truncate(maximo);
            r->abort();
        }
    };
    QObject::connect(r, &QNetworkReply::metaDataChanged, &contexto, [&] {
        quieto.start();
        const QVariant largo = r->header(QNetworkRequest::ContentLengthHeader);
        if (!esTexto && largo.isValid() && largo.toLongLong() > maxImagen) {
            grande = true;
            r->abort();
        }
    });
    QObject::connect(r, &QNetworkReply::downloadProgress, &contexto, [&](qint64 recibido, qint64) {
        llegados = recibido;
        quieto.start();
    });
    QObject::connect(r, &QNetworkReply::readyRead, &contexto, [&] {
        quieto.start();
        leer();
    });
    quieto.start();
    co_await r;
    quieto.stop();
    if (!yo) co_return;
    _respuesta = nullptr;

    const QVariant estadoHttp = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!cortado && !grande && !vencido) {
        if (estadoHttp.isValid() && estadoHttp.toInt() != 200) {
            _poner(kFallo, kTextoNoCargado);
            co_return;
        }
        if (!estadoHttp.isValid() || r->error() != QNetworkReply::NoError) {
            _poner(kFallo, kTextoRed);
            co_return;
        }
        leer();
    }
    _recibidos = std::max(llegados, qint64(bytes.size()));
    if (vencido) {
        _poner(kFallo, kTextoRed);
        co_return;
    }
    if (esTexto) {
        _mostrarTexto(decodificarTexto(std::move(bytes), cortado), cortado);
        co_return;
    }
    if (grande || cortado) {
        _poner(kNoVisible, kTextoNoSeVe);
        co_return;
    }

    QImage imagen;
    try {
        const qint64 limite = qint64(limiteImagenMb) * 1024 * 1024;
        // Named, not built inside the co_await: GCC 12 would destroy a temporary there twice.
        auto trabajo = [bytes = std::move(bytes), limite] { return decodificarImagen(bytes, limite); };
        QFuture<QImage> futuro = enHilo(std::move(trabajo));
        imagen = co_await futuro;
    } catch (...) {
    }
    if (!yo) co_return;
    if (imagen.isNull()) {
        _poner(kNoVisible, kTextoNoSeVe);
        co_return;
    }
    _mostrarImagen(std::move(imagen));
}

void VisorEstado::_mostrarTexto(QString texto, bool recortado) {
    _iniciado = true;
    _texto = std::move(texto);
    // Every line end becomes LF before the text is cut into pieces: a CR left at the end of a piece
    // would show as one more line, and a lone CR shows as a line end anyway.
    _texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    _texto.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    _bloques = enBloques(_texto);
    _recortado = recortado;
    _poner(kTexto);
}

void VisorEstado::_mostrarImagen(QImage imagen) {
    _iniciado = true; // something to show: no first fetch is owed
    {
        QMutexLocker cerrado(&imagenes().cerrojo);
        if (_generacion) imagenes().porGeneracion.remove(_generacion);
        _generacion = ++imagenes().ultima;
        imagenes().porGeneracion.insert(_generacion, imagen);
    }
    _imagen = std::move(imagen);
    _poner(kImagen);
}

ProveedorVisor::ProveedorVisor() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage ProveedorVisor::requestImage(const QString& id, QSize* tam, const QSize&) {
    QImage imagen;
    {
        QMutexLocker cerrado(&imagenes().cerrojo);
        imagen = imagenes().porGeneracion.value(id.toInt());
    }
    if (tam) *tam = imagen.size();
    return imagen;
}

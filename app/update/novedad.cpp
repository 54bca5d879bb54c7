#include "novedad.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <sodium.h>

namespace {

using Json = nlohmann::ordered_json;

// Strings as they are, any other value as written.
QString texto(const Json& valor) {
    // Dumping a string would keep its quotation marks; a version written as the number 12 becomes
    // "12".
    if (valor.is_string()) return QString::fromStdString(valor.get_ref<const std::string&>());
    return QString::fromStdString(valor.dump());
}

// The signature file's Base64 (standard alphabet, padded), white space around it ignored.
std::optional<QByteArray> firmaDe(const QString& texto) {
    const QByteArray limpio = texto.trimmed().toLatin1();
    if (limpio.isEmpty()) return std::nullopt;
    // Without the abort option Qt skips characters outside the alphabet, and a damaged signature
    // text could still decode.
    auto r = QByteArray::fromBase64Encoding(limpio, QByteArray::Base64Encoding |
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!r) return std::nullopt;
    return *r;
}

bool esEntero(const Json& v) {
    return v.is_number_integer(); // signed or unsigned; a fraction or an exponent makes a float
}

} // namespace

std::optional<Novedad> Novedad::leer(const QByteArray& bytes, const QString& firma,
                                     const ReglasNovedad& reglas) {
    // libsodium takes bare pointers and reads fixed lengths from them, so both sizes are checked
    // before the call. An unset key stops here.
    if (reglas.clavePublica.size() != crypto_sign_PUBLICKEYBYTES) return std::nullopt;
    const auto sig = firmaDe(firma);
    if (!sig || sig->size() != crypto_sign_BYTES) return std::nullopt;
    if (crypto_sign_verify_detached(
            reinterpret_cast<const unsigned char*>(sig->constData()),
            reinterpret_cast<const unsigned char*>(bytes.constData()),
            static_cast<unsigned long long>(bytes.size()),
            reinterpret_cast<const unsigned char*>(reglas.clavePublica.constData())) != 0)
        return std::nullopt;
    return _deManifiesto(bytes, reglas);
}

std::optional<Novedad> Novedad::_deManifiesto(const QByteArray& bytes, const ReglasNovedad& reglas) {
    // The parser rejects ill-formed UTF-8 and lone surrogates; a byte-order mark is not JSON text.
    if (bytes.startsWith("\xEF\xBB\xBF")) return std::nullopt;
    const Json raiz = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (raiz.is_discarded() || !raiz.is_object()) return std::nullopt;
    const auto entrada = raiz.find(reglas.plataforma.toStdString());
    if (entrada == raiz.end() || !entrada->is_object()) return std::nullopt;
    const Json& m = *entrada;
    for (const char* clave : {"compilacion", "version", "url", "sha256", "tam"})
        if (!m.contains(clave)) return std::nullopt;
    const Json& compilacion = m["compilacion"];
    const Json& tam = m["tam"];
    if (!esEntero(compilacion) || !esEntero(tam)) return std::nullopt;

    Novedad n;
    // An unsigned value beyond the signed range is no plausible build or size.
    if (compilacion.is_number_unsigned() && compilacion.get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    if (tam.is_number_unsigned() && tam.get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    n.compilacion = compilacion.get<std::int64_t>();
    n.tam = tam.get<std::int64_t>();
    n.version = texto(m["version"]);
    n.url = texto(m["url"]);
    n.sha256 = texto(m["sha256"]);

    if (n.compilacion <= reglas.compilacionPropia) return std::nullopt;
    if (!direccionPermitida(n.url, reglas.base)) return std::nullopt;
    if (n.tam < 1) return std::nullopt;
    if (n.tam > tamMaximo) return std::nullopt;
    return n;
}

bool direccionPermitida(const QString& url, const QString& base) {
    // Parsed as the download parses it. The request carries the path with percent-encoded unreserved
    // characters decoded and dot segments removed, so that is the path checked, not the text.
    const QUrl u(url);
    const QUrl b(base);
    if (!u.isValid() || !b.isValid() || u.isRelative() || u.host().isEmpty()) return false;
    if (u.scheme() != b.scheme() || u.host() != b.host() || !u.userInfo().isEmpty()) return false;
    const int porDefecto = u.scheme() == QLatin1String("https")  ? 443
                           : u.scheme() == QLatin1String("http") ? 80
                                                                 : -1;
    if (u.port(porDefecto) != b.port(porDefecto)) return false;
    const QString ruta = u.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded);
    QString raiz = b.path(QUrl::FullyDecoded);
    while (raiz.endsWith(QLatin1Char('/')))
        raiz.chop(1);
    const QString carpeta = raiz + QStringLiteral("/descargas/");
    if (!ruta.startsWith(carpeta) || ruta.size() == carpeta.size()) return false;
    // What is still a dot segment once every escape is undone ("..%2F", "%5C..") a server may resolve
    // after this check.
    const QStringList partes = ruta.mid(carpeta.size()).split(QRegularExpression(QStringLiteral("[/\\\\]")));
    for (const QString& parte : partes)
        if (parte == QLatin1String(".") || parte == QLatin1String("..")) return false;
    return true;
}

QByteArray plataformaNovedad() {
#if defined(Q_OS_MACOS)
    return QByteArrayLiteral("mac");
#else
    // The processor is asked for at run time, giving for example "linux-x86_64".
    return "linux-" + QSysInfo::currentCpuArchitecture().toLatin1();
#endif
}

QByteArray clavePublicaDe(const QByteArray& texto) {
    const QByteArray t = texto.trimmed();
    QByteArray clave;
    // The length alone selects the format: 32 bytes take 64 hexadecimal digits but 44 Base64
    // characters.
    if (t.size() == 64) {
        clave = QByteArray::fromHex(t);
        // `fromHex` skips characters that are not digits, so the result is written back and
        // compared; lowering the case lets "AB" match "ab".
        if (clave.toHex() != t.toLower()) clave.clear();
    } else if (auto r = QByteArray::fromBase64Encoding(t, QByteArray::AbortOnBase64DecodingErrors)) {
        clave = *r;
    }
    // Covers failed decoding and keys of another length alike; the empty result makes `leer`
    // refuse every manifest.
    if (clave.size() != crypto_sign_PUBLICKEYBYTES) return {};
    return clave;
}

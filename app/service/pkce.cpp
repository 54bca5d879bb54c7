/*
 * Makes the verifier and challenge strings of PKCE, passing both through one encoder so they can
 * travel in a URL unescaped.
 */
#include "pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {
QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}
} // namespace

namespace pkce {

QString nuevoAleatorio(int n) {
    QByteArray bytes(n, Qt::Uninitialized);
    auto* gen = QRandomGenerator::system();
    for (auto& b : bytes)
        b = static_cast<char>(gen->bounded(256));
    // The default 32 bytes become 43 characters, the shortest verifier PKCE allows.
    return base64Url(bytes);
}

QString challengeDe(const QString& verificador) {
    return base64Url(QCryptographicHash::hash(verificador.toLatin1(), QCryptographicHash::Sha256));
}

} // namespace pkce

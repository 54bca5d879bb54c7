// The update manifest reader on arbitrary bytes: the rules after the signature (reached directly, as if
// the signature held), and the signature check itself with the first line as the signature text.
#include "update/novedad.h"

#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <sodium.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t tam) {
    static const bool listo = sodium_init() >= 0;
    (void)listo;
    const QByteArray bytes(reinterpret_cast<const char*>(datos), static_cast<qsizetype>(tam));
    ReglasNovedad reglas{QByteArray(32, '\x01'), 8, QStringLiteral("https://zelvo.app"), "linux-x86_64"};
    if (const auto n = Novedad::_deManifiesto(bytes, reglas)) {
        // What the reader promises of every offer; the address as the download reads it (a host in
        // capitals or an escaped letter is the same address).
        const QUrl u(n->url);
        const QString ruta = u.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyDecoded);
        if (n->compilacion <= 8 || n->tam < 1 || n->tam > Novedad::tamMaximo || u.scheme() != "https" ||
            u.host() != "zelvo.app" || u.port(443) != 443 || !u.userInfo().isEmpty() ||
            !ruta.startsWith(QStringLiteral("/descargas/")) || ruta.size() == 11)
            __builtin_trap();
    }
    const qsizetype salto = bytes.indexOf('\n');
    if (salto >= 0) (void)Novedad::leer(bytes.mid(salto + 1), QString::fromUtf8(bytes.left(salto)), reglas);
    return 0;
}

#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What a manifest must satisfy to become an offer: who signs it, which build runs, where images lie and
// which entry this client reads ("mac", "linux-x86_64", ...).
struct ReglasNovedad {
    QByteArray clavePublica; // 32 bytes of the publisher's Ed25519 key; empty accepts nothing
    qint64 compilacionPropia = 0;
    QString base; // the service origin, without a trailing slash
    QByteArray plataforma;
};

// One verified update offer. Made only by `leer`, never changed afterwards.
struct Novedad {
    qint64 compilacion = 0;
    qint64 tam = 0; // exact size of the image, 1 to 300 MiB - 1
    QString version;
    QString url;
    QString sha256; // hexadecimal, in the manifest's own letter case

    static constexpr qint64 tamMaximo = 300LL * 1024 * 1024 - 1;

    // The manifest's bytes as served and the text of its detached signature; nothing unless the
    // signature holds and the entry is newer and plausible. Never throws.
    static std::optional<Novedad> leer(const QByteArray& bytes, const QString& firma,
                                       const ReglasNovedad& reglas);
    // The checks that follow the signature, on bytes already verified.
    static std::optional<Novedad> _deManifiesto(const QByteArray& bytes, const ReglasNovedad& reglas);
};

// Whether the image address `url` lies under "{base}/descargas/" as the request will carry it: same
// scheme, host and port, and a normalised path inside the download folder.
bool direccionPermitida(const QString& url, const QString& base);
// The key of the manifest entry this build reads.
QByteArray plataformaNovedad();
// The update key of the build settings: Base64 (44 characters) or 64 hexadecimal digits; empty when
// it is neither.
QByteArray clavePublicaDe(const QByteArray& texto);

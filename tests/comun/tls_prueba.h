#pragma once

#include <QByteArray>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

namespace prueba {

// A certificate for a TLS server on 127.0.0.1, made for this run by `openssl`.
struct CertificadoPrueba {
    QSslCertificate certificado;
    QSslKey clave;
    QByteArray error; // why it could not be made; empty once made

    bool valido() const { return error.isEmpty(); }
    // A server's configuration that presents it.
    QSslConfiguration servidor() const {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(certificado);
        conf.setPrivateKey(clave);
        return conf;
    }
};

inline CertificadoPrueba certificadoPrueba() {
    CertificadoPrueba c;
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                   "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", dir.filePath("k.pem"), "-out",
                   dir.filePath("c.pem")});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        c.error = "openssl: " + openssl.readAllStandardError();
        return c;
    }
    QFile fc(dir.filePath("c.pem")), fk(dir.filePath("k.pem"));
    if (fc.open(QIODevice::ReadOnly)) c.certificado = QSslCertificate(fc.readAll());
    if (fk.open(QIODevice::ReadOnly)) c.clave = QSslKey(fk.readAll(), QSsl::Rsa);
    if (c.certificado.isNull() || c.clave.isNull()) c.error = "no se leyó el certificado de openssl";
    return c;
}

// Trusts a certificate in this process's default configuration, which each new connection copies, while
// it lives; the system's store is never touched.
class ConfianzaPrueba {
public:
    explicit ConfianzaPrueba(const QSslCertificate& certificado)
        : _previa(QSslConfiguration::defaultConfiguration()) {
        QSslConfiguration conf = _previa;
        conf.addCaCertificate(certificado);
        QSslConfiguration::setDefaultConfiguration(conf);
    }
    ~ConfianzaPrueba() { QSslConfiguration::setDefaultConfiguration(_previa); }
    ConfianzaPrueba(const ConfianzaPrueba&) = delete;
    ConfianzaPrueba& operator=(const ConfianzaPrueba&) = delete;

private:
    QSslConfiguration _previa;
};

} // namespace prueba

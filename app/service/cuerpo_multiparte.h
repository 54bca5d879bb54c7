#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <utility>

// A multipart/form-data body read while it is being sent: text fields, then one file part whose
// bytes come straight from disk (or from memory), so an upload of any size costs a small buffer.
class CuerpoMultiparte : public QIODevice {
public:
    CuerpoMultiparte(const QList<QPair<QString, QString>>& campos, const QString& campoArchivo,
                     const QString& nombreArchivo);
    ~CuerpoMultiparte() override;

    // The file part from a path; false (with errorString()) when the file cannot be read. Never waits
    // on the path: a pipe, socket or device is refused at once, with `noEsArchivoNormal()` as the error.
    bool desdeArchivo(const QString& ruta);
    static QString noEsArchivoNormal();
    // The file part from bytes already in memory.
    void desdeMemoria(QByteArray datos);

    QByteArray tipoContenido() const { return "multipart/form-data; boundary=" + _limite; }

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    bool _abrir();
    bool _archivoIntacto() const;

    QByteArray _limite;
    QByteArray _cabeza; // fields and the head of the file part
    QByteArray _cola;   // end of the file part and closing boundary
    QByteArray _memoria;
    std::unique_ptr<QFile> _archivo;
    QByteArray _ruta; // the file's path, to see whether it changed
    qint64 _largoArchivo = 0;
    std::pair<qint64, qint64> _modificadoArchivo; // seconds and nanoseconds
    qint64 _pos = 0;
};

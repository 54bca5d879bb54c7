#pragma once
// Small helpers of the synchronizer's tests: files in a throwaway folder, a stand-in for the file
// manager's status channel.

#include "platform/finder.h"
#include "platform/plataforma.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <linux/capability.h>
#include <nlohmann/json.hpp>
#include <sys/syscall.h>
#include <unistd.h>

namespace prueba {

// Writes `contenido` to `raiz/relativa`, with its folders; `edadS` seconds old (negative: in the future).
inline QString escribir(const QString& raiz, const QString& relativa, const QByteArray& contenido = "x",
                        int edadS = 60) {
    const QString ruta = raiz + u'/' + relativa;
    QDir().mkpath(QFileInfo(ruta).absolutePath());
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly)) qFatal("no se pudo escribir %s", qPrintable(ruta));
    f.write(contenido);
    f.flush();
    f.setFileTime(QDateTime::currentDateTime().addSecs(-edadS), QFileDevice::FileModificationTime);
    f.close();
    return ruta;
}

inline QByteArray leerTodo(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline nlohmann::ordered_json leerJson(const QString& ruta) {
    const QByteArray b = leerTodo(ruta);
    return nlohmann::ordered_json::parse(b.cbegin(), b.cend());
}

// Root reads every file and folder whatever its mode; without these two capabilities it reads like
// anyone. Affects the calling thread only.
struct SinPrivilegios {
    __user_cap_header_struct cabecera{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct datos[2]{};
    bool cambiado = false;
    SinPrivilegios() {
        if (geteuid() != 0 || syscall(SYS_capget, &cabecera, datos) != 0) return;
        auto copia = datos[0];
        copia.effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        __user_cap_data_struct nuevos[2] = {copia, datos[1]};
        cambiado = syscall(SYS_capset, &cabecera, nuevos) == 0;
    }
    ~SinPrivilegios() {
        if (cambiado) syscall(SYS_capset, &cabecera, datos);
    }
};

// Keeps the status file in a throwaway folder and counts the notifications.
struct FinderFalso : AvisoFinder {
    QString ruta;
    int avisos = 0;
    explicit FinderFalso(const QString& carpeta) : ruta(carpeta + QStringLiteral("/estado/finder.json")) {
        Plataforma::i().finder = this;
    }
    ~FinderFalso() override { Plataforma::i().finder = nullptr; }
    QString archivoEstado() const override { return ruta; }
    QCoro::Task<> avisar() override {
        ++avisos;
        co_return;
    }
};

} // namespace prueba

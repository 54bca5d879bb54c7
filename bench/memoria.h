#pragma once

#include <QByteArray>
#include <QFile>

// A field of /proc/self/status ("VmRSS:", "VmHWM:"), in KiB; -1 when it cannot be read.
inline long estadoKiB(const char* campo) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& linea : f.readAll().split('\n'))
        if (linea.startsWith(campo)) return linea.mid(qstrlen(campo)).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Sets the peak resident size (VmHWM) back to the current one, so that a later peak counts only what
// comes after; does nothing where the kernel does not offer it.
inline void reiniciarPico() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

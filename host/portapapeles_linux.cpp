/*
 * Puts plain text on the system clipboard through Qt's application-wide clipboard object.
 */
#include "portapapeles_linux.h"

#include <QClipboard>
#include <QGuiApplication>

void PortapapelesLinux::copiar(const QString& texto) {
    QGuiApplication::clipboard()->setText(texto, QClipboard::Clipboard);
}

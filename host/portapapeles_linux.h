#pragma once

#include "platform/escritorio.h"

// The system clipboard (on X11 the CLIPBOARD selection), plain text.
class PortapapelesLinux : public Portapapeles {
public:
    void copiar(const QString& texto) override;
};

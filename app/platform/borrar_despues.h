#pragma once

#include <QObject>

// Owns a QObject that may still be inside its own signal when the owner lets go.
struct BorrarDespues {
    void operator()(QObject* o) const { o->deleteLater(); }
};

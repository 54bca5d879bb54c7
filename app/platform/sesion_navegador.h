#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <chrono>

struct OpcionesNavegador {
    std::chrono::milliseconds limite{300000};
    bool privada = false;
    bool silenciosa = false;
    bool vistaEmbebida = false;
    // Shown by platforms that land the browser on a page of their own after the return.
    QString paginaFinal;
};

// A sign-in in the person's web browser that ends when the browser is sent to an address of
// `esquema`. Fails with ErrorPlataforma: "CANCELED" when the person or the client backs out,
// another code with a message for anything else.
class SesionNavegador {
public:
    virtual ~SesionNavegador() = default;
    virtual QCoro::Task<QUrl> autenticar(QUrl direccion, QString esquema, OpcionesNavegador opciones) = 0;
    // Ends a waiting session with "CANCELED"; nothing happens when none waits.
    virtual void cancelar() = 0;
};

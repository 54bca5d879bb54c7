#pragma once

#include "platform/errores.h"
#include "platform/sesion_navegador.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

// One browser sign-in that waits for its return address.
class EsperaNavegador : public QObject {
    Q_OBJECT
public:
    QString esquema;
    QTimer limite;
    std::optional<QUrl> retorno;
    std::optional<ErrorPlataforma> error;

signals:
    void terminada();
};

// Browser sign-in on a Linux desktop: the address opens in the default browser, and the return
// address comes back through the desktop's URL-scheme handler, which starts a second `zelvo` that
// hands the address to this process (see InstanciaUnica). The desktop cannot tell that the person
// closed the tab, so the client offers to cancel.
class SesionNavegadorLinux : public QObject, public SesionNavegador {
    Q_OBJECT
public:
    // `abrir` opens an address in the browser and says whether it could; the answer may come late.
    using Abrir = std::function<QCoro::Task<bool>(QUrl)>;
    explicit SesionNavegadorLinux(Abrir abrir, QObject* parent = nullptr);

    QCoro::Task<QUrl> autenticar(QUrl direccion, QString esquema, OpcionesNavegador opciones) override;
    void cancelar() override;
    // An address of a registered scheme arrived from outside. True when a waiting session took it.
    bool recibir(const QUrl& retorno);
    bool esperando() const { return !_espera.isNull(); }

private:
    void _terminar(std::optional<QUrl> retorno, std::optional<ErrorPlataforma> error);
    QCoro::Task<> _abrirPara(QUrl direccion, QPointer<EsperaNavegador> espera);

    Abrir _abrir;
    QPointer<EsperaNavegador> _espera;
};

#pragma once

#include "dialogos.h"
#include "shell/esperas.h"

#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QSet>
#include <QVariant>
#include <QVariantMap>

// The dialogs as the application root shows them. Each request gets an id and goes to QML through
// `pedido`; the coroutine that asked waits until the root calls `responder` with that id. Without a
// root every request ends at once with no answer, and pending ones end the same way when the root
// goes or the navigation is replaced (a sign-in after the session expired must not find a dialog of
// the previous person still waiting).
class DialogosRaiz : public QObject, public Dialogos {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static DialogosRaiz& i();
    static DialogosRaiz* create(QQmlEngine*, QJSEngine*);

    QCoro::Task<bool> confirmar(Confirmacion c) override;
    QCoro::Task<std::optional<QString>> pedirTexto(PedidoTexto p) override;
    QCoro::Task<std::optional<QString>> elegir(Eleccion e) override;
    QCoro::Task<std::optional<QString>> hoja(Hoja h) override;
    QCoro::Task<> informar(Informe i) override;
    void aviso(const QString& texto, bool error = false) override;

    bool existe() const { return _raices > 0; }
    Q_INVOKABLE void registrarRaiz() { ++_raices; }
    Q_INVOKABLE void retirarRaiz();

    // The answer to request `id`; an undefined value means none (cancelled or dismissed).
    Q_INVOKABLE void responder(int id, const QVariant& valor);
    // `seleccionInicial` for the text-entry dialog: {inicio, fin}.
    Q_INVOKABLE QVariantMap seleccion(const QString& texto) const;

    // Ends every pending request with no answer.
    void terminarTodos();

signals:
    // tipo: "confirmar", "texto", "elegir", "hoja" or "informar".
    void pedido(int id, const QString& tipo, const QVariantMap& datos);
    void avisoPedido(const QString& texto, bool error);
    // Request `id` ended without the root's answer: its dialog, if shown, is closed.
    void terminado(int id);

private:
    DialogosRaiz();
    QCoro::Task<QVariant> _pedir(QString tipo, QVariantMap datos);

    int _raices = 0;
    int _siguiente = 0;
    // Requests shown and not yet answered; answers not yet taken by their coroutine.
    QSet<int> _pendientes;
    QHash<int, QVariant> _respuestas;
    Esperas _esperas;
};

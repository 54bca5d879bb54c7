#pragma once

#include "esperas.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QVariantMap>

// The root navigator, reached from C++ without a screen. The application root registers itself when
// it is built; until then nothing can be navigated.
class Navegador : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Navegador& i();
    static Navegador* create(QQmlEngine*, QJSEngine*);

    bool existe() const { return _raices > 0; }
    // Leaves `pantalla` as the only screen.
    void reemplazarTodo(const QString& pantalla);
    // Pushes the page `pantalla` over the current one, with these properties, and ends when it is
    // closed (or when the navigation is replaced or gone). Without a root it ends at once.
    QCoro::Task<> empujar(QString pantalla, QVariantMap propiedades = {});

    // The root reports that the page it pushed for `id` was closed.
    Q_INVOKABLE void cerrada(int id);
    // The root says which item it pushed for `id`: an object in it with a true `conserva` property
    // (typed text, work in flight) keeps the page when going back to the first screen.
    Q_INVOKABLE void asociar(int id, QObject* pagina);
    // Closes the pushed pages from the top, as going back would, and stops at the first one that
    // holds something.
    void volverAlInicio();

    Q_INVOKABLE void registrarRaiz() { ++_raices; }
    Q_INVOKABLE void retirarRaiz();

signals:
    void reemplazarTodoPedido(const QString& pantalla);
    void empujarPedido(int id, const QString& pantalla, const QVariantMap& propiedades);
    void paginaCerrada(int id);
    // The root takes the page pushed for `id` off the stack (it is the top one) and reports it closed.
    void cerrarPedido(int id);

private:
    Navegador() = default;
    // Ends every pushed page still awaited.
    void _cerrarTodas();

    int _raices = 0;
    int _siguiente = 0;
    QSet<int> _abiertas;
    // The open pages in the order they were pushed, and the items the root gave for them.
    QList<int> _orden;
    QHash<int, QPointer<QObject>> _paginas;
    Esperas _esperas;
};

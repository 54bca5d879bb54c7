/*
 * Turns each typed dialog call into a map of named values, hands it to the QML root as a numbered
 * request and converts the value that comes back. The dialog calls all go through `_pedir`, which
 * suspends until its id is answered. An id stays in `_pendientes` until `responder` or
 * `terminarTodos` removes it; whichever does so first leaves the answer in `_respuestas` and wakes
 * the coroutine, which then takes it out.
 */
#include "dialogos_raiz.h"

#include "shell/navegador.h"

namespace {

QVariantList opciones(const QList<OpcionDialogo>& lista) {
    QVariantList salida;
    for (const OpcionDialogo& o : lista)
        salida.append(QVariantMap{{QStringLiteral("valor"), o.valor},
                                  {QStringLiteral("etiqueta"), o.etiqueta},
                                  {QStringLiteral("icono"), o.icono},
                                  {QStringLiteral("peligro"), o.peligro}});
    return salida;
}

// Undefined and null mean that nothing was chosen, while an empty string still counts as an
// answer.
std::optional<QString> texto(const QVariant& valor) {
    if (!valor.isValid() || valor.isNull()) return std::nullopt;
    return valor.toString();
}

} // namespace

DialogosRaiz::DialogosRaiz() {
    connect(&Navegador::i(), &Navegador::reemplazarTodoPedido, this, &DialogosRaiz::terminarTodos);
}

DialogosRaiz& DialogosRaiz::i() {
    static DialogosRaiz* unico = new DialogosRaiz;
    return *unico;
}

DialogosRaiz* DialogosRaiz::create(QQmlEngine*, QJSEngine*) {
    // Without this the QML engine could delete an object that C++ keeps using through `i()`.
    QQmlEngine::setObjectOwnership(&i(), QQmlEngine::CppOwnership);
    return &i();
}

void DialogosRaiz::retirarRaiz() {
    // The test before the decrement keeps a surplus call from taking the count below zero. With
    // two roots registered, the first withdrawal leaves 1 and the requests go on waiting; the
    // second reaches 0 and ends them.
    if (_raices > 0 && --_raices == 0) terminarTodos();
}

void DialogosRaiz::terminarTodos() {
    // Works on a copy of the ids, because the loop removes from the set and a slot of `terminado`
    // may change it too.
    const QList<int> ids = _pendientes.values();
    for (int id : ids) {
        _pendientes.remove(id);
        // The invalid value reads as no answer: `confirmar` gives false and the calls that return
        // a text give none.
        _respuestas.insert(id, QVariant());
        _esperas.despertar(id);
        emit terminado(id);
    }
}

void DialogosRaiz::responder(int id, const QVariant& valor) {
    // A late or repeated answer, or one to a request that already ended, changes nothing.
    if (!_pendientes.remove(id)) return;
    // Stored before the wake-up, since the coroutine takes its answer from here as soon as it
    // resumes.
    _respuestas.insert(id, valor);
    _esperas.despertar(id);
}

QVariantMap DialogosRaiz::seleccion(const QString& texto) const {
    // For "informe.pdf" the result is inicio 0, fin 7.
    const Seleccion s = seleccionInicial(texto);
    return {{QStringLiteral("inicio"), s.inicio}, {QStringLiteral("fin"), s.fin}};
}

QCoro::Task<QVariant> DialogosRaiz::_pedir(QString tipo, QVariantMap datos) {
    // With no root nobody would answer the signal, and the caller would stay suspended.
    if (!existe()) co_return QVariant();
    // Ids grow from 1, so a late answer to an old request does not match a newer one.
    const int id = ++_siguiente;
    // Must come before the signal: `responder` ignores an id that is not pending.
    _pendientes.insert(id);
    // The root may answer while the signal is delivered, before anything is awaited.
    emit pedido(id, tipo, datos);
    co_await _esperas.esperar(id);
    // Taking the answer also removes it, so answered requests leave nothing behind.
    co_return _respuestas.take(id);
}

QCoro::Task<bool> DialogosRaiz::confirmar(Confirmacion c) {
    QVariantMap datos{{QStringLiteral("titulo"), c.titulo},
                      {QStringLiteral("texto"), c.texto},
                      {QStringLiteral("aceptar"), c.aceptar},
                      {QStringLiteral("cancelar"), c.cancelar},
                      {QStringLiteral("destructiva"), c.destructiva}};
    const QVariant valor = co_await _pedir(QStringLiteral("confirmar"), datos);
    // Only a real boolean true accepts; a value that merely converts to true, such as the number
    // 1, does not.
    co_return valor.typeId() == QMetaType::Bool&& valor.toBool();
}

QCoro::Task<std::optional<QString>> DialogosRaiz::pedirTexto(PedidoTexto p) {
    QVariantMap datos{{QStringLiteral("titulo"), p.titulo},
                      {QStringLiteral("inicial"), p.inicial},
                      {QStringLiteral("boton"), p.boton},
                      {QStringLiteral("pista"), p.pista},
                      {QStringLiteral("maximo"), p.maximo},
                      {QStringLiteral("contador"), p.contador}};
    const std::optional<QString> t = texto(co_await _pedir(QStringLiteral("texto"), datos));
    if (!t) co_return std::nullopt;
    // A text made only of spaces comes back as an empty string, not as none.
    co_return t->trimmed();
}

QCoro::Task<std::optional<QString>> DialogosRaiz::elegir(Eleccion e) {
    QVariantMap datos{{QStringLiteral("titulo"), e.titulo},
                      {QStringLiteral("texto"), e.texto},
                      {QStringLiteral("opciones"), opciones(e.opciones)}};
    // The key is left out when no option is current.
    if (e.actual) datos.insert(QStringLiteral("actual"), *e.actual);
    co_return texto(co_await _pedir(QStringLiteral("elegir"), datos));
}

QCoro::Task<std::optional<QString>> DialogosRaiz::hoja(Hoja h) {
    QVariantMap datos{{QStringLiteral("titulo"), h.titulo},
                      {QStringLiteral("subtitulo"), h.subtitulo},
                      {QStringLiteral("opciones"), opciones(h.opciones)}};
    co_return texto(co_await _pedir(QStringLiteral("hoja"), datos));
}

QCoro::Task<> DialogosRaiz::informar(Informe i) {
    QVariantMap datos{{QStringLiteral("titulo"), i.titulo},
                      {QStringLiteral("texto"), i.texto},
                      {QStringLiteral("boton"), i.boton},
                      {QStringLiteral("descartable"), i.descartable}};
    co_await _pedir(QStringLiteral("informar"), datos);
}

void DialogosRaiz::aviso(const QString& texto, bool error) {
    // Without a root the message is dropped, not kept for later.
    if (existe()) emit avisoPedido(texto, error);
}

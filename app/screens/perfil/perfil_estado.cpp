/*
 * Turns the JSON the service sends into the texts, numbers and flags shown by three views, and
 * runs the requests behind their buttons. Readers work out their value on each call, so one
 * `cambiado` refreshes them together. Requests are coroutines handed to `_probar`, which gives
 * back the failure as a value; after a wait a QPointer tells whether the screen still exists
 * before its members are used. The profile hands the deletion page a copy of what it needs, and a
 * deletion that succeeds ends in the sign-out of `Inicio`.
 */
#include "perfil_estado.h"

#include "../../platform/escritorio.h"
#include "../../platform/plataforma.h"
#include "../../shell/navegador.h"
#include "../archivos/archivos_estado.h"
#include "../archivos/visuales.h"
#include "../comun/dialogos.h"
#include "../comun/texto_limite.h"
#include "../inicio_page.h"
#include "zelvo_config.h"

#include <QDateTime>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

const QString kSinConexion = QStringLiteral("Sin conexión con zelvo. Revise su internet.");

// The pointer leads into the held profile, so it is good only until that is replaced. A key
// holding JSON null still gives an entry here; `texto` and `entero` turn it into none themselves.
const Json* entrada(const std::optional<Json>& objeto, const char* clave) {
    if (!objeto || !objeto->is_object()) return nullptr;
    auto it = objeto->find(clave);
    return it == objeto->end() ? nullptr : &*it;
}

// A number of the profile as a whole number; none when missing or not a number.
std::optional<qint64> entero(const std::optional<Json>& objeto, const char* clave) {
    const Json* v = entrada(objeto, clave);
    if (!v) return std::nullopt;
    if (v->is_number_integer()) return v->get<qint64>();
    if (v->is_number_unsigned()) return qint64(std::min<quint64>(v->get<quint64>(), quint64(INT64_MAX)));
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (!std::isfinite(d)) return std::nullopt;
        // Cut toward zero and held within the range of qint64 first, as converting a double beyond
        // it is undefined: 12.9 gives 12, and 1e30 gives 9200000000000000000.
        return qint64(std::clamp(std::trunc(d), -9.2e18, 9.2e18));
    }
    return std::nullopt;
}

// A text of the profile; none when missing or null.
std::optional<QString> texto(const std::optional<Json>& objeto, const char* clave) {
    const Json* v = entrada(objeto, clave);
    if (!v || v->is_null()) return std::nullopt;
    return textoDe(*v);
}

// Only a JSON `true` counts: a missing key, the number 1 or the text "true" all give false.
bool verdadero(const std::optional<Json>& objeto, const char* clave) {
    const Json* v = entrada(objeto, clave);
    return v && v->is_boolean() && v->get<bool>();
}

} // namespace

// ---- PerfilEstado ----

PerfilEstado::PerfilEstado(QObject* parent) : EstadoPantalla(parent) {}

QString PerfilEstado::nombre() const {
    return texto(_perfil, "nombre").value_or(_api().nombre);
}

QString PerfilEstado::inicial() const {
    const QString n = nombre();
    if (n.isEmpty()) return QStringLiteral("?");
    return textoLimite::primerCaracter(n).toUpper();
}

QString PerfilEstado::correo() const {
    return texto(_perfil, "correo").value_or(QString());
}

// Having a value is itself the sign that a deletion is scheduled: `textoEliminacion` shows it and
// `eliminable` goes false by it.
std::optional<qint64> PerfilEstado::eliminarEn() const {
    return entero(_perfil, "eliminar_en");
}

QString PerfilEstado::textoEliminacion() const {
    const auto cuando = eliminarEn();
    return cuando ? QStringLiteral("Su cuenta se eliminará el %1.").arg(_dia(*cuando)) : QString();
}

QString PerfilEstado::textoEmpresa() const {
    if (auto e = texto(_perfil, "empresa")) return *e;
    return QStringLiteral("Sin empresa: escriba a %1 para que se la asignen.")
        .arg(QStringLiteral(ZELVO_CORREO_SOPORTE));
}

QString PerfilEstado::tituloPlan() const {
    if (auto p = texto(_perfil, "plan")) return QStringLiteral("Plan ") + *p;
    return QStringLiteral("Espacio");
}

qint64 PerfilEstado::_usado() const {
    return entero(_perfil, "usado").value_or(0);
}

qint64 PerfilEstado::_total() const {
    return entero(_perfil, "total").value_or(0);
}

// A total under 1, which is also what a missing one becomes, is taken as no limit: only the used
// space is shown, and `conBarra` is false by the same test.
QString PerfilEstado::textoEspacio() const {
    if (_total() < 1) return peso(_usado());
    return QStringLiteral("%1 de %2").arg(peso(_usado()), peso(_total()));
}

double PerfilEstado::fraccion() const {
    if (_total() < 1) return 0;
    return std::clamp(double(_usado()) / double(_total()), 0.0, 1.0);
}

// With a total of 1000, 899 used is not yet near the limit and 950 is. Without a total it is
// false, so no warning appears.
bool PerfilEstado::cercaDelLimite() const {
    return _total() >= 1 && double(_usado()) >= 0.9 * double(_total());
}

// Use may exceed the total: 120 of 100 leaves -20, which takes the same text as exactly 0 instead
// of showing a negative size.
QString PerfilEstado::textoRestante() const {
    if (!cercaDelLimite()) return {};
    const qint64 queda = _total() - _usado();
    if (queda <= 0) return QStringLiteral("Ya usó todo el espacio de su plan.");
    return QStringLiteral("Le quedan %1 libres.").arg(peso(queda));
}

QString PerfilEstado::textoDosPasos() const {
    return verdadero(_perfil, "dos_pasos") ? QStringLiteral("Dos pasos: activada")
                                           : QStringLiteral("Dos pasos: apagada");
}

bool PerfilEstado::eliminable() const {
    return _perfil && verdadero(_perfil, "eliminable") && !eliminarEn();
}

QString PerfilEstado::_dia(qint64 segundos) {
    return _fecha(QDateTime::fromSecsSinceEpoch(segundos));
}

// A copy for the deletion page, which does not follow later changes of the profile. `textoDe`
// makes `dias` a text whether it came as 30 or as "30", and a `solas` that is not a list counts as
// empty.
QVariantMap PerfilEstado::datosEliminar() const {
    QStringList solas;
    if (const Json* lista = entrada(_perfil, "solas"); lista && lista->is_array())
        for (const Json& v : *lista)
            solas.append(textoDe(v));
    const Json* dias = entrada(_perfil, "dias");
    return {{QStringLiteral("correo"), correo()},
            {QStringLiteral("dias"), dias ? textoDe(*dias) : QString()},
            {QStringLiteral("solas"), solas}};
}

void PerfilEstado::ponerParaPruebas(const QVariantMap& perfil) {
    if (perfil.isEmpty())
        _perfil.reset();
    else
        _perfil =
            Json::parse(QJsonDocument::fromVariant(perfil).toJson(QJsonDocument::Compact).toStdString());
    _error.reset();
    emit cambiado();
}

QCoro::Task<> PerfilEstado::_cargar() {
    QPointer<PerfilEstado> yo(this);
    Json perfil;
    std::function<QCoro::Task<>()> pedir = [&]() -> QCoro::Task<> {
        perfil = co_await _propia([](Api& api) { return api.perfil(); });
    };
    const std::exception_ptr fallo = co_await _probar(std::move(pedir));
    // The screen can be closed while the request runs; `this` is then gone and the answer is
    // dropped.
    if (!yo) co_return;
    if (fallo) {
        // The profile already held stays, so after a failed reload both `hayPerfil` and `hayError`
        // can be true.
        _error = mensajeDe(fallo, kSinConexion);
    } else {
        _perfil = std::move(perfil);
        _error.reset();
    }
    emit cambiado();
}

QCoro::Task<> PerfilEstado::_hacer(std::function<QCoro::Task<>()> operacion, QString exito) {
    QPointer<PerfilEstado> yo(this);
    const std::exception_ptr fallo = co_await _probar(std::move(operacion));
    if (!yo) co_return;
    // Asked for again even when the operation failed, so the screen shows what the service now
    // holds; the notice waits until that is done. A failure of the reload itself goes to `_error`,
    // not to the notice.
    co_await _cargar();
    if (!yo) co_return;
    _avisoDe(fallo, exito);
}

QCoro::Task<> PerfilEstado::_nombre() {
    QPointer<PerfilEstado> yo(this);
    PedidoTexto p;
    p.titulo = QStringLiteral("Su nombre");
    p.inicial = texto(_perfil, "nombre").value_or(QString());
    p.maximo = 255;
    p.contador = false;
    const std::optional<QString> nuevo = co_await _dialogos().pedirTexto(std::move(p));
    if (!yo || !nuevo) co_return;
    const QString limpio = nuevo->trimmed();
    if (limpio.isEmpty()) co_return;
    std::function<QCoro::Task<>()> operacion = [api = &_api(), limpio] { return api->guardarNombre(limpio); };
    co_await _hacer(std::move(operacion), QStringLiteral("Nombre guardado"));
}

// The task is not awaited: a QCoro task starts at once and goes on after this returns, and
// `_hacer` reports the outcome.
void PerfilEstado::cancelarEliminacion() {
    std::function<QCoro::Task<>()> operacion = [api = &_api()] { return api->cancelarEliminacion(); };
    _hacer(std::move(operacion), QStringLiteral("La eliminación se canceló"));
}

void PerfilEstado::web(const QString& ruta) {
    QUrl direccion = _api().base();
    // Keeps the path of the base address in front: a base path of "/a" and a `ruta` of "/b" open
    // "/a/b".
    direccion.setPath(direccion.path() + ruta);
    _abrirFuera(direccion, QStringLiteral("No se pudo abrir el navegador."));
}

void PerfilEstado::abrirBloqueados() {
    Navegador::i().empujar(QStringLiteral("BloqueadosPage"));
}

void PerfilEstado::abrirEliminar() {
    if (!eliminable()) return;
    Navegador::i().empujar(QStringLiteral("EliminarCuentaPage"),
                           {{QStringLiteral("perfil"), datosEliminar()}});
}

void PerfilEstado::cerrarSesion() {
    Inicio::i().cerrarSesion();
}

// ---- BloqueadosEstado ----

BloqueadosEstado::BloqueadosEstado(QObject* parent) : EstadoPantalla(parent) {}

QCoro::Task<> BloqueadosEstado::_pedir() {
    QPointer<BloqueadosEstado> yo(this);
    // Each request takes a number. If request 2 starts while 1 is on its way, `_pedido` is 2 and
    // the late answer of 1 fails the test below, so an old list cannot replace a newer one.
    const quint64 pedido = ++_pedido;
    Json lista;
    std::function<QCoro::Task<>()> pedir = [&]() -> QCoro::Task<> {
        lista = co_await _propia([](Api& api) { return api.bloqueados(); });
    };
    // Whatever went wrong, the page says the same; an expired session is not looked for here.
    const std::exception_ptr fallo = co_await _probar(std::move(pedir), false);
    if (!yo || pedido != _pedido) co_return;
    if (fallo) {
        _cuerpo = QStringLiteral("fallo");
    } else {
        _personas.clear();
        for (const Json& p : lista) {
            // An element that is not an object becomes a person with empty `id` and `nombre`
            // rather than an error; `is_object` is tested again below before each iterator is
            // read.
            const auto id = p.is_object() ? p.find("id") : p.end();
            const auto nombre = p.is_object() ? p.find("nombre") : p.end();
            _personas.append(
                QVariantMap{{QStringLiteral("id"), p.is_object() && id != p.end() ? textoDe(*id) : QString()},
                            {QStringLiteral("nombre"),
                             p.is_object() && nombre != p.end() ? textoDe(*nombre) : QString()}});
        }
        _cuerpo = _personas.isEmpty() ? QStringLiteral("vacia") : QStringLiteral("lista");
    }
    emit cambiado();
}

QCoro::Task<> BloqueadosEstado::_quitar(QString id) {
    QPointer<BloqueadosEstado> yo(this);
    std::function<QCoro::Task<>()> quitar = [&]() -> QCoro::Task<> { co_await _api().desbloquear(id); };
    const std::exception_ptr fallo = co_await _probar(std::move(quitar), false);
    if (!yo) co_return;
    if (fallo) {
        _aviso(QStringLiteral("No se pudo desbloquear. Revise su conexión."), true);
        co_return;
    }
    // The list shown stays until the new one arrives.
    co_await _pedir();
}

// ---- EliminarEstado ----

EliminarEstado::EliminarEstado(QObject* parent) : EstadoPantalla(parent) {}

void EliminarEstado::setPerfil(const QVariantMap& perfil) {
    _perfil = perfil;
    emit cambiado();
}

QString EliminarEstado::cuenta() const {
    return QStringLiteral("Cuenta: ") + _perfil.value(QStringLiteral("correo")).toString();
}

QString EliminarEstado::textoDias() const {
    return QStringLiteral("Después de %1 días se borran para siempre:")
        .arg(_perfil.value(QStringLiteral("dias")).toString());
}

// Two fixed lines, then one for each company in `solas`: two companies make four lines.
QStringList EliminarEstado::lineas() const {
    const QString punto = QStringLiteral("•  ");
    QStringList l{
        punto + QStringLiteral("Sus archivos y carpetas personales, y lo que haya compartido."),
        punto + QStringLiteral("Sus enlaces públicos, conversaciones con el asistente y llaves de acceso.")};
    for (const QString& empresa : _perfil.value(QStringLiteral("solas")).toStringList())
        l.append(
            punto +
            QStringLiteral("La empresa %1 con todos sus archivos, porque usted es la única persona en ella.")
                .arg(empresa));
    return l;
}

void EliminarEstado::setCodigo(const QString& codigo) {
    if (codigo == _codigo) return;
    _codigo = codigo;
    emit cambiado();
}

QString EliminarEstado::textoEnviar() const {
    return _codigoEnviado ? QStringLiteral("Enviar otro código")
                          : QStringLiteral("Enviarme un código para confirmar");
}

// `_ocupado` goes up before the first wait, so a second press is turned away by `pedirCodigo` and
// `eliminar`. `_probar` returns the failure instead of throwing it, which is why the flag comes
// down on both outcomes.
QCoro::Task<> EliminarEstado::_hacer(std::function<QCoro::Task<>()> operacion) {
    QPointer<EliminarEstado> yo(this);
    _ocupado = true;
    _error.reset();
    emit cambiado();
    const std::exception_ptr fallo = co_await _probar(std::move(operacion));
    if (!yo) co_return;
    if (fallo) _error = mensajeDe(fallo, kSinConexion);
    _ocupado = false;
    emit cambiado();
}

void EliminarEstado::pedirCodigo() {
    if (!_ocupado) _pedirCodigo();
}

void EliminarEstado::eliminar() {
    if (puedeEliminar()) _eliminar();
}

QCoro::Task<> EliminarEstado::_pedirCodigo() {
    QPointer<EliminarEstado> yo(this);
    std::function<QCoro::Task<>()> operacion = [this, yo]() -> QCoro::Task<> {
        co_await _api().codigoEliminar();
        if (!yo) co_return;
        // No signal here: the `cambiado` at the end of `_hacer` announces it together with the end
        // of the wait.
        _codigoEnviado = true;
    };
    co_await _hacer(std::move(operacion));
}

QCoro::Task<> EliminarEstado::_eliminar() {
    QPointer<EliminarEstado> yo(this);
    // The code is copied as it stands at the press, without its outer spaces, so typing during the
    // request does not alter what is sent.
    std::function<QCoro::Task<>()> operacion = [this, yo, codigo = _codigo.trimmed()]() -> QCoro::Task<> {
        // If this throws, neither the notice nor the sign-out happens, and `_hacer` shows the
        // failure as the error.
        co_await _api().eliminarCuenta(codigo);
        if (!yo) co_return;
        Informe aviso;
        aviso.titulo = QStringLiteral("Su cuenta quedó programada para eliminarse");
        aviso.texto =
            QStringLiteral(
                "Tiene %1 días para arrepentirse: entre de nuevo y, en Perfil, cancele la eliminación.")
                .arg(_perfil.value(QStringLiteral("dias")).toString());
        aviso.boton = QStringLiteral("Entendido");
        // Only "Entendido" leaves it: the sign-out after it must not be skipped by Escape or a click outside.
        aviso.descartable = false;
        co_await _dialogos().informar(std::move(aviso));
        if (!yo) co_return;
        // Still inside the operation, so `_ocupado`, and with it `conserva`, has stayed true
        // through the request and the notice. The sign-out replaces the pages, this one included,
        // which is why `_hacer` tests its QPointer before touching anything.
        co_await Inicio::i()._cerrarSesion();
    };
    co_await _hacer(std::move(operacion));
}

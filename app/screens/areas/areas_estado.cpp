/*
 * Loads the company's areas and the files of one area, and turns both into plain maps and lists
 * for two views. A change to an area follows one path: a public call checks the area and the right
 * to manage, a coroutine asks the person, and _hacer runs the operation and reloads the list. The
 * area page receives its area as a map from abrir, then fetches files under a request number so
 * that only the latest answer counts. Coroutines that touch their object after a wait hold a
 * QPointer to it and stop when it is gone.
 */
#include "areas_estado.h"

#include "../../shell/navegador.h"
#include "../archivos/archivos_estado.h"
#include "../archivos/visor_estado.h"
#include "../archivos/visuales.h"
#include "../comun/dialogos.h"
#include "../estilo.h"

namespace {

const QString kSinConexion = QStringLiteral("Sin conexión con zelvo. Revise su internet.");

// These keys are a contract: abrir passes this map to the area page, and AreaEstado::setArea reads
// the same three names back.
QVariantMap mapaDe(const Area& a) {
    return {
        {QStringLiteral("id"), a.id}, {QStringLiteral("nombre"), a.nombre}, {QStringLiteral("leer"), a.leer}};
}

} // namespace

// ---- AreasEstado ----

AreasEstado::AreasEstado(QObject* parent) : EstadoPantalla(parent) {}

QVariantList AreasEstado::areas() const {
    // Empty both before the first successful load and when the company has no areas; cargadas()
    // tells the two apart.
    QVariantList lista;
    if (_areas)
        for (const Area& a : *_areas)
            lista.append(mapaDe(a));
    return lista;
}

// Returns a copy, so a coroutine can go on using the area after a reload has replaced the list. An
// unknown id gives nullopt, and the callers then do nothing.
std::optional<Area> AreasEstado::_area(const QString& id) const {
    if (_areas)
        for (const Area& a : *_areas)
            if (a.id == id) return a;
    return std::nullopt;
}

void AreasEstado::borrar(const QString& id) {
    // Checked at the tap; _borrar looks at _ocupado again after its dialog, because the screen is
    // not marked busy while the person decides.
    if (auto a = _area(id); a && _gestionar && !_ocupado) _borrar(*a);
}

void AreasEstado::leer(const QString& id, bool valor) {
    // Nothing in _areas changes here. The new value comes from the service, through the reload in
    // _hacer.
    if (auto a = _area(id); a && _gestionar && !_ocupado) _leer(*a, valor);
}

void AreasEstado::abrir(const QString& id) {
    // Needs neither the right to manage nor an idle screen: opening only reads.
    if (auto a = _area(id))
        Navegador::i().empujar(QStringLiteral("AreaPage"), {{QStringLiteral("area"), mapaDe(*a)}});
}

void AreasEstado::ponerParaPruebas(const QVariantMap& estado) {
    QList<Area> lista;
    for (const QVariant& v : estado.value(QStringLiteral("areas")).toList()) {
        const QVariantMap m = v.toMap();
        lista.append({m.value(QStringLiteral("id")).toString(), m.value(QStringLiteral("nombre")).toString(),
                      m.value(QStringLiteral("leer")).toBool()});
    }
    // Set even when the list is empty, so cargadas() is true from here on.
    _areas = std::move(lista);
    _gestionar = estado.value(QStringLiteral("gestionar")).toBool();
    const QString error = estado.value(QStringLiteral("error")).toString();
    // hayError() asks whether a value exists, not whether it has text, so an empty text has to
    // become nullopt.
    _error = error.isEmpty() ? std::nullopt : std::optional<QString>(error);
    emit cambiado();
}

QCoro::Task<> AreasEstado::_cargar() {
    QPointer<AreasEstado> yo(this);
    // Lives in this coroutine's frame, so the inner one can fill it by reference while this one
    // waits. The members change only after the check on `yo`.
    ListaAreas lista;
    std::function<QCoro::Task<>()> pedir = [&]() -> QCoro::Task<> {
        lista = co_await _propia([](Api& api) { return api.areas(); });
    };
    const std::exception_ptr fallo = co_await _probar(std::move(pedir));
    if (!yo) co_return;
    if (fallo) {
        // The areas already shown stay, under the new error.
        _error = mensajeDe(fallo, kSinConexion);
    } else {
        // List, permission and error change together before the single signal, so the view never
        // reads a new list with an old permission.
        _areas = std::move(lista.areas);
        _gestionar = lista.gestionar;
        _error.reset();
    }
    emit cambiado();
}

// The texts are taken by value because the coroutine is suspended while the dialog is open, and a
// reference to a caller's temporary could dangle by then.
QCoro::Task<bool> AreasEstado::_confirmar(QString titulo, QString texto, QString accion) {
    Confirmacion c;
    c.titulo = std::move(titulo);
    c.texto = std::move(texto);
    c.aceptar = std::move(accion);
    co_return co_await _dialogos().confirmar(std::move(c));
}

QCoro::Task<> AreasEstado::_hacer(std::function<QCoro::Task<>()> operacion, QString exito) {
    QPointer<AreasEstado> yo(this);
    // Stays true through the operation and the reload after it, so borrar, leer and _crear do
    // nothing until the list is current again.
    _ocupado = true;
    emit cambiado();
    const std::exception_ptr fallo = co_await _probar(std::move(operacion));
    if (!yo) co_return;
    // After a failure too: the list then shows what the service really holds.
    co_await _cargar();
    if (!yo) co_return;
    _ocupado = false;
    emit cambiado();
    // Reports the operation's own result, kept in `fallo` across the reload. A failed reload shows
    // separately, through _error.
    _avisoDe(fallo, exito);
}

QCoro::Task<> AreasEstado::_crear() {
    if (_ocupado || !_gestionar) co_return;
    QPointer<AreasEstado> yo(this);
    PedidoTexto p;
    p.titulo = QStringLiteral("Nueva área");
    p.boton = QStringLiteral("Crear");
    p.pista = QStringLiteral("Nombre");
    p.maximo = 60;
    const std::optional<QString> nombre = co_await _dialogos().pedirTexto(std::move(p));
    if (!yo || !nombre) co_return;
    // Blanks at the ends are dropped before the check: "  Ventas " is created as "Ventas", and "
    // " creates nothing.
    const QString limpio = nombre->trimmed();
    // _ocupado is read again because another operation may have begun while the name was being
    // typed.
    if (limpio.isEmpty() || _ocupado) co_return;
    // Captures the Api's address and a copy of the name, not `this`, so the operation itself never
    // touches the screen object.
    std::function<QCoro::Task<>()> operacion = [api = &_api(), limpio] { return api->crearArea(limpio); };
    co_await _hacer(std::move(operacion), QStringLiteral("Área creada"));
}

QCoro::Task<> AreasEstado::_borrar(Area area) {
    QPointer<AreasEstado> yo(this);
    const bool si = co_await _confirmar(
        QStringLiteral("¿Borrar el área «%1»?").arg(area.nombre),
        QStringLiteral(
            "Sus archivos quedan sin área y el asistente deja de usarlos. Los archivos no se borran."),
        QStringLiteral("Borrar área"));
    // A refusal, a screen that is gone or an operation begun during the dialog all end here,
    // before anything is sent.
    if (!yo || !si || _ocupado) co_return;
    std::function<QCoro::Task<>()> operacion = [api = &_api(), id = area.id] { return api->borrarArea(id); };
    co_await _hacer(std::move(operacion), QStringLiteral("Área borrada"));
}

QString AreasEstado::textoPermitir(const QStringList& proveedores) {
    // The list is also empty when _leer could not fetch the names. With "A" and "B" the sentence
    // reads "a Quentra y a A, B para buscar".
    const QString quienes = proveedores.isEmpty()
                                ? QStringLiteral("sus proveedores de inteligencia artificial")
                                : proveedores.join(QStringLiteral(", "));
    return QStringLiteral(
               "El texto de sus archivos, también los personales que otras personas clasificaron ahí, "
               "se enviará a Quentra y a %1 para buscar y responder. Consume el cupo del plan.")
        .arg(quienes);
}

QCoro::Task<> AreasEstado::_leer(Area area, bool valor) {
    QPointer<AreasEstado> yo(this);
    QString titulo, texto, accion;
    if (valor) {
        QStringList proveedores;
        try {
            proveedores = co_await _propia([](Api& api) { return api.proveedoresIa(); });
        } catch (...) {
            // The general wording stands in for the names.
        }
        // Placed after the try so that it covers both a fetched list and a failed fetch.
        if (!yo) co_return;
        titulo = QStringLiteral("¿Permitir que la IA lea «%1»?").arg(area.nombre);
        texto = textoPermitir(proveedores);
        accion = QStringLiteral("Permitir");
    } else {
        titulo = QStringLiteral("¿Apagar la lectura de «%1»?").arg(area.nombre);
        texto = QStringLiteral(
            "Dejará de leer sus archivos y se borrará lo que ya había indexado. Los archivos no se borran.");
        accion = QStringLiteral("Apagar");
    }
    const bool si = co_await _confirmar(titulo, texto, accion);
    if (!yo || !si || _ocupado) co_return;
    std::function<QCoro::Task<>()> operacion = [api = &_api(), id = area.id, valor] {
        return api->leerArea(id, valor);
    };
    co_await _hacer(std::move(operacion), valor ? QStringLiteral("Sus archivos quedaron en cola para leerse")
                                                : QStringLiteral("La IA ya no lee esta área"));
}

// ---- AreaEstado ----

AreaEstado::AreaEstado(QObject* parent) : EstadoPantalla(parent) {}

QVariantMap AreaEstado::area() const {
    return mapaDe(_area);
}

void AreaEstado::setArea(const QVariantMap& area) {
    // A missing key becomes "" or false. Only stores the area: the files are fetched by _pedir,
    // which reads the id when it starts.
    _area.id = area.value(QStringLiteral("id")).toString();
    _area.nombre = area.value(QStringLiteral("nombre")).toString();
    _area.leer = area.value(QStringLiteral("leer")).toBool();
    emit cambiado();
}

QVariantList AreaEstado::archivos() const {
    QVariantList lista;
    // No item is skipped, so row n of the view is _items[n], which pulsar and descargar rely on.
    for (const ZelvoItem& it : _items) {
        // Any ambito other than "nas" counts as the person's own files.
        const QString donde =
            it.ambito == QLatin1String("nas") ? QStringLiteral("Empresa") : QStringLiteral("Mis archivos");
        lista.append(
            QVariantMap{{QStringLiteral("nombre"), it.nombre},
                        {QStringLiteral("icono"), iconoTipo(it)},
                        {QStringLiteral("color"), colorTipo(it.nombre, it.esCarpeta)},
                        {QStringLiteral("subtitulo"), donde + QStringLiteral(" · ") + peso(it.tamano)}});
    }
    return lista;
}

QCoro::Task<> AreaEstado::_pedir() {
    QPointer<AreaEstado> yo(this);
    // If a retry starts request 2 while request 1 is still running, request 1 finds 1 != 2 when it
    // returns and leaves without writing, whether it succeeded or failed.
    const quint64 pedido = ++_pedido;
    _cuerpo = QStringLiteral("cargando");
    emit cambiado();
    QList<ZelvoItem> items;
    // The id is copied into the closure, so a setArea during the wait does not alter this request.
    std::function<QCoro::Task<>()> pedir = [&, id = _area.id]() -> QCoro::Task<> {
        items = co_await _propia([&](Api& api) { return api.archivosDeArea(id); });
    };
    // An expired session is not sent to sign-in from here: the list only says what went wrong.
    const std::exception_ptr fallo = co_await _probar(std::move(pedir), false);
    if (!yo || pedido != _pedido) co_return;
    // On failure _items keeps its earlier content; _cuerpo is what tells the view to show the
    // message instead.
    if (fallo) {
        _mensaje = mensajeDe(fallo, kSinConexion);
        _cuerpo = QStringLiteral("fallo");
    } else {
        _items = std::move(items);
        _cuerpo = _items.isEmpty() ? QStringLiteral("vacia") : QStringLiteral("lista");
    }
    emit cambiado();
}

QCoro::Task<> AreaEstado::_intentar(std::function<QCoro::Task<>()> operacion) {
    QPointer<AreaEstado> yo(this);
    const std::exception_ptr fallo = co_await _probar(std::move(operacion));
    // Success is silent; only a failure brings up a notice.
    if (!yo || !fallo) co_return;
    _aviso(mensajeDe(fallo, QStringLiteral("No se pudo abrir el archivo.")), true);
}

QCoro::Task<> AreaEstado::_descargar(ZelvoItem item) {
    std::function<QCoro::Task<>()> operacion = [id = item.id, ambito = item.ambito, api = api] {
        return descargarArchivo(id, ambito, api);
    };
    co_await _intentar(std::move(operacion));
}

QCoro::Task<> AreaEstado::_abrir(ZelvoItem item) {
    // No view, or an empty one, means the file cannot be shown here, so the tap becomes a
    // download.
    if (!item.vista || item.vista->isEmpty()) {
        co_await _descargar(std::move(item));
        co_return;
    }
    QPointer<AreaEstado> yo(this);
    // May be called after this page has closed, so it holds the QPointer by value and then does
    // nothing.
    std::function<void()> alDescargar = [yo, item] {
        if (yo) yo->_descargar(item);
    };
    std::function<QCoro::Task<>()> operacion = [item, alDescargar, api = api] {
        return verArchivo(item, item.ambito, alDescargar, api);
    };
    co_await _intentar(std::move(operacion));
}

void AreaEstado::pulsar(int fila) {
    // The row comes from the view and may not match a list that has just been replaced. The item
    // is passed by value, so a later reload cannot change it under the coroutine.
    if (fila >= 0 && fila < _items.size()) _abrir(_items[fila]);
}

void AreaEstado::descargar(int fila) {
    if (fila >= 0 && fila < _items.size()) _descargar(_items[fila]);
}

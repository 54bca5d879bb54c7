/*
 * Holds the files screen's listing and navigation: which folder and scope are open, which items
 * the model shows, and which body, title and notices the view gets. Opening a folder, going up or
 * changing scope first changes the path or scope and then starts a load, which reads both to know
 * what to list. Loads may overlap, so each takes a number and only the latest one fills the model,
 * where the search text narrows the rows without asking the service again. Work that waits runs in
 * coroutines holding a guarded pointer to the screen, checked after each wait because the screen
 * may have been destroyed meanwhile.
 */
#include "archivos_estado.h"

#include "../../service/api.h"
#include "../../shell/navegador.h"
#include "../../sync/sincronizador.h"
#include "../comun/dialogos.h"
#include "../comun/texto_limite.h"
#include "../estilo.h"
#include "visor_estado.h"

namespace {

const QString kSinConexion = QStringLiteral("Sin conexión con zelvo.");

// The part of the person's name before its first space.
QString primerNombre(const QString& nombre) {
    const qsizetype espacio = nombre.indexOf(QLatin1Char(' '));
    // "Ana Ruiz" gives "Ana"; a name without spaces comes back whole, and an empty one stays
    // empty, which titulo and inicial both handle.
    return espacio < 0 ? nombre : nombre.left(espacio);
}

} // namespace

// ---- ModeloItems ----

int ModeloItems::rowCount(const QModelIndex& padre) const {
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return padre.isValid() ? 0 : int(_visibles.size());
}

QVariant ModeloItems::data(const QModelIndex& indice, int rol) const {
    const int fila = indice.row();
    if (!indice.isValid() || fila < 0 || fila >= _visibles.size()) return {};
    // Read in place: a view asks for every role of every row it shows.
    const ZelvoItem* item = &_todos[_visibles[fila]];
    const auto texto = [](const std::optional<QString>& v) { return v.value_or(QString()); };
    const auto tamano = [item] { return item->esCarpeta ? QStringLiteral("Carpeta") : peso(item->tamano); };
    switch (rol) {
    case Qt::DisplayRole:
    case Nombre:
        return item->nombre;
    case Id:
        return item->id;
    case EsCarpeta:
        return item->esCarpeta;
    // Passed as a double, the number type of QML; whole byte counts stay exact up to 2^53.
    case Tamano:
        return double(item->tamano);
    case Modificado:
        return item->modificado ? QVariant(*item->modificado) : QVariant();
    case Miniatura:
        return texto(item->miniatura);
    case Propio:
        return item->propio;
    case Vista:
        return texto(item->vista);
    case AreaId:
        return texto(item->areaId);
    case Enlace:
        return texto(item->enlace);
    case Sincronizado:
        // The rule is empty until somebody sets it, and calling an empty std::function would
        // throw.
        return sincronizado ? sincronizado(*item) : false;
    case Icono:
        return iconoTipo(*item);
    case Color:
        return colorTipo(item->nombre, item->esCarpeta);
    case Subtitulo:
        return item->modificado ? tamano() + QStringLiteral(" · ") + _fecha(*item->modificado) : tamano();
    case Detalle:
        return tamano();
    default:
        return {};
    }
}

QHash<int, QByteArray> ModeloItems::roleNames() const {
    return {
        {Id, "id"},
        {Nombre, "nombre"},
        {EsCarpeta, "esCarpeta"},
        {Tamano, "tamano"},
        {Modificado, "modificado"},
        {Miniatura, "miniatura"},
        {Propio, "propio"},
        {Vista, "vista"},
        {AreaId, "areaId"},
        {Enlace, "enlace"},
        {Sincronizado, "sincronizado"},
        {Icono, "icono"},
        {Color, "color"},
        {Subtitulo, "subtitulo"},
        {Detalle, "detalle"},
    };
}

// The indices in _visibles belong to the previous list, so new items are always followed by a
// fresh filtering.
void ModeloItems::poner(QList<ZelvoItem> items, const QString& filtro) {
    _todos = std::move(items);
    filtrar(filtro);
}

// Rebuilds _visibles as ascending indices into _todos, so the listing's order is kept; an empty
// filter lets every item through. With names "Fotos", "Informes", "Foto1" and the filter "foto",
// it becomes {0, 2}.
void ModeloItems::filtrar(const QString& filtro) {
    const int antes = int(_visibles.size());
    beginResetModel();
    _visibles.clear();
    _visibles.reserve(_todos.size());
    // Accents and case do not count: "informacion" finds "Información".
    const QString buscado = plegado(filtro);
    for (int i = 0; i < _todos.size(); ++i)
        if (buscado.isEmpty() || plegado(_todos[i].nombre).contains(buscado)) _visibles.append(i);
    endResetModel();
    // Only a change in the number of rows is signalled here; swapping three rows for three others
    // reaches the view through the model reset alone.
    if (antes != _visibles.size()) emit countChanged();
}

// Returns a copy, so a caller can keep the item through a wait even if a reload replaces the list.
std::optional<ZelvoItem> ModeloItems::en(int fila) const {
    if (fila < 0 || fila >= _visibles.size()) return std::nullopt;
    return _todos[_visibles[fila]];
}

// ---- ArchivosEstado ----

ArchivosEstado::ArchivosEstado(QObject* parent) : EstadoPantalla(parent) {
    // The model is a member of this object, so the QML engine must never delete it.
    QQmlEngine::setObjectOwnership(&_modelo, QQmlEngine::CppOwnership);
    _seguirSincronizacion();
}

ArchivosEstado::~ArchivosEstado() {
    // The file being sent is aborted once this screen is gone; nothing else is sent.
    if (_subida) {
        // Set first, so that _correrSubida's loop stops. The abort itself is queued: it resumes
        // that coroutine, which must not happen inside this destructor. If the request ends before
        // then, its queued call is dropped with it.
        _subida->cancelada = true;
        if (_subida->envio)
            QMetaObject::invokeMethod(
                _subida->envio.data(), [envio = _subida->envio] { envio->cancelar(); }, Qt::QueuedConnection);
    }
}

void ArchivosEstado::_alIniciar() {
    // None of these tasks is awaited: each runs until its first wait and then finishes on its own,
    // so a slow preference or path does not hold back the listing.
    _cargar();
    _leerCarpetaSync();
    if (!Sincronizador::activo) _sincronizarSiSeGuardo();
}

QCoro::Task<> ArchivosEstado::_leerCarpetaSync() {
    QPointer<ArchivosEstado> yo(this);
    QString ruta;
    try {
        ruta = co_await rutaSincronizacion();
    } catch (...) {
        co_return;
    }
    if (!yo) co_return;
    _carpetaSync = ruta;
    emit cambiado();
}

QCoro::Task<> ArchivosEstado::_sincronizarSiSeGuardo() {
    QPointer<ArchivosEstado> yo(this);
    std::optional<QString> valor;
    try {
        valor = co_await _api().leerPref(QStringLiteral("sync"));
    } catch (...) {
        co_return;
    }
    // The running synchronizer is checked again because it may have been switched on while the
    // preference was being read. A preference that was never stored is an empty optional and
    // differs from "1" too.
    if (!yo || valor != QStringLiteral("1") || Sincronizador::activo) co_return;
    try {
        co_await activarSincronizacion();
    } catch (...) {
        // Sync stays off; the chip offers to switch it on.
    }
    if (!yo) co_return;
    emit cambiado();
}

void ArchivosEstado::setCuadricula(bool cuadricula) {
    if (cuadricula == _cuadricula) return;
    _cuadricula = cuadricula;
    emit cambiado();
}

std::optional<QString> ArchivosEstado::carpetaId() const {
    if (_ruta.isEmpty()) return std::nullopt;
    return _ruta.last().id;
}

// Both parts are needed: the root of every scope has no folder id, so the id alone would not tell
// two roots apart.
bool ArchivosEstado::_itemsAjenos() const {
    return _ambitoItems != _ambito || _carpetaItems != carpetaId();
}

// The order of the checks matters. Items already held stay on show during a load, and also after a
// failed reload of the same folder; "cargando" needs an empty listing. If folder B fails to load
// while A's items are still held, _itemsAjenos is true and the error shows instead of A's rows.
QString ArchivosEstado::cuerpo() const {
    const bool sinItems = _modelo.todos().isEmpty();
    if (_cargando && sinItems) return QStringLiteral("cargando");
    // Items of another folder under this folder's title would lie about what is in it.
    if (_error && (sinItems || _itemsAjenos())) return QStringLiteral("error");
    if (_modelo.rowCount() == 0) {
        if (!_filtro.isEmpty()) return QStringLiteral("sinResultados");
        if (compartido() && _ruta.isEmpty()) return QStringLiteral("sinCompartidos");
        return QStringLiteral("vacia");
    }
    return QStringLiteral("items");
}

QVariantList ArchivosEstado::ruta() const {
    QVariantList lista;
    for (const auto& carpeta : _ruta)
        lista.append(
            QVariantMap{{QStringLiteral("id"), carpeta.id}, {QStringLiteral("nombre"), carpeta.nombre}});
    return lista;
}

QString ArchivosEstado::titulo() const {
    if (!_ruta.isEmpty()) return _ruta.last().nombre;
    const QString primero = primerNombre(_api().nombre);
    return primero.isEmpty() ? QStringLiteral("Mis archivos") : QStringLiteral("Hola, ") + primero;
}

QString ArchivosEstado::tituloAmbito() const {
    if (compartido()) return QStringLiteral("Compartidos conmigo");
    if (nas()) return QStringLiteral("NAS de ") + _empresa.value_or(QStringLiteral("la empresa"));
    return QStringLiteral("Mis archivos");
}

QString ArchivosEstado::lineaAmbito() const {
    // Counts the whole listing, not just the rows that pass the search.
    return tituloAmbito() + QStringLiteral(" · %1 elemento(s)").arg(_modelo.todos().size());
}

QString ArchivosEstado::inicial() const {
    const QString primero = primerNombre(_api().nombre);
    if (primero.isEmpty()) return QStringLiteral("?");
    return textoLimite::primerCaracter(primero).toUpper();
}

QCoro::Task<> ArchivosEstado::_cargar() {
    QPointer<ArchivosEstado> yo(this);
    // Two quick taps start loads 1 and 2; if 1 answers last, it finds _ultimaCarga at 2 and leaves
    // without touching the listing or the loading flag.
    const quint64 carga = ++_ultimaCarga;
    _cargando = true;
    _error.reset();
    emit cambiado();
    // Beside the listing, not before it: the selector appears whenever the name arrives.
    if (!_empresa) _pedirEmpresa();

    // Copied before the wait, since the person may move elsewhere meanwhile; the same values later
    // label the items with where they came from.
    const auto carpeta = carpetaId();
    const QString ambito = _ambito;
    QList<ZelvoItem> items;
    std::function<QCoro::Task<>()> listar = [&]() -> QCoro::Task<> {
        items = co_await _propia([&](Api& api) { return api.listar(carpeta, ambito); });
    };
    const std::exception_ptr fallo = co_await _probar(std::move(listar));
    if (!yo) co_return;
    // A load that a newer one superseded writes nothing: its items belong to a folder no longer open.
    if (carga != _ultimaCarga) co_return;
    if (fallo) {
        // The model keeps its old items and their labels on failure, which lets cuerpo decide
        // between the error and the rows.
        _error = mensajeDe(fallo, kSinConexion);
    } else {
        _modelo.poner(std::move(items), _filtro);
        _ambitoItems = ambito;
        _carpetaItems = carpeta;
    }
    _cargando = false;
    emit cambiado();
}

QCoro::Task<> ArchivosEstado::_pedirEmpresa() {
    QPointer<ArchivosEstado> yo(this);
    std::optional<QString> nombre;
    try {
        nombre = co_await _propia([](Api& api) { return api.empresaActiva(); });
    } catch (...) {
        co_return;
    }
    // Every load asks while the name is unknown, so several requests may be under way; the first
    // name to arrive stays.
    if (!yo || !nombre || _empresa) co_return;
    _empresa = nombre;
    emit cambiado();
}

// The path grows before _cargar, which lists whatever carpetaId returns. Until the answer arrives,
// the previous folder's rows remain, now unfiltered.
void ArchivosEstado::_abrirCarpeta(const ZelvoItem& carpeta) {
    _ruta.append(carpeta);
    _filtro.clear();
    _modelo.filtrar(_filtro);
    emit busquedaVaciada();
    _cargar();
}

// Keeps the first n folders of the path: in A/B/C, 0 goes to the scope root, 1 to A, and atras
// asks for 2, which is B. At the root atras asks for -1, which is ignored. The search text is kept
// and filters the new listing as well.
void ArchivosEstado::irA(int n) {
    if (n < 0) return;
    _ruta = _ruta.mid(0, n);
    _cargar();
}

bool ArchivosEstado::atrasPlataforma() {
    if (!activa() || _ruta.isEmpty()) return false;
    atras();
    return true;
}

void ArchivosEstado::cambiarAmbito(const QString& ambito) {
    if (ambito == _ambito) return;
    _ambito = ambito;
    _ruta.clear();
    _filtro.clear();
    // Unlike opening a folder, a scope change drops the old rows at once, so the body turns to
    // "cargando". The empty listing is then labelled as the new scope's root.
    _modelo.poner({}, _filtro);
    _ambitoItems = _ambito;
    _carpetaItems.reset();
    emit busquedaVaciada();
    _cargar();
}

void ArchivosEstado::buscar(const QString& texto) {
    const QString filtro = texto.trimmed().toLower();
    if (filtro == _filtro) return;
    _filtro = filtro;
    _modelo.filtrar(_filtro);
    emit cambiado();
}

void ArchivosEstado::pulsar(int fila) {
    const auto item = _modelo.en(fila);
    if (!item) return;
    if (item->esCarpeta)
        _abrirCarpeta(*item);
    else if (item->vista && !item->vista->isEmpty())
        _ver(*item);
    else
        opciones(fila);
}

// Reloads only after success, so the listing shows the change; a failure gives its notice and
// leaves the rows as they are.
QCoro::Task<> ArchivosEstado::_accion(std::function<QCoro::Task<>()> operacion, QString exito) {
    QPointer<ArchivosEstado> yo(this);
    const std::exception_ptr fallo = co_await _probar(std::move(operacion));
    if (!yo) co_return;
    _avisoDe(fallo, exito);
    if (!fallo) _cargar();
}

// For operations that change nothing in the listing: success is silent and no reload follows.
QCoro::Task<> ArchivosEstado::_conAviso(std::function<QCoro::Task<>()> operacion, QString falloTexto) {
    QPointer<ArchivosEstado> yo(this);
    const std::exception_ptr fallo = co_await _probar(std::move(operacion));
    if (!yo || !fallo) co_return;
    _aviso(mensajeDe(fallo, falloTexto), true);
}

QCoro::Task<> ArchivosEstado::_ver(ZelvoItem item) {
    QPointer<ArchivosEstado> yo(this);
    // The viewer may call this after the screen is gone, hence the guarded pointer and the item
    // held by value.
    std::function<void()> alDescargar = [yo, item] {
        if (yo) yo->_descargar(item);
    };
    std::function<QCoro::Task<>()> operacion = [item, ambito = _ambito, alDescargar, api = api] {
        return verArchivo(item, ambito, alDescargar, api);
    };
    co_await _conAviso(std::move(operacion), QStringLiteral("No se pudo abrir el archivo."));
}

QCoro::Task<> ArchivosEstado::_descargar(ZelvoItem item) {
    std::function<QCoro::Task<>()> operacion = [id = item.id, ambito = _ambito, api = api] {
        return descargarArchivo(id, ambito, api);
    };
    co_await _conAviso(std::move(operacion), QStringLiteral("No se pudo descargar."));
}

void ArchivosEstado::ponerParaPruebas(const QVariantMap& estado) {
    // Takes a new load number, so a load still waiting counts as superseded and cannot overwrite
    // this listing.
    ++_ultimaCarga;
    QList<ZelvoItem> items;
    for (const auto& v : estado.value(QStringLiteral("items")).toList()) {
        const auto m = v.toMap();
        ZelvoItem it;
        it.id = m.value(QStringLiteral("id")).toString();
        it.nombre = m.value(QStringLiteral("nombre")).toString();
        it.esCarpeta = m.value(QStringLiteral("esCarpeta")).toBool();
        it.tamano = m.value(QStringLiteral("tamano")).toLongLong();
        // Without the key the field stays unset, and pulsar then opens the item's actions rather
        // than the viewer.
        if (m.contains(QStringLiteral("vista"))) it.vista = m.value(QStringLiteral("vista")).toString();
        items.append(it);
    }
    _ruta.clear();
    for (const auto& v : estado.value(QStringLiteral("ruta")).toList()) {
        ZelvoItem carpeta;
        carpeta.id = v.toMap().value(QStringLiteral("id")).toString();
        carpeta.nombre = v.toMap().value(QStringLiteral("nombre")).toString();
        carpeta.esCarpeta = true;
        _ruta.append(carpeta);
    }
    _ambito = estado.value(QStringLiteral("ambito")).toString();
    if (estado.contains(QStringLiteral("empresa")))
        _empresa = estado.value(QStringLiteral("empresa")).toString();
    _cargando = estado.value(QStringLiteral("cargando")).toBool();
    const QString error = estado.value(QStringLiteral("error")).toString();
    _error = error.isEmpty() ? std::nullopt : std::optional<QString>(error);
    _modelo.poner(std::move(items), _filtro);
    _ambitoItems = _ambito;
    // Read after the path has been rebuilt. The items thus count as the open folder's own, so an
    // error given along with items still shows the items.
    _carpetaItems = carpetaId();
    emit cambiado();
}

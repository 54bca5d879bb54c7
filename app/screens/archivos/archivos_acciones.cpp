// The actions of an item of the files screen: the sheet that offers them and each action with its
// dialogs, messages and failures.
#include "../../platform/escritorio.h"
#include "../../platform/plataforma.h"
#include "../../service/api.h"
#include "../comun/dialogos.h"
#include "archivos_estado.h"

namespace {

QString entreComillas(const QString& nombre) {
    return QStringLiteral("«") + nombre + QStringLiteral("»");
}

// Values of the sheet's entries.
const QString kVer = QStringLiteral("ver");
const QString kDescargar = QStringLiteral("descargar");
const QString kEnlace = QStringLiteral("enlace");
const QString kArea = QStringLiteral("area");
const QString kReportar = QStringLiteral("reportar");
const QString kBloquear = QStringLiteral("bloquear");
const QString kRenombrar = QStringLiteral("renombrar");
const QString kEliminar = QStringLiteral("eliminar");

} // namespace

// Builds the sheet from who owns the item, whether it is a folder and which scope is on screen.
// Someone else's file with a link, in the shared scope and without a view, gets Descargar, Copiar
// enlace, Reportar and Bloquear. Each value added here needs its branch in _opciones(): one
// without a branch closes the sheet and does nothing.
QList<OpcionDialogo> ArchivosEstado::_entradas(const ZelvoItem& item) const {
    QList<OpcionDialogo> entradas;
    if (item.vista && !item.vista->isEmpty())
        entradas.append({kVer, QStringLiteral("Ver"), QStringLiteral("ojo")});
    if (!item.esCarpeta) {
        entradas.append({kDescargar, QStringLiteral("Descargar"), QStringLiteral("descargar")});
        if (item.enlace && !item.enlace->isEmpty())
            entradas.append({kEnlace, QStringLiteral("Copiar enlace"), QStringLiteral("enlace")});
    }
    // Under nas() other people's items can be given an area too; elsewhere only one's own, and
    // none in the shared scope.
    if (_empresa && !compartido() && (item.propio || nas()))
        entradas.append({kArea, QStringLiteral("Área"), QStringLiteral("etiqueta")});
    if (!item.propio && (compartido() || nas()))
        entradas.append({kReportar, QStringLiteral("Reportar"), QStringLiteral("bandera")});
    if (!item.propio && compartido())
        entradas.append(
            {kBloquear, QStringLiteral("Bloquear a quien lo compartió"), QStringLiteral("bloqueo")});
    if (item.propio) {
        entradas.append({kRenombrar, QStringLiteral("Renombrar"), QStringLiteral("lapiz")});
        entradas.append({kEliminar, QStringLiteral("Eliminar"), QStringLiteral("papelera"), true});
    }
    return entradas;
}

void ArchivosEstado::opciones(int fila) {
    if (const auto item = _modelo.en(fila)) _opciones(*item);
}

void ArchivosEstado::eliminar(int fila) {
    const auto item = _modelo.en(fila);
    // Ownership is checked here because this call does not pass through the sheet, where
    // _entradas() leaves the entry out. A row with no item is ignored.
    if (item && item->propio) _eliminar(*item);
}

void ArchivosEstado::renombrar(int fila) {
    const auto item = _modelo.en(fila);
    if (item && item->propio) _renombrar(*item);
}

QCoro::Task<> ArchivosEstado::_opciones(ZelvoItem item) {
    QPointer<ArchivosEstado> yo(this);
    // The item is kept as listed: the action runs on it even if the listing changes meanwhile.
    // Built apart from the co_await: GCC 12 destroys a braced temporary in its operand twice.
    Hoja hoja{.titulo = item.nombre, .opciones = _entradas(item)};
    const auto elegida = co_await _dialogos().hoja(std::move(hoja));
    // `yo` turns null if the screen's state is destroyed while the sheet is open; from then on no
    // member may be touched. The same test follows the waits in the actions below.
    if (!yo || !elegida) co_return;
    if (*elegida == kVer)
        co_await _ver(item);
    else if (*elegida == kDescargar)
        co_await _descargar(item);
    else if (*elegida == kEnlace)
        co_await _copiarEnlace(item);
    else if (*elegida == kArea)
        co_await _elegirArea(item);
    else if (*elegida == kReportar)
        co_await _reportar(item);
    else if (*elegida == kBloquear)
        co_await _bloquear(item);
    else if (*elegida == kRenombrar)
        co_await _renombrar(item);
    else if (*elegida == kEliminar)
        co_await _eliminar(item);
}

// Tells backing out from an empty answer: no value when the dialog gives none, an empty string
// when only spaces were typed. The caller has to check for both.
QCoro::Task<std::optional<QString>> ArchivosEstado::_pedirTexto(QString titulo, QString boton,
                                                                QString inicial) {
    PedidoTexto pedido{.titulo = titulo, .inicial = inicial, .boton = boton};
    auto texto = co_await _dialogos().pedirTexto(std::move(pedido));
    if (!texto) co_return std::nullopt;
    co_return texto->trimmed();
}

QCoro::Task<> ArchivosEstado::_eliminar(ZelvoItem item) {
    QPointer<ArchivosEstado> yo(this);
    // The scope the item was listed in, whatever the screen shows once the dialog closes.
    const QString ambito = _ambito;
    const QString texto =
        item.esCarpeta
            ? QStringLiteral("¿Eliminar la carpeta %1? Debe estar vacía.").arg(entreComillas(item.nombre))
            : QStringLiteral("¿Eliminar %1? Esta acción no se puede deshacer.")
                  .arg(entreComillas(item.nombre));
    Confirmacion confirmacion{.titulo = QStringLiteral("¿Eliminar?"),
                              .texto = texto,
                              .aceptar = QStringLiteral("Eliminar"),
                              .destructiva = true};
    const bool si = co_await _dialogos().confirmar(std::move(confirmacion));
    if (!yo || !si) co_return;
    // The lambda holds copies of the id and the scope, so it needs nothing from this frame once
    // handed over. It is not a coroutine itself: it only returns the task that the Api call makes.
    std::function<QCoro::Task<>()> operacion = [this, id = item.id, ambito] {
        return _api().eliminar(id, ambito);
    };
    co_await _accion(std::move(operacion), entreComillas(item.nombre) + QStringLiteral(" eliminado"));
}

QCoro::Task<> ArchivosEstado::_renombrar(ZelvoItem item) {
    QPointer<ArchivosEstado> yo(this);
    // Read before the dialog opens, as in _eliminar(), so that a change of scope meanwhile does
    // not redirect the rename.
    const QString ambito = _ambito;
    const auto nuevo =
        co_await _pedirTexto(QStringLiteral("Renombrar"), QStringLiteral("Guardar"), item.nombre);
    // Letter case counts: "informe.pdf" to "Informe.pdf" is a rename.
    if (!yo || !nuevo || nuevo->isEmpty() || *nuevo == item.nombre) co_return;
    // Reached only with a trimmed, non-empty name that differs from the listed one: typing " a.pdf
    // " for "a.pdf" sends nothing.
    std::function<QCoro::Task<>()> operacion = [this, id = item.id, nombre = *nuevo, ambito] {
        return _api().renombrar(id, nombre, ambito);
    };
    co_await _accion(std::move(operacion), QStringLiteral("Renombrado a ") + entreComillas(*nuevo));
}

QCoro::Task<> ArchivosEstado::_bloquear(ZelvoItem item) {
    QPointer<ArchivosEstado> yo(this);
    Confirmacion confirmacion{
        .titulo = QStringLiteral("¿Bloquear a quien lo compartió?"),
        .texto = QStringLiteral("Se quitará todo lo que le compartió y no podrá enviarle nada más. Puede "
                                "deshacerlo en Perfil."),
        .aceptar = QStringLiteral("Bloquear")};
    const bool si = co_await _dialogos().confirmar(std::move(confirmacion));
    if (!yo || !si) co_return;
    // The service finds the person from the item: the client never names them.
    std::function<QCoro::Task<>()> bloquear = [&]() -> QCoro::Task<> { co_await _api().bloquear(item.id); };
    // The lambda refers to `item` in this frame, so the wait has to end here before the frame
    // does; do not hand it to something that runs it later. The outcome comes back as a pointer
    // instead of a throw, null when the call succeeded.
    const std::exception_ptr fallo = co_await _probar(std::move(bloquear), false);
    if (!yo) co_return;
    // On failure the path and the listing stay as they were; only a block that went through leaves
    // the current folder.
    if (fallo) {
        _aviso(mensajeDe(fallo, QStringLiteral("No se pudo bloquear. Revise su conexión.")), true);
        co_return;
    }
    _aviso(QStringLiteral("Persona bloqueada."));
    // The folders that person shared go away: back to the root of the scope.
    _ruta.clear();
    co_await _cargar();
}

QCoro::Task<> ArchivosEstado::_reportar(ZelvoItem item) {
    QPointer<ArchivosEstado> yo(this);
    // The first text of each option is what reportarArchivo() receives, the second is only what
    // the person reads. Rewording a label changes nothing in the request, while altering a value
    // does.
    Hoja hoja{.titulo = QStringLiteral("Reportar"),
              .subtitulo = QStringLiteral("El equipo de zelvo revisará %1 en un máximo de 24 horas.")
                               .arg(entreComillas(item.nombre)),
              .opciones = {
                  {QStringLiteral("ofensiva"), QStringLiteral("Es ofensivo o dañino")},
                  {QStringLiteral("falsa"), QStringLiteral("Es falso o engañoso")},
                  {QStringLiteral("privada"), QStringLiteral("Muestra datos que no debería")},
                  {QStringLiteral("otro"), QStringLiteral("Otro motivo")},
              }};
    const auto motivo = co_await _dialogos().hoja(std::move(hoja));
    if (!yo || !motivo) co_return;
    // `item` and `motivo` are taken by reference, which holds because _probar() is awaited in this
    // same frame. `motivo` is known to have a value by now.
    std::function<QCoro::Task<>()> enviar = [&]() -> QCoro::Task<> {
        co_await _api().reportarArchivo(item.id, *motivo);
    };
    const std::exception_ptr fallo = co_await _probar(std::move(enviar), false);
    if (!yo) co_return;
    _avisoDe(fallo, QStringLiteral("Gracias. Lo revisaremos."),
             QStringLiteral("No se pudo enviar. Revise su conexión."));
}

// Loads the areas first and opens the chooser only if that worked, so a failed request shows a
// message and no dialog. There are two waits before the change is sent, the request and the
// dialog, and the scope is read ahead of both.
QCoro::Task<> ArchivosEstado::_elegirArea(ZelvoItem item) {
    QPointer<ArchivosEstado> yo(this);
    const QString ambito = _ambito;
    ListaAreas lista;
    std::function<QCoro::Task<>()> pedir = [&]() -> QCoro::Task<> {
        // Fills the local list through the reference; it is read further down only after _probar()
        // has reported no failure.
        lista = co_await _propia([](Api& api) { return api.areas(); });
    };
    const std::exception_ptr fallo = co_await _probar(std::move(pedir));
    if (!yo) co_return;
    if (fallo) {
        _aviso(mensajeDe(fallo, QStringLiteral("No se pudieron cargar las áreas.")), true);
        co_return;
    }
    // "Sin área" carries an empty id, and an item without an area gives the same empty id as the
    // current choice, so the two match when the dialog opens.
    Eleccion eleccion{
        .titulo = item.esCarpeta ? QStringLiteral("Área de la carpeta y su contenido")
                                 : QStringLiteral("Área del archivo"),
        .texto = QStringLiteral("El área clasifica. La IA solo lee las áreas que active un administrador."),
        .opciones = {{QString(), QStringLiteral("Sin área")}},
        .actual = item.areaId.value_or(QString()),
    };
    for (const Area& area : lista.areas)
        eleccion.opciones.append({area.id, area.nombre});
    const auto elegida = co_await _dialogos().elegir(std::move(eleccion));
    if (!yo || !elegida) co_return;
    // Three outcomes are kept apart: no value from the dialog has already returned above, an empty
    // id becomes no area and removes it, and any other id is assigned as it is.
    const std::optional<QString> areaId = elegida->isEmpty() ? std::nullopt : elegida;
    // Copies the whole item, since asignarArea() takes it and not just its id.
    std::function<QCoro::Task<>()> operacion = [this, item, areaId, ambito] {
        return _api().asignarArea(item, areaId, ambito);
    };
    // The message follows the same test as the request: no value in `areaId` means the area was
    // taken away.
    co_await _accion(std::move(operacion),
                     areaId ? QStringLiteral("Área asignada") : QStringLiteral("Área quitada"));
}

QCoro::Task<> ArchivosEstado::_copiarEnlace(ZelvoItem item) {
    QPointer<ArchivosEstado> yo(this);
    std::optional<QString> direccion;
    try {
        direccion = co_await _api().enlaceCompartir(item);
    } catch (...) {
        // Whatever went wrong, including an expired sign-in, the person only learns there is no link.
    }
    if (!yo) co_return;
    Portapapeles* portapapeles = Plataforma::i().portapapeles;
    // Having no clipboard registered counts as having no link: the address would reach nobody, so
    // the person gets the same message in both cases.
    if (!direccion || !portapapeles) {
        _aviso(QStringLiteral("No se pudo crear el enlace."));
        co_return;
    }
    // Copied before the message, which tells the person that the link is already there to paste.
    portapapeles->copiar(*direccion);
    _aviso(QStringLiteral("Enlace copiado. Quien lo tenga puede abrirlo."));
}

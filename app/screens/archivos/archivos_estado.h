#pragma once

#include "../../service/zelvo_item.h"
#include "../comun/dialogos.h"
#include "../comun/estado_pantalla.h"
#include "actividad_modelo.h"
#include "subida.h"
#include "visuales.h"

#include <QAbstractListModel>
#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <exception>
#include <functional>
#include <optional>

class Api;
class Dialogos;
class QTimer;
class Sincronizador;

// The items of the open folder that pass the search, in the listing's order. Rows and cards are built by
// the view only as they scroll into view.
class ModeloItems : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Rol {
        Id = Qt::UserRole + 1,
        Nombre,
        EsCarpeta,
        Tamano,
        Modificado,
        Miniatura, // thumbnail address, "" when none
        Propio,
        Vista, // "" when the item cannot be viewed
        AreaId,
        Enlace,
        Sincronizado, // the check mark shows on it
        Icono,        // iconoTipo
        Color,        // colorTipo
        Subtitulo,    // row: "Carpeta" or size, then " · " and the date when there is one
        Detalle,      // card: "Carpeta" or size
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& padre = {}) const override;
    QVariant data(const QModelIndex& indice, int rol) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces the items and applies the filter (already lower-cased and trimmed).
    void poner(QList<ZelvoItem> items, const QString& filtro);
    void filtrar(const QString& filtro);
    const QList<ZelvoItem>& todos() const { return _todos; }
    // The item shown at `fila`, or none outside the list.
    std::optional<ZelvoItem> en(int fila) const;
    // Decides the check mark; nothing shows it until the sync panel gives a rule.
    std::function<bool(const ZelvoItem&)> sincronizado;
    // The rule's answer may have changed for every row (archivos_sync.cpp).
    void refrescarSincronizado();

signals:
    void countChanged();

private:
    QList<ZelvoItem> _todos;
    QList<int> _visibles; // indices into _todos
};

// The sync chip's look: its label, the name of its icon and its colour.
struct AspectoChip {
    QString texto;
    QString icono;
    QColor color;
};

// State and rules of the files screen; the view is ArchivosPage.qml.
class ArchivosEstado : public EstadoPantalla {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(ModeloItems* modelo READ modelo CONSTANT)
    Q_PROPERTY(bool cargando READ cargando NOTIFY cambiado)
    Q_PROPERTY(QString error READ error NOTIFY cambiado)
    // Which body shows: "cargando", "error", "sinResultados", "sinCompartidos", "vacia" or "items".
    Q_PROPERTY(QString cuerpo READ cuerpo NOTIFY cambiado)
    Q_PROPERTY(QString filtro READ filtro NOTIFY cambiado)
    Q_PROPERTY(QString textoSubida READ textoSubida NOTIFY cambiado)
    Q_PROPERTY(bool haySubida READ haySubida NOTIFY cambiado)
    Q_PROPERTY(bool cuadricula READ cuadricula WRITE setCuadricula NOTIFY cambiado)
    Q_PROPERTY(QString ambito READ ambito NOTIFY cambiado)
    Q_PROPERTY(QString empresa READ empresa NOTIFY cambiado)
    Q_PROPERTY(bool hayEmpresa READ hayEmpresa NOTIFY cambiado)
    Q_PROPERTY(bool arrastrando MEMBER _arrastrando NOTIFY cambiado)
    Q_PROPERTY(QString carpetaSync READ carpetaSync NOTIFY cambiado)
    Q_PROPERTY(bool nas READ nas NOTIFY cambiado)
    Q_PROPERTY(bool compartido READ compartido NOTIFY cambiado)
    Q_PROPERTY(bool puedeEscribir READ puedeEscribir NOTIFY cambiado)
    // The open folders, scope root first: a list of {id, nombre}.
    Q_PROPERTY(QVariantList ruta READ ruta NOTIFY cambiado)
    Q_PROPERTY(QString titulo READ titulo NOTIFY cambiado)
    Q_PROPERTY(QString tituloAmbito READ tituloAmbito NOTIFY cambiado)
    // "{scope title} · {count} elemento(s)", shown at a scope root.
    Q_PROPERTY(QString lineaAmbito READ lineaAmbito NOTIFY cambiado)
    // The avatar's letter: first character of the first name, upper-cased, or "?".
    Q_PROPERTY(QString inicial READ inicial NOTIFY cambiado)
    // Uploads: the running upload's progress, and where a drop would go.
    Q_PROPERTY(ProgresoSubida* progresoSubida READ progresoSubida CONSTANT)
    Q_PROPERTY(QString destinoSoltar READ destinoSoltar NOTIFY cambiado)

    // ---- Sync chip and panel (archivos_sync.cpp) ----
    Q_PROPERTY(bool syncActivo READ syncActivo NOTIFY syncCambiado)
    Q_PROPERTY(QString chipTexto READ chipTexto NOTIFY syncCambiado)
    // Name of the chip's icon in the app's set.
    Q_PROPERTY(QString chipIcono READ chipIcono NOTIFY syncCambiado)
    Q_PROPERTY(QColor chipColor READ chipColor NOTIFY syncCambiado)
    // The panel is open; its path, fixed text and the synchronizer's status.
    Q_PROPERTY(bool panelSync READ panelSync NOTIFY syncCambiado)
    Q_PROPERTY(QString rutaPanel READ rutaPanel NOTIFY syncCambiado)
    Q_PROPERTY(QString textoPanel READ textoPanel CONSTANT)
    Q_PROPERTY(QString estadoSync READ estadoSync NOTIFY syncCambiado)
    // The switch waits for synchronizing to go on or off; `syncPedido` is what was asked.
    Q_PROPERTY(bool syncOcupado READ syncOcupado NOTIFY syncCambiado)
    Q_PROPERTY(bool syncPedido READ syncPedido NOTIFY syncCambiado)
    // Pause, activity, watch limit and notices of the panel (actividad_modelo.cpp).
    Q_PROPERTY(ControlSync* controlSync READ controlSync CONSTANT)

public:
    explicit ArchivosEstado(QObject* parent = nullptr);
    ~ArchivosEstado() override;

    ModeloItems* modelo() { return &_modelo; }
    bool cargando() const { return _cargando; }
    QString error() const { return _error.value_or(QString()); }
    QString cuerpo() const;
    QString filtro() const { return _filtro; }
    QString textoSubida() const { return _textoSubida.value_or(QString()); }
    bool haySubida() const { return _textoSubida.has_value(); }
    bool cuadricula() const { return _cuadricula; }
    void setCuadricula(bool cuadricula);
    QString ambito() const { return _ambito; }
    QString empresa() const { return _empresa.value_or(QString()); }
    bool hayEmpresa() const { return _empresa.has_value(); }
    QString carpetaSync() const { return _carpetaSync.value_or(QString()); }
    bool nas() const { return _ambito == QLatin1String("nas"); }
    bool compartido() const { return _ambito == QLatin1String("compartido"); }
    bool puedeEscribir() const { return !(compartido() && _ruta.isEmpty()); }
    std::optional<QString> carpetaId() const;
    QVariantList ruta() const;
    QString titulo() const;
    QString tituloAmbito() const;
    QString lineaAmbito() const;
    QString inicial() const;
    const QList<ZelvoItem>& items() const { return _modelo.todos(); }

    // What the view calls.
    Q_INVOKABLE void cargar() { _cargar(); }
    Q_INVOKABLE void cambiarAmbito(const QString& ambito);
    // A tap on the item shown at `fila`: a folder opens, a viewable file is viewed, any other file
    // opens its actions.
    Q_INVOKABLE void pulsar(int fila);
    Q_INVOKABLE void opciones(int fila);
    // Keys on the focused item: asks to delete it, or to rename it; only for the person's own items.
    Q_INVOKABLE void eliminar(int fila);
    Q_INVOKABLE void renombrar(int fila);
    Q_INVOKABLE void irA(int n);
    Q_INVOKABLE void atras() { irA(int(_ruta.size()) - 1); }
    // A back request of the desktop (Alt+Left, Backspace outside a field): true when the screen used it
    // to go one level up; false lets it pass on to the home screen.
    Q_INVOKABLE bool atrasPlataforma();
    Q_INVOKABLE void buscar(const QString& texto);
    Q_INVOKABLE void alternarVista() { setCuadricula(!_cuadricula); }
    // Sync chip and panel.
    // The chip for the running synchronizer's status text, or for none when synchronizing is off.
    static AspectoChip chipPara(const std::optional<QString>& estado);
    bool syncActivo() const;
    QString chipTexto() const { return _chip().texto; }
    QString chipIcono() const { return _chip().icono; }
    QColor chipColor() const { return _chip().color; }
    bool panelSync() const { return _panelSync; }
    QString rutaPanel() const;
    static QString textoPanel();
    QString estadoSync() const;
    bool syncOcupado() const { return _syncOcupado; }
    bool syncPedido() const { return _syncPedido; }
    ControlSync* controlSync() const { return _controlSync; }
    Q_INVOKABLE void abrirPanelSync() { _panelSincronizacion(); }
    // The view closed the panel, in whatever way.
    Q_INVOKABLE void panelSyncCerrado();
    Q_INVOKABLE void ponerSincronizacion(bool encender) { _ponerSincronizacion(encender); }
    Q_INVOKABLE void cambiarCarpeta() { _cambiarCarpeta(); }
    Q_INVOKABLE void abrirCarpetaSync();
    Q_INVOKABLE void sincronizarAhora();
    void _panelSincronizacion();
    QCoro::Task<> _ponerSincronizacion(bool encender);
    QCoro::Task<> _cambiarCarpeta();
    bool _sincronizado(const ZelvoItem& item) const;

    // For the view's own tests only: puts a listing on show without a service. Keys of `estado`:
    // items (list of {id, nombre, esCarpeta, tamano, vista}), ruta (list of {id, nombre}), cargando,
    // error, ambito, empresa. Any load still running is ignored afterwards.
    Q_INVOKABLE void ponerParaPruebas(const QVariantMap& estado);

    // ---- Uploads, drops and new folders (archivos_subidas.cpp) ----
    ProgresoSubida* progresoSubida() { return &_progresoSubida; }
    // The open folder's name, or the scope's title at its root.
    QString destinoSoltar() const;
    Q_INVOKABLE void subir() { _subir(); }
    Q_INVOKABLE void nuevaCarpeta() { _nuevaCarpeta(); }
    Q_INVOKABLE void arrastre(bool encima);
    // Local paths of a drop on the screen.
    Q_INVOKABLE void soltar(const QStringList& rutas);
    // Aborts the file being sent and skips the rest.
    Q_INVOKABLE void cancelarSubida();
    bool arrastrando() const { return _arrastrando; }
    QCoro::Task<> _subir();
    QCoro::Task<> _subirRutas(QStringList rutas);
    QCoro::Task<> _nuevaCarpeta();

    void _abrirCarpeta(const ZelvoItem& carpeta);
    QCoro::Task<> _cargar();
    QCoro::Task<> _accion(std::function<QCoro::Task<>()> operacion, QString exito);
    QCoro::Task<> _conAviso(std::function<QCoro::Task<>()> operacion, QString falloTexto);
    QCoro::Task<> _ver(ZelvoItem item);
    QCoro::Task<> _descargar(ZelvoItem item);

    // Item actions (archivos_acciones.cpp). Each runs on the item as it was listed.
    QCoro::Task<> _opciones(ZelvoItem item);
    // The entries of the actions sheet that apply to the item, in the sheet's order.
    QList<OpcionDialogo> _entradas(const ZelvoItem& item) const;
    QCoro::Task<> _eliminar(ZelvoItem item);
    QCoro::Task<> _renombrar(ZelvoItem item);
    QCoro::Task<> _bloquear(ZelvoItem item);
    QCoro::Task<> _reportar(ZelvoItem item);
    QCoro::Task<> _elegirArea(ZelvoItem item);
    QCoro::Task<> _copiarEnlace(ZelvoItem item);
    // Asks for a text; the answer trimmed, or none when cancelled.
    QCoro::Task<std::optional<QString>> _pedirTexto(QString titulo, QString boton = QStringLiteral("Guardar"),
                                                    QString inicial = QString());

signals:
    void cambiado();
    // The search field is to be emptied (a folder was opened or the scope changed).
    void busquedaVaciada();
    void syncCambiado();

protected:
    // Start of the screen: first load, the sync folder's path, the stored sync preference.
    void _alIniciar() override;
    // Coming back to the section reloads.
    void _alVolver() override { _cargar(); }

private:
    QCoro::Task<> _pedirEmpresa();
    QCoro::Task<> _leerCarpetaSync();
    QCoro::Task<> _sincronizarSiSeGuardo();
    // The held items were listed for another folder or scope than the open one.
    bool _itemsAjenos() const;
    // Follows the running synchronizer and switching on and off (archivos_sync.cpp).
    void _seguirSincronizacion();
    void _alCambiarSincronizacion();
    void _refrescarIdsSync();
    AspectoChip _chip() const;

    QList<ZelvoItem> _ruta;
    ModeloItems _modelo;
    bool _cargando = true;
    std::optional<QString> _error;
    QString _filtro;
    std::optional<QString> _textoSubida;
    bool _cuadricula = true;
    QString _ambito;
    std::optional<QString> _empresa;
    bool _arrastrando = false;
    std::optional<QString> _carpetaSync;
    // The folder (scope and id) the held items belong to, and the number of the latest load: only
    // the latest load writes the listing.
    QString _ambitoItems;
    std::optional<QString> _carpetaItems;
    quint64 _ultimaCarga = 0;
    // Sync: the panel's state, and the ids of the running synchronizer as the check mark last read them.
    bool _panelSync = false;
    bool _syncOcupado = false;
    bool _syncPedido = false;
    const Sincronizador* _syncVisto = nullptr;
    QSet<QString> _idsSync;
    ControlSync* _controlSync = nullptr;
    QTimer* _relecturaIds = nullptr;

    // Uploads.
    DestinoSubida _destino() const;
    void _encolar(QList<Subida::Carpeta> carpetas, QList<Subida::Archivo> archivos,
                  const Omitidos& omitidos = {});
    // Walks a dropped folder off the event loop and asks before a large one or one with files left out.
    QCoro::Task<bool> _agregarCarpeta(QString ruta, DestinoSubida destino, QList<Subida::Carpeta>& carpetas,
                                      QList<Subida::Archivo>& archivos, Omitidos& omitidos);
    QCoro::Task<> _correrSubida(std::shared_ptr<Subida> subida);
    QCoro::Task<std::optional<QString>> _carpetaDeSubida(std::shared_ptr<Subida> subida, int carpeta);
    // Bytes sent of the file under way; the view hears at most every 100 ms, and always the latest.
    void _progresoDe(qint64 enCurso, bool forzar = false);
    void _aplicarProgreso();
    std::shared_ptr<Subida> _subida;
    ProgresoSubida _progresoSubida;
    QTimer _relojProgreso;
    QElapsedTimer _marcaProgreso; // when the view last heard
    qint64 _enCursoSubida = 0;
    bool _progresoPendiente = false;
};

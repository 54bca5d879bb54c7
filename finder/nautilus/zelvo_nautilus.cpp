// Nautilus 43 module: emblems on the items of the sync folder and a "Zelvo" submenu in the context
// menus inside it. Nautilus offers no toolbar extension point, so the menu the client's other desktops
// put behind a toolbar button lives in the item and background context menus here.
//
// Everything Nautilus calls runs on its main thread. The status file (several MB for a large folder)
// is read and parsed by one worker thread; only the finished state is handed to the main thread, where
// it replaces the previous one in one step and the items whose emblem changed are refreshed.

#include "estado_finder.h"
#include "menu_finder.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// The module's entry points are declared without C linkage in the header; glib is included above.
extern "C" {
#include <nautilus-extension.h>
}

using namespace zelvofinder;

namespace {

struct Modulo {
    // Owned by the main thread.
    std::shared_ptr<const Estado> estado = std::make_shared<const Estado>();
    // Every local item Nautilus asked about and still holds, with its path: the candidates for a refresh.
    std::unordered_map<NautilusFileInfo*, std::string> vistos;
    bool leyendo = false;
    bool otraPedida = false;
    bool otraForzada = false;

    // Used only by the worker, one read at a time.
    std::unique_ptr<Lector> lector;
    GThreadPool* trabajador = nullptr;

    GDBusConnection* bus = nullptr;
    guint suscripcion = 0;
    guint temporizador = 0;
    GCancellable* cancelar = nullptr;
};

// Lives as long as the file manager: Nautilus never unloads a module.
Modulo* modulo = nullptr;

std::string rutaLocal(NautilusFileInfo* archivo) {
    GFile* ubicacion = nautilus_file_info_get_location(archivo);
    if (!ubicacion) return {};
    char* ruta = g_file_get_path(ubicacion);
    g_object_unref(ubicacion);
    std::string salida = ruta ? ruta : "";
    g_free(ruta);
    return salida;
}

// ---- Reading ----

struct Resultado {
    std::optional<Lectura> lectura;
};

void olvidar(gpointer datos, GObject* finalizado) {
    static_cast<Modulo*>(datos)->vistos.erase(reinterpret_cast<NautilusFileInfo*>(finalizado));
}

void pedirLectura(bool forzar);

gboolean aplicar(gpointer datos) {
    std::unique_ptr<Resultado> resultado(static_cast<Resultado*>(datos));
    Modulo& m = *modulo;
    m.leyendo = false;
    try {
        if (resultado->lectura && !resultado->lectura->cambio.vacio()) {
            const Lectura& l = *resultado->lectura;
            const std::shared_ptr<const Estado> antes = m.estado;
            m.estado = l.estado;
            const std::unordered_set<std::string> cambiadas(l.cambio.rutas.begin(), l.cambio.rutas.end());
            std::vector<NautilusFileInfo*> refrescar;
            for (const auto& [archivo, ruta] : m.vistos) {
                bool cambia;
                if (l.cambio.raizCambio) {
                    // A new, switched-off or moved folder: clear what the old one showed, fill the new.
                    cambia = antes->contiene(ruta) || m.estado->contiene(ruta);
                } else {
                    const auto rel = m.estado->relativa(ruta);
                    cambia = rel && cambiadas.contains(std::string(*rel));
                }
                if (cambia) refrescar.push_back(NAUTILUS_FILE_INFO(g_object_ref(archivo)));
            }
            // Nautilus may ask again at once, which adds to `vistos`: refresh outside the loop over it.
            for (NautilusFileInfo* archivo : refrescar) {
                nautilus_file_info_invalidate_extension_info(archivo);
                g_object_unref(archivo);
            }
        } else if (resultado->lectura) {
            m.estado = resultado->lectura->estado;
        }
    } catch (...) {
    }
    if (std::exchange(m.otraPedida, false)) pedirLectura(std::exchange(m.otraForzada, false));
    return G_SOURCE_REMOVE;
}

void leer(gpointer trabajo, gpointer) {
    auto* resultado = new Resultado;
    try {
        resultado->lectura = modulo->lector->cargar(GPOINTER_TO_INT(trabajo) == 2);
    } catch (...) {
        resultado->lectura.reset();
    }
    // Always through the main loop: invoking could run `aplicar` here when no one holds the context.
    g_idle_add(aplicar, resultado);
}

void pedirLectura(bool forzar) {
    Modulo& m = *modulo;
    if (m.leyendo) {
        // One read at a time; requests meanwhile fold into one more, forced if any of them was.
        m.otraPedida = true;
        m.otraForzada = m.otraForzada || forzar;
        return;
    }
    m.leyendo = true;
    if (!g_thread_pool_push(m.trabajador, GINT_TO_POINTER(forzar ? 2 : 1), nullptr)) m.leyendo = false;
}

gboolean alVencer(gpointer) {
    pedirLectura(false);
    return G_SOURCE_CONTINUE;
}

void alCambiar(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, gpointer) {
    pedirLectura(true);
}

void alConectar(GObject*, GAsyncResult* res, gpointer) {
    GDBusConnection* bus = g_bus_get_finish(res, nullptr);
    if (!bus) return; // no session bus: the periodic check still follows the file
    modulo->bus = bus;
    modulo->suscripcion =
        g_dbus_connection_signal_subscribe(bus, nullptr, kSenalInterfaz, kSenalMiembro, kSenalRuta, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, alCambiar, nullptr, nullptr);
}

// ---- Info provider ----

NautilusOperationResult actualizar(NautilusInfoProvider*, NautilusFileInfo* archivo, GClosure*,
                                   NautilusOperationHandle**) {
    try {
        std::string ruta = rutaLocal(archivo);
        if (ruta.empty()) return NAUTILUS_OPERATION_COMPLETE;
        const Insignia insignia = modulo->estado->insignia(ruta);
        auto [it, nuevo] = modulo->vistos.try_emplace(archivo, std::move(ruta));
        if (nuevo)
            g_object_weak_ref(G_OBJECT(archivo), olvidar, modulo);
        else
            it->second = rutaLocal(archivo); // the item may have been renamed
        if (const char* nombre = emblema(insignia)) nautilus_file_info_add_emblem(archivo, nombre);
    } catch (...) {
    }
    return NAUTILUS_OPERATION_COMPLETE;
}

void cancelarActualizacion(NautilusInfoProvider*, NautilusOperationHandle*) {}

void iniciarInfo(gpointer interfaz, gpointer) {
    auto* i = static_cast<NautilusInfoProviderInterface*>(interfaz);
    i->update_file_info = actualizar;
    i->cancel_update = cancelarActualizacion;
}

// ---- Menu provider ----

void abrirCliente(NautilusMenuItem*, gpointer) {
    GDesktopAppInfo* app = g_desktop_app_info_new(kEntradaCliente);
    if (!app) return; // the client is not installed: nothing to open
    g_app_info_launch(G_APP_INFO(app), nullptr, nullptr, nullptr);
    g_object_unref(app);
}

void abrirWeb(NautilusMenuItem*, gpointer) {
    const std::string direccion = direccionWeb(ZELVO_BASE_URL);
    if (direccion.empty()) return;
    g_app_info_launch_default_for_uri(direccion.c_str(), nullptr, nullptr);
}

GList* menuZelvo() {
    NautilusMenu* submenu = nautilus_menu_new();
    const std::string estado = textoEstado(modulo->estado->subiendo.size());
    NautilusMenuItem* linea = nautilus_menu_item_new("ZelvoEstado", estado.c_str(), nullptr, nullptr);
    g_object_set(linea, "sensitive", FALSE, nullptr);
    nautilus_menu_append_item(submenu, linea);
    g_object_unref(linea);

    NautilusMenuItem* abrir = nautilus_menu_item_new("ZelvoAbrir", kTextoAbrir, nullptr, nullptr);
    g_signal_connect(abrir, "activate", G_CALLBACK(abrirCliente), nullptr);
    nautilus_menu_append_item(submenu, abrir);
    g_object_unref(abrir);

    const std::string irA = textoIrA(ZELVO_BASE_URL);
    NautilusMenuItem* web = nautilus_menu_item_new("ZelvoWeb", irA.c_str(), nullptr, nullptr);
    g_signal_connect(web, "activate", G_CALLBACK(abrirWeb), nullptr);
    nautilus_menu_append_item(submenu, web);
    g_object_unref(web);

    NautilusMenuItem* raiz = nautilus_menu_item_new("Zelvo", kTituloMenu, nullptr, nullptr);
    nautilus_menu_item_set_submenu(raiz, submenu);
    g_object_unref(submenu);
    return g_list_append(nullptr, raiz);
}

GList* elementosArchivos(NautilusMenuProvider*, GList* archivos) {
    try {
        if (!archivos) return nullptr;
        for (GList* l = archivos; l; l = l->next) {
            const std::string ruta = rutaLocal(NAUTILUS_FILE_INFO(l->data));
            if (ruta.empty() || !modulo->estado->contiene(ruta)) return nullptr;
        }
        return menuZelvo();
    } catch (...) {
        return nullptr;
    }
}

GList* elementosFondo(NautilusMenuProvider*, NautilusFileInfo* carpeta) {
    try {
        const std::string ruta = rutaLocal(carpeta);
        if (ruta.empty() || !modulo->estado->contiene(ruta)) return nullptr;
        return menuZelvo();
    } catch (...) {
        return nullptr;
    }
}

void iniciarMenu(gpointer interfaz, gpointer) {
    auto* i = static_cast<NautilusMenuProviderInterface*>(interfaz);
    i->get_file_items = elementosArchivos;
    i->get_background_items = elementosFondo;
}

// ---- Type ----

GType tipoProveedor = 0;

void registrarTipo(GTypeModule* modulo) {
    const GTypeInfo info = {
        sizeof(GObjectClass), nullptr, nullptr, nullptr, nullptr, nullptr,
        sizeof(GObject),      0,       nullptr, nullptr,
    };
    tipoProveedor =
        g_type_module_register_type(modulo, G_TYPE_OBJECT, "ZelvoProveedorNautilus", &info, GTypeFlags(0));
    const GInterfaceInfo info_ = {iniciarInfo, nullptr, nullptr};
    g_type_module_add_interface(modulo, tipoProveedor, NAUTILUS_TYPE_INFO_PROVIDER, &info_);
    const GInterfaceInfo menu = {iniciarMenu, nullptr, nullptr};
    g_type_module_add_interface(modulo, tipoProveedor, NAUTILUS_TYPE_MENU_PROVIDER, &menu);
}

} // namespace

extern "C" {

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* tipo) {
    registrarTipo(tipo);
    if (modulo) return;
    modulo = new Modulo;
    const char* home = g_getenv("HOME");
    modulo->lector = std::make_unique<Lector>(
        rutaEstadoXdg(g_getenv("XDG_DATA_HOME"), home && *home ? home : g_get_home_dir()));
    modulo->trabajador = g_thread_pool_new(leer, nullptr, 1, FALSE, nullptr);
    pedirLectura(true);
    modulo->temporizador = g_timeout_add_seconds(kIntervaloSegundos, alVencer, nullptr);
    modulo->cancelar = g_cancellable_new();
    g_bus_get(G_BUS_TYPE_SESSION, modulo->cancelar, alConectar, nullptr);
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {
    // Nautilus calls this at exit. Stop receiving work; the state itself goes with the process.
    if (!modulo) return;
    g_cancellable_cancel(modulo->cancelar);
    if (modulo->temporizador) g_source_remove(std::exchange(modulo->temporizador, 0));
    if (modulo->bus && modulo->suscripcion)
        g_dbus_connection_signal_unsubscribe(modulo->bus, std::exchange(modulo->suscripcion, 0));
}

G_MODULE_EXPORT void nautilus_module_list_types(const GType** tipos, int* cuantos) {
    *tipos = &tipoProveedor;
    *cuantos = 1;
}
}

// The Nautilus module loaded the way Nautilus loads it (a GTypeModule opening the shared object) into a
// small host whose file items implement NautilusFileInfo and, like Nautilus, ask the module again when
// it invalidates them. Run under a session bus of its own for the change signal.
#include <gio/gio.h>
#include <glib-object.h>
#include <gmodule.h>
extern "C" {
#include <nautilus-extension.h>
}

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// ---- The host's file items ----

struct ArchivoPrueba {
    GObject padre;
    GFile* ubicacion;
    std::vector<std::string>* emblemas;
    int invalidaciones;
};
struct ArchivoPruebaClase {
    GObjectClass padre;
};

NautilusInfoProvider* proveedorActual = nullptr;

void pedirInfo(NautilusFileInfo* info) {
    // The module answers at once; the closure is only for answers that come later.
    static GClosure* completo = g_closure_ref(g_cclosure_new(G_CALLBACK(+[] {}), nullptr, nullptr));
    NautilusOperationHandle* manejador = nullptr;
    QCOMPARE(nautilus_info_provider_update_file_info(proveedorActual, info, completo, &manejador),
             NAUTILUS_OPERATION_COMPLETE);
}

ArchivoPrueba* comoArchivo(NautilusFileInfo* info) {
    return reinterpret_cast<ArchivoPrueba*>(info);
}

GFile* ubicacionDe(NautilusFileInfo* info) {
    return G_FILE(g_object_ref(comoArchivo(info)->ubicacion));
}
char* uriDe(NautilusFileInfo* info) {
    return g_file_get_uri(comoArchivo(info)->ubicacion);
}
char* nombreDe(NautilusFileInfo* info) {
    return g_file_get_basename(comoArchivo(info)->ubicacion);
}
void anadirEmblema(NautilusFileInfo* info, const char* nombre) {
    comoArchivo(info)->emblemas->push_back(nombre);
}
// What Nautilus does: drop what extensions added and ask them again.
void invalidar(NautilusFileInfo* info) {
    ArchivoPrueba* a = comoArchivo(info);
    ++a->invalidaciones;
    a->emblemas->clear();
    pedirInfo(info);
}

void iniciarInterfazArchivo(gpointer g, gpointer) {
    auto* i = static_cast<NautilusFileInfoInterface*>(g);
    i->get_location = ubicacionDe;
    i->get_uri = uriDe;
    i->get_name = nombreDe;
    i->add_emblem = anadirEmblema;
    i->invalidate_extension_info = invalidar;
}

void finalizarArchivo(GObject* o) {
    auto* a = reinterpret_cast<ArchivoPrueba*>(o);
    g_object_unref(a->ubicacion);
    delete a->emblemas;
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(o)))->finalize(o);
}

void iniciarClaseArchivo(gpointer clase, gpointer) {
    G_OBJECT_CLASS(clase)->finalize = finalizarArchivo;
}

GType tipoArchivo() {
    static GType tipo = 0;
    if (!tipo) {
        const GTypeInfo info = {sizeof(ArchivoPruebaClase),
                                nullptr,
                                nullptr,
                                iniciarClaseArchivo,
                                nullptr,
                                nullptr,
                                sizeof(ArchivoPrueba),
                                0,
                                nullptr,
                                nullptr};
        tipo = g_type_register_static(G_TYPE_OBJECT, "ZelvoArchivoPrueba", &info, GTypeFlags(0));
        const GInterfaceInfo interfaz = {iniciarInterfazArchivo, nullptr, nullptr};
        g_type_add_interface_static(tipo, NAUTILUS_TYPE_FILE_INFO, &interfaz);
    }
    return tipo;
}

NautilusFileInfo* nuevoArchivo(const std::string& ruta) {
    auto* a = static_cast<ArchivoPrueba*>(g_object_new(tipoArchivo(), nullptr));
    a->ubicacion = g_file_new_for_path(ruta.c_str());
    a->emblemas = new std::vector<std::string>;
    a->invalidaciones = 0;
    return NAUTILUS_FILE_INFO(a);
}

// ---- The host's module loader, as Nautilus has it ----

struct ModuloPrueba {
    GTypeModule padre;
    GModule* biblioteca;
};
struct ModuloPruebaClase {
    GTypeModuleClass padre;
};

gboolean cargarModulo(GTypeModule* m) {
    auto* mod = reinterpret_cast<ModuloPrueba*>(m);
    mod->biblioteca =
        g_module_open(ZELVO_MODULO_NAUTILUS, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
    if (!mod->biblioteca) return FALSE;
    gpointer iniciar = nullptr;
    if (!g_module_symbol(mod->biblioteca, "nautilus_module_initialize", &iniciar)) return FALSE;
    reinterpret_cast<void (*)(GTypeModule*)>(iniciar)(m);
    return TRUE;
}
void descargarModulo(GTypeModule*) {}

void iniciarClaseModulo(gpointer clase, gpointer) {
    G_TYPE_MODULE_CLASS(clase)->load = cargarModulo;
    G_TYPE_MODULE_CLASS(clase)->unload = descargarModulo;
}

GType tipoModulo() {
    static GType tipo = 0;
    if (!tipo) {
        const GTypeInfo info = {sizeof(ModuloPruebaClase),
                                nullptr,
                                nullptr,
                                iniciarClaseModulo,
                                nullptr,
                                nullptr,
                                sizeof(ModuloPrueba),
                                0,
                                nullptr,
                                nullptr};
        tipo = g_type_register_static(G_TYPE_TYPE_MODULE, "ZelvoModuloPrueba", &info, GTypeFlags(0));
    }
    return tipo;
}

// ---- Helpers ----

QStringList emblemasDe(NautilusFileInfo* info) {
    QStringList lista;
    for (const auto& e : *comoArchivo(info)->emblemas)
        lista << QString::fromStdString(e);
    return lista;
}

int invalidacionesDe(NautilusFileInfo* info) {
    return comoArchivo(info)->invalidaciones;
}

QString etiqueta(GObject* item) {
    char* texto = nullptr;
    g_object_get(item, "label", &texto, nullptr);
    const QString salida = QString::fromUtf8(texto);
    g_free(texto);
    return salida;
}

bool sensible(GObject* item) {
    gboolean valor = FALSE;
    g_object_get(item, "sensitive", &valor, nullptr);
    return valor;
}

// The "Zelvo" submenu as "label" or "(label)" for a disabled item; empty when no menu is offered.
QStringList menuDe(GList* elementos) {
    QStringList salida;
    if (!elementos) return salida;
    if (g_list_length(elementos) != 1) return {QStringLiteral("? varios elementos")};
    auto* raiz = G_OBJECT(elementos->data);
    salida << etiqueta(raiz);
    NautilusMenu* submenu = nullptr;
    g_object_get(raiz, "menu", &submenu, nullptr);
    if (submenu) {
        GList* items = nautilus_menu_get_items(submenu);
        for (GList* l = items; l; l = l->next) {
            const QString e = etiqueta(G_OBJECT(l->data));
            salida << (sensible(G_OBJECT(l->data)) ? e : QStringLiteral("(%1)").arg(e));
        }
        nautilus_menu_item_list_free(items);
        g_object_unref(submenu);
    }
    g_list_free_full(elementos, g_object_unref);
    return salida;
}

NautilusMenuItem* elementoDelMenu(GList* elementos, int indice) {
    NautilusMenu* submenu = nullptr;
    g_object_get(elementos->data, "menu", &submenu, nullptr);
    GList* items = nautilus_menu_get_items(submenu);
    auto* item = NAUTILUS_MENU_ITEM(g_object_ref(g_list_nth_data(items, guint(indice))));
    nautilus_menu_item_list_free(items);
    g_object_unref(submenu);
    return item;
}

void escribir(const std::filesystem::path& ruta, const std::string& texto) {
    std::ofstream(ruta, std::ios::binary | std::ios::trunc) << texto;
}

QByteArray leerArchivo(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

void emitirCambiado() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    QVERIFY(bus);
    QVERIFY(g_dbus_connection_emit_signal(bus, nullptr, "/app/qn/zelvo/finder", "app.qn.zelvo.finder",
                                          "Cambiado", nullptr, nullptr));
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

} // namespace

class TstFinderNautilus : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::filesystem::path _base, _archivo;
    std::string _raiz;
    GObject* _proveedor = nullptr;
    std::filesystem::file_time_type _fecha;

    std::string estadoDe(const std::string& raiz, const std::string& subidos, const std::string& subiendo) {
        return "{\"raiz\":\"" + raiz + "\",\"subidos\":[" + subidos + "],\"subiendo\":[" + subiendo + "]}";
    }
    // A publication with a new modification time, as the client makes it.
    void publicar(const std::string& texto) {
        escribir(_archivo, texto);
        _fecha += std::chrono::seconds(1);
        std::filesystem::last_write_time(_archivo, _fecha);
    }
    // A new content the periodic check cannot see: only the signal can bring it.
    void publicarSinFecha(const std::string& texto) {
        escribir(_archivo, texto);
        std::filesystem::last_write_time(_archivo, _fecha);
    }

private slots:
    void initTestCase() {
        // The host relies on Qt turning the GLib main loop, where the module delivers its reads.
        QVERIFY(QAbstractEventDispatcher::instance()->inherits("QEventDispatcherGlib"));
        QVERIFY(g_getenv("DBUS_SESSION_BUS_ADDRESS"));
        QVERIFY(_dir.isValid());
        _base = std::filesystem::canonical(_dir.path().toStdString());
        _raiz = (_base / "Zelvo").string();
        std::filesystem::create_directories(_base / "Zelvo/d");
        std::filesystem::create_directories(_base / "Zelvo2");
        std::filesystem::create_directories(_base / "datos/app.qn.zelvo");
        std::filesystem::create_directories(_base / "datos/applications");
        std::filesystem::create_directories(_base / "config");
        _archivo = _base / "datos/app.qn.zelvo/finder.json";
        _fecha = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((_base / "datos").string()));
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((_base / "datos").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((_base / "config").string()));
        qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString((_base / "config").string()));
        qputenv("HOME", QByteArray::fromStdString(_base.string()));

        // Stand-ins for the client and the browser: each writes what it was started with.
        const auto entrada = [&](const std::string& nombre, const std::string& mime,
                                 const std::string& marca) {
            escribir(_base / "datos/applications" / nombre,
                     "[Desktop Entry]\nType=Application\nName=" + nombre + "\nExec=sh -c 'echo \"$0 $1\" > " +
                         (_base / marca).string() + "' x %u\n" +
                         (mime.empty() ? "" : "MimeType=" + mime + ";\n"));
        };
        entrada("app.qn.zelvo.zelvo.desktop", "", "cliente.txt");
        entrada("navegador-prueba.desktop", "x-scheme-handler/http;x-scheme-handler/https", "navegador.txt");
        escribir(_base / "config/mimeapps.list",
                 "[Default Applications]\nx-scheme-handler/http=navegador-prueba.desktop\n"
                 "x-scheme-handler/https=navegador-prueba.desktop\n");

        publicar(estadoDe(_raiz, R"("a.txt","b.txt","d/e.txt")", R"("b.txt")"));

        // The module shares the process's bus connection: made here first, its subscription is in place
        // from the first turns of the main loop.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        QVERIFY(bus);
        GTypeModule* modulo = G_TYPE_MODULE(g_object_new(tipoModulo(), nullptr));
        QVERIFY(g_type_module_use(modulo));
        gpointer listar = nullptr;
        QVERIFY(g_module_symbol(reinterpret_cast<ModuloPrueba*>(modulo)->biblioteca,
                                "nautilus_module_list_types", &listar));
        const GType* tipos = nullptr;
        int cuantos = 0;
        reinterpret_cast<void (*)(const GType**, int*)>(listar)(&tipos, &cuantos);
        QCOMPARE(cuantos, 1);
        _proveedor = G_OBJECT(g_object_new(tipos[0], nullptr));
        QVERIFY(NAUTILUS_IS_INFO_PROVIDER(_proveedor));
        QVERIFY(NAUTILUS_IS_MENU_PROVIDER(_proveedor));
        proveedorActual = NAUTILUS_INFO_PROVIDER(_proveedor);
    }

    // Emblems per item, the exact refresh of changed items on the signal and on the periodic check, and
    // the old folder cleared when synchronizing is switched off.
    void emblemasYRefresco() {
        const auto item = [&](const std::string& rel) {
            return nuevoArchivo(rel.empty() ? _raiz : _raiz + "/" + rel);
        };
        NautilusFileInfo* a = item("a.txt");
        NautilusFileInfo* b = item("b.txt");
        NautilusFileInfo* c = item("c.txt");
        NautilusFileInfo* e = item("d/e.txt");
        NautilusFileInfo* d = item("d");
        NautilusFileInfo* carpeta = item("");
        NautilusFileInfo* hermano = nuevoArchivo((_base / "Zelvo2/a.txt").string());
        NautilusFileInfo* otro = nuevoArchivo("/tmp/a.txt");
        const std::vector<NautilusFileInfo*> todos{a, b, c, e, d, carpeta, hermano, otro};
        // Nautilus asks as it shows the folder, possibly before the module's first read has landed.
        for (auto* f : todos)
            pedirInfo(f);

        QTRY_COMPARE_WITH_TIMEOUT(emblemasDe(a), QStringList{"emblem-zelvo-ok"}, 15000);
        QCOMPARE(emblemasDe(b), QStringList{"emblem-zelvo-sync"});
        QCOMPARE(emblemasDe(e), QStringList{"emblem-zelvo-ok"});
        for (auto* f : {c, d, carpeta, hermano, otro})
            QVERIFY2(emblemasDe(f).isEmpty(), qPrintable(emblemasDe(f).join(',')));

        // c.txt starts uploading, noticed by the modification time alone, without any signal. Only c.txt is
        // asked again. (This also lets the module's start-up reads finish before the signal is tested.)
        const int antesA = invalidacionesDe(a), antesE = invalidacionesDe(e),
                  antesHermano = invalidacionesDe(hermano);
        const int antesB = invalidacionesDe(b);
        publicar(estadoDe(_raiz, R"("a.txt","b.txt","d/e.txt")", R"("b.txt","c.txt")"));
        QTRY_COMPARE_WITH_TIMEOUT(emblemasDe(c), QStringList{"emblem-zelvo-sync"}, 15000);
        QCOMPARE(emblemasDe(b), QStringList{"emblem-zelvo-sync"});
        QCOMPARE(invalidacionesDe(b), antesB);

        // b.txt finished: only b.txt is asked again, and only the signal can tell (the date is the same).
        publicarSinFecha(estadoDe(_raiz, R"("a.txt","b.txt","d/e.txt")", R"("c.txt")"));
        emitirCambiado();
        QTRY_COMPARE_WITH_TIMEOUT(emblemasDe(b), QStringList{"emblem-zelvo-ok"}, 15000);
        QCOMPARE(invalidacionesDe(b), antesB + 1);
        QCOMPARE(invalidacionesDe(a), antesA);
        QCOMPARE(invalidacionesDe(e), antesE);
        QCOMPARE(invalidacionesDe(hermano), antesHermano);
        QCOMPARE(emblemasDe(c), QStringList{"emblem-zelvo-sync"});

        // The same content with a new date: read, and nothing is asked again.
        const int antesC = invalidacionesDe(c);
        publicar(estadoDe(_raiz, R"("a.txt","b.txt","d/e.txt")", R"("c.txt")"));
        emitirCambiado();
        // A second change behind it proves the first one was handled.
        publicarSinFecha(estadoDe(_raiz, R"("a.txt","b.txt","d/e.txt","c.txt")", ""));
        emitirCambiado();
        QTRY_COMPARE_WITH_TIMEOUT(emblemasDe(c), QStringList{"emblem-zelvo-ok"}, 15000);
        QCOMPARE(invalidacionesDe(c), antesC + 1);
        QCOMPARE(invalidacionesDe(a), antesA);

        // Switched off: every emblem of the folder is refreshed away.
        publicar(R"({"raiz":null})");
        emitirCambiado();
        QTRY_VERIFY_WITH_TIMEOUT(emblemasDe(a).isEmpty(), 15000);
        for (auto* f : todos)
            QVERIFY(emblemasDe(f).isEmpty());
        QCOMPARE(invalidacionesDe(hermano), antesHermano);

        // On again in another folder: the new one's items get their emblems without being reopened.
        publicar(estadoDe((_base / "Zelvo2").string(), R"("a.txt")", ""));
        emitirCambiado();
        QTRY_COMPARE_WITH_TIMEOUT(emblemasDe(hermano), QStringList{"emblem-zelvo-ok"}, 15000);
        QVERIFY(emblemasDe(a).isEmpty());

        for (auto* f : todos)
            g_object_unref(f);
    }

    // The "Zelvo" submenu inside the sync folder only, with the live count, and what its items start.
    void menu() {
        publicar(estadoDe(_raiz, R"("a.txt")", R"("b.txt","c.txt","d/e.txt")"));
        emitirCambiado();
        NautilusFileInfo* a = nuevoArchivo(_raiz + "/a.txt");
        NautilusFileInfo* carpeta = nuevoArchivo(_raiz);
        NautilusFileInfo* sub = nuevoArchivo(_raiz + "/d");
        NautilusFileInfo* fuera = nuevoArchivo((_base / "Zelvo2/a.txt").string());
        NautilusFileInfo* hermana = nuevoArchivo((_base / "Zelvo2").string());
        auto* m = NAUTILUS_MENU_PROVIDER(_proveedor);
        const QStringList esperado{"Zelvo", "(Zelvo: subiendo 3 archivo(s)…)", "Abrir Zelvo",
                                   "Ir a 127.0.0.1"};
        const auto deArchivos = [&](std::initializer_list<NautilusFileInfo*> archivos) {
            GList* lista = nullptr;
            for (auto* f : archivos)
                lista = g_list_append(lista, f);
            QStringList salida = menuDe(nautilus_menu_provider_get_file_items(m, lista));
            g_list_free(lista);
            return salida;
        };
        QTRY_COMPARE_WITH_TIMEOUT(deArchivos({a}), esperado, 15000);
        QCOMPARE(deArchivos({a, sub}), esperado);
        QCOMPARE(deArchivos({carpeta}), esperado);
        QCOMPARE(deArchivos({fuera}), QStringList{});
        QCOMPARE(deArchivos({a, fuera}), QStringList{});
        QCOMPARE(menuDe(nautilus_menu_provider_get_background_items(m, carpeta)), esperado);
        QCOMPARE(menuDe(nautilus_menu_provider_get_background_items(m, sub)), esperado);
        QCOMPARE(menuDe(nautilus_menu_provider_get_background_items(m, hermana)), QStringList{});

        publicar(estadoDe(_raiz, R"("a.txt","b.txt","c.txt","d/e.txt")", ""));
        emitirCambiado();
        QTRY_COMPARE_WITH_TIMEOUT(deArchivos({a}).value(1), QStringLiteral("(Zelvo: al día)"), 15000);

        // "Abrir Zelvo" starts the client's desktop entry; "Ir a" opens the web files page in the browser.
        GList* lista = g_list_append(nullptr, a);
        GList* elementos = nautilus_menu_provider_get_file_items(m, lista);
        g_list_free(lista);
        QVERIFY(elementos);
        NautilusMenuItem* abrir = elementoDelMenu(elementos, 1);
        NautilusMenuItem* web = elementoDelMenu(elementos, 2);
        nautilus_menu_item_activate(abrir);
        nautilus_menu_item_activate(web);
        const QString base = QString::fromStdString(_base.string());
        QTRY_VERIFY_WITH_TIMEOUT(!leerArchivo(base + "/cliente.txt").isEmpty(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(leerArchivo(base + "/navegador.txt"),
                                  QByteArray("x http://127.0.0.1:8470/zelvomisarchivos"), 15000);
        g_object_unref(abrir);
        g_object_unref(web);
        g_list_free_full(elementos, g_object_unref);

        // Switched off: no menu anywhere.
        publicar(R"({"raiz":null})");
        emitirCambiado();
        QTRY_COMPARE_WITH_TIMEOUT(deArchivos({a}), QStringList{}, 15000);
        QCOMPARE(menuDe(nautilus_menu_provider_get_background_items(m, carpeta)), QStringList{});
        for (auto* f : {a, carpeta, sub, fuera, hermana})
            g_object_unref(f);
    }

    // A FIFO in place of the status file is read as no folder at once, and the reader goes on to follow
    // the file once it is back: it must not wait for a writer that never comes.
    void fifoEnLugarDelEstado() {
        publicar(estadoDe(_raiz, R"("a.txt")", ""));
        emitirCambiado();
        NautilusFileInfo* a = nuevoArchivo(_raiz + "/a.txt");
        pedirInfo(a);
        QTRY_COMPARE_WITH_TIMEOUT(emblemasDe(a), QStringList{"emblem-zelvo-ok"}, 15000);

        std::filesystem::remove(_archivo);
        QCOMPARE(::mkfifo(_archivo.c_str(), 0600), 0);
        emitirCambiado();
        QTRY_VERIFY_WITH_TIMEOUT(emblemasDe(a).isEmpty(), 15000);

        std::filesystem::remove(_archivo);
        publicar(estadoDe(_raiz, R"("a.txt")", ""));
        emitirCambiado();
        QTRY_COMPARE_WITH_TIMEOUT(emblemasDe(a), QStringList{"emblem-zelvo-ok"}, 15000);
        g_object_unref(a);
    }
};

QTEST_GUILESS_MAIN(TstFinderNautilus)
#include "tst_finder_nautilus.moc"

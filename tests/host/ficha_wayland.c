// Asks the Wayland compositor for an activation token (xdg-activation-v1) and prints it, the way a
// launcher does before it starts a program. Usage: ficha_wayland [APP_ID]; exits 1 when the compositor
// offers no activation or gives no token within its round trips.
#include "xdg-activation-v1-client-protocol.h"

#include <stdio.h>
#include <string.h>
#include <wayland-client.h>

// These statics carry results from the Wayland callbacks to main: global() sets activacion during
// the first round trip, and hecha() fills ficha and raises lista during a later one. The callbacks
// run inside wl_display_roundtrip, on main's own thread, so no locking is needed.
static struct xdg_activation_v1* activacion;
static char ficha[512];
static int lista;

static void global(void* datos, struct wl_registry* registro, uint32_t nombre, const char* interfaz,
                   uint32_t version) {
    (void)datos;
    (void)version;
    if (strcmp(interfaz, xdg_activation_v1_interface.name) == 0)
        activacion = wl_registry_bind(registro, nombre, &xdg_activation_v1_interface, 1);
}

// Nothing to do here, but the listener needs the entry: libwayland aborts when an event arrives
// whose handler is null.
static void global_quitado(void* datos, struct wl_registry* registro, uint32_t nombre) {
    (void)datos;
    (void)registro;
    (void)nombre;
}

static const struct wl_registry_listener oyente_registro = {global, global_quitado};

static void hecha(void* datos, struct xdg_activation_token_v1* t, const char* texto) {
    (void)datos;
    (void)t;
    // The event's string is only good during the callback, hence the copy, cut at 511 bytes plus
    // the NUL.
    snprintf(ficha, sizeof ficha, "%s", texto);
    lista = 1;
}

static const struct xdg_activation_token_v1_listener oyente_ficha = {hecha};

int main(int argc, char** argv) {
    struct wl_display* pantalla = wl_display_connect(NULL);
    if (!pantalla) {
        fprintf(stderr, "ficha_wayland: no hay compositor\n");
        return 1;
    }
    struct wl_registry* registro = wl_display_get_registry(pantalla);
    wl_registry_add_listener(registro, &oyente_registro, NULL);
    // Returns once the compositor has handled the registry request, so its globals have been
    // announced by then and a null activacion means no support.
    wl_display_roundtrip(pantalla);
    if (!activacion) {
        fprintf(stderr, "ficha_wayland: el compositor no ofrece xdg_activation_v1\n");
        return 1;
    }
    struct xdg_activation_token_v1* t = xdg_activation_v1_get_activation_token(activacion);
    xdg_activation_token_v1_add_listener(t, &oyente_ficha, NULL);
    // The app id must be set before the commit, which uses the token object up for everything but
    // its destruction.
    if (argc > 1) xdg_activation_token_v1_set_app_id(t, argv[1]);
    xdg_activation_token_v1_commit(t);
    // A round trip proves that the commit was handled, not that the token was issued, so up to 50
    // are made; a token or a broken connection ends the loop early.
    for (int k = 0; k < 50 && !lista; ++k)
        if (wl_display_roundtrip(pantalla) < 0) break;
    if (!lista) {
        fprintf(stderr, "ficha_wayland: el compositor no dio ficha\n");
        return 1;
    }
    puts(ficha);
    xdg_activation_token_v1_destroy(t);
    xdg_activation_v1_destroy(activacion);
    wl_display_disconnect(pantalla);
    return 0;
}

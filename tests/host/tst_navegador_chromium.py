#!/usr/bin/env python3
"""The browser sign-in end to end with a real browser: Debian's Chromium, headless, driven over the
DevTools protocol on a pipe (run through con_escritorio.sh with a Secret Service, see the CMake file).

The real client runs against zelvo-servicio; its stand-in xdg-open hands the sign-in address to this
Chromium, the test fills the page in with mouse and keys, catches the page's redirect to zelvo:// and
hands it to the client by running the Exec= line of the desktop entry the client registered. Rows:
a wrong password, the client's "Cancelar", a return with an old state, and the sign-in that reaches the
home screen. Then the service's other pages open in the same browser, are pictured, and must log no
console error.

Usage: tst_navegador_chromium.py ZELVO ZELVO_SERVICIO [PICTURES_FOLDER]
Exits 77 when chromium is not installed.
"""
import base64
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

CHROMIUM = shutil.which("chromium")
if not CHROMIUM:
    print("SKIP: chromium no está instalado")
    sys.exit(77)

zelvo, servicio = sys.argv[1], sys.argv[2]
capturas = sys.argv[3] if len(sys.argv) > 3 else None
T = tempfile.mkdtemp(prefix="navegador-", dir=os.environ.get("HOME"))
registro = os.path.join(T, "registro")
procesos = []


class Fallo(Exception):
    pass


def esperar(condicion, segundos=60, que="la condición"):
    """Waits for condicion() to return something true, polling; generous for a busy machine."""
    fin = time.monotonic() + segundos
    while True:
        r = condicion()
        if r:
            return r
        if time.monotonic() > fin:
            raise Fallo("no llegó " + que)
        time.sleep(0.1)


def leer(ruta):
    try:
        with open(ruta, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Chromium:
    """A headless Chromium with the DevTools protocol on fds 3 (commands in) and 4 (answers out), each
    message ended by a NUL byte."""

    def __init__(self):
        self.perfil = tempfile.mkdtemp(prefix="perfil-", dir=T)
        entrada_hijo, self._w = os.pipe()
        self._r, salida_hijo = os.pipe()
        args = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-default-browser-check", "--user-data-dir=" + self.perfil,
                "--remote-debugging-pipe", "about:blank"]
        # The sandbox needs user namespaces that root does not get here; an ordinary user keeps it.
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def en_hijo():
            os.dup2(entrada_hijo, 3)
            os.dup2(salida_hijo, 4)

        self.log = open(os.path.join(T, "chromium.log"), "w")
        self.proceso = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=en_hijo, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.log)
        procesos.append(self.proceso)
        os.close(entrada_hijo)
        os.close(salida_hijo)
        self._buf = b""
        self._n = 0
        self.eventos = []

    def _leer(self, limite):
        fin = time.monotonic() + limite
        while b"\0" not in self._buf:
            r, _, _ = select.select([self._r], [], [], max(0.0, fin - time.monotonic()))
            if not r:
                return None
            d = os.read(self._r, 1 << 20)
            if not d:
                raise Fallo("chromium cerró el protocolo:\n" + leer(self.log.name))
            self._buf += d
        mensaje, self._buf = self._buf.split(b"\0", 1)
        m = json.loads(mensaje)
        if "method" in m:
            self.eventos.append(m)
        return m

    def orden(self, metodo, sesion=None, **params):
        self._n += 1
        n = self._n
        m = {"id": n, "method": metodo, "params": params}
        if sesion:
            m["sessionId"] = sesion
        os.write(self._w, json.dumps(m).encode() + b"\0")
        fin = time.monotonic() + 60
        while time.monotonic() < fin:
            r = self._leer(fin - time.monotonic())
            if r and r.get("id") == n:
                if "error" in r:
                    raise Fallo(metodo + ": " + json.dumps(r["error"]))
                return r.get("result", {})
        raise Fallo("chromium no respondió a " + metodo)

    def evento(self, cumple, desde=0, segundos=60, que="el evento"):
        """Waits for an event for which cumple(event) is true, looking first at those already read from
        the index desde on."""
        fin = time.monotonic() + segundos
        k = desde
        while True:
            while k < len(self.eventos):
                e = self.eventos[k]
                k += 1
                if cumple(e):
                    return e
            if time.monotonic() > fin:
                raise Fallo("chromium no dio " + que)
            self._leer(min(0.2, max(0.0, fin - time.monotonic())))

    def bombear(self):
        """Reads the events waiting on the pipe without blocking."""
        while self._leer(0) is not None:
            pass

    def pestana(self):
        t = self.orden("Target.createTarget", url="about:blank")["targetId"]
        s = self.orden("Target.attachToTarget", targetId=t, flatten=True)["sessionId"]
        for dominio in ("Page", "Runtime", "Log", "Network"):
            self.orden(dominio + ".enable", s)
        self.orden("Emulation.setDeviceMetricsOverride", s, width=1000, height=760, deviceScaleFactor=1,
                   mobile=False)
        return s

    def cerrar(self):
        try:
            self.orden("Browser.close")
            self.proceso.wait(30)
        except Exception:
            self.proceso.kill()


def errores_consola(eventos, sesion):
    """Console errors and failed loads the page reported: the console API, exceptions and the log."""
    salida = []
    for e in eventos:
        if e.get("sessionId") != sesion:
            continue
        p = e.get("params", {})
        if e["method"] == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert"):
            salida.append("console." + p["type"] + ": " + " ".join(str(a.get("value", a.get("description")))
                                                                   for a in p.get("args", [])))
        elif e["method"] == "Runtime.exceptionThrown":
            salida.append("excepción: " + json.dumps(p.get("exceptionDetails", {}))[:400])
        elif e["method"] == "Log.entryAdded" and p["entry"].get("level") == "error":
            salida.append("log: " + p["entry"].get("text", "") + " " + p["entry"].get("url", ""))
    return salida


class Pagina:
    def __init__(self, cromo, sesion):
        self.c, self.s = cromo, sesion

    def evaluar(self, expresion):
        r = self.c.orden("Runtime.evaluate", self.s, expression=expresion, returnByValue=True)
        if "exceptionDetails" in r:
            raise Fallo("la página no evaluó " + expresion + ": " + json.dumps(r["exceptionDetails"])[:300])
        return r["result"].get("value")

    def ir(self, url):
        desde = len(self.c.eventos)
        r = self.c.orden("Page.navigate", self.s, url=url)
        if r.get("errorText"):
            raise Fallo("no se abrió " + url + ": " + r["errorText"])
        self.cargada(desde)

    def cargada(self, desde):
        self.c.evento(lambda e: e.get("sessionId") == self.s and e["method"] == "Page.loadEventFired", desde,
                      que="la carga de la página")

    def centro(self, selector):
        caja = self.evaluar("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2, r.width, r.height]; })()"
                            % json.dumps(selector))
        if not caja or caja[2] <= 0 or caja[3] <= 0:
            raise Fallo(selector + " no se ve en la página")
        return caja[0], caja[1]

    def pulsar(self, selector):
        x, y = self.centro(selector)
        for tipo in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.c.orden("Input.dispatchMouseEvent", self.s, type=tipo, x=x, y=y, button="left",
                         clickCount=0 if tipo == "mouseMoved" else 1)

    def escribir(self, texto):
        for letra in texto:
            self.c.orden("Input.dispatchKeyEvent", self.s, type="keyDown", text=letra, key=letra)
            self.c.orden("Input.dispatchKeyEvent", self.s, type="keyUp", key=letra)

    def foto(self, nombre):
        datos = self.c.orden("Page.captureScreenshot", self.s, format="png")["data"]
        png = base64.b64decode(datos)
        if not png.startswith(b"\x89PNG"):
            raise Fallo("la foto de " + nombre + " no es un PNG")
        if capturas:
            os.makedirs(capturas, exist_ok=True)
            with open(os.path.join(capturas, nombre + ".png"), "wb") as f:
                f.write(png)
        return png


# The browser button is the first stop of Tab; while it is busy, "Cancelar" is the next one. "Cancelar"
# hides with the focus, and Tab finds the browser button again; an attempt that ends otherwise leaves
# the focus on the browser button.
TECLAS_NAVEGADOR = ("Tab", "space")
TECLAS_CANCELAR = ("Tab", "space")
TECLAS_OTRA_VEZ = ("space",)


# --- the desktop entry's Exec= line, read as a launcher does ------------------------------------------

def exec_de_entrada(ruta):
    """The argument vector of the entry's Exec= key, with %u still in it as its own argument."""
    valor = None
    grupo = None
    for linea in leer(ruta).splitlines():
        if linea.startswith("["):
            grupo = linea.strip()
        elif grupo == "[Desktop Entry]" and linea.startswith("Exec="):
            valor = linea[len("Exec="):]
    if valor is None:
        raise Fallo("la entrada " + ruta + " no tiene Exec=")
    # First the escapes of a string value, then the quoting of the command line.
    texto, k = "", 0
    while k < len(valor):
        if valor[k] == "\\" and k + 1 < len(valor):
            texto += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(valor[k + 1], "\\" + valor[k + 1])
            k += 2
        else:
            texto += valor[k]
            k += 1
    argumentos, actual, hay, k = [], "", False, 0
    while k < len(texto):
        ch = texto[k]
        if ch == '"':
            hay = True
            k += 1
            while k < len(texto) and texto[k] != '"':
                if texto[k] == "\\" and k + 1 < len(texto) and texto[k + 1] in '"`$\\':
                    k += 1
                actual += texto[k]
                k += 1
            if k >= len(texto):
                raise Fallo("Exec= con comillas sin cerrar: " + valor)
            k += 1
        elif ch == " ":
            if hay:
                argumentos.append(actual)
            actual, hay = "", False
            k += 1
        else:
            actual += ch
            hay = True
            k += 1
    if hay:
        argumentos.append(actual)
    return argumentos


def lanzar_entrada(ruta, direccion):
    """Runs the entry for one address, as the desktop does when a page sends the browser to it."""
    argv = []
    for a in exec_de_entrada(ruta):
        if a == "%u":
            argv.append(direccion)
        elif "%" in a:
            a = a.replace("%%", "\0")
            if "%" in a:
                raise Fallo("código de campo inesperado en Exec=: " + a)
            argv.append(a.replace("\0", "%"))
        else:
            argv.append(a)
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       timeout=60)
    if r.returncode != 0:
        raise Fallo("la entrada terminó con " + str(r.returncode) + ": " + r.stdout.decode(errors="replace"))


# --- the client and its service -------------------------------------------------------------------------

def json_de(metodo, url, cuerpo=None, token=None):
    datos = json.dumps(cuerpo).encode() if cuerpo is not None else None
    req = urllib.request.Request(url, data=datos, method=metodo)
    req.add_header("Accept", "application/json")
    if datos is not None:
        req.add_header("Content-Type", "application/json")
    if token:
        req.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(req, timeout=60) as r:
            return r.status, json.loads(r.read() or b"null")
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read() or b"null")


def pantallas():
    return re.findall(r"^pantalla (\S+)$", leer(registro), re.M)


def ingreso():
    """The sign-in screen's last state as the client logged it: (state, error text)."""
    lineas = re.findall(r"^ingreso (\S+) ?(.*)$", leer(registro), re.M)
    return lineas[-1] if lineas else None


def esperar_ingreso(estado, error="", que=""):
    try:
        esperar(lambda: ingreso() == (estado, error), 60)
    except Fallo:
        raise Fallo("el ingreso no quedó %s %r %s: es %r" % (estado, error, que, ingreso()))


def tecla(ventana, *teclas):
    subprocess.run(["xdotool", "windowfocus", "--sync", ventana], check=True, timeout=30)
    for t in teclas:
        subprocess.run(["xdotool", "key", "--clearmodifiers", t], check=True, timeout=30)
        time.sleep(0.15)


def main():
    bin_ = os.path.join(T, "bin")
    os.makedirs(bin_)
    abiertas = os.path.join(T, "abiertas")
    # The desktop's opener, standing in for xdg-open: each address goes on a line of its own, whole.
    with open(os.path.join(bin_, "xdg-open"), "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % abiertas)
    os.chmod(os.path.join(bin_, "xdg-open"), 0o755)

    log_servicio = open(os.path.join(T, "servicio.log"), "w")
    sv = subprocess.Popen([servicio, "--datos", os.path.join(T, "datos"), "--puerto", "0", "--demo"],
                          stdout=log_servicio, stderr=subprocess.STDOUT)
    procesos.append(sv)
    puerto = esperar(lambda: (re.search(r"escuchando en http://127\.0\.0\.1:(\d+)", leer(log_servicio.name))
                              or [None, None])[1], que="el servicio")
    base = "http://127.0.0.1:" + puerto

    entorno = dict(os.environ, PATH=bin_ + ":" + os.environ["PATH"], ZELVO_PRUEBA_BASE=base,
                   ZELVO_PRUEBA_REGISTRO=registro)
    os.environ.update(PATH=entorno["PATH"], ZELVO_PRUEBA_BASE=base, ZELVO_PRUEBA_REGISTRO=registro)
    salida = open(os.path.join(T, "salida"), "w")
    cliente = subprocess.Popen([zelvo], env=entorno, stdout=salida, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL)
    procesos.append(cliente)
    ventana = subprocess.run([os.path.join(os.path.dirname(os.path.abspath(__file__)), "ventana_x.sh"), "^Zelvo$",
                              "90"], stdout=subprocess.PIPE, text=True).stdout.strip()
    if not ventana:
        raise Fallo("no apareció la ventana del cliente")
    entrada = os.path.join(os.environ["XDG_DATA_HOME"], "applications", "app.qn.zelvo.zelvo.desktop")
    esperar(lambda: os.path.exists(entrada), que="la entrada de escritorio")

    esperar_ingreso("libre", que="al empezar")
    cromo = Chromium()
    pag = None
    sesiones = []

    def abrir_desde_cliente(teclas):
        """The browser button, by keys. Opens in this browser the address the opener got; returns its
        state."""
        antes = len(leer(abiertas).splitlines())
        if ingreso() is None or ingreso()[0] != "libre":
            raise Fallo("el ingreso no está libre: %r" % (ingreso(),))
        tecla(ventana, *teclas)
        linea = esperar(lambda: leer(abiertas).splitlines()[antes:antes + 1], que="la dirección al navegador")[0]
        u = urllib.parse.urlsplit(linea)
        q = urllib.parse.parse_qs(u.query)
        if u.scheme + "://" + u.netloc + u.path != base + "/app/conectar":
            raise Fallo("el cliente abrió otra dirección: " + linea)
        if q.get("redirect_uri") != ["zelvo://callback"] or len(q.get("state", [""])[0]) != 22:
            raise Fallo("dirección de ingreso inesperada: " + linea)
        esperar_ingreso("navegador", que="al abrir el navegador")
        # Each address opens in a new tab, as a browser does with what the desktop hands it.
        nonlocal pag
        pag = Pagina(cromo, cromo.pestana())
        sesiones.append(pag.s)
        pag.ir(linea)
        if pag.evaluar("document.title") != "Zelvo · Iniciar sesión":
            raise Fallo("la página de ingreso no cargó: " + pag.evaluar("document.title"))
        return q["state"][0]

    def llenar(usuario, clave):
        """Fills the page in with mouse and keys; returns the zelvo:// address, or None when the page
        loaded again instead."""
        pag.pulsar("#usuario")
        pag.escribir(usuario)
        pag.pulsar("#clave")
        pag.escribir(clave)
        desde = len(cromo.eventos)
        pag.pulsar("button[type=submit]")

        def fin(e):
            if e.get("sessionId") != pag.s:
                return False
            if e["method"] == "Network.requestWillBeSent" and e["params"]["request"]["url"].startswith("zelvo:"):
                return True
            return e["method"] == "Page.loadEventFired"

        e = cromo.evento(fin, desde, que="la respuesta del formulario")
        if e["method"] == "Network.requestWillBeSent":
            # The form's answer itself sends the browser there, not a script of the page.
            if e["params"].get("redirectResponse", {}).get("status") != 302:
                raise Fallo("zelvo:// no llegó como respuesta 302 del formulario: " + json.dumps(e)[:400])
            return e["params"]["request"]["url"]
        return None

    def sigue_en_ingreso(por):
        if "InicioPage" in pantallas():
            raise Fallo(por + " el cliente dejó el ingreso")

    # Row: wrong password. The page says so and the client stays on sign-in, still waiting.
    abrir_desde_cliente(TECLAS_NAVEGADOR)
    if llenar("ana@zelvo.test", "no-es-la-clave") is not None:
        raise Fallo("una clave incorrecta volvió a la aplicación")
    aviso = pag.evaluar("document.querySelector('p.error')?.textContent ?? ''")
    if aviso != "Usuario o contraseña incorrectos.":
        raise Fallo("la página no dice que la clave es incorrecta: " + repr(aviso))
    pag.foto("navegador_clave_incorrecta")
    sigue_en_ingreso("con la clave incorrecta")
    if ingreso() != ("navegador", ""):
        raise Fallo("con la clave incorrecta el cliente dejó de esperar: %r" % (ingreso(),))

    # Row: the client's "Cancelar" ends the wait without a message; the browser button works again,
    # with a new state.
    tecla(ventana, *TECLAS_CANCELAR)
    esperar_ingreso("libre", que="tras cancelar")
    segundo = abrir_desde_cliente(TECLAS_NAVEGADOR)
    sigue_en_ingreso("tras cancelar")

    # Row: a stale state. This attempt's return is kept back, the attempt cancelled, and handed to the
    # next one: the client refuses it and stays on sign-in, without spending its code.
    viejo = llenar("ana@zelvo.test", "ana-demo")
    if not viejo:
        raise Fallo("la página no volvió a la aplicación con la clave correcta")
    q = urllib.parse.parse_qs(urllib.parse.urlsplit(viejo).query)
    if q.get("state") != [segundo] or len(q.get("code", [""])[0]) < 20:
        raise Fallo("el retorno no trae el código y el estado del intento: " + viejo)
    tecla(ventana, *TECLAS_CANCELAR)
    esperar_ingreso("libre", que="tras el segundo cancelar")
    tercero = abrir_desde_cliente(TECLAS_NAVEGADOR)
    if tercero == segundo:
        raise Fallo("dos intentos con el mismo estado")
    lanzar_entrada(entrada, viejo)
    esperar_ingreso("libre", "Respuesta no válida del navegador. Intente de nuevo.", "con el estado viejo")
    # The refusal ends the attempt: the button opens the browser again.
    cuarto = abrir_desde_cliente(TECLAS_OTRA_VEZ)
    sigue_en_ingreso("con un estado viejo")
    # Exchanged by the client, the code would be gone; here it is still there, and spent now.
    estado, r = json_de("POST", base + "/api/app/token", {"code": q["code"][0], "code_verifier": "x" * 43})
    if (estado, (r or {}).get("message", (r or {}).get("error"))) != (400, "El verificador no corresponde al código."):
        raise Fallo("el cliente canjeó el código de un estado viejo: %s %s" % (estado, r))

    # Row: the sign-in that succeeds, handed over through the entry, reaches the home screen.
    retorno = llenar("ana@zelvo.test", "ana-demo")
    if not retorno or urllib.parse.parse_qs(urllib.parse.urlsplit(retorno).query).get("state") != [cuarto]:
        raise Fallo("el retorno no trae el estado del intento: " + str(retorno))
    lanzar_entrada(entrada, retorno)
    esperar(lambda: "InicioPage" in pantallas(), 90, "la pantalla de inicio")
    if cliente.poll() is not None:
        raise Fallo("el cliente terminó")
    # The refused password comes back as a page with status 401, which the console reports as a failed
    # load; that one line on the first tab is the row's own answer, anything else is an error.
    esperado = "log: Failed to load resource: the server responded with a status of 401 (Unauthorized) " + \
        base + "/app/conectar"
    for k, s in enumerate(sesiones):
        errores = errores_consola(cromo.eventos, s)
        if k == 0:
            if errores.count(esperado) != 1:
                raise Fallo("la clave incorrecta no respondió 401: " + "; ".join(errores))
            errores.remove(esperado)
        if errores:
            raise Fallo("errores en la consola del ingreso: " + "; ".join(errores))

    # The service's other pages, each in a tab of its own in the same browser: pictured, no console error.
    estado, r = json_de("POST", base + "/api/auth/login", {"username": "ana@zelvo.test", "password": "ana-demo"})
    token = r["token"]
    estado, lista = json_de("GET", base + "/api/files", token=token)
    items = lista if isinstance(lista, list) else next(v for v in lista.values() if isinstance(v, list))
    archivos = [i for i in items if i.get("type", i.get("tipo")) != "folder" and i.get("preview")]
    archivos.sort(key=lambda i: i.get("img_preview") is None)
    if not archivos:
        raise Fallo("la demo no tiene archivos en la raíz: " + json.dumps(lista)[:300])
    estado, r = json_de("GET", base + "/api/files/share?preview=" + urllib.parse.quote(archivos[0]["preview"]),
                        token=token)
    if estado != 200:
        raise Fallo("no se publicó el enlace: %s %s" % (estado, r))
    for nombre, url, titulo in (("navegador_terminos", base + "/terminos", "Términos de uso · Zelvo"),
                                ("navegador_privacidad", base + "/privacidad", "Privacidad · Zelvo"),
                                ("navegador_archivo_publico", r["url"], None)):
        t = cromo.pestana()
        p = Pagina(cromo, t)
        p.ir(url)
        # Images and the rest the page loads count too.
        p.evaluar("Promise.all([...document.images].map(i => i.decode().catch(() => null)))")
        cromo.bombear()
        visto = p.evaluar("document.title")
        if titulo and visto != titulo:
            raise Fallo("%s: título %r" % (url, visto))
        if not titulo and visto != archivos[0].get("name", archivos[0].get("nombre")) + " · Zelvo":
            raise Fallo("la página pública no lleva el nombre del archivo: %r" % visto)
        rotas = p.evaluar("[...document.images].filter(i => !i.complete || i.naturalWidth === 0).map(i => i.src)")
        if rotas:
            raise Fallo(url + ": imágenes que no cargaron: " + ", ".join(rotas))
        p.foto(nombre)
        cromo.bombear()
        errores = errores_consola(cromo.eventos, t)
        if errores:
            raise Fallo(url + ": errores en la consola: " + "; ".join(errores))
    cromo.cerrar()
    print("correcto")


if __name__ == "__main__":
    try:
        main()
    except Fallo as e:
        print("FALLO:", e)
        for nombre in ("salida", "registro", "abiertas", "servicio.log", "chromium.log"):
            print("---", nombre)
            print(leer(os.path.join(T, nombre))[-4000:])
        sys.exit(1)
    finally:
        for p in reversed(procesos):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(T, ignore_errors=True)

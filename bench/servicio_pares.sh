#!/usr/bin/env bash
# zelvo-servicio among many peers, in figures: a signed-in person's listing (20 of them: answered, median,
# maximum) without load and while 256 idle kept-alive connections, 256 slow bodies (8 addresses each) or
# 1,024 slow headers (249 addresses) are open; and a correct sign-in without and during a flood of wrong
# ones from 250 addresses. Ratios are of the same run; nothing is asserted.
#
# Usage: bench/servicio_pares.sh [--corta] [http://127.0.0.1:PORT]
#   With an address it probes a running service (or a front such as nginx before one) whose demo people
#   exist; the peers come from 127.0.x.y, so the address must be on loopback. Without one it builds and
#   starts its own service (ZELVO_SERVICIO=path to use an existing build; ZELVO_SERVICIO_ANTES=path runs
#   the same probe first on another build, e.g. an older one). --corta: 10 listings each, for CI (< 60 s).
#   A listing not answered within 5 s counts as not answered.
set -euo pipefail
cd "$(dirname "$0")/.."

CORTA=0
if [ "${1:-}" = "--corta" ]; then CORTA=1; shift; fi
DIRECCION=${1:-}

sondear() { # URL PID (PID: "" when the service is not ours)
  python3 - "$1" "$2" "$CORTA" <<'EOF'
import http.client, json, resource, socket, statistics, sys, time, urllib.parse

url, pid, corta = urllib.parse.urlparse(sys.argv[1]), sys.argv[2], sys.argv[3] == "1"
host, puerto = url.hostname, url.port or 80
veces = 10 if corta else 20

blando, duro = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (duro, duro))
servicio = "no medido (servicio ajeno)"
if pid:
    for l in open(f"/proc/{pid}/limits"):
        if l.startswith("Max open files"):
            servicio = "/".join(l.split()[3:5])
print(f"archivos abiertos (blando/duro): sonda {duro}/{duro} (antes {blando}), servicio {servicio}")

def conectar(desde, espera=30):
    return socket.create_connection((host, puerto), timeout=espera, source_address=(desde, 0))

def ingresar(usuario, clave, desde):
    t = time.monotonic()
    c = http.client.HTTPConnection(host, puerto, timeout=120, source_address=(desde, 0))
    c.request("POST", "/api/auth/login", json.dumps({"username": usuario, "password": clave}),
              {"Content-Type": "application/json", "Connection": "close"})
    r = c.getresponse()
    cuerpo = r.read()
    c.close()
    return r.status, time.monotonic() - t, cuerpo

def listados(token):
    tiempos, bien = [], 0
    for _ in range(veces):
        t = time.monotonic()
        try:
            c = http.client.HTTPConnection(host, puerto, timeout=5, source_address=("127.0.0.1", 0))
            c.request("GET", "/api/files", headers={"Authorization": "Bearer " + token})
            r = c.getresponse()
            r.read()
            c.close()
            bien += r.status == 200
        except OSError:
            pass
        tiempos.append(time.monotonic() - t)
    return bien, statistics.median(tiempos), max(tiempos)

estado, _, cuerpo = ingresar("ana@zelvo.test", "ana-demo", "127.0.0.1")
token = json.loads(cuerpo)["token"]

libre = listados(token)
print(f"listado sin carga:                        {libre[0]}/{veces}, mediana {libre[1] * 1000:6.1f} ms, máximo {libre[2] * 1000:6.1f} ms")

cargas = [
    ("256 inactivas de 8 direcciones", 256, 8, b"GET /privacidad HTTP/1.1\r\nHost: x\r\n\r\n", True),
    ("256 cuerpos lentos de 8 direcciones", 256, 8,
     b"POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{", False),
    ("1024 cabeceras lentas de 249 direcciones", 1024, 249, b"GET /api/files HTTP/1.1\r\nHost: x\r\n", False),
]
for nombre, cuantas, direcciones, peticion, responder in cargas:
    abiertas = []
    for i in range(cuantas):
        try:
            s = conectar(f"127.0.2.{1 + i % direcciones}")
            s.sendall(peticion)
            abiertas.append(s)
        except OSError:
            pass
    if responder:
        for s in abiertas:
            try:
                s.recv(65536)
            except OSError:
                pass
    # With the load in place, not while the service still takes in the burst of connections (about 50 ms
    # for 1,024); well within the 10 s a slow head may take.
    time.sleep(1)
    r = listados(token)
    print(f"listado con {nombre + ':':40} {r[0]}/{veces}, mediana {r[1] * 1000:6.1f} ms ({r[1] / libre[1]:5.1f}×), "
          f"máximo {r[2] * 1000:6.1f} ms ({r[2] / libre[2]:5.1f}×); {len(abiertas)} abiertas")
    for s in abiertas:
        s.close()

# A correct sign-in alone (median of 3), then during wrong ones from 250 addresses: a first one from each,
# then 300 more let go at once (the last byte of each), with the correct one right behind them.
solo = statistics.median(ingresar("ana@zelvo.test", "ana-demo", f"127.0.3.{1 + i}")[1] for i in range(3))
def ola(cuantas, desde):
    v = []
    for i in range(cuantas):
        s = conectar(f"127.0.4.{1 + i % 250}", 120)
        b = json.dumps({"username": f"nadie{desde + i}@zelvo.test", "password": "x"}).encode()
        p = (b"POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nConnection: close\r\n"
             b"Content-Length: " + str(len(b)).encode() + b"\r\n\r\n" + b)
        s.sendall(p[:-1])
        v.append((s, p[-1:]))
    for s, ultimo in v:
        s.sendall(ultimo)
    return [s for s, _ in v]
def respuestas(v):
    estados = {}
    for s in v:
        try:
            e = s.recv(16)[9:12].decode() or "cerrada"
        except OSError:
            e = "cortada"
        estados[e] = estados.get(e, 0) + 1
        s.close()
    return estados
primera = respuestas(ola(250, 1000))
segunda = ola(300, 0)
e, durante, _ = ingresar("ana@zelvo.test", "ana-demo", "127.0.3.9")
otras = respuestas(segunda)
print(f"ingreso correcto: solo {solo * 1000:.0f} ms; durante 300 fallidos de 250 direcciones {durante * 1000:.0f} ms "
      f"({durante / solo:.1f}×, estado {e}); respuestas a la avalancha {otras} (antes, una de cada dirección: {primera})")
EOF
}

if [ -n "$DIRECCION" ]; then
  sondear "$DIRECCION" ""
  exit 0
fi

SERVICIO=${ZELVO_SERVICIO:-}
if [ -z "$SERVICIO" ]; then
  cmake -S . -B build/bench-servicio -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_CLIENTE=OFF -DZELVO_TESTS=OFF >/dev/null
  cmake --build build/bench-servicio --target zelvo-servicio -j2 >/dev/null
  SERVICIO=build/bench-servicio/servicio/zelvo-servicio
fi

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench.XXXXXX")
PID=""
terminar() {
  if [ -n "$PID" ]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  rm -rf "$TRABAJO"
}
trap terminar EXIT

uno() { # BINARY LABEL
  rm -rf "$TRABAJO/datos"
  # Many wrong sign-ins from each address are the point here, not the per-address throttle.
  "$1" --puerto 0 --datos "$TRABAJO/datos" --demo --intentos-direccion 100 > "$TRABAJO/consola.txt" 2>&1 &
  PID=$!
  for _ in $(seq 100); do grep -q "Carla Vega" "$TRABAJO/consola.txt" 2>/dev/null && break; sleep 0.1; done
  local puerto
  puerto=$(grep -o 'http://127.0.0.1:[0-9]*' "$TRABAJO/consola.txt" | head -1 | sed 's/.*://')
  [ -n "$puerto" ] || { cat "$TRABAJO/consola.txt"; echo "el servicio no arrancó" >&2; exit 1; }
  echo "== $2 ($1)"
  sondear "http://127.0.0.1:$puerto" "$PID"
  kill "$PID"
  wait "$PID" 2>/dev/null || true
  PID=""
}

if [ -n "${ZELVO_SERVICIO_ANTES:-}" ]; then uno "$ZELVO_SERVICIO_ANTES" "antes"; fi
uno "$SERVICIO" "ahora"

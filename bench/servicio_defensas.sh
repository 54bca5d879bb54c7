#!/usr/bin/env bash
# zelvo-servicio as a small shared server, in figures: a listing's latency while 64 other peers hold slow
# requests open, how long slow requests are kept, 32 parallel correct sign-ins (peak memory, time), the
# sign-in time of known and unknown accounts, and how long a stop takes with idle connections open.
# Usage: bench/servicio_defensas.sh        (ZELVO_SERVICIO=path to use an existing build)
set -euo pipefail
cd "$(dirname "$0")/.."

SERVICIO=${ZELVO_SERVICIO:-}
if [ -z "$SERVICIO" ]; then
  cmake -S . -B build/bench-servicio -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVO_CLIENTE=OFF -DZELVO_TESTS=OFF >/dev/null
  cmake --build build/bench-servicio --target zelvo-servicio -j2 >/dev/null
  SERVICIO=build/bench-servicio/servicio/zelvo-servicio
fi

TRABAJO=$(mktemp -d "${TMPDIR:-/tmp}/zelvo-bench.XXXXXX")
PID=""
terminar() {
  [ -n "$PID" ] && kill "$PID" 2>/dev/null && wait "$PID" 2>/dev/null || true
  rm -rf "$TRABAJO"
}
trap terminar EXIT

"$SERVICIO" --puerto 0 --datos "$TRABAJO/datos" --demo > "$TRABAJO/consola.txt" 2>&1 &
PID=$!
for _ in $(seq 100); do grep -q "Carla Vega" "$TRABAJO/consola.txt" 2>/dev/null && break; sleep 0.1; done
PUERTO=$(grep -o 'http://127.0.0.1:[0-9]*' "$TRABAJO/consola.txt" | head -1 | sed 's/.*://')
[ -n "$PUERTO" ] || { cat "$TRABAJO/consola.txt"; echo "el servicio no arrancó" >&2; exit 1; }

python3 - "$PUERTO" "$PID" <<'EOF'
import http.client, json, os, socket, statistics, sys, threading, time

puerto, pid = int(sys.argv[1]), int(sys.argv[2])

# The service and its helper process (the password checks).
def procesos():
    return [pid] + [int(h) for h in open(f"/proc/{pid}/task/{pid}/children").read().split()]

def pico_mib():
    total = 0
    for p in procesos():
        for l in open(f"/proc/{p}/status"):
            if l.startswith("VmHWM:"):
                total += int(l.split()[1])
    return total // 1024

def ingresar(usuario, clave, desde="127.0.0.1"):
    c = http.client.HTTPConnection("127.0.0.1", puerto, timeout=600, source_address=(desde, 0))
    t = time.monotonic()
    c.request("POST", "/api/auth/login", json.dumps({"username": usuario, "password": clave}),
              {"Content-Type": "application/json"})
    r = c.getresponse()
    cuerpo = r.read()
    return r.status, time.monotonic() - t, cuerpo

def listar(token):
    c = http.client.HTTPConnection("127.0.0.1", puerto, timeout=120)
    t = time.monotonic()
    c.request("GET", "/api/files", headers={"Authorization": "Bearer " + token})
    r = c.getresponse()
    r.read()
    return r.status, time.monotonic() - t

estado, _, cuerpo = ingresar("ana@zelvo.test", "ana-demo")
token = json.loads(cuerpo)["token"]

libre = sorted(listar(token)[1] for _ in range(20))
lentas = []
for i in range(64):
    s = socket.create_connection(("127.0.0.1", puerto), source_address=(f"127.0.0.{2 + i}", 0))
    s.send(b"GET /api/files HTTP/1.1\r\nHost: x\r\n" if i % 2 else
           b"POST /api/auth/login HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n{")
    lentas.append(s)
for i in range(48):
    s = socket.create_connection(("127.0.0.1", puerto), source_address=("127.0.0.100", 0))
    s.send(b"GET / HTTP/1.1\r\n")
    lentas.append(s)
cargado = sorted(listar(token)[1] for _ in range(20))
print("listado desde 127.0.0.1 (mediana / máximo de 20):")
print(f"  sin otros pares:                         {statistics.median(libre) * 1000:7.1f} / {libre[-1] * 1000:7.1f} ms")
print(f"  con 64 pares lentos + 48 de uno solo:    {statistics.median(cargado) * 1000:7.1f} / {cargado[-1] * 1000:7.1f} ms")
t = time.monotonic()
for s in lentas[:64]:
    s.settimeout(120)
    try:
        while s.recv(4096):
            pass
    except OSError:
        pass
print(f"  las 64 peticiones lentas cerradas por el servicio tras {time.monotonic() - t:.1f} s")
for s in lentas:
    s.close()

# 32 parallel correct sign-ins; the peak counter starts over first.
for p in procesos():
    with open(f"/proc/{p}/clear_refs", "w") as f:
        f.write("5")
antes = pico_mib()
tiempos, estados, reintentos = [], [], []
def uno():
    # A full sign-in queue answers 429 with Retry-After: come back then, as a client would.
    t = time.monotonic()
    for _ in range(50):
        e, d, _ = ingresar("ana@zelvo.test", "ana-demo")
        if e != 429:
            break
        reintentos.append(1)
        time.sleep(1)
    estados.append(e)
    tiempos.append(time.monotonic() - t)
t = time.monotonic()
hilos = [threading.Thread(target=uno) for _ in range(32)]
[h.start() for h in hilos]
[h.join() for h in hilos]
total = time.monotonic() - t
print(f"32 ingresos correctos en paralelo: {estados.count(200)}/32 con 200 en {total:.1f} s "
      f"(respuesta: mediana {statistics.median(tiempos):.2f} s, máxima {max(tiempos):.2f} s; {len(reintentos)} 429 reintentados); "
      f"memoria pico {pico_mib()} MiB (antes {antes} MiB)")

# Known and unknown accounts, four attempts each (fewer than the throttle allows), interleaved; each pair
# from an address of its own, so no address reaches its limit either.
conocidas, desconocidas = [], []
for vuelta in range(4):
    for i, correo in enumerate(["ana@zelvo.test", "bruno@zelvo.test", "carla@zelvo.test"]):
        desde = f"127.0.1.{1 + vuelta * 3 + i}"
        conocidas.append(ingresar(correo, "mala", desde)[1])
        desconocidas.append(ingresar(f"nadie{vuelta}-{i}@zelvo.test", "mala", desde)[1])
mc, md = statistics.median(conocidas), statistics.median(desconocidas)
print(f"ingreso fallido, mediana de 12: cuenta conocida {mc * 1000:.0f} ms, desconocida {md * 1000:.0f} ms "
      f"(desconocida/conocida = {md / mc:.2f})")

# A stop with idle kept-alive connections open.
inactivas = []
for _ in range(8):
    s = socket.create_connection(("127.0.0.1", puerto))
    s.send(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
    s.recv(65536)
    inactivas.append(s)
t = time.monotonic()
os.kill(pid, 15)
while os.path.exists(f"/proc/{pid}") and open(f"/proc/{pid}/stat").read().split()[2] != "Z":
    time.sleep(0.01)
print(f"detención con 8 conexiones inactivas abiertas: {time.monotonic() - t:.2f} s")
EOF

"""Idle keep-alive connections: what each costs the service once it has
answered one /health on it, and whether a new client is still answered at
once. nginx holding the same connections is the reference."""
import os
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from stream_common import Service, rss_kib, threads

build = os.path.abspath(sys.argv[1])
CONNECTIONS = 2000
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
REQUEST = b"GET %s HTTP/1.1\r\nHost: bench\r\n\r\n"


def one_request(sock, path):
    sock.sendall(REQUEST % path)
    data = b""
    while b"\r\n\r\n" not in data or not data.endswith(b"OK"):
        chunk = sock.recv(4096)
        if not chunk:
            raise RuntimeError("connection closed after %r" % data)
        data += chunk


def connect(port, path):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    one_request(sock, path)
    return sock


def fresh_request_ms(port, path):
    started = time.monotonic()
    with connect(port, path):
        return (time.monotonic() - started) * 1000


def measure(port, path, pids):
    """KiB per connection past the first, threads, and a new request's time."""
    first = connect(port, path)
    time.sleep(0.3)
    before = sum(rss_kib(p) for p in pids())
    socks = [first] + [connect(port, path) for _ in range(CONNECTIONS - 1)]
    time.sleep(1.0)
    after = sum(rss_kib(p) for p in pids())
    thread_count = sum(threads(p) for p in pids())
    latency = fresh_request_ms(port, path)
    for s in socks:
        s.close()
    return (after - before) / (CONNECTIONS - 1), thread_count, latency


def velmora_round():
    with Service(binary=os.path.join(build, "velmora")) as svc:
        svc.wait_for_log("Ready to accept")
        return measure(8080, b"/health", lambda: [svc.proc.pid])


def nginx_round():
    conf_dir = tempfile.mkdtemp(prefix="velmora-nginx-")
    conf = os.path.join(conf_dir, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""worker_processes 2; daemon off; pid %(d)s/nginx.pid; error_log %(d)s/error.log;
worker_rlimit_nofile 8192;
events { worker_connections 4096; }
http { access_log %(d)s/access.log; keepalive_timeout 300s; keepalive_requests 100000;
  server { listen 127.0.0.1:8090;
  location / { default_type text/plain; return 200 "OK"; } } }
""" % {"d": conf_dir})
    proc = subprocess.Popen(["nginx", "-c", conf, "-p", conf_dir],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)

    def pids():  # the master and its workers
        out = subprocess.run(["pgrep", "-P", str(proc.pid)], capture_output=True, text=True).stdout
        return [proc.pid] + [int(p) for p in out.split()]
    try:
        return measure(8090, b"/", pids)
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(conf_dir, ignore_errors=True)


def summary(values, fmt):
    return ("median " + fmt + ", spread " + fmt + "-" + fmt) % (
        statistics.median(values), min(values), max(values))


soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
v_kib, v_threads, v_ms, n_kib, ratios = [], [], [], [], []
for i in range(ROUNDS):
    kib, thread_count, ms = velmora_round()
    nkib, _, _ = nginx_round()
    v_kib.append(kib)
    v_threads.append(thread_count)
    v_ms.append(ms)
    n_kib.append(nkib)
    ratios.append(kib / nkib if nkib > 0 else float("inf"))
    print("round %d: velmora %.1f KiB/connection, %d threads, new /health in %.1f ms; nginx %.1f KiB/connection"
          % (i + 1, kib, thread_count, ms, nkib))
print("velmora with %d keep-alive connections: %s KiB each (goal <= 16), threads %s (goal <= 16),"
      " new /health %s ms" % (CONNECTIONS, summary(v_kib, "%.1f"), summary(v_threads, "%d"),
                              summary(v_ms, "%.1f")))
print("nginx (access log to a file): %s KiB per connection" % summary(n_kib, "%.1f"))
print("ratio velmora/nginx KiB per connection: %s" % summary(ratios, "%.2f"))

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
from velmora_harness import Service  # noqa: E402

build = os.path.abspath(sys.argv[1])
DURATION, CONNECTIONS, THREADS = "10s", 64, 2
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))


def wrk(url):
    out = subprocess.run(["wrk", "-t%d" % THREADS, "-c%d" % CONNECTIONS, "-d" + DURATION, "--latency", url],
                         capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+(\S+)", out).group(1)
    return rps, p99


def nginx():
    """nginx with two workers, writing an access log line per request to a
    file, as Velmora writes its log file."""
    conf_dir = tempfile.mkdtemp(prefix="velmora-nginx-")
    conf = os.path.join(conf_dir, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""worker_processes 2; daemon off; pid %(d)s/nginx.pid; error_log %(d)s/error.log;
events { worker_connections 1024; }
http { access_log %(d)s/access.log; server { listen 127.0.0.1:8090;
  location / { default_type text/plain; return 200 "OK"; } } }
""" % {"d": conf_dir})
    proc = subprocess.Popen(["nginx", "-c", conf, "-p", conf_dir],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return proc, conf_dir


def velmora_round():
    with Service(binary=os.path.join(build, "velmora")) as svc:
        svc.wait_for_log("Ready to accept")
        return wrk("http://127.0.0.1:8080/health")


def nginx_round():
    proc, conf_dir = nginx()
    time.sleep(0.5)
    try:
        return wrk("http://127.0.0.1:8090/")
    finally:
        proc.terminate()  # the master takes its workers down with it
        proc.wait()
        shutil.rmtree(conf_dir, ignore_errors=True)


def summary(values):
    return "median %.0f, spread %.0f-%.0f" % (statistics.median(values), min(values), max(values))


# Alternating rounds, so that a noisy moment hits both sides.
velmora, nginx_rps, ratios = [], [], []
for i in range(ROUNDS):
    v_rps, v_p99 = velmora_round()
    n_rps, n_p99 = nginx_round()
    velmora.append(v_rps)
    nginx_rps.append(n_rps)
    ratios.append(v_rps / n_rps)
    print("round %d: velmora %.0f requests/s (p99 %s), nginx %.0f requests/s (p99 %s), ratio %.2f"
          % (i + 1, v_rps, v_p99, n_rps, n_p99, v_rps / n_rps))
print("velmora /health: %s requests/s" % summary(velmora))
print("nginx 2-byte body, access log to a file: %s requests/s" % summary(nginx_rps))
print("ratio velmora/nginx: median %.2f, spread %.2f-%.2f (goal >= 0.70)"
      % (statistics.median(ratios), min(ratios), max(ratios)))

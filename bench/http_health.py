import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
from velmora_harness import Service  # noqa: E402

build = sys.argv[1]
DURATION, CONNECTIONS, THREADS = "10s", 64, 2


def wrk(url):
    out = subprocess.run(["wrk", "-t%d" % THREADS, "-c%d" % CONNECTIONS, "-d" + DURATION, "--latency", url],
                         capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    p99 = re.search(r"99%\s+(\S+)", out).group(1)
    return rps, p99


def nginx():
    conf_dir = tempfile.mkdtemp(prefix="velmora-nginx-")
    conf = os.path.join(conf_dir, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""worker_processes 2; daemon off; pid %(d)s/nginx.pid; error_log %(d)s/error.log;
events { worker_connections 1024; }
http { access_log off; server { listen 127.0.0.1:8090;
  location / { default_type text/plain; return 200 "OK"; } } }
""" % {"d": conf_dir})
    return subprocess.Popen(["nginx", "-c", conf, "-p", conf_dir], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


with Service(binary=os.path.join(build, "velmora")) as svc:
    svc.wait_for_log("Ready to accept")
    v_rps, v_p99 = wrk("http://127.0.0.1:8080/health")
proc = nginx()
time.sleep(0.5)
try:
    n_rps, n_p99 = wrk("http://127.0.0.1:8090/")
finally:
    proc.terminate()  # the master takes its workers down with it
    proc.wait()
print("velmora /health: %.0f requests/s, p99 %s" % (v_rps, v_p99))
print("nginx 2-byte body: %.0f requests/s, p99 %s" % (n_rps, n_p99))
print("ratio velmora/nginx: %.2f (goal >= 0.70)" % (v_rps / n_rps))

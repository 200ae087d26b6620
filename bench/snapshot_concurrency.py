import os
import shutil
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
from camera_fixtures import fake_ffmpeg  # noqa: E402
from velmora_harness import Service, get  # noqa: E402

build = os.path.abspath(sys.argv[1])
# As many as the service runs ffmpeg for at once.
CLIENTS, SIZE = 32, 1_000_000
TARGET = "/camera/snapshot?host=10.0.0.2&user=admin&pass=secret"


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


tools = tempfile.mkdtemp(prefix="velmora-bench-")
try:
    os.chmod(tools, 0o755)
    # 1 MB of picture, written after a short pause so that all requests
    # overlap.
    fake = fake_ffmpeg(tools, "sleep 0.5; head -c %d /dev/zero" % SIZE)
    with Service(binary=os.path.join(build, "velmora"), env={"FFMPEG_PATH": fake}) as svc:
        svc.wait_for_log("Ready to accept")
        idle = peak_kib(svc.proc.pid)
        results = [None] * CLIENTS

        def client(i):
            reply = get(TARGET, timeout=60)
            results[i] = (reply.status, len(reply.body))

        start = time.perf_counter()
        threads = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        elapsed = time.perf_counter() - start
        peak = peak_kib(svc.proc.pid)
    ok = sum(1 for r in results if r == (200, SIZE))
    print("%d concurrent snapshots of %d bytes: %d answered 200 with the whole picture in %.2f s"
          % (CLIENTS, SIZE, ok, elapsed))
    print("service peak memory: %.1f MiB (%.1f MiB before the requests); "
          "ratio peak/pictures held %.2f" % (peak / 1024, idle / 1024,
                                             (peak - idle) * 1024 / (CLIENTS * SIZE)))
    if ok != CLIENTS:
        sys.exit(1)
finally:
    shutil.rmtree(tools, ignore_errors=True)

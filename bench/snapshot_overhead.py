import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
from camera_fixtures import RtspCamera, fake_ffmpeg  # noqa: E402
from velmora_harness import Service, get  # noqa: E402

build = os.path.abspath(sys.argv[1])
BIN = os.path.join(build, "velmora")
USER, PASSWORD = "admin", "bench: p@ss"
GOAL_MS = 5.0


def snapshot_args(url):
    return ["-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", url,
            "-map", "0:v:0", "-frames:v", "1", "-q:v", "2", "-f", "image2pipe",
            "-c:v", "mjpeg", "pipe:1"]


def timed(fn):
    start = time.perf_counter()
    fn()
    return (time.perf_counter() - start) * 1000.0


def compare(label, ffmpeg, host, runs):
    """Alternates direct runs and service requests, so that drift of the
    machine's load hits both alike, and prints the two medians."""
    url = "rtsp://%s:%s@%s/stream2" % (urllib.parse.quote(USER, safe=""),
                                       urllib.parse.quote(PASSWORD, safe=""), host)
    target = "/camera/snapshot?" + urllib.parse.urlencode(
        {"host": host, "user": USER, "pass": PASSWORD, "stream": "stream2"})

    def direct():
        out = subprocess.run([ffmpeg] + snapshot_args(url), stdin=subprocess.DEVNULL,
                             capture_output=True, check=True).stdout
        assert out, "ffmpeg gave no picture"

    def service():
        reply = get(target, timeout=60)
        assert reply.status == 200, reply.text

    direct()
    service()  # warm-up: first connection, page cache
    direct_ms, service_ms = [], []
    for i in range(runs):
        # Each goes first half of the time: the camera may still be tearing
        # down the previous session when the next one starts.
        if i % 2 == 0:
            direct_ms.append(timed(direct))
            service_ms.append(timed(service))
        else:
            service_ms.append(timed(service))
            direct_ms.append(timed(direct))
    d, s = statistics.median(direct_ms), statistics.median(service_ms)
    if os.environ.get("BENCH_VERBOSE"):
        print("direct", [round(x) for x in direct_ms], "service", [round(x) for x in service_ms])
    print("%s: direct ffmpeg median %.1f ms, /camera/snapshot median %.1f ms (%d runs each)"
          % (label, d, s, runs))
    print("%s: added %.1f ms (goal <= %.0f ms), ratio service/direct %.3f"
          % (label, s - d, GOAL_MS, s / d))


real_ffmpeg = shutil.which("ffmpeg")
with RtspCamera(port=8554, user=USER, password=PASSWORD) as camera:
    with Service(binary=BIN, env={"FFMPEG_PATH": real_ffmpeg}) as svc:
        svc.wait_for_log("Ready to accept")
        compare("RTSP stand-in, real ffmpeg", real_ffmpeg, camera.host, 10)

tools = tempfile.mkdtemp(prefix="velmora-bench-")
try:
    os.chmod(tools, 0o755)
    fake = fake_ffmpeg(tools, 'printf "\\377\\330picture\\377\\331"')
    with Service(binary=BIN, env={"FFMPEG_PATH": fake}) as svc:
        svc.wait_for_log("Ready to accept")
        compare("fake ffmpeg (overhead alone)", fake, "127.0.0.1:554", 50)
finally:
    shutil.rmtree(tools, ignore_errors=True)

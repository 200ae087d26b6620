"""/camera/snapshot of a camera that is live against the RTSP stand-in with
Debian's ffmpeg: cold (no viewer, so ffmpeg connects and waits for a
keyframe) and while a viewer of the same login is open (the live picture).
Several rounds each; prints medians, spreads and the ratio live/cold."""
import os
import shutil
import statistics
import sys
import threading
import time
import urllib.parse

from stream_common import Service, open_stream

from camera_fixtures import RtspCamera  # noqa: E402
from velmora_harness import get  # noqa: E402

build = os.path.abspath(sys.argv[1])
USER, PASSWORD = "admin", "bench: p@ss"
COLD_RUNS, LIVE_RUNS = 7, 20
GOAL_MS = 50.0


def login(host):
    return urllib.parse.urlencode({"host": host, "user": USER, "pass": PASSWORD, "stream": "stream1"})


def timed_snapshot(target):
    start = time.perf_counter()
    reply = get(target, timeout=60)
    took = (time.perf_counter() - start) * 1000.0
    assert reply.status == 200, reply.text
    assert reply.body.startswith(b"\xff\xd8"), reply.body[:16]
    return took


class Viewer:
    """A client that reads a live stream to its end in a thread of its own."""

    def __init__(self, target):
        self.sock = open_stream(target)
        self.received = 0
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            try:
                chunk = self.sock.recv(1 << 16)
            except OSError:
                return
            if not chunk:
                return
            self.received += len(chunk)

    def close(self):
        self.sock.close()
        self.thread.join()


def summary(label, values):
    median = statistics.median(values)
    print("%s: median %.1f ms, spread %.1f-%.1f ms over %d runs"
          % (label, median, min(values), max(values), len(values)))
    return median


with RtspCamera(port=8554, user=USER, password=PASSWORD) as camera:
    env = {"FFMPEG_PATH": shutil.which("ffmpeg")}
    with Service(binary=os.path.join(build, "velmora"), env=env) as svc:
        svc.wait_for_log("Ready to accept")
        snapshot = "/camera/snapshot?" + login(camera.host)
        cold = [timed_snapshot(snapshot) for _ in range(COLD_RUNS)]
        viewer = Viewer("/camera/stream?" + login(camera.host))
        deadline = time.monotonic() + 30
        while viewer.received < 100000 and time.monotonic() < deadline:
            time.sleep(0.05)
        live = []
        for _ in range(LIVE_RUNS):
            live.append(timed_snapshot(snapshot))
            time.sleep(0.1)
        viewer.close()
cold_ms = summary("cold snapshot (no viewer)", cold)
live_ms = summary("snapshot while a viewer is open", live)
print("live snapshot %.1f ms (goal <= %.0f ms), ratio to the goal %.3f; ratio live/cold %.4f"
      % (live_ms, GOAL_MS, live_ms / GOAL_MS, live_ms / cold_ms))

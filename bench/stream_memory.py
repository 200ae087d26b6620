"""Memory per camera stream: the service's resident set with N and with 2N
streams of the stand-in ffmpeg at 5 frames a second, all read by clients
(2N is the most camera processes the service runs at once), in several
rounds with a fresh service each. Then every client hangs up: no ffmpeg and
no descriptor may stay behind."""
import os
import sys
import time

from stream_common import (Service, children_named, descriptors, fake_ffmpeg, open_stream, pump,
                           rss_kib, threads)

build = os.path.abspath(sys.argv[1])
N = 16
ROUNDS = 5
TARGET = "/camera/stream?host=127.0.0.1&user=bench&pass=bench"
FRAME_SIZE = 30000  # a 640x360 camera picture at quality 5 is about this size


def settle(pid, socks):
    pump(socks, 3.0)
    return rss_kib(pid)


def one_round():
    env = {"FFMPEG_PATH": fake_ffmpeg(build), "VELMORA_STREAM_FFMPEG": "frames=0@5:%d" % FRAME_SIZE}
    with Service(env=env, binary=os.path.join(build, "velmora")) as svc:
        pid = svc.proc.pid
        svc.wait_for_log("Ready to accept")
        idle_fds = descriptors(pid)
        first = [open_stream(TARGET) for _ in range(N)]
        rss_n = settle(pid, first)
        threads_n = threads(pid)
        everyone = first + [open_stream(TARGET) for _ in range(N)]
        rss_2n = settle(pid, everyone)
        threads_2n = threads(pid)
        running = len(children_named("stream_ffmpeg"))
        for s in everyone:
            s.close()
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and (children_named("stream_ffmpeg") or descriptors(pid) > idle_fds):
            time.sleep(0.05)
        left = (len(children_named("stream_ffmpeg")), descriptors(pid) - idle_fds)
    return rss_n, rss_2n, threads_2n - threads_n, running, left


per_stream = []
for r in range(ROUNDS):
    rss_n, rss_2n, more_threads, running, (left_ffmpeg, left_fds) = one_round()
    per_stream.append((rss_2n - rss_n) / N)
    print("round %d: resident set %d KiB with %d streams, %d KiB with %d (%d ffmpeg running); "
          "%.1f KiB per extra stream, %+d threads; afterwards %d ffmpeg, %+d descriptors"
          % (r + 1, rss_n, N, rss_2n, 2 * N, running, per_stream[-1], more_threads, left_ffmpeg,
             left_fds))
ordered = sorted(per_stream)
median = ordered[len(ordered) // 2]
print("per extra live stream: median %.1f KiB, spread %.1f-%.1f KiB over %d rounds (goal <= 32); "
      "ratio to the goal %.2f" % (median, ordered[0], ordered[-1], ROUNDS, median / 32))

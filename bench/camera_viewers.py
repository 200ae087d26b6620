"""Viewers of one camera: the stand-in ffmpeg at 25 parts a second of a
camera picture's size, watched by 1, then 10, then 11 clients of the same
login, in several rounds with a fresh service each. Prints the ffmpeg
processes running for 10 viewers, the service's processor time for 10
viewers against 1 (the reference, measured in the same round) and its
resident memory per extra viewer (11 against 1).

Beside it, the memory per viewer beyond 11 (21 against 11): going from one
viewer to several also keeps a picture or two more alive while viewers are
at different places in their sends, which the first figure spreads over
the 10 extra viewers; the second has that on both sides."""
import os
import statistics
import sys

from stream_common import (Service, children_named, cpu_seconds_fine, fake_ffmpeg, open_stream,
                           pump, rss_kib)

build = os.path.abspath(sys.argv[1])
ROUNDS = 7
VIEWERS = 10
PART_SIZE = 60000  # a 1280x720 camera picture at quality 5 is about this size
SETTLE, MEASURE = 2.0, 8.0
TARGET = "/camera/stream?host=127.0.0.1&user=bench&pass=bench"
CPU_GOAL, MEMORY_GOAL = 1.5, 8.0


def measured(pid, socks):
    """Processor seconds the service used per second while `socks` were
    read, after they had settled, and its resident set meanwhile (KiB, the
    median of samples every half second: a part in flight comes and goes)."""
    pump(socks, SETTLE)
    before = cpu_seconds_fine(pid)
    samples = []
    for _ in range(int(MEASURE / 0.5)):
        pump(socks, 0.5)
        samples.append(rss_kib(pid))
    return (cpu_seconds_fine(pid) - before) / MEASURE, statistics.median(samples)


def one_round():
    env = {"FFMPEG_PATH": fake_ffmpeg(build), "VELMORA_STREAM_FFMPEG": "frames=0@25:%d" % PART_SIZE}
    with Service(env=env, binary=os.path.join(build, "velmora")) as svc:
        pid = svc.proc.pid
        svc.wait_for_log("Ready to accept")
        socks = [open_stream(TARGET)]
        cpu_1, rss_1 = measured(pid, socks)
        socks += [open_stream(TARGET) for _ in range(VIEWERS - 1)]
        cpu_n, _ = measured(pid, socks)
        running = len(children_named("stream_ffmpeg", parent=pid))
        socks.append(open_stream(TARGET))
        _, rss_more = measured(pid, socks)
        socks += [open_stream(TARGET) for _ in range(VIEWERS)]
        _, rss_many = measured(pid, socks)
        for s in socks:
            s.close()
    return running, cpu_1, cpu_n, (rss_more - rss_1) / VIEWERS, (rss_many - rss_more) / VIEWERS


def summary(values):
    return statistics.median(values), min(values), max(values)


results = []
for r in range(ROUNDS):
    running, cpu_1, cpu_n, per_viewer, beyond = one_round()
    results.append((running, cpu_n / cpu_1 if cpu_1 > 0 else float("inf"), per_viewer, beyond))
    print("round %d: %d ffmpeg for %d viewers; processor %.2f%% with 1 viewer, %.2f%% with %d "
          "(x%.2f); %.1f KiB per extra viewer, %.1f KiB per viewer beyond 11"
          % (r + 1, running, VIEWERS, cpu_1 * 100, cpu_n * 100, VIEWERS, results[-1][1], per_viewer,
             beyond))
processes = sorted(set(r[0] for r in results))
print("ffmpeg processes for %d viewers of one camera: %s (goal 1)"
      % (VIEWERS, ", ".join(str(p) for p in processes)))
median, low, high = summary([r[1] for r in results])
print("processor time, %d viewers against 1: median x%.2f, spread x%.2f-x%.2f over %d rounds "
      "(goal <= x%.1f); ratio to the goal %.2f" % (VIEWERS, median, low, high, ROUNDS, CPU_GOAL,
                                                     median / CPU_GOAL))
median, low, high = summary([r[2] for r in results])
print("memory per extra viewer: median %.1f KiB, spread %.1f-%.1f KiB over %d rounds "
      "(goal <= %.0f); ratio to the goal %.2f" % (median, low, high, ROUNDS, MEMORY_GOAL,
                                                  median / MEMORY_GOAL))
median, low, high = summary([r[3] for r in results])
print("memory per viewer beyond 11 (21 against 11): median %.1f KiB, spread %.1f-%.1f KiB"
      % (median, low, high))

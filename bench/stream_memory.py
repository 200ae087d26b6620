"""Memory per camera stream: the service's resident set with 1 and with 200
streams of the stand-in ffmpeg at 25 frames a second, all read by clients.
Then every client hangs up: no ffmpeg and no descriptor may stay behind."""
import os
import selectors
import sys
import time

from stream_common import (Service, children_named, descriptors, fake_ffmpeg, open_stream,
                           rss_kib, thread_stacks_kib, threads)

build = os.path.abspath(sys.argv[1])
STREAMS = 200
TARGET = "/camera/stream?host=127.0.0.1&user=bench&pass=bench"
FRAME_SIZE = 30000  # a 640x360 camera picture at quality 5 is about this size


def pump(socks, seconds):
    """Reads every stream for `seconds`; returns the bytes read."""
    sel = selectors.DefaultSelector()
    for s in socks:
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)
    total = 0
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        for key, _ in sel.select(timeout=0.1):
            try:
                total += len(key.fileobj.recv(1 << 16))
            except BlockingIOError:
                pass
    sel.close()
    return total


def settle(pid, socks):
    pump(socks, 3.0)
    return rss_kib(pid)


env = {"FFMPEG_PATH": fake_ffmpeg(build), "VELMORA_STREAM_FFMPEG": "frames=0@25:%d" % FRAME_SIZE}
with Service(env=env, binary=os.path.join(build, "velmora")) as svc:
    pid = svc.proc.pid
    svc.wait_for_log("Ready to accept")
    idle_fds = descriptors(pid)
    first = [open_stream(TARGET)]
    rss_one = settle(pid, first)
    threads_one, stacks_one = threads(pid), thread_stacks_kib(pid)
    more = [open_stream(TARGET) for _ in range(STREAMS - 1)]
    everyone = first + more
    rss_all = settle(pid, everyone)
    threads_all, stacks_all = threads(pid), thread_stacks_kib(pid)
    running = len(children_named("stream_ffmpeg"))
    received = pump(everyone, 2.0)
    for s in everyone:
        s.close()
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and (children_named("stream_ffmpeg") or descriptors(pid) > idle_fds):
        time.sleep(0.05)
    left_ffmpeg = len(children_named("stream_ffmpeg"))
    left_fds = descriptors(pid) - idle_fds

per_stream = (rss_all - rss_one) / (STREAMS - 1)
threads_per_stream = (threads_all - threads_one) / (STREAMS - 1)
stacks_per_stream = (stacks_all - stacks_one) / (STREAMS - 1)
print("resident set with 1 stream: %d KiB; with %d streams: %d KiB (%d ffmpeg running)"
      % (rss_one, STREAMS, rss_all, running))
print("per extra stream: %.1f KiB and %.1f threads, whose touched stacks are %.1f KiB of it"
      % (per_stream, threads_per_stream, stacks_per_stream))
print("per extra stream beyond its threads' stacks: %.1f KiB (goal <= 64)" % (per_stream - stacks_per_stream))
print("the clients received %.1f MB/s in all while measuring" % (received / 2.0 / 1e6))
print("after the clients left: %d ffmpeg, %+d descriptors against the idle service" % (left_ffmpeg, left_fds))

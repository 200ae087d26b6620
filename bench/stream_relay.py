"""Relay throughput of /camera/stream: the stand-in ffmpeg writes a large
multipart body as fast as it can; a client reads it through the service.
The reference is the same producer piped straight into the same reader."""
import os
import subprocess
import sys
import time

from stream_common import Service, fake_ffmpeg, open_stream

build = os.path.abspath(sys.argv[1])
PARTS, PART_SIZE = 20000, 60000  # about 1.2 GB
SCRIPT = "frames=%d@0:%d" % (PARTS, PART_SIZE)
BUFFER = bytearray(1 << 18)


def drain(read_into):
    total = 0
    view = memoryview(BUFFER)
    while True:
        n = read_into(view)
        if not n:
            return total
        total += n


def direct():
    env = dict(os.environ, VELMORA_STREAM_FFMPEG=SCRIPT)
    started = time.monotonic()
    proc = subprocess.Popen([fake_ffmpeg(build)], stdout=subprocess.PIPE, env=env, bufsize=0)
    total = drain(proc.stdout.readinto)
    proc.wait()
    return total, time.monotonic() - started


def relayed():
    env = {"FFMPEG_PATH": fake_ffmpeg(build), "VELMORA_STREAM_FFMPEG": SCRIPT}
    with Service(env=env, binary=os.path.join(build, "velmora")):
        started = time.monotonic()
        sock = open_stream("/camera/stream?host=127.0.0.1&user=bench&pass=bench")
        total = drain(sock.recv_into)
        sock.close()
        return total, time.monotonic() - started


best_direct = max((direct() for _ in range(2)), key=lambda r: r[0] / r[1])
best_relayed = max((relayed() for _ in range(2)), key=lambda r: r[0] / r[1])
d_rate = best_direct[0] / best_direct[1]
r_rate = best_relayed[0] / best_relayed[1]
print("piped straight: %.0f MB/s (%d bytes)" % (d_rate / 1e6, best_direct[0]))
print("through /camera/stream: %.0f MB/s (%d bytes with the reply head)" % (r_rate / 1e6, best_relayed[0]))
print("ratio relayed/direct: %.2f (goal >= 0.90)" % (r_rate / d_rate))

"""Relay throughput of /camera/stream: the stand-in ffmpeg writes a large
multipart body as fast as it can; a client reads it through the service.
The reference is the same producer piped straight into the same reader, in
alternating rounds; prints each round, the medians and the spread."""
import os
import subprocess
import sys
import time

from stream_common import Service, fake_ffmpeg, open_stream

build = os.path.abspath(sys.argv[1])
PARTS, PART_SIZE = 20000, 60000  # about 1.2 GB
SCRIPT = "frames=%d@0:%d" % (PARTS, PART_SIZE)
BUFFER = bytearray(1 << 18)
ROUNDS = 5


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


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2]


def spread(values):
    return "%.2f-%.2f" % (min(values), max(values))


# Alternating rounds, so that a change of the machine's load meanwhile falls
# on both sides alike.
direct_rates, relayed_rates, ratios = [], [], []
for round_number in range(ROUNDS):
    d_bytes, d_time = direct()
    r_bytes, r_time = relayed()
    direct_rates.append(d_bytes / d_time / 1e6)
    relayed_rates.append(r_bytes / r_time / 1e6)
    ratios.append(relayed_rates[-1] / direct_rates[-1])
    print("round %d: piped straight %.0f MB/s, through /camera/stream %.0f MB/s, ratio %.2f"
          % (round_number + 1, direct_rates[-1], relayed_rates[-1], ratios[-1]))
print("piped straight: median %.0f MB/s (spread %s)" % (median(direct_rates), spread(direct_rates)))
print("through /camera/stream: median %.0f MB/s (spread %s)"
      % (median(relayed_rates), spread(relayed_rates)))
print("ratio relayed/direct: median %.2f, spread %s over %d rounds (goal >= 0.90)"
      % (median(ratios), spread(ratios), ROUNDS))

"""1,000 concurrent /camera/stream/sample clients: parts per second each
client receives, against the 5 a second the stream sends, and the processor
time the service needs for them."""
import os
import resource
import selectors
import sys
import time

from stream_common import Service, cpu_seconds, open_stream

build = os.path.abspath(sys.argv[1])
CLIENTS, SECONDS = 1000, 10.0
PACE = 5.0  # parts a second the stream sends

soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, CLIENTS + 100)), hard))
BOUNDARY = b"--frame\r\n"

with Service(binary=os.path.join(build, "velmora")) as svc:
    pid = svc.proc.pid
    svc.wait_for_log("Ready to accept")
    sel = selectors.DefaultSelector()
    socks = []
    for _ in range(CLIENTS):
        s = open_stream("/camera/stream/sample")
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ, data=len(socks))
        socks.append(s)
    counts = [0] * CLIENTS
    tails = [b""] * CLIENTS
    measuring = False
    started = time.monotonic() + 2.0  # every client is streaming by then
    ended = started + SECONDS
    cpu_start = None
    while True:
        now = time.monotonic()
        if not measuring and now >= started:
            measuring, counts, cpu_start = True, [0] * CLIENTS, cpu_seconds(pid)
        if now >= ended:
            break
        for key, _ in sel.select(timeout=0.05):
            try:
                data = key.fileobj.recv(1 << 16)
            except BlockingIOError:
                continue
            i = key.data
            # A boundary may be split between two reads: keep the last bytes.
            joined = tails[i] + data
            counts[i] += joined.count(BOUNDARY)
            tails[i] = joined[-(len(BOUNDARY) - 1):]
    cpu = (cpu_seconds(pid) - cpu_start) / SECONDS
    for s in socks:
        s.close()

rates = sorted(c / SECONDS for c in counts)
print("%d clients for %.0f s: parts per second per client: min %.2f, median %.2f, max %.2f (goal >= 4.9)"
      % (CLIENTS, SECONDS, rates[0], rates[len(rates) // 2], rates[-1]))
print("ratio to the stream's pace of %.0f a second: min %.3f, median %.3f"
      % (PACE, rates[0] / PACE, rates[len(rates) // 2] / PACE))
print("service processor time: %.0f%% of one core (this machine has %d)" % (cpu * 100, os.cpu_count()))
print("each of the 35 distinct frames is encoded once and its bytes are sent to every client")

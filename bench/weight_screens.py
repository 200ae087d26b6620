"""Weighing screens: polling /serial/weight against the live feed, with a
pseudo-terminal scale sending a status-prefixed frame 10 times a second.

1. N = 1, 2, 5, 10 screens polling /serial/weight for 10 s, then N feed
   clients for 10 s: weights per second per screen (median / worst),
   "busy" replies, reply time or frame -> event time. The polling rows are
   the reference for the feed rows of the same N.
2. 10 feed clients for 60 s with 10 screens polling beside them: the share
   of frames every client got (goal >= 99.9 %), busy replies (goal 0) and
   the slowest poll (goal <= 150 ms, one frame period and a little).
3. Frame -> event latency: the last byte of a frame written to the line ->
   the event read by the client, median with 1 client (goal <= 1 ms) and
   p99 with 100 clients (goal <= 5 ms); beside them the measuring method's
   own floor: the same frames read straight from the line by this script.
4. With 100 clients: the service's processor time per event sent, against
   that of one /health request and reply measured in the same run
   (goal ratio <= 1); resident memory per extra client, 101 against 1
   (goal <= 8 KiB).

Usage: bench/weight-screens [build dir]   (BENCH_ROUNDS, default 3, repeats
parts 3 and 4; runs in a private network namespace)
"""
import os
import re
import selectors
import socket
import statistics
import struct
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

from serial_scale import PtyScale  # noqa: E402
from velmora_harness import Service, get, proc_status  # noqa: E402

FRAMES = [b"ST,GS,+%07.2fkg\r\n" % (i / 100) for i in range(100000)]
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
WEIGHT = re.compile(rb'"weight":(-?\d+\.\d+)')
TICKS = os.sysconf("SC_CLK_TCK")


# The kernel's time of arrival of what a read takes, as a struct timespec
# beside the data (Linux's SO_TIMESTAMPNS, which this Python may not name).
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)
TIMESPEC = struct.Struct("@ll")


class FeedClients:
    """`count` feed clients of `port`, read by one thread through a
    selector; each keeps (arrival time, frame index) of its weight events.
    The arrival time is the kernel's, taken when the event reached the
    client's socket, so that with 100 clients the figure is the service's
    and not how long this one thread takes to get round to each socket.
    HTTP/1.0, so the stream comes without chunk lines."""

    def __init__(self, port, count):
        self.socks = []
        self.got = {}
        self.rest = {}
        self.selector = selectors.DefaultSelector()
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", 8080))
            s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
            s.sendall(b"GET /serial/weight/live?port=%s HTTP/1.0\r\n\r\n" % port.encode())
            s.setblocking(False)
            self.socks.append(s)
            self.got[s] = []
            self.rest[s] = b""
            self.selector.register(s, selectors.EVENT_READ)
        self.running = True
        self.thread = threading.Thread(target=self.read)
        self.thread.start()

    def read(self):
        while self.running:
            for key, _ in self.selector.select(0.2):
                s = key.fileobj
                try:
                    data, ancillary, _, _ = s.recvmsg(65536, socket.CMSG_SPACE(TIMESPEC.size))
                except BlockingIOError:
                    continue
                now = time.time()
                for level, kind, stamp in ancillary:
                    if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                        seconds, nanoseconds = TIMESPEC.unpack(stamp[:TIMESPEC.size])
                        now = seconds + nanoseconds / 1e9
                if not data:
                    self.selector.unregister(s)
                    continue
                buf = self.rest[s] + data
                *events, self.rest[s] = buf.split(b"\n\n")
                for event in events:
                    if event.startswith(b"event: weight"):
                        m = WEIGHT.search(event)
                        self.got[s].append((now, round(float(m.group(1)) * 100)))

    def clear(self):
        for s in self.socks:
            self.got[s] = []

    def close(self):
        self.running = False
        self.thread.join()
        for s in self.socks:
            s.close()


class Pollers:
    """`count` screens, each polling `path` in a loop."""

    def __init__(self, path, count):
        self.replies = [[] for _ in range(count)]  # (status, seconds)
        self.running = True
        self.threads = [threading.Thread(target=self.poll, args=(path, i)) for i in range(count)]
        for t in self.threads:
            t.start()

    def poll(self, path, i):
        while self.running:
            started = time.time()
            reply = get(path, timeout=30)
            self.replies[i].append((reply.status, time.time() - started))

    def close(self):
        self.running = False
        for t in self.threads:
            t.join()


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def latencies(clients, written):
    at = dict((i, t) for t, i in written)
    return [(arrived - at[i]) * 1000 for got in clients.got.values() for arrived, i in got
            if i in at]


def spread(values):
    return "median %.3f, min %.3f, max %.3f" % (statistics.median(values), min(values), max(values))


def polling_against_feed(scale):
    print("1. Screens for 10 s each, 10 Hz scale")
    print("   %-8s %-7s %-26s %-8s %s" % ("screens", "how", "weights/s per screen", "busy",
                                          "reply or frame->event (median)"))
    for n in (1, 2, 5, 10):
        pollers = Pollers("/serial/weight?port=" + scale.path, n)
        time.sleep(10)
        pollers.close()
        rates = [sum(1 for s, _ in r if s == 200) / 10 for r in pollers.replies]
        busy = sum(1 for r in pollers.replies for s, _ in r if s == 503)
        took = [t * 1000 for r in pollers.replies for s, t in r if s == 200]
        print("   %-8d %-7s %5.1f / %-18.1f %-8d %.0f ms"
              % (n, "poll", statistics.median(rates), min(rates), busy,
                 statistics.median(took) if took else 0))
        clients = FeedClients(scale.path, n)
        time.sleep(1)
        clients.clear()
        start = len(scale.frames_written())
        time.sleep(10)
        written = scale.frames_written()[start:]
        clients.close()
        counts = [len(g) for g in clients.got.values()]
        feed_rates = [c / 10 for c in counts]
        lat = latencies(clients, written)
        print("   %-8d %-7s %5.1f / %-18.1f %-8d %.2f ms   (scale wrote %.1f/s)   ratio %.2f"
              % (n, "feed", statistics.median(feed_rates), min(feed_rates), 0,
                 statistics.median(lat), len(written) / 10,
                 statistics.median(feed_rates) / max(statistics.median(rates), 0.01)))


def feeds_with_pollers(scale):
    clients = FeedClients(scale.path, 10)
    time.sleep(1)
    clients.clear()
    pollers = Pollers("/serial/weight?port=" + scale.path, 10)
    first = len(scale.frames_written())
    time.sleep(60)
    pollers.close()
    written = scale.frames_written()[first:]
    time.sleep(0.5)
    clients.close()
    wanted = set(i for _, i in written[1:-1])  # whole frames inside the window
    shares = [len(wanted & set(i for _, i in got)) / len(wanted) for got in clients.got.values()]
    polls = [t * 1000 for r in pollers.replies for s, t in r]
    busy = sum(1 for r in pollers.replies for s, _ in r if s == 503)
    failed = sum(1 for r in pollers.replies for s, _ in r if s != 200)
    print("2. 10 feed clients for 60 s, 10 screens polling beside them")
    print("   frames every client got: worst %.3f %% of %d   goal >= 99.9 %%   ratio %.4f"
          % (min(shares) * 100, len(wanted), min(shares) / 0.999))
    print("   busy replies: %d (other failures %d)   goal 0" % (busy, failed - busy))
    print("   polls: %d, slowest %.1f ms, median %.1f ms   goal <= 150 ms   ratio %.2f"
          % (len(polls), max(polls), statistics.median(polls), max(polls) / 150))


def line_floor():
    """The measuring method's own frame -> read time: this script reads a
    second scale's line itself."""
    with PtyScale() as scale:
        own = os.open(scale.path, os.O_RDWR | os.O_NOCTTY)
        try:
            scale.stream(FRAMES)
            got = []
            buf = b""
            deadline = time.time() + 5
            while time.time() < deadline:
                buf += os.read(own, 4096)
                now = time.time()
                *lines, buf = buf.split(b"\n")
                got += [(now, round(float(line[7:14]) * 100)) for line in lines]
            at = dict((i, t) for t, i in scale.frames_written())
            return statistics.median([(t - at[i]) * 1000 for t, i in got[1:] if i in at])
        finally:
            os.close(own)


def latency_cpu_memory(service, scale):
    pid = service.proc.pid
    one = FeedClients(scale.path, 1)
    time.sleep(1)
    one.clear()
    rss_one = proc_status(pid, "VmRSS")
    first = len(scale.frames_written())
    time.sleep(10)
    written = scale.frames_written()[first:]
    time.sleep(0.2)
    lat_one = latencies(one, written)
    more = FeedClients(scale.path, 100)
    time.sleep(2)
    more.clear()
    rss_many = proc_status(pid, "VmRSS")
    cpu_before = cpu_seconds(pid)
    first = len(scale.frames_written())
    time.sleep(10)
    cpu = cpu_seconds(pid) - cpu_before
    written = scale.frames_written()[first:]
    time.sleep(0.2)
    lat_many = latencies(more, written)
    events = sum(len(g) for g in more.got.values()) + len(one.got[one.socks[0]])
    more.close()
    one.close()
    # The reference: /health requests and replies, one after another, on
    # one kept connection.
    import http.client
    conn = http.client.HTTPConnection("127.0.0.1", 8080)
    cpu_before = cpu_seconds(pid)
    count = 3000
    for _ in range(count):
        conn.request("GET", "/health")
        conn.getresponse().read()
    health_cpu = (cpu_seconds(pid) - cpu_before) / count
    conn.close()
    return (statistics.median(lat_one), statistics.quantiles(lat_many, n=100)[98],
            cpu / max(events, 1), health_cpu, (rss_many - rss_one) / 100)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    binary = os.path.abspath(os.path.join(build, "velmora"))
    with open("/proc/loadavg") as f:
        print("load average at start: " + " ".join(f.read().split()[:3]))
    with Service(binary=binary) as service, PtyScale() as scale:
        scale.stream(FRAMES)
        get("/health")
        polling_against_feed(scale)
        feeds_with_pollers(scale)
        rounds = [latency_cpu_memory(service, scale) for _ in range(ROUNDS)]
        floor = [line_floor() for _ in range(ROUNDS)]
    lat_one, lat_many, cpu_event, cpu_health, rss = (list(x) for x in zip(*rounds))
    ratio_cpu = [e / h for e, h in zip(cpu_event, cpu_health)]
    print("3. Frame -> event (%d rounds; median, min, max over the rounds)" % ROUNDS)
    print("   1 client, median:   %s ms   goal <= 1 ms   ratio %.2f"
          % (spread(lat_one), statistics.median(lat_one) / 1.0))
    print("   100 clients, p99:   %s ms   goal <= 5 ms   ratio %.2f"
          % (spread(lat_many), statistics.median(lat_many) / 5.0))
    print("   the method's floor (this script reading the line itself): %s ms" % spread(floor))
    print("4. 100 clients (%d rounds)" % ROUNDS)
    print("   processor time per event sent: %s us; per /health: %s us; ratio %s   goal <= 1"
          % (spread([c * 1e6 for c in cpu_event]), spread([c * 1e6 for c in cpu_health]),
             spread(ratio_cpu)))
    print("   resident memory per extra client (101 against 1): %s KiB   goal <= 8 KiB"
          % spread(rss))
    with open("/proc/loadavg") as f:
        print("load average at end: " + " ".join(f.read().split()[:3]))


if __name__ == "__main__":
    main()

"""Scale read latency of the real service, with pseudo-terminals as scales.

1. Latency: a read is waiting on the port when the scale sends; time from
   the scale's write to the reply reaching the client. Reference: 1 ms
   median.
2. Data ready: the scale's bytes are buffered before the request; time of
   the whole request beyond the fixed 100 ms pause. Reference: 1 ms median.
3. Fan-out: 50 parallel reads on 50 pseudo-terminals with data ready, on
   connections opened beforehand; the slowest reply beyond the 100 ms
   pause. Reference: 5 ms. The same fan-out of /health is printed beside it:
   what the client and the HTTP layer alone cost on this machine.

Usage: bench/serial-read-latency [build dir]   (runs this in a private
network namespace; the service is <build dir>/velmora)
"""
import os
import statistics
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

PAUSE = 0.100
ROUNDS = 40
FAN_OUT = 50


def report(name, figure_ms, reference_ms, extra=""):
    print("%-34s %8.3f ms   reference %5.1f ms   ratio %5.2f%s"
          % (name, figure_ms, reference_ms, figure_ms / reference_ms, extra))


def timed_read(get, path):
    started = time.time()
    reply = get("/serial?port=" + path, timeout=20)
    if reply.status != 200:
        raise RuntimeError("read failed: %d %s" % (reply.status, reply.text))
    return started, time.time()


def latency_after_write(get, PtyScale):
    samples = []
    with PtyScale() as scale:
        for _ in range(ROUNDS):
            scale.send(b"ST,GS,+0001.23kg\r\n", delay=0.25)  # the read is waiting by then
            _, arrived = timed_read(get, scale.path)
            samples.append((arrived - scale.written_at()) * 1000)
    return samples


def latency_data_ready(get, PtyScale):
    samples = []
    with PtyScale() as scale:
        for _ in range(ROUNDS):
            scale.send(b"ST,GS,+0001.23kg\r\n")
            scale.written_at()
            started, arrived = timed_read(get, scale.path)
            samples.append((arrived - started - PAUSE) * 1000)
    return samples


def fan_out(targets):
    """Sends one request per target at once, each on a connection opened
    beforehand; returns each request's time in ms."""
    import http.client
    conns = [http.client.HTTPConnection("127.0.0.1", 8080, timeout=20) for _ in targets]
    for conn in conns:
        conn.connect()
    results = [None] * len(targets)
    together = threading.Barrier(len(targets))

    def one(i):
        together.wait()
        started = time.time()
        conns[i].request("GET", targets[i])
        reply = conns[i].getresponse()
        reply.read()
        results[i] = (time.time() - started) * 1000
        if reply.status != 200:
            raise RuntimeError("read failed: %d" % reply.status)

    threads = [threading.Thread(target=one, args=(i,)) for i in range(len(targets))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for conn in conns:
        conn.close()
    return results


def parallel_reads(PtyScale):
    scales = [PtyScale() for _ in range(FAN_OUT)]
    try:
        for scale in scales:
            scale.send(b"ST,GS,+0001.23kg\r\n")
            scale.written_at()
        return [ms - PAUSE * 1000 for ms in fan_out(["/serial?port=" + s.path for s in scales])]
    finally:
        for scale in scales:
            scale.close()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    binary = os.path.abspath(os.path.join(build, "velmora"))
    from serial_scale import PtyScale
    from velmora_harness import Service, get

    with Service(binary=binary):
        get("/health")
        after_write = latency_after_write(get, PtyScale)
        ready = latency_data_ready(get, PtyScale)
        baseline = fan_out(["/health"] * FAN_OUT)
        parallel = parallel_reads(PtyScale)

    print("Scale reads (%d rounds, %d parallel)" % (ROUNDS, FAN_OUT))
    report("write -> reply, median", statistics.median(after_write), 1.0,
           "   (p90 %.3f, max %.3f)" % (statistics.quantiles(after_write, n=10)[-1], max(after_write)))
    report("data ready, beyond 100 ms, median", statistics.median(ready), 1.0,
           "   (max %.3f)" % max(ready))
    report("50 parallel, slowest beyond 100 ms", max(parallel), 5.0,
           "   (median %.3f)" % statistics.median(parallel))
    print("  client and HTTP alone: 50 parallel /health, slowest %.3f ms, median %.3f ms"
          % (max(baseline), statistics.median(baseline)))


if __name__ == "__main__":
    main()

"""Scale weight latency of the real service, with a pseudo-terminal as a
scale in continuous mode (10 frames a second, each with its own weight).

Figure: time from the scale writing the last byte of the frame a
/serial/weight reply names (a frame that completed while the read was
under way) to that reply reaching the client. Goal: median <= 1 ms.
Reference: a /health request alone, same client, same run. Several rounds
alternate the two; the median of each round is printed with the median and
spread over the rounds.

Usage: bench/weight-latency [build dir]   (runs this in a private network
namespace; the service is <build dir>/velmora)
"""
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

ROUNDS = 5
REQUESTS = 20
GOAL_MS = 1.0


def weight_round(get, scale):
    samples = []
    for _ in range(REQUESTS):
        reply = get("/serial/weight?port=" + scale.path, timeout=20)
        arrived = time.time()
        if reply.status != 200:
            raise RuntimeError("weight read failed: %d %s" % (reply.status, reply.text))
        index = round(float(reply.json()["weight"]) * 100)
        written = dict((i, t) for t, i in scale.frames_written())
        samples.append((arrived - written[index]) * 1000)
    return samples


def health_round(get):
    samples = []
    for _ in range(REQUESTS):
        started = time.time()
        reply = get("/health")
        samples.append((time.time() - started) * 1000)
        if reply.status != 200:
            raise RuntimeError("/health failed: %d" % reply.status)
    return samples


def spread(values):
    return "median %.3f ms, spread %.3f-%.3f ms" % (statistics.median(values), min(values),
                                                   max(values))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    binary = os.path.abspath(os.path.join(build, "velmora"))
    from serial_scale import PtyScale
    from velmora_harness import Service, get

    # Weights 0.00, 0.01, ... name their frame; enough for 200 s.
    frames = [b"ST,GS,+%07.2fkg\r\n" % (i / 100) for i in range(2000)]
    weight_medians, health_medians, all_weights = [], [], []
    with Service(binary=binary), PtyScale() as scale:
        scale.stream(frames)
        get("/health")
        for _ in range(ROUNDS):
            weights = weight_round(get, scale)
            all_weights += weights
            weight_medians.append(statistics.median(weights))
            health_medians.append(statistics.median(health_round(get)))

    figure = statistics.median(weight_medians)
    reference = statistics.median(health_medians)
    print("Scale weight latency (%d rounds of %d requests, frames at 10 Hz)" % (ROUNDS, REQUESTS))
    print("  frame's last byte -> reply:  %s   (p90 %.3f ms, max %.3f ms)"
          % (spread(weight_medians), statistics.quantiles(all_weights, n=10)[-1],
             max(all_weights)))
    print("  /health alone:               %s" % spread(health_medians))
    print("  figure %.3f ms   goal <= %.1f ms   ratio to /health %.2f   %s"
          % (figure, GOAL_MS, figure / reference, "met" if figure <= GOAL_MS else "NOT met"))


if __name__ == "__main__":
    main()

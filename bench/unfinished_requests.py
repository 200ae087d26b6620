import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
from unfinished_requests import (MIB, HealthWatch, send_each,  # noqa: E402
                                 unfinished_form, unfinished_head, wait_until_read)
from velmora_harness import Service, get, proc_status  # noqa: E402

build = os.path.abspath(sys.argv[1])
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
BUDGET_MIB = 64
ATTACKS = (
    ("300 heads of 1 MiB", lambda: [unfinished_head(MIB - 1024)] * 300),
    ("30 form bodies of 9 MiB", lambda: [unfinished_form(9 * MIB, 9 * MIB + 512 * 1024)] * 30),
)


def one_round(payloads):
    """(peak resident MiB over the level before, slowest /health in s,
    seconds the service took to read the attack)."""
    with Service(binary=os.path.join(build, "velmora")) as svc:
        svc.wait_for_log("Ready to accept")
        get("/health")
        before = proc_status(svc.proc.pid, "VmRSS")
        with HealthWatch(svc.proc.pid, timeout=60) as watch:
            started = time.monotonic()
            clients, _ = send_each(payloads)
            wait_until_read(timeout=120)
            reading = time.monotonic() - started
        peak = max(proc_status(svc.proc.pid, "VmHWM"), watch.peak_kib)
        for s in clients:
            s.close()
        return (peak - before) / 1024, watch.slowest, reading


def summary(values, form="%.2f"):
    return ("median " + form + ", spread " + form + "-" + form) % (
        statistics.median(values), min(values), max(values))


for name, payloads in ATTACKS:
    grown, slowest, ratios = [], [], []
    for i in range(ROUNDS):
        g, s, r = one_round(payloads())
        grown.append(g)
        slowest.append(s)
        ratios.append(s / r)
        print("%s, round %d: resident +%.1f MiB (%.2f of the budget), slowest /health %.3f s "
              "while the service read the attack for %.2f s (ratio %.2f)"
              % (name, i + 1, g, g / BUDGET_MIB, s, r, s / r))
    print("%s: resident growth %s MiB, ratio to the %d MiB budget %s"
          % (name, summary(grown, "%.1f"), BUDGET_MIB, summary([g / BUDGET_MIB for g in grown])))
    print("%s: slowest /health %s s, ratio to the time the attack took to read %s"
          % (name, summary(slowest, "%.3f"), summary(ratios)))

"""The service under a long mixed load with faults (bench/soak).

Runs SOAK_MINUTES minutes (default 60) of local traffic against the service
built in the given folder, started as an unprivileged user under a limit of
1024 descriptors: camera viewers joining and leaving, viewers that stall,
snapshots of live and idle logins, stand-in ffmpeg runs that crash, hang or
write garbage, weight and plain reads and live feed clients (some that
stall) of scales that are pulled and put back, port scans, keep-alive clients that vanish, hostile requests, and
floods of connections, of camera requests and of unfinished requests up to
the service's limits.

At the start, at every checkpoint (every 5 minutes; a twelfth of a shorter
run, at least 10 s) and after the load ends, every client is stopped where
it is, the service is given a moment to let go of what they held, and its
resident memory, descriptors, threads and children are taken. The rules
(soak_figures) and the replies (every one of a client that is not hostile
must be the right one, within its deadline) decide the exit status: 0 when
all hold, 1 otherwise. Under AddressSanitizer, whose allocator holds freed
memory back, the memory rules are not applied; its own reports are."""
import os
import random
import resource
import shutil
import signal
import sys
import tempfile
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))

import soak_cameras as cameras  # noqa: E402
import soak_figures as figures  # noqa: E402
import soak_hostile as rough  # noqa: E402
import soak_scales as scales  # noqa: E402
from camera_fixtures import camera_code  # noqa: E402
from soak_http import Actions, Tally, Windows, Wrong, get  # noqa: E402
from velmora_harness import Service, reachable_binary  # noqa: E402

NOBODY = 65534
DESCRIPTOR_LIMIT = 1024
# Descriptors a connection flood leaves free for the rest of the load.
FLOOD_RESERVE = 200
UNFINISHED_BUDGET = 64 << 20
SCALES = 3


class Load:
    """The client threads, stopped together at each checkpoint."""

    def __init__(self, actions):
        self.actions = actions
        self.lock = threading.Lock()
        self.running = threading.Event()
        self.pausing = threading.Event()
        self.finished = False
        self.threads = []
        self.parked = 0

    def sleep(self, seconds):
        """Waits, but no longer than until the next checkpoint."""
        self.pausing.wait(seconds)

    def add(self, name, body):
        def loop():
            while True:
                if not self.running.is_set():
                    with self.lock:
                        self.parked += 1
                    self.running.wait()
                    with self.lock:
                        self.parked -= 1
                if self.finished:
                    return
                body()

        thread = threading.Thread(target=loop, name=name, daemon=True)
        self.threads.append(thread)

    def start(self):
        self.running.set()
        for thread in self.threads:
            thread.start()

    def pause(self, timeout=60.0):
        """Stops every client where it is; returns the names of those that
        did not stop within `timeout`."""
        self.pausing.set()
        self.running.clear()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.actions.abandon_all()
            with self.lock:
                if self.parked == len(self.threads):
                    return []
            time.sleep(0.05)
        return [t.name for t in self.threads if t.is_alive()]

    def resume(self):
        self.pausing.clear()
        self.running.set()

    def finish(self):
        self.finished = True
        self.resume()
        for thread in self.threads:
            thread.join(timeout=10)


class Soak:
    def __init__(self, build, minutes):
        self.build = build
        self.seconds = minutes * 60
        self.interval = min(300.0, max(10.0, self.seconds / 12))
        self.actions = Actions()
        self.tally = Tally()
        self.load = Load(self.actions)
        self.camera_full = Windows()  # floods that fill the camera processes
        self.sources = {}  # where snapshots came from
        self.next_swap = self.next_flood = 0.0
        self.slowest_health = 0.0
        self.failures = []
        self.rows = []

    # --- set-up ---------------------------------------------------------

    def set_up(self):
        self.folder = tempfile.mkdtemp(prefix="velmora-soak-")
        os.chmod(self.folder, 0o755)
        self.pid_dir = os.path.join(self.folder, "ffmpeg-runs")
        self.workdir = os.path.join(self.folder, "service")
        for folder in (self.pid_dir, self.workdir):
            os.mkdir(folder)
            os.chmod(folder, 0o777)
        self.logins = cameras.logins()
        stand_in = reachable_binary(os.path.join(self.build, "tests", "helpers", "stream_ffmpeg"))
        ffmpeg = cameras.write_ffmpeg(self.folder, stand_in, self.pid_dir, self.logins)
        with open(os.path.join(self.workdir, "camera.json"), "w") as f:
            f.write('{"host":"127.0.0.1:5001","user":"soak","pass":"p@ss:w|rd"}')
        self.scales = [scales.SwappedScale(self.folder, n + 1) for n in range(SCALES)]
        self.service = Service(
            env={"FFMPEG_PATH": ffmpeg}, workdir=self.workdir, user=NOBODY,
            binary=os.path.join(self.build, "velmora"),
            argv_prefix=["prlimit", "--nofile=%d:%d" % (DESCRIPTOR_LIMIT, DESCRIPTOR_LIMIT),
                         "--core=0", "--"])
        self.service.wait_for_log("Ready to accept")
        self.pid = self.service.proc.pid
        self.listeners = figures.Figures(self.pid).sockets
        cameras.set_queries(self.logins, camera_code)
        self.sanitized = self.service.sanitized()

    # --- the clients ----------------------------------------------------

    def checked(self, kind):
        return self.tally.checked(self.actions, kind)

    def viewer(self):
        watch = random.uniform(0.5, 12)
        if random.random() < 0.05:
            with self.checked("viewer sample") as act:
                cameras.view_sample(act, watch)
        else:
            login = cameras.pick(self.logins)
            with self.checked("viewer " + login.name) as act:
                cameras.view(act, login, watch, self.camera_full)
        self.load.sleep(random.uniform(0, 1))

    def staller(self):
        with self.checked("stalled viewer") as act:
            cameras.stall(act, random.choice(self.logins[:2]), random.uniform(2, 30))

    def snapshotter(self):
        login = cameras.pick(self.logins)
        target = "/camera/snapshot?"
        if random.random() < 0.1:
            login, target = self.logins[0], "/camera/test"
        with self.checked("snapshot " + login.name) as act:
            source = cameras.snapshot(act, login, self.camera_full, target)
            self.sources[source] = self.sources.get(source, 0) + 1
        self.load.sleep(random.uniform(0.2, 2))

    def weigher(self, scale):
        plain = random.random() < 0.25
        with self.checked("plain read" if plain else "weight read") as act:
            scales.read_scale(act, scale, plain)
        self.load.sleep(random.uniform(0, 0.5))

    def feed_watcher(self, scale):
        with self.checked("feed client") as act:
            scales.watch_feed(act, scale, random.uniform(1, 15))
        self.load.sleep(random.uniform(0, 3))

    def feed_staller(self):
        with self.checked("stalled feed client") as act:
            scales.stall_feed(act, random.choice(self.scales), random.uniform(2, 30))
        self.load.sleep(random.uniform(0, 5))

    def wait_until(self, when):
        """Waits until `when` (time.monotonic()); False when a checkpoint
        came first."""
        self.load.sleep(when - time.monotonic())
        return not self.load.pausing.is_set()

    def scale_swapper(self):
        if not self.wait_until(self.next_swap):
            return
        self.next_swap = time.monotonic() + random.uniform(3, 10)
        scale = random.choice(self.scales)
        scale.pull()
        self.load.sleep(random.uniform(0.5, 4))
        scale.put_back()

    def port_scanner(self, scans):
        with self.checked("port scan") as act:
            scans.scan(act, random.choice(scans.TARGETS))
        self.load.sleep(random.uniform(1, 3))

    def vanisher(self):
        with self.checked("vanishing keep-alive") as act:
            rough.vanishing_keepalive(act)
        self.load.sleep(random.uniform(0, 1))

    def attacker(self):
        with self.checked("hostile") as act:
            rough.hostile(act)
        self.load.sleep(random.uniform(0.05, 0.5))

    def health_watch(self):
        with self.checked("health") as act:
            started = time.monotonic()
            status, _, body = get(act, random.choice(("/health", "/time")), 10)
            if status != 200 or not (body == b"OK" or body.startswith(b'{"timestamp":"')):
                raise Wrong("%d %r" % (status, body[:200]))
            self.slowest_health = max(self.slowest_health, time.monotonic() - started)
        self.load.sleep(0.5)

    def flooder(self):
        if not self.wait_until(self.next_flood):
            return
        self.next_flood = time.monotonic() + random.uniform(5, 20)
        kind = random.choice(("connection flood", "camera flood", "unfinished flood"))
        if kind == "camera flood":
            cameras.camera_flood(self.actions, self.tally, self.logins[3], 40, self.camera_full,
                                 lambda: len(figures.children(self.pid)))
            return
        with self.checked(kind) as act:
            if kind == "connection flood":
                free = DESCRIPTOR_LIMIT - figures.Figures(self.pid).descriptors - FLOOD_RESERVE
                rough.descriptor_flood(act, max(free, 0))
            else:
                rough.unfinished_flood(act, UNFINISHED_BUDGET)

    def add_clients(self):
        add = self.load.add
        for n in range(6):
            add("viewer %d" % n, self.viewer)
        for n in range(2):
            add("staller %d" % n, self.staller)
            add("snapshots %d" % n, self.snapshotter)
            add("vanisher %d" % n, self.vanisher)
        for scale in self.scales:
            add("weigher %s" % scale.path, lambda scale=scale: self.weigher(scale))
            for n in range(2):
                add("feed %d %s" % (n, scale.path), lambda scale=scale: self.feed_watcher(scale))
        add("feed staller", self.feed_staller)
        scans = scales.PortScans()
        add("port scans", lambda: self.port_scanner(scans))
        add("scale swapper", self.scale_swapper)
        add("attacker", self.attacker)
        add("health", self.health_watch)
        add("flooder", self.flooder)

    # --- checkpoints ----------------------------------------------------

    def checkpoint(self, name, seconds, load_running=True):
        if load_running:
            stuck = self.load.pause()
            if stuck:
                self.failures.append("%s: clients did not stop: %s" % (name, ", ".join(stuck)))
        taken, settle_seconds, settled = figures.settle(self.pid, self.listeners)
        row = figures.Row(name, seconds, taken, settle_seconds, settled, self.tally.total("right"),
                          self.tally.total("wrong") + self.tally.total("hang"))
        self.rows.append(row)
        print(figures.table([row]).split("\n")[-1], flush=True)

    def run(self):
        self.add_clients()
        print(figures.table([]), flush=True)
        self.checkpoint("start", 0, load_running=False)
        began = time.monotonic()
        self.load.start()
        n = 1
        while True:
            due = began + n * self.interval
            if due > began + self.seconds - 1:
                break
            time.sleep(max(0.0, due - time.monotonic()))
            self.checkpoint("%.0f min" % (n * self.interval / 60) if self.interval >= 60
                            else "%.0f s" % (n * self.interval), time.monotonic() - began)
            self.load.resume()
            n += 1
        time.sleep(max(0.0, began + self.seconds - time.monotonic()))
        self.checkpoint("end", time.monotonic() - began)
        self.load.finish()

    # --- the end --------------------------------------------------------

    def stop_service(self):
        """Stops the service as systemd does; it must stop in order."""
        os.kill(self.pid, signal.SIGTERM)
        try:
            status = self.service.proc.wait(timeout=15)
        except Exception:
            status = None
        if status != 0:
            self.failures.append("the service did not stop in order on SIGTERM (status %s)" % status)
        errors = self.service.stderr()
        if errors.strip():
            self.failures.append("the service wrote to stderr:\n" + errors[-4000:])

    def final_checks(self):
        self.failures += figures.check_rows(self.rows, self.seconds, not self.sanitized)
        for line in figures.log_failures(self.service.log_file_text())[:10]:
            self.failures.append(line)
        unclosed = figures.unclosed_sessions(self.service.log_file_text())
        if unclosed:
            self.failures.append("live sessions started but not closed: %s" % unclosed)
        unclosed = figures.unclosed_readers(self.service.log_file_text())
        if unclosed:
            self.failures.append("scale readers started but not closed: %s" % unclosed)
        if "Service stopped\n" not in self.service.log_file_text():
            self.failures.append("no \"Service stopped\" line in the log")
        runs = [int(name) for name in os.listdir(self.pid_dir)]
        left = [pid for pid in runs if figures.runs_with(pid, self.pid_dir)]
        if left:
            self.failures.append("ffmpeg runs still alive at the end: %s" % left[:10])
        if self.tally.total("wrong") or self.tally.total("hang"):
            self.failures.append("%d wrong replies, %d hangs" % (self.tally.total("wrong"),
                                                                 self.tally.total("hang")))
        return len(runs)

    def report(self, ffmpeg_runs):
        print()
        print(figures.table(self.rows))
        print()
        print("%-26s %8s %6s %5s %10s" % ("client", "right", "wrong", "hang", "abandoned"))
        for kind, row in sorted(self.tally.counts.items()):
            print("%-26s %8d %6d %5d %10d" % (kind, row["right"], row["wrong"], row["hang"],
                                             row["abandoned"]))
        print()
        print("ffmpeg runs: %d; snapshots: %s; slowest /health or /time: %.2f s"
              % (ffmpeg_runs, ", ".join("%d %s" % (n, k) for k, n in sorted(self.sources.items())),
                 self.slowest_health))
        print("memory trend over the run: %+.0f KiB (%s)" % (
            figures.trend(self.rows, self.seconds),
            "not checked: AddressSanitizer" if self.sanitized else
            "bound %d KiB; each checkpoint within %d KiB of the start"
            % (figures.RSS_TREND_KIB, figures.RSS_MARGIN_KIB)))
        for example in self.tally.examples:
            print("  " + example)
        for failure in self.failures:
            print("FAILED: " + failure)
        print("soak %s" % ("FAILED" if self.failures else "passed"))

    def clean_up(self):
        for scale in self.scales:
            scale.close()
        self.service.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build"))
    minutes = float(os.environ.get("SOAK_MINUTES", "60"))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))
    soak = Soak(build, minutes)
    soak.set_up()
    try:
        print("soak: %.0f min against %s, checkpoints every %.0f s" % (minutes, build, soak.interval))
        soak.run()
        soak.stop_service()
        runs = soak.final_checks()
        soak.report(runs)
    finally:
        soak.clean_up()
    return 1 if soak.failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""What the soak measures of the service and the rules it holds them to:
resident memory, descriptors, threads and child processes at each
checkpoint, the log's lines, and what may be left at the end."""
import os
import re
import time

DATED = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \S")
# The start-up report ends with this line; from there on every entry is one
# dated line.
STARTED = "Ready to accept requests...\n"

# The rules. Memory: every checkpoint within RSS_MARGIN_KIB of the start,
# and the least-squares line through the checkpoints after the warm-up (the
# first third of the run, in which every kind of load and flood has come
# once and the heap has reached its working size) rising by at most
# RSS_TREND_KIB over the whole run.
# Descriptors: every checkpoint within FD_MARGIN of the start; threads the
# same as at the start; no child process and no pseudo-terminal held.
RSS_MARGIN_KIB = 8 << 10
RSS_TREND_KIB = 2 << 10
FD_MARGIN = 2


def children(pid):
    """Process ids whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    return found


def runs_with(pid, marker):
    """Whether process `pid` runs and has `marker` in its environment."""
    try:
        with open("/proc/%d/environ" % pid, "rb") as f:
            return marker.encode() in f.read()
    except OSError:
        return False


def descriptor_targets(pid):
    targets = []
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            targets.append(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            pass
    return targets


def status_value(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


class Figures:
    def __init__(self, pid):
        targets = descriptor_targets(pid)
        self.rss_kib = status_value(pid, "VmRSS")
        self.descriptors = len(targets)
        self.sockets = sum(t.startswith("socket:") for t in targets)
        self.ptys = sum(t.startswith(("/dev/pts/", "/dev/ptmx")) for t in targets)
        self.threads = status_value(pid, "Threads")
        self.children = len(children(pid))


def settle(pid, listeners, timeout=15.0):
    """Waits until the service holds no connection, child or pseudo-terminal
    any more; returns (its figures, seconds it took, whether it settled)."""
    started = time.monotonic()
    while True:
        figures = Figures(pid)
        quiet = figures.sockets <= listeners and not figures.children and not figures.ptys
        if quiet or time.monotonic() - started > timeout:
            if quiet:
                time.sleep(0.5)  # memory freed by what just ended
                figures = Figures(pid)
            return figures, time.monotonic() - started, quiet


def slope_per_second(points):
    """The median of the slopes between every two (seconds, value) points
    (the Theil-Sen slope): a steady rise shows in full, while one step up,
    such as the warm-up's last allocations landing just after the warm-up,
    moves it little (a least-squares line through a one-minute run's
    10176, 13224, 13256, 13280, 13384 KiB read +3883 KiB; this reads +504)."""
    slopes = sorted((v2 - v1) / (t2 - t1)
                    for i, (t1, v1) in enumerate(points) for t2, v2 in points[i + 1:] if t2 != t1)
    if not slopes:
        return 0.0
    middle = len(slopes) // 2
    return slopes[middle] if len(slopes) % 2 else (slopes[middle - 1] + slopes[middle]) / 2


class Row:
    """One checkpoint: its name, seconds into the run, the service's figures
    once settled, how long settling took, and the replies so far."""

    def __init__(self, name, seconds, figures, settle_seconds, settled, right, wrong):
        self.name, self.seconds, self.figures = name, seconds, figures
        self.settle_seconds, self.settled = settle_seconds, settled
        self.right, self.wrong = right, wrong


def check_rows(rows, run_seconds, check_memory):
    """What breaks the rules in the checkpoint rows."""
    failures = []
    start = rows[0].figures
    for row in rows:
        figures, label = row.figures, "%s:" % row.name
        if not row.settled:
            failures.append("%s did not settle (connections, children or ptys still held)" % label)
        if figures.children:
            failures.append("%s %d child processes" % (label, figures.children))
        if figures.ptys:
            failures.append("%s %d pseudo-terminals held" % (label, figures.ptys))
        if figures.descriptors > start.descriptors + FD_MARGIN:
            failures.append("%s %d descriptors (start %d, margin %d)"
                            % (label, figures.descriptors, start.descriptors, FD_MARGIN))
        if figures.threads != start.threads:
            failures.append("%s %d threads (start %d)" % (label, figures.threads, start.threads))
        if check_memory and figures.rss_kib > start.rss_kib + RSS_MARGIN_KIB:
            failures.append("%s resident %d KiB (start %d, margin %d)"
                            % (label, figures.rss_kib, start.rss_kib, RSS_MARGIN_KIB))
    rise = trend(rows, run_seconds)
    if check_memory and rise > RSS_TREND_KIB:
        failures.append("resident memory trend +%d KiB over the run (bound %d)" % (rise, RSS_TREND_KIB))
    return failures


def trend(rows, run_seconds):
    """KiB the resident memory rises over the run by the least-squares line
    through the checkpoints after the warm-up."""
    points = [(row.seconds, row.figures.rss_kib) for row in rows if row.seconds >= run_seconds / 3]
    return slope_per_second(points) * run_seconds


def table(rows):
    lines = ["%-12s %8s %10s %6s %8s %9s %9s %8s %6s" % (
        "checkpoint", "at s", "RSS KiB", "fds", "threads", "children", "settle s", "right", "wrong")]
    for row in rows:
        f = row.figures
        lines.append("%-12s %8.0f %10d %6d %8d %9d %9.1f %8d %6d" % (
            row.name, row.seconds, f.rss_kib, f.descriptors, f.threads, f.children,
            row.settle_seconds, row.right, row.wrong))
    return "\n".join(lines)


def log_failures(text):
    """Lines of the log after the start-up report that are not one dated
    line of printable UTF-8 text."""
    at = text.find(STARTED)
    if at < 0:
        return ["the log has no start-up report"]
    failures = []
    for line in text[at + len(STARTED):].split("\n")[:-1]:
        if not DATED.match(line) or any(ord(c) < 32 and c != "\t" or c == "\x7f" for c in line) \
                or "\ufffd" in line:
            failures.append("log line %r" % line[:200])
    return failures


def unmatched(opened, closed):
    """The names opened more often than closed, with how many more."""
    left = {}
    for name in opened:
        left[name] = left.get(name, 0) + 1
    for name in closed:
        left[name] = left.get(name, 0) - 1
    return {name: n for name, n in left.items() if n}


def unclosed_sessions(text):
    """Live sessions the log shows started but never closed."""
    return unmatched(re.findall(r"\[CAMERA\] Live session for (\S+) started$", text, re.M),
                     re.findall(r"\[CAMERA\] Live session for (\S+) closed after serving", text))


def unclosed_readers(text):
    """Scale port readers the log shows started but never closed."""
    return unmatched(re.findall(r"\] Reader of port (\S+) started", text),
                     re.findall(r"\] Reader of port (\S+) closed after serving", text))

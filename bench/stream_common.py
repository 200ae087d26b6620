"""Shared pieces of the live-stream benchmarks: the stand-in ffmpeg, the
service, raw HTTP/1.0 stream clients and process figures from /proc."""
import os
import selectors
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "support"))
from velmora_harness import Service  # noqa: E402,F401

TICKS = os.sysconf("SC_CLK_TCK")


def fake_ffmpeg(build):
    return os.path.join(build, "tests", "helpers", "stream_ffmpeg")


def open_stream(target):
    """A connection with a GET for `target` sent; HTTP/1.0, so the body comes
    unframed and ends when the connection closes."""
    sock = socket.create_connection(("127.0.0.1", 8080))
    sock.sendall(b"GET " + target.encode() + b" HTTP/1.0\r\n\r\n")
    return sock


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


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def cpu_seconds_fine(pid):
    """Processor time of the process's running threads, to the nanosecond
    (cpu_seconds counts in clock ticks, too coarse for a quiet service)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def children_named(name, parent=None):
    """Process ids of running processes whose command is `name` (and whose
    parent is `parent`, when given: other services on this machine may run
    the same program)."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/comm" % entry) as f:
                    named = f.read().strip() == name[:15]
                if named and parent is not None:
                    with open("/proc/%s/stat" % entry) as f:
                        named = int(f.read().rsplit(")", 1)[1].split()[1]) == parent
                if named:
                    found.append(int(entry))
            except OSError:
                pass
    return found

"""Requests that are never finished, sent by the hundred as an attacker on
the local network would, and what to watch on the service meanwhile: its
resident memory and how soon it answers /health. For the integration test
and the benchmark of the same attack."""
import socket
import threading
import time

from velmora_harness import PORT, get, proc_status

MIB = 1 << 20


def unfinished_head(size):
    """A request head of `size` bytes whose blank line never comes."""
    start = b"GET /health HTTP/1.1\r\nHost: x\r\nX-Fill: "
    return start + b"a" * (size - len(start))


def unfinished_form(size, claimed):
    """A form post to the code page whose body stops after `size` of the
    `claimed` bytes."""
    head = (b"POST /camera/encrypt HTTP/1.1\r\nHost: x\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n" % claimed)
    return head + b"user=" + b"a" * (size - 5)


def send_each(payloads):
    """Opens one connection per payload and sends it. Returns the open
    connections and how many payloads went out in full (the service may
    close any connection meanwhile)."""
    clients, sent = [], 0
    for payload in payloads:
        s = socket.create_connection(("127.0.0.1", PORT), timeout=30)
        clients.append(s)
        try:
            s.sendall(payload)
            sent += 1
        except OSError:
            pass
    return clients, sent


def unread_bytes():
    """What clients sent to the service's port that it has not read yet."""
    total = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for row in f.readlines()[1:]:
                fields = row.split()
                if fields[1].endswith(":%04X" % PORT) and fields[3] == "01":  # established
                    total += int(fields[4].split(":")[1], 16)
    return total


def wait_until_read(timeout=60):
    """Waits until the service has read every byte sent to it (or closed
    the connections that held them)."""
    deadline = time.time() + timeout
    while unread_bytes() and time.time() < deadline:
        time.sleep(0.05)


class HealthWatch:
    """Asks /health again and again while it runs, keeping the slowest
    answer and the failures, and samples the service's resident memory."""

    def __init__(self, pid, timeout=10):
        self.pid = pid
        self.timeout = timeout
        self.slowest = 0.0
        self.failures = []
        self.peak_kib = 0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run)

    def run(self):
        while not self.stopped.is_set():
            start = time.monotonic()
            try:
                reply = get("/health", timeout=self.timeout)
                if reply.text != "OK":
                    self.failures.append(reply.status)
            except OSError as e:
                self.failures.append(repr(e))
            self.slowest = max(self.slowest, time.monotonic() - start)
            self.peak_kib = max(self.peak_kib, proc_status(self.pid, "VmRSS"))
            self.stopped.wait(0.05)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopped.set()
        self.thread.join()

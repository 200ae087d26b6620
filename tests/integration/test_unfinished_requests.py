"""Requests that are never finished, sent by the hundred as an attacker on
the local network would, against the real service: what they may hold
together is limited, the service keeps answering meanwhile, their memory
comes back once they are gone, and a complete request running beside them
is never closed. Under AddressSanitizer, whose allocator keeps what is
freed, the memory figures are not checked; the rest is.
"""
import re
import socket
import threading
import time
import unittest

from unfinished_requests import (MIB, HealthWatch, send_each, unfinished_form,
                                 unfinished_head, wait_until_read)
from velmora_harness import Service, get, proc_status

# What unfinished requests may hold together (the service's own limit).
BUDGET = 64 * MIB
# What the service holds besides, and the connections being closed whose
# memory is on its way back.
MARGIN = 16 * MIB
# Left resident once the connections are gone, over the level before them.
LEFTOVER = 8 * MIB
CLOSED_LINE = re.compile(r"Closed connection from 127\.0\.0\.1:(\d+): (\d+) bytes of an unfinished "
                         r"request while unfinished requests held (\d+) bytes \(limit 64 MiB\)")


class UnfinishedRequests(unittest.TestCase):
    def setUp(self):
        self.service = Service()
        self.service.wait_for_log("Ready to accept")
        self.pid = self.service.proc.pid
        self.assertEqual(get("/health").text, "OK")
        self.before_kib = proc_status(self.pid, "VmRSS")

    def tearDown(self):
        self.service.stop()

    def assert_memory_comes_back(self, what):
        if self.service.sanitized():
            return
        deadline = time.time() + 10
        while True:
            left_kib = proc_status(self.pid, "VmRSS") - self.before_kib
            if left_kib < LEFTOVER // 1024 or time.time() > deadline:
                break
            time.sleep(0.1)
        print("%s: %d KiB more than before once they closed" % (what, left_kib))
        self.assertLess(left_kib, LEFTOVER // 1024, what)

    def attack(self, what, payloads):
        """Sends the payloads, each on a connection of its own, and checks
        the service throughout and after; returns the log of it. How soon
        /health answers meanwhile is bench/unfinished-requests' figure; here
        every one must be answered within the watch's time-out."""
        start = len(self.service.stdout())
        with HealthWatch(self.pid) as watch:
            clients, sent = send_each(payloads)
            wait_until_read()
        try:
            peak_kib = max(proc_status(self.pid, "VmHWM"), watch.peak_kib)
            grown_kib = peak_kib - self.before_kib
            print("%s: resident %d KiB before, peak %d KiB (+%d KiB); slowest /health %.3f s; "
                  "%d of %d sent in full" % (what, self.before_kib, peak_kib, grown_kib,
                                             watch.slowest, sent, len(payloads)))
            self.assertEqual(watch.failures, [], what)
            if not self.service.sanitized():
                self.assertLess(grown_kib, (BUDGET + MARGIN) // 1024, what)
            self.assertEqual(get("/health", timeout=5).text, "OK")
            log = self.service.new_log(start, "Closed connection")
            self.assertRegex(log, CLOSED_LINE, what)
        finally:
            for s in clients:
                s.close()
        self.assert_memory_comes_back(what)
        return log

    def test_unfinished_request_heads(self):
        log = self.attack("300 heads of 1 MiB", [unfinished_head(MIB - 1024)] * 300)
        for m in CLOSED_LINE.finditer(log):
            held, total = int(m.group(2)), int(m.group(3))
            self.assertGreater(total, BUDGET)
            self.assertLessEqual(held, total)

    def test_unfinished_form_bodies(self):
        self.attack("30 form bodies of 9 MiB",
                    [unfinished_form(9 * MIB, 9 * MIB + 512 * 1024)] * 30)

    def test_a_complete_request_beside_them_is_never_closed(self):
        # A live stream whose head is larger than any of the unfinished ones:
        # counted as unfinished, it would be the first to go.
        with StreamReader(b"GET /camera/stream/sample HTTP/1.1\r\nHost: x\r\nX-Fill: " +
                          b"b" * (MIB - 4096) + b"\r\n\r\n") as stream:
            stream.wait_for(1)
            # What the stream holds while it runs stays.
            self.before_kib = proc_status(self.pid, "VmRSS")
            log = self.attack("300 heads of 300 KiB beside a stream", [unfinished_head(300 * 1024)] * 300)
            self.assertNotIn(stream.port, [int(m.group(1)) for m in CLOSED_LINE.finditer(log)])
            so_far = stream.received()
            time.sleep(1)
            self.assertGreater(stream.received(), so_far, "the stream stopped")
            self.assertTrue(stream.data.startswith(b"HTTP/1.1 200 OK"), stream.data[:200])


class StreamReader:
    """Sends a request and keeps reading its reply in a thread of its own."""

    def __init__(self, request):
        self.sock = socket.create_connection(("127.0.0.1", 8080), timeout=30)
        self.port = self.sock.getsockname()[1]
        self.sock.sendall(request)
        self.data = b""
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.data += chunk

    def wait_for(self, count, timeout=10):
        deadline = time.time() + timeout
        while self.received() < count and time.time() < deadline:
            time.sleep(0.05)

    def received(self):
        with self.lock:
            return len(self.data)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.shutdown(socket.SHUT_RDWR)
        self.sock.close()
        self.thread.join()


if __name__ == "__main__":
    unittest.main()

"""Limits that hold: what one client (or a few) can do to the service as a
whole, against the real service. Many keep-alive connections under a
process limit, running out of descriptors, and request bodies that never
end. The service runs as an unprivileged user (root ignores the limits).
"""
import os
import socket
import subprocess
import tempfile
import time
import unittest

from velmora_harness import Service, get, proc_status, sanitizer_threads

NOBODY = 65534
POOL = min(max(os.cpu_count() or 1, 2), 16)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def limited_service(*limits):
    workdir = tempfile.mkdtemp(prefix="velmora-it-")
    os.chmod(workdir, 0o777)
    return Service(workdir=workdir, user=NOBODY, argv_prefix=["prlimit"] + list(limits) + ["--"])


def service_pid(svc):
    """The service's own process id (setpriv and prlimit exec into it)."""
    return svc.proc.pid


def health_on(sock):
    sock.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
    data = b""
    while not data.endswith(b"\r\n\r\nOK"):
        chunk = sock.recv(4096)
        if not chunk:
            raise AssertionError("connection closed after %r" % data)
        data += chunk
    return data


class ManyConnectionsUnderAProcessLimit(unittest.TestCase):
    def test_keep_alive_connections_take_no_thread_each(self):
        with limited_service("--nproc=40") as svc:
            svc.wait_for_log("Ready to accept")
            pid = service_pid(svc)
            clients = []
            try:
                for _ in range(300):
                    s = socket.create_connection(("127.0.0.1", 8080), timeout=10)
                    clients.append(s)
                    self.assertTrue(health_on(s).startswith(b"HTTP/1.1 200 OK"))
                self.assertIsNone(svc.proc.poll(), svc.stderr())
                self.assertEqual(get("/health", timeout=5).text, "OK")
                # The pool, and the logger's writer where it has one.
                self.assertLessEqual(proc_status(pid, "Threads"), POOL + 1 + sanitizer_threads(pid))
                # The connections are all still served.
                for s in clients[::50]:
                    self.assertTrue(health_on(s).startswith(b"HTTP/1.1 200 OK"))
            finally:
                for s in clients:
                    s.close()
            self.assertNotIn("terminate called", svc.stderr())


class OutOfDescriptors(unittest.TestCase):
    def test_no_busy_loop_and_service_resumes(self):
        with limited_service("--nofile=300") as svc:
            svc.wait_for_log("Ready to accept")
            pid = service_pid(svc)
            clients = [socket.create_connection(("127.0.0.1", 8080), timeout=10) for _ in range(400)]
            try:
                time.sleep(0.5)
                before = cpu_seconds(pid)
                time.sleep(3)
                used = cpu_seconds(pid) - before
                self.assertLess(used, 0.3, "service busy while out of descriptors")
                self.assertIsNone(svc.proc.poll())
                for s in clients[:200]:
                    s.close()
                reply = get("/health", timeout=10)
                self.assertEqual((reply.status, reply.text), (200, "OK"))
            finally:
                for s in clients:
                    s.close()


class UnfinishedBodies(unittest.TestCase):
    def test_bodies_of_routes_without_a_form_are_not_kept(self):
        with Service() as svc:
            svc.wait_for_log("Ready to accept")
            pid = service_pid(svc)
            self.assertEqual(get("/health").text, "OK")
            before = proc_status(pid, "VmRSS")
            head = b"POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n" % (10 << 20)
            part = b"x" * (1 << 20)
            clients = []
            try:
                for _ in range(20):
                    s = socket.create_connection(("127.0.0.1", 8080), timeout=30)
                    clients.append(s)
                    s.sendall(head)
                    for _ in range(9):
                        s.sendall(part)
                time.sleep(0.5)
                grown_kib = proc_status(pid, "VmRSS") - before
                self.assertLess(grown_kib, 20 << 10, "RSS grew by %d KiB" % grown_kib)
                self.assertEqual(get("/health", timeout=5).text, "OK")
            finally:
                for s in clients:
                    s.close()


if __name__ == "__main__":
    unittest.main()

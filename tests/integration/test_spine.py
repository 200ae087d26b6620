"""Start-up report, log file, HTTP basics, /time and /health of the real service."""
import json
import os
import re
import socket
import subprocess
import tempfile
import time
import unittest

from velmora_harness import BIN, Service, get, raw_exchange, request, wait_for_port

STAMP = r"\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} "

REPORT_LINES = [
    "Velmora version 2.0.0",
    "Reads open one port at 9600 baud and do not scan",
    "\n=== Starting HTTP server on port :8080 ===",
    "Local IP Address: ",
    "Read Timeout: 8s",
    "\nEndpoints:",
    "  Time:       http://localhost:8080/time",
    "  Serial:     http://localhost:8080/serial (or ?port=COMn)",
    "  USB:        http://localhost:8080/usb (or ?port=COMn)",
    "  SerialList: http://localhost:8080/serial/ports",
    "  USBList:    http://localhost:8080/usb/ports",
    "  Ports:      http://localhost:8080/ports",
    "  Health:     http://localhost:8080/health",
    "  Camera:     http://localhost:8080/camera/snapshot?token=enc:...",
    "  CameraFile: http://localhost:8080/camera/test (saves camera-snapshot.jpg beside camera.json)",
    "  CameraTest: http://localhost:8080/camera/sample",
    "  Stream:     http://localhost:8080/camera/stream?token=enc:...",
    "  StreamTest: http://localhost:8080/camera/stream/sample",
    "  CameraCode: http://localhost:8080/camera/encrypt (open in a browser)",
    "\nNetwork Access:",
    "  Serial:  http://unable to determine:8080/serial",
    "  USB:     http://unable to determine:8080/usb",
    "  Camera:  http://unable to determine:8080/camera/snapshot",
    "\nReady to accept requests...\n",
]


def assert_report_in_order(test, text):
    pos = 0
    for line in REPORT_LINES:
        found = text.find(line, pos)
        test.assertGreaterEqual(found, 0, "missing or out of order: %r\n%s" % (line, text))
        pos = found + len(line)


class StartupTest(unittest.TestCase):
    def test_report_on_stdout_and_in_log_file(self):
        with Service() as svc:
            svc.wait_for_log("Ready to accept requests")
            out = svc.stdout()
            self.assertEqual(svc.stderr(), "")
            names = svc.log_files()
            self.assertEqual(len(names), 1)
            self.assertRegex(names[0], r"^log_2\.0\.0_\d{12}\.log$")
            first = out.splitlines()[0]
            self.assertRegex(first, "^" + STAMP + r"=== Velmora version 2\.0\.0 started at \S+ ===$")
            self.assertIn("Logging to: " + names[0], out)
            assert_report_in_order(self, out)
            self.assertEqual(svc.log_text(), out)
            # A message that starts with a line break leaves the stamp alone on its line.
            self.assertRegex(out, "(?m)^" + STAMP + "\n=== Starting HTTP server")
            # The line ends in its own line break; no second one is added.
            self.assertIn("Ready to accept requests...\n", out)
            self.assertNotIn("Ready to accept requests...\n\n", out)

    def test_two_starts_in_one_minute_append_to_one_file(self):
        workdir = tempfile.mkdtemp(prefix="velmora-it-")
        # Stay clear of a minute boundary so both starts share the minute.
        while time.localtime().tm_sec > 50:
            time.sleep(1)
        first = Service(workdir=workdir)
        first_out = first.wait_for_log("Ready to accept")
        first.stop(remove=False)
        second = Service(workdir=workdir)
        second_out = second.wait_for_log("Ready to accept")
        second.stop(remove=False)
        names = [n for n in os.listdir(workdir) if n.startswith("log_")]
        self.assertEqual(len(names), 1)
        with open(os.path.join(workdir, names[0])) as f:
            self.assertEqual(f.read(), first_out + second_out)

    def test_unwritable_directory_logs_to_stderr_only(self):
        workdir = tempfile.mkdtemp(prefix="velmora-it-")
        os.chmod(workdir, 0o555)
        with Service(workdir=workdir, user=65534) as svc:
            err = svc.wait_for_log("Ready to accept")
            self.assertEqual(get("/health").text, "OK")
            self.assertEqual(svc.stdout(), "")
            self.assertRegex(err.splitlines()[0],
                             "^" + STAMP + r"Warning: Could not open log file: open log_2\.0\.0_\d{12}\.log: "
                             r"permission denied\. Logging to terminal only\.$")
            self.assertNotIn("=== Velmora version", err)
            assert_report_in_order(self, err)
            self.assertEqual(os.listdir(workdir), [])

    def test_port_taken_reports_and_exits_1(self):
        blocker = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        blocker.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        blocker.bind(("::", 8080))
        blocker.listen(1)
        try:
            svc = Service(wait=False)
            code = svc.proc.wait(timeout=20)
            out = svc.stdout()
            svc.stop()
            self.assertEqual(code, 1)
            assert_report_in_order(self, out)
            self.assertRegex(out.splitlines()[-1], "^" + STAMP + "Server failed to start: listen tcp :8080: bind: address already in use$")
        finally:
            blocker.close()


class HttpTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.svc = Service()

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()

    def test_not_found_and_redirects(self):
        for target in ("/", "/time/", "/serial/", "/nothing"):
            r = get(target)
            self.assertEqual(r.status, 404, target)
            self.assertEqual(r.body, b"404 page not found\n")
            self.assertEqual(r.header("Content-Type"), "text/plain; charset=utf-8")
            self.assertEqual(r.header("X-Content-Type-Options"), "nosniff")
        for target, location in (("//time", "/time"), ("/a/../health?x=1&y", "/health?x=1&y"),
                                 ("/./time/", "/time/")):
            r = get(target)
            self.assertEqual(r.status, 301, target)
            self.assertEqual(r.header("Location"), location)

    def test_health_any_method(self):
        for method in ("GET", "POST", "PUT", "FOO"):
            r = request(method, "/health", body=b"x=1" if method == "POST" else None)
            self.assertEqual((r.status, r.body), (200, b"OK"), method)
            self.assertEqual(r.header("Content-Type"), "text/plain; charset=utf-8")
            self.assertIsNone(r.header("Access-Control-Allow-Origin"))
        head = request("HEAD", "/health")
        self.assertEqual((head.status, head.body), (200, b""))
        self.svc.wait_for_log("[HEALTH] Health check from 127.0.0.1:")

    def test_time_reply(self):
        r = request("POST", "/time?zone=x")
        self.assertEqual(r.status, 200)
        self.assertEqual(r.header("Content-Type"), "application/json")
        self.assertTrue(r.body.endswith(b"}\n"))
        self.assertRegex(r.text, r'^\{"timestamp":"[^"]+","unix":\d+,"timezone":"Local"\}\n$')
        self.svc.wait_for_log("[TIME] Response sent successfully")

    def test_http10_and_pipelining(self):
        reply = raw_exchange(b"GET /health HTTP/1.0\r\n\r\n")
        self.assertTrue(reply.startswith(b"HTTP/1.1 200 OK\r\n"))
        self.assertTrue(reply.endswith(b"\r\n\r\nOK"))
        both = raw_exchange(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\nGET /time HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        self.assertEqual(both.count(b"HTTP/1.1 200 OK"), 2)
        self.assertIn(b'"timezone":"Local"', both)

    def test_large_headers(self):
        r = get("/health", headers={"X-Big": "a" * 300000})
        self.assertEqual((r.status, r.body), (200, b"OK"))
        too_big = raw_exchange(b"GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * (1 << 20) + b"\r\n\r\n")
        self.assertTrue(too_big.startswith(b"HTTP/1.1 431"), too_big[:100])

    def test_client_address_of_ipv6_and_ipv4(self):
        conn = socket.create_connection(("::1", 8080))
        conn.sendall(b"GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        port = conn.getsockname()[1]
        while conn.recv(4096):
            pass
        conn.close()
        self.svc.wait_for_log("[HEALTH] Health check from [::1]:%d" % port)
        self.assertNotIn("::ffff:", self.svc.stdout())


class TimeZoneTest(unittest.TestCase):
    def test_offsets(self):
        for tz, pattern in (("UTC", r"T\d{2}:\d{2}:\d{2}Z$"), ("Asia/Kolkata", r"T\d{2}:\d{2}:\d{2}\+05:30$")):
            with Service(env={"TZ": tz}):
                body = json.loads(get("/time").text)
                self.assertRegex(body["timestamp"], pattern, tz)
                self.assertEqual(body["timezone"], "Local")
                self.assertLessEqual(abs(body["unix"] - time.time()), 2)


if __name__ == "__main__":
    unittest.main()

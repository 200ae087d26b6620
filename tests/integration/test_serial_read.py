"""Scale reads through /serial and /usb against the real service, with a
pseudo-terminal as the scale."""
import os
import re
import threading
import time
import unittest

from serial_scale import PtyScale
from velmora_harness import Service, SharedServiceTestCase, get, request

NOBODY = 65534


class ScaleReads(SharedServiceTestCase):
    def test_reads_what_the_scale_sent(self):
        with PtyScale() as scale:
            scale.send(b"ST,GS,+0001.23kg\r\n")
            scale.written_at()
            logged_before = len(self.service.stdout())
            started = time.time()
            reply = get("/serial?port=" + scale.path)
            took = time.time() - started
        self.assertEqual(reply.status, 200, reply.text)
        self.assertEqual(reply.header("Content-Type"), "application/json")
        self.assertRegex(reply.body.decode(),
                         r'^\{"source":"SERIAL","port":"%s","data":"ST,GS,\+0001\.23kg\\r\\n",'
                         r'"bytes_read":18,"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)"\}\n$'
                         % re.escape(scale.path))
        self.assertGreaterEqual(took, 0.1)  # the pause after opening
        out = self.service.new_log(logged_before, "[SERIAL] Response sent successfully")
        p = scale.path
        expected = [
            '[SERIAL] version 2.0.0 request /serial?port=%s resolved port "%s" from 127.0.0.1:' % (p, p),
            "[SERIAL] Opening requested port %s without scanning" % p,
            "[SERIAL] Opening port: %s at 9600 baud" % p,
            "[SERIAL] Successfully opened port: %s" % p,
            "[SERIAL] Reading from port: %s (timeout: 8s)" % p,
            "[SERIAL] Read 18 bytes from %s" % p,
            "[SERIAL] Closing port: %s" % p,
            "[SERIAL] Response sent successfully",
        ]
        positions = [out.find(line) for line in expected]
        self.assertNotIn(-1, positions, out)
        self.assertEqual(positions, sorted(positions), out)

    def test_bytes_outside_utf8_and_markup(self):
        with PtyScale() as scale:
            scale.send(b"\x82<>&\x02 \xe2\x80\xa8\x7f")
            scale.written_at()
            reply = get("/usb?port=" + scale.path)
        self.assertEqual(reply.status, 200, reply.text)
        body = reply.body.decode("utf-8")
        self.assertIn('"source":"USB"', body)
        self.assertIn('"data":"\\ufffd\\u003c\\u003e\\u0026\\u0002 \\u2028\x7f","bytes_read":10,', body)

    def test_waits_for_a_late_scale(self):
        with PtyScale() as scale:
            scale.send(b"12.5kg\r\n", delay=1.0)
            reply = get("/serial?port=" + scale.path)
            arrived = time.time()
            written = scale.written_at()
        self.assertEqual(reply.status, 200, reply.text)
        self.assertEqual(reply.json()["data"], "12.5kg\r\n")
        self.assertLess(arrived - written, 0.5)

    def test_open_errors(self):
        cases = [
            ("/serial?port=/dev/ttyVelmoraNone", 503,
             "Error opening SERIAL port /dev/ttyVelmoraNone: Serial port not found\n"),
            ("/serial?port=/dev/null", 503, "Error opening SERIAL port /dev/null: Invalid serial port\n"),
            ("/usb?port=COM%2", 503, "Error opening USB port COM%2: Serial port not found\n"),
        ]
        for target, status, text in cases:
            reply = get(target)
            self.assertEqual((reply.status, reply.text), (status, text), target)
            self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")

    def test_port_names_in_query_forms(self):
        with PtyScale() as scale:
            encoded = scale.path.replace("/", "%2F")
            for target in ("/serial?a=1;PORT=" + encoded, "/serial?port=COM9&port=+" + scale.path + "+#x"):
                scale.send(b"1")
                scale.written_at()
                reply = request("POST", target, body=b"ignored")
                self.assertEqual(reply.status, 200, target + ": " + reply.text)
                self.assertEqual(reply.json()["port"], scale.path)

    def test_reads_answer_every_method(self):
        with PtyScale() as scale:
            for method in ("PUT", "DELETE", "FOO"):
                scale.send(b"x")
                scale.written_at()
                reply = request(method, "/serial?port=" + scale.path)
                self.assertEqual(reply.status, 200, method)
                self.assertIsNone(reply.header("Access-Control-Allow-Origin"))


class SilentScale(unittest.TestCase):
    """Time-outs and a busy port: the first reader holds the line for 8 s."""

    def check_busy_and_timeout(self, user):
        workdir = None
        if user is not None:
            import tempfile
            workdir = tempfile.mkdtemp(prefix="velmora-it-")
            os.chmod(workdir, 0o777)
        with Service(user=user, workdir=workdir) as service, PtyScale() as scale:
            first = {}

            def hold():
                started = time.time()
                first["reply"] = get("/serial?port=" + scale.path, timeout=20)
                first["took"] = time.time() - started

            holder = threading.Thread(target=hold)
            holder.start()
            service.wait_for_log("[SERIAL] Successfully opened port: " + scale.path)
            second = get("/usb?port=" + scale.path)
            holder.join()

            self.assertEqual(second.status, 503)
            self.assertEqual(second.text, "Error opening USB port %s: Serial port busy\n" % scale.path)
            reply = first["reply"]
            self.assertEqual(reply.status, 500)
            self.assertEqual(reply.text, "Error reading from SERIAL port: read timeout after 8s\n")
            self.assertGreaterEqual(first["took"], 8.1)
            self.assertLess(first["took"], 9.5)
            out = service.wait_for_log("[SERIAL] Error reading from port %s: read timeout after 8s" % scale.path)
            self.assertIn("[USB] Error opening port %s: Serial port busy" % scale.path, out)

            # The port was released: the next read gets it.
            scale.send(b"ok")
            scale.written_at()
            after = get("/serial?port=" + scale.path)
            self.assertEqual(after.status, 200, after.text)
        if workdir:
            import shutil
            shutil.rmtree(workdir, ignore_errors=True)

    def test_as_root(self):
        self.check_busy_and_timeout(None)

    def test_as_unprivileged_user(self):
        self.check_busy_and_timeout(NOBODY)


if __name__ == "__main__":
    unittest.main()

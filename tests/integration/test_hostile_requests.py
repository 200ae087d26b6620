"""Requests crafted to break the service's replies or its log, sent as an
attacker on the local network would, against the real service: redirects
that would split the reply or lead to another host, request bodies in
codings the server can't decode, the server-wide OPTIONS request, a client
that resets its connection before the service takes it up, and request
values made to forge log lines.
"""
import os
import signal
import socket
import struct
import unittest
import urllib.parse

from velmora_harness import HELPERS, Service, SharedServiceTestCase, get, raw_exchange, request

INJECTED = ("set-cookie", "x-injected")


def parse_reply(data):
    """(status, headers as (lower-case name, value), body, bytes after the
    reply) of the first reply in `data`; the body is Content-Length long,
    or everything that follows without one."""
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split(" ")[1])
    headers = []
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers.append((name.strip().lower(), value.strip()))
    length = [int(v) for k, v in headers if k == "content-length"]
    if not length:
        return status, headers, rest, b""
    return status, headers, rest[:length[0]], rest[length[0]:]


def header(headers, name):
    values = [v for k, v in headers if k == name.lower()]
    return values[0] if values else None


FORGED = "2026/01/01 00:00:00 [SERIAL] FORGED"


def assert_dated_lines(test, out):
    """Every line of the log is one dated entry of the service's own, with
    no raw ESC or byte outside UTF-8 (read as U+FFFD) in it."""
    for line in out.splitlines():
        test.assertRegex(line, r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", out)
        test.assertFalse(line.startswith(FORGED), out)
    test.assertNotIn("\x1b", out)
    test.assertNotIn("\ufffd", out)


class Redirects(SharedServiceTestCase):
    def test_crafted_paths_give_one_reply_with_a_local_location(self):
        cases = (
            ("//x%0d%0aSet-Cookie:%20pwned=1%0d%0aX-Injected:%20yes",
             "/x%0D%0ASet-Cookie:%20pwned=1%0D%0AX-Injected:%20yes"),
            ("//%0d%0aContent-Length:%200%0d%0a%0d%0aHTTP/1.1%20200%20OK%0d%0aContent-Type:%20text/html"
             "%0d%0aX-Injected:%20yes%0d%0a%0d%0a%3Cscript%3Ealert(1)%3C/script%3E",
             "/%0D%0AContent-Length:%200%0D%0A%0D%0AHTTP/1.1%20200%20OK%0D%0AContent-Type:%20text/html"
             "%0D%0AX-Injected:%20yes%0D%0A%0D%0A%3Cscript%3Ealert(1)%3C/script%3E"),
            ("//%5Cevil.example/x", "/%5Cevil.example/x"),
            ("//%09/evil.example", "/%09/evil.example"),
            ("/.//%2F%5C/evil.example?next=//evil.example", "/%5C/evil.example?next=//evil.example"),
            ("//%00%22%3E%3Cscript%3E", "/%00%22%3E%3Cscript%3E"),
        )
        for target, location in cases:
            data = raw_exchange(b"GET " + target.encode() +
                                b" HTTP/1.1\r\nHost: velmora\r\nConnection: close\r\n\r\n")
            status, headers, body, rest = parse_reply(data)
            self.assertEqual(status, 301, data)
            self.assertEqual(header(headers, "Location"), location, data)
            self.assertFalse(location.startswith(("//", "/\\")))
            self.assertFalse([k for k, _ in headers if k in INJECTED], data)
            self.assertEqual(rest, b"", data)  # exactly one reply
            self.assertNotIn(b"<script>", body)
            self.assertTrue(body.startswith(b'<a href="/'), body)

    def test_ordinary_redirects_are_unchanged(self):
        for target, location in (("//time", "/time"), ("/a/../health?x=1&y", "/health?x=1&y"),
                                 ("/./caf%C3%A9/", "/caf%C3%A9/")):
            r = get(target)
            self.assertEqual((r.status, r.header("Location")), (301, location), target)
        self.assertEqual(get("//a/../time?x=1&y").body,
                         b'<a href="/time?x=1&amp;y">Moved Permanently</a>.\n\n')


class TransferCodings(SharedServiceTestCase):
    REFUSED = (b"HTTP/1.1 501 Not Implemented\r\nContent-Type: text/plain; charset=utf-8\r\n"
               b"Connection: close\r\n\r\nUnsupported transfer encoding")

    def test_a_body_in_a_coding_the_server_cant_decode_is_refused(self):
        smuggled = b"GET /time HTTP/1.1\r\nHost: velmora\r\n\r\n"
        for coding in (b"gzip", b"gzip, chunked", b"chunked, gzip", b"identity", b"x-custom"):
            logged_before = len(self.service.stdout())
            data = raw_exchange(b"POST /time HTTP/1.1\r\nHost: velmora\r\nTransfer-Encoding: " +
                                coding + b"\r\n\r\n" + smuggled)
            self.assertEqual(data, self.REFUSED, coding)
            self.assertNotIn("[TIME]", self.service.stdout()[logged_before:])

    def test_chunked_bodies_still_work(self):
        data = raw_exchange(b"POST /health HTTP/1.1\r\nHost: velmora\r\nTransfer-Encoding: Chunked\r\n"
                            b"Connection: close\r\n\r\n3\r\nx=1\r\n0\r\n\r\n")
        status, _, body, rest = parse_reply(data)
        self.assertEqual((status, body, rest), (200, b"OK", b""))


class ServerWideOptions(SharedServiceTestCase):
    def test_options_asterisk_answers_200_and_keeps_the_connection(self):
        data = raw_exchange(b"OPTIONS * HTTP/1.1\r\nHost: velmora\r\n\r\n"
                            b"GET /health HTTP/1.1\r\nHost: velmora\r\nConnection: close\r\n\r\n")
        status, headers, body, rest = parse_reply(data)
        self.assertEqual((status, body), (200, b""), data)
        self.assertEqual(header(headers, "Content-Length"), "0")
        self.assertIsNone(header(headers, "Location"))
        self.assertEqual(parse_reply(rest)[::2], (200, b"OK"), data)


class ClientAddress(SharedServiceTestCase):
    def test_a_client_that_resets_at_once_is_logged_with_its_address(self):
        # With the service stopped the kernel completes the connection; the
        # client sends its request and resets before the service accepts.
        os.kill(self.service.proc.pid, signal.SIGSTOP)
        try:
            client = socket.create_connection(("127.0.0.1", 8080), timeout=5)
            client.sendall(b"GET /health HTTP/1.1\r\nHost: velmora\r\n\r\n")
            port = client.getsockname()[1]
            client.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            client.close()
        finally:
            os.kill(self.service.proc.pid, signal.SIGCONT)
        self.service.wait_for_log("[HEALTH] Health check from 127.0.0.1:%d\n" % port)
        self.assertNotIn("from \n", self.service.stdout())


class ForgedLogLines(SharedServiceTestCase):
    def test_port_names_are_logged_with_escapes(self):
        logged_before = len(self.service.stdout())
        target = "/serial?port=COM1%250a2026/01/01%2000:00:00%20[SERIAL]%20FORGED%251b[31m"
        r = get(target)
        self.assertEqual(r.status, 503, r.text)
        out = self.service.new_log(logged_before, "[SERIAL] Error opening port")
        port = "COM1\\n" + FORGED + "\\x1b[31m"
        self.assertIn("[SERIAL] Opening requested port %s without scanning\n" % port, out)
        self.assertIn("[SERIAL] Opening port: %s at 9600 baud\n" % port, out)
        self.assertIn("[SERIAL] Error opening port %s: Serial port not found\n" % port, out)
        assert_dated_lines(self, out)

    def test_camera_addresses_with_control_characters_are_refused(self):
        logged_before = len(self.service.stdout())
        for raw, shown in (("10.0.0.1%0aFORGED", '"10.0.0.1\\nFORGED"'),
                           ("10.0.0.1%0dFORGED", '"10.0.0.1\\rFORGED"'),
                           ("10.0.0.1%1b[31m", '"10.0.0.1\\x1b[31m"'),
                           ("10.0.0.1%0b:554", '"10.0.0.1\\v:554"'),
                           ("10.0.0.1%9b31m", '"10.0.0.1\\x9b31m"')):
            for path in ("/camera/snapshot", "/camera/stream"):
                r = get("%s?host=%s&user=u&pass=p" % (path, raw))
                self.assertEqual(r.status, 400, raw)
                self.assertEqual(r.text, "host must be ip[:port], got %s\n" % shown)
        get("/health")
        out = self.service.new_log(logged_before, "[HEALTH]")
        self.assertNotIn("[CAMERA]", out)
        assert_dated_lines(self, out)

    def test_service_address_and_host_header_are_logged_with_escapes(self):
        logged_before = len(self.service.stdout())
        form = urllib.parse.urlencode({"host": "10.0.0.1", "user": "u", "pass": "p",
                                       "service": "10.0.0.2:8080\nFORGED\x1bc"})
        typed = request("POST", "/camera/encrypt", body=form.encode(),
                        headers={"Content-Type": "application/x-www-form-urlencoded"})
        detected = request("POST", "/camera/encrypt",
                           body=urllib.parse.urlencode({"host": "10.0.0.1", "user": "u",
                                                        "pass": "p"}).encode(),
                           headers={"Content-Type": "application/x-www-form-urlencoded",
                                    "Host": "10.0.0.3:8080\tFORGED"})
        self.assertEqual((typed.status, detected.status), (200, 200))
        out = self.service.new_log(logged_before, "10.0.0.3:8080")
        self.assertIn("[CAMERA] Created camera code for 10.0.0.1:554 via "
                      "10.0.0.2:8080\\nFORGED\\x1bc from 127.0.0.1:", out)
        self.assertIn("[CAMERA] Created camera code for 10.0.0.1:554 via 10.0.0.3:8080\\tFORGED "
                      "from 127.0.0.1:", out)
        assert_dated_lines(self, out)


class ReplyHeaderBackstop(unittest.TestCase):
    """Whatever a handler puts into a reply header, the server writes no
    header line with CR, LF or NUL: the service's server with a route that
    sets a header from the request."""

    @classmethod
    def setUpClass(cls):
        cls.service = Service(binary=os.path.join(HELPERS, "reply_header_server"))

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def test_headers_with_line_breaks_or_nul_are_dropped_and_logged(self):
        for name, value in (("X-Echo", "a\r\nX-Injected: yes"), ("X-Echo", "a\nX-Injected: yes"),
                            ("X-Echo", "a\rX-Injected: yes"), ("X-Echo", "a\0b"),
                            ("X-Injected: yes\r\nX-Echo", "b")):
            query = urllib.parse.urlencode({"name": name, "value": value})
            data = raw_exchange(b"GET /header?" + query.encode() +
                                b" HTTP/1.1\r\nHost: velmora\r\nConnection: close\r\n\r\n")
            status, headers, body, rest = parse_reply(data)
            self.assertEqual((status, body, rest), (200, b"sent\n", b""), data)
            self.assertFalse([k for k, _ in headers if k in INJECTED or k.startswith("x-echo")], data)
            self.assertNotIn(b"\0", data.partition(b"\r\n\r\n")[0])
            self.service.wait_for_log("Dropped reply header %s: CR, LF or NUL in its name or value\n"
                                      % name.replace("\r", "\\r").replace("\n", "\\n"))
        ordinary = get("/header?name=X-Echo&value=a%09b")
        self.assertEqual((ordinary.status, ordinary.header("X-Echo")), (200, "a\tb"))


if __name__ == "__main__":
    unittest.main()

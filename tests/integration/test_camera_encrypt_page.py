"""/camera/encrypt against the real service: the page, the checks, the
service address it detects, and codes from the page working on the camera
endpoints."""
import html
import os
import re
import shutil
import socket
import subprocess
import unittest
import urllib.parse

from camera_fixtures import RtspCamera, jpeg_size
from velmora_harness import Service, get, request

FORM = {"Content-Type": "application/x-www-form-urlencoded"}
PASSWORD = "p@ss: w|rd ä"


def post(fields, host="192.168.1.5:8080", headers=None, target="/camera/encrypt"):
    all_headers = dict(FORM, Host=host)
    all_headers.update(headers or {})
    body = urllib.parse.urlencode(fields).encode()
    return request("POST", target, body=body, headers=all_headers)


def field(page, name):
    m = re.search(r'name="%s" value="([^"]*)"' % name, page)
    return html.unescape(m.group(1)) if m else None


def value_area(page):
    m = re.search(r"<textarea[^>]*>([^<]*)</textarea>", page)
    return html.unescape(m.group(1)) if m else None


def error_line(page):
    m = re.search(r'<p class="error">([^<]*)</p>', page)
    return html.unescape(m.group(1)) if m else None


def make_code(camera, user="admin", password=PASSWORD, **kw):
    reply = post({"host": camera, "user": user, "pass": password, "service": ""}, **kw)
    assert reply.status == 200, reply.text
    return reply


class CodePage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = Service()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def test_methods_and_headers(self):
        for method in ("GET", "POST", "PUT", "HEAD", "OPTIONS"):
            with self.subTest(method):
                reply = request(method, "/camera/encrypt", body=b"" if method != "GET" else None)
                self.assertIsNone(reply.header("Access-Control-Allow-Origin"))
                if method in ("GET", "POST"):
                    self.assertEqual(reply.status, 200 if method == "GET" else 400)
                    self.assertEqual(reply.header("Content-Type"), "text/html; charset=utf-8")
                    self.assertEqual(reply.header("Cache-Control"), "no-store")
                    self.assertIn("<h1>Wifi camera code</h1>", reply.text)
                else:
                    self.assertEqual(reply.status, 405)
                    if method != "HEAD":
                        self.assertEqual(reply.text, "Use GET or POST\n")

    def test_a_code_for_the_address_the_browser_used(self):
        reply = post({"host": " 192.168.1.20 ", "user": " admin ", "pass": " s3cret ",
                      "service": ""})
        self.assertEqual(reply.status, 200, reply.text)
        page = reply.text
        value = value_area(page)
        service, code = value.split("|")
        self.assertEqual(service, "192.168.1.5:8080")
        self.assertRegex(code, r"^enc:[A-Za-z0-9_-]+$")
        self.assertEqual(field(page, "host"), "192.168.1.20:554")
        self.assertEqual(field(page, "user"), "admin")
        self.assertEqual(field(page, "service"), "192.168.1.5:8080")
        self.assertNotIn("s3cret", page)
        link = "/camera/snapshot?token=enc%3a" + code[4:]
        self.assertIn('href="%s"' % link, page)
        self.assertIn('href="/camera/stream?token=enc%3a' + code[4:] + '"', page)
        log = self.service.wait_for_log("[CAMERA] Created camera code for 192.168.1.20:554 via "
                                        "192.168.1.5:8080 from 127.0.0.1:")
        line = [l for l in log.splitlines() if "Created camera code" in l][-1]
        self.assertRegex(line, r"Created camera code for 192\.168\.1\.20:554 via "
                               r"192\.168\.1\.5:8080 from 127\.0\.0\.1:\d+$")
        self.assertNotIn("s3cret", log)
        self.assertNotIn(code[4:], log)

    def test_failures_refill_the_form_without_the_password(self):
        cases = [
            ({"host": "rtsp://cam/x", "user": "u", "pass": "pw1"}, 400,
             'host must be ip[:port], got "rtsp://cam/x"'),
            ({"host": "10.0.0.1", "user": "u", "pass": "", "service": "x"}, 400,
             "Camera username and password are required."),
            ({"host": "10.0.0.1", "user": "u", "pass": "pw1", "service": "pc/x"}, 400,
             'Velmora address must be ip[:port], got "pc/x"'),
            ({"host": "10.0.0.1", "user": "<script>alert(1)</script>", "pass": "pw1",
              "service": "a@b"}, 400, 'Velmora address must be ip[:port], got "a@b"'),
        ]
        for fields, status, message in cases:
            with self.subTest(message):
                reply = post(fields)
                self.assertEqual(reply.status, status)
                self.assertEqual(error_line(reply.text), message)
                self.assertEqual(field(reply.text, "user"), fields["user"])
                self.assertNotIn("pw1", reply.text)
                self.assertNotIn("<script>", reply.text)
                self.assertIsNone(value_area(reply.text))

    def test_unreadable_forms(self):
        big = b"host=10.0.0.1&user=u&pass=p&pad=" + b"x" * (10 * 1024 * 1024)
        cases = [
            ("@@@", b"host=10.0.0.1&user=u&pass=p"),
            ("application/x-www-form-urlencoded", b"host=10.0.0.1&user=u&pass=%zz"),
            ("application/x-www-form-urlencoded", big),
        ]
        for content_type, body in cases:
            with self.subTest(content_type, size=len(body)):
                reply = request("POST", "/camera/encrypt", body=body,
                                headers={"Content-Type": content_type})
                self.assertEqual(reply.status, 400)
                self.assertEqual(error_line(reply.text), "Could not read the form.")

    def test_a_service_field_is_normalised(self):
        reply = post({"host": "192.168.1.20", "user": "u", "pass": "p", "service": " 10.0.0.5 "})
        self.assertEqual(reply.status, 200)
        self.assertTrue(value_area(reply.text).startswith("10.0.0.5:8080|enc:"))


    # The page opened as localhost: the address towards the camera. Test
    # addresses of the documentation ranges are put on the loopback interface
    # of this test's own network namespace; nothing is sent anywhere.

    def service_for(self, camera, host):
        reply = make_code(camera, host=host)
        return value_area(reply.text).split("|")[0]

    def test_without_a_route_to_the_camera(self):
        for host in ("localhost:8080", "127.0.0.1:8080", "[::1]:8080", "LOCALHOST:8080", "pc"):
            with self.subTest(host):
                self.assertEqual(self.service_for("198.51.100.20", host), "localhost:8080")
        self.assertEqual(self.service_for("camera.invalid", "localhost:8080"), "localhost:8080")

    def test_with_a_route_to_the_camera(self):
        added = [["198.51.100.1/24"], ["-6", "2001:db8::1/64", "nodad"]]
        for args in added:
            family, address = (args[:1], args[1:]) if args[0] == "-6" else ([], args)
            subprocess.run(["ip"] + family + ["addr", "add"] + address[:1] + ["dev", "lo"]
                           + address[1:], check=True)
            self.addCleanup(subprocess.run, ["ip"] + family + ["addr", "del", address[0], "dev",
                                                               "lo"])
        self.assertEqual(self.service_for("198.51.100.20:554", "localhost:8080"),
                         "198.51.100.1:8080")
        self.assertEqual(self.service_for("2001:db8::20", "127.0.0.1:8080"),
                         "[2001:db8::1]:8080")
        # The browser's own address wins when it is not loopback.
        self.assertEqual(self.service_for("198.51.100.20", "192.168.1.5:8080"), "192.168.1.5:8080")


class KeyUnavailable(unittest.TestCase):
    def test_the_page_shows_the_key_error_with_status_500(self):
        with Service(env={"CAMERA_KEY_FILE": "nowhere/camera.key"}) as service:
            self.assertEqual(get("/camera/encrypt").status, 200)
            reply = post({"host": "10.0.0.1", "user": "u", "pass": "p", "service": "10.0.0.5"})
            self.assertEqual(reply.status, 500)
            self.assertEqual(error_line(reply.text),
                             "cannot save camera key to nowhere/camera.key: open "
                             "nowhere/camera.key: no such file or directory")
            self.assertEqual(field(reply.text, "host"), "10.0.0.1")
            reply = post({"host": "10.0.0.1", "user": "u", "pass": ""})
            self.assertEqual(reply.status, 400)


class CodesOnTheCameraEndpoints(unittest.TestCase):
    def test_a_code_from_the_page_gets_a_snapshot_and_a_stream(self):
        """Through the RTSP stand-in and Debian's ffmpeg."""
        if shutil.which("ffmpeg") is None:
            self.skipTest("ffmpeg is not installed")
        with RtspCamera(port=8554, password=PASSWORD) as camera, Service() as service:
            code = value_area(make_code(camera.host).text).split("|")[1]
            with self.subTest("snapshot through the page's link"):
                reply = get("/camera/snapshot?stream=stream2&token=enc%3a" + code[4:], timeout=40)
                self.assertEqual(reply.status, 200, reply.text)
                self.assertEqual(jpeg_size(reply.body), (320, 240))
            with self.subTest("stream"):
                data = first_stream_bytes("/camera/stream?stream=stream2&token=" + code)
                self.assertTrue(data.startswith(b"HTTP/1.1 200"), data[:200])
                self.assertIn(b"multipart/x-mixed-replace; boundary=frame", data)
                self.assertIn(b"\xff\xd8", data)
            self.assertNotIn(PASSWORD, service.stdout())


def first_stream_bytes(target):
    """The reply of a stream request up to its first JPEG, then hangs up."""
    with socket.create_connection(("127.0.0.1", 8080), timeout=40) as s:
        s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % target).encode())
        data = b""
        while b"\xff\xd8" not in data and len(data) < 1 << 20:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        return data


if __name__ == "__main__":
    unittest.main()

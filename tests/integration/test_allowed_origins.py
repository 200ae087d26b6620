"""ALLOWED_ORIGINS on the real service: which replies browser apps on other
origins may read, the preflight, a list that does not read, and no change at
all without the variable."""
import re
import unittest

from serial_scale import PtyScale
from test_spine import STAMP, assert_report_in_order
from velmora_harness import Service, SharedServiceTestCase, get, request

LISTED = "http://10.0.0.5:3000"
LIST = " https://pos.example.com , HTTP://10.0.0.5:3000 "

# Every endpoint the list applies to, with the status it answers here
# (no scale on these ports).
ENDPOINTS = [
    ("/time", 200),
    ("/health", 200),
    ("/ports", 200),
    ("/serial/ports", 200),
    ("/usb/ports", 200),
    ("/serial?port=/dev/ttyVelmoraNone", 503),
    ("/usb?port=/dev/ttyVelmoraNone", 503),
    ("/serial/weight?port=/dev/ttyVelmoraNone", 503),
    ("/usb/weight?port=/dev/ttyVelmoraNone&ask=nothing", 400),
]


def cross_origin_headers(reply):
    return [(k, v) for k, v in reply.headers
            if k.lower().startswith("access-control-") or k.lower() == "vary"]


class ListedOrigins(SharedServiceTestCase):
    service_env = {"ALLOWED_ORIGINS": LIST, "FFMPEG_PATH": "/nonexistent/ffmpeg"}

    def test_start_names_the_list_once_and_keeps_the_report(self):
        out = self.service.wait_for_log("Ready to accept requests")
        lines = [re.sub("^" + STAMP, "", line) for line in out.splitlines()]
        named = "ALLOWED_ORIGINS: cross-origin replies for https://pos.example.com, " + LISTED
        self.assertEqual([l for l in lines if "ALLOWED_ORIGINS" in l], [named])
        self.assertEqual(lines[lines.index(named) - 1], "Velmora version 2.0.0")
        assert_report_in_order(self, out)

    def test_a_listed_origin_may_read_every_reply(self):
        for target, status in ENDPOINTS:
            for origin in (LISTED, "https://pos.example.com"):
                with self.subTest(target=target, origin=origin):
                    reply = get(target, headers={"Origin": origin})
                    self.assertEqual(reply.status, status, reply.text)
                    self.assertEqual(cross_origin_headers(reply),
                                     [("Access-Control-Allow-Origin", origin), ("Vary", "Origin")])

    def test_a_weight_read_from_a_listed_origin(self):
        with PtyScale() as scale:
            scale.stream([b"ST,GS,+0012.34kg\r\n"])
            reply = get("/serial/weight?port=" + scale.path, headers={"Origin": LISTED})
        self.assertEqual(reply.status, 200, reply.text)
        self.assertEqual(reply.json()["weight"], 12.34)
        self.assertEqual(reply.header("Content-Type"), "application/json")
        self.assertEqual(reply.header("Access-Control-Allow-Origin"), LISTED)

    def test_other_origins_are_served_as_without_the_list(self):
        for target, status in ENDPOINTS:
            for origin in (None, "https://evil.example.com", "http://10.0.0.5:3001",
                           "http://10.0.0.5:3000/", "null"):
                with self.subTest(target=target, origin=origin):
                    reply = get(target, headers={"Origin": origin} if origin else None)
                    self.assertEqual(reply.status, status)
                    self.assertEqual(cross_origin_headers(reply), [])
        # Their OPTIONS reaches the endpoint, which answers every method.
        for origin in (None, "https://evil.example.com"):
            reply = request("OPTIONS", "/health", headers={"Origin": origin} if origin else None)
            self.assertEqual((reply.status, reply.text), (200, "OK"))
            self.assertEqual(cross_origin_headers(reply), [])

    def test_preflight_of_a_listed_origin(self):
        for target, _ in ENDPOINTS:
            with self.subTest(target=target):
                reply = request("OPTIONS", target, headers={
                    "Origin": LISTED, "Access-Control-Request-Method": "GET",
                    "Access-Control-Request-Private-Network": "true"})
                self.assertEqual(reply.status, 204)
                self.assertEqual(reply.body, b"")
                self.assertEqual(cross_origin_headers(reply), [
                    ("Access-Control-Allow-Origin", LISTED), ("Vary", "Origin"),
                    ("Access-Control-Allow-Methods", "GET, OPTIONS"),
                    ("Access-Control-Allow-Private-Network", "true"),
                    ("Access-Control-Max-Age", "600")])

    def test_camera_endpoints_keep_their_headers(self):
        reply = get("/camera/sample", headers={"Origin": LISTED})
        self.assertEqual(reply.status, 200)
        self.assertEqual(cross_origin_headers(reply), [("Access-Control-Allow-Origin", "*")])
        reply = request("OPTIONS", "/camera/sample", headers={"Origin": LISTED})
        self.assertEqual(reply.status, 204)
        self.assertEqual(cross_origin_headers(reply), [
            ("Access-Control-Allow-Origin", "*"), ("Access-Control-Allow-Methods", "GET, OPTIONS"),
            ("Access-Control-Allow-Private-Network", "true")])
        reply = get("/camera/encrypt", headers={"Origin": LISTED})
        self.assertEqual(reply.status, 200)
        self.assertEqual(cross_origin_headers(reply), [])


class AnyOrigin(SharedServiceTestCase):
    service_env = {"ALLOWED_ORIGINS": "*"}

    def test_every_reply_allows_any_origin(self):
        self.service.wait_for_log("ALLOWED_ORIGINS: cross-origin replies for *\n")
        for target, status in ENDPOINTS:
            for origin in ("https://anywhere.example.com", "null", None):
                with self.subTest(target=target, origin=origin):
                    reply = get(target, headers={"Origin": origin} if origin else None)
                    self.assertEqual(reply.status, status)
                    self.assertEqual(cross_origin_headers(reply),
                                     [("Access-Control-Allow-Origin", "*")])

    def test_preflight(self):
        reply = request("OPTIONS", "/serial/weight", headers={"Origin": "https://a.example.com"})
        self.assertEqual(reply.status, 204)
        self.assertEqual(reply.header("Access-Control-Allow-Origin"), "*")
        self.assertEqual(reply.header("Access-Control-Allow-Methods"), "GET, OPTIONS")
        self.assertIsNone(reply.header("Vary"))


class MalformedList(unittest.TestCase):
    def test_start_ends_with_status_1_naming_the_entry(self):
        not_origin = " is not an origin (scheme://host[:port])"
        cases = [
            ("https://pos.example.com,https://x/", '"https://x/"' + not_origin),
            ("http://10.0.0.5:70000", '"http://10.0.0.5:70000"' + not_origin),
            ("https://a,,https://b",
             'empty entry (a doubled, leading or trailing comma) in "https://a,,https://b"'),
            ("*, https://a", '"*" (any origin) cannot be combined with other entries'),
        ]
        for value, message in cases:
            with self.subTest(value=value):
                svc = Service(env={"ALLOWED_ORIGINS": value}, wait=False)
                try:
                    code = svc.proc.wait(timeout=20)
                    out = svc.stdout()
                    log = svc.log_text()
                finally:
                    svc.stop()
                self.assertEqual(code, 1)
                self.assertRegex(out.splitlines()[-1],
                                 "^" + STAMP + re.escape("ALLOWED_ORIGINS: " + message) + "$")
                self.assertEqual(log, out)
                # Nothing after the version: no port scan, no listening.
                self.assertNotIn("Scanning serial ports", out)
                self.assertNotIn("Starting HTTP server", out)


class WithoutTheList(unittest.TestCase):
    def test_unset_or_blank_changes_nothing(self):
        for env in ({}, {"ALLOWED_ORIGINS": ""}, {"ALLOWED_ORIGINS": " \t "}):
            with self.subTest(env=env), Service(env=env) as svc:
                out = svc.wait_for_log("Ready to accept requests")
                self.assertNotIn("ALLOWED_ORIGINS", out)
                assert_report_in_order(self, out)
                for target, status in ENDPOINTS:
                    for method in ("GET", "OPTIONS"):
                        reply = request(method, target, headers={"Origin": LISTED})
                        self.assertEqual(reply.status, status, (method, target))
                        self.assertEqual(cross_origin_headers(reply), [], (method, target))


if __name__ == "__main__":
    unittest.main()

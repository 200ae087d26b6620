"""/status and /metrics against the running service: a working station (the
stand-in ffmpeg, camera.json, the camera key, addresses on a second
interface, a live camera session, a port list from a private /dev), and a
station with problems (no ffmpeg, camera.json that does not read, no key).
The metrics text is checked with promtool."""
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

from camera_fixtures import STREAM_FFMPEG, camera_code
from fake_dev import fake_dev_prefix
from serial_scale import PtyScale
from velmora_harness import EventStream, MultipartStream, Service, get, request

PASSWORD = "s3cret-Pass"
LISTED = "http://pos.example:3000"


def ip(*args):
    subprocess.run(["ip"] + list(args), check=True)


def wait_until(check, timeout=5.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.02)
    return check()


def status():
    reply = get("/status")
    if reply.status != 200:
        raise AssertionError("/status: %d %s" % (reply.status, reply.text))
    return reply.json()


def samples(text):
    """{(name, ((label, value), ...)): value} of a metrics text."""
    found = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = re.fullmatch(r'([a-z_]+)(?:\{(.*)\})? (\S+)', line)
        if match is None:
            raise AssertionError("not a sample line: %r" % line)
        labels = tuple(re.findall(r'([a-z_]+)="((?:[^"\\]|\\.)*)"', match.group(2) or ""))
        found[(match.group(1), labels)] = float(match.group(3))
    return found


def promtool_check(text):
    """promtool's verdict on a metrics text: (exit status, what it printed)."""
    if shutil.which("promtool") is None:
        raise AssertionError("promtool is missing (Debian package prometheus; "
                             "scripts/install-deps installs it)")
    run = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True,
                         text=True, timeout=60)
    return run.returncode, run.stdout + run.stderr


class WorkingStation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A second interface: the addresses a phone would use.
        ip("link", "add", "v0", "type", "veth", "peer", "name", "v1")
        ip("link", "set", "v0", "up")
        ip("addr", "add", "10.77.0.5/24", "dev", "v0")
        ip("addr", "add", "fd00::5/64", "dev", "v0", "nodad")
        cls.scale = PtyScale()
        cls.dev = tempfile.mkdtemp(prefix="velmora-dev-")
        cls.workdir = tempfile.mkdtemp(prefix="velmora-station-")
        with open(os.path.join(cls.workdir, "camera.json"), "w") as f:
            json.dump({"host": "127.0.0.1", "user": "admin", "pass": PASSWORD}, f)
        cls.service = Service(
            workdir=cls.workdir,
            argv_prefix=fake_dev_prefix(cls.dev),
            # Pictures from stream1 (camera.json's, for the start-up check),
            # a live stream from stream2.
            env={"FFMPEG_PATH": STREAM_FFMPEG, "VELMORA_STREAM_FFMPEG": "out=5000",
                 "VELMORA_STREAM_FFMPEG_stream2": "frames=0@20:2000",
                 "ALLOWED_ORIGINS": LISTED})

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.scale.close()
        shutil.rmtree(cls.dev, ignore_errors=True)
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def test_status_tells_the_service_its_files_and_ffmpeg(self):
        reply = get("/status")
        self.assertEqual(reply.status, 200, reply.text)
        self.assertEqual(reply.header("Content-Type"), "application/json")
        self.assertEqual(reply.header("Cache-Control"), "no-store")
        body = reply.json()
        self.assertEqual(list(body), ["service", "ffmpeg", "camera_key", "camera_json", "ports",
                                      "running"])

        service = body["service"]
        self.assertEqual(list(service), ["version", "os", "started_at", "uptime_seconds",
                                         "computer_name", "listening", "station_urls", "log_file",
                                         "windows_service"])
        self.assertRegex(service["version"], r"^[-.+_A-Za-z0-9]+$")
        self.assertEqual(service["os"], "linux")
        self.assertRegex(service["started_at"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")
        self.assertGreaterEqual(service["uptime_seconds"], 0)
        self.assertEqual(service["computer_name"], socket.gethostname())
        self.assertEqual(service["listening"], ["[::]:8080", "0.0.0.0:8080"])
        # Loopback and the link-local fe80:: address are no use to a phone.
        self.assertEqual(service["station_urls"], ["http://10.77.0.5:8080/station",
                                                   "http://[fd00::5]:8080/station"])
        self.assertEqual(service["log_file"],
                         os.path.join(self.workdir, self.service.log_files()[-1]))
        self.assertIs(service["windows_service"], False)

        self.assertEqual(body["ffmpeg"], {
            "path": STREAM_FFMPEG, "found": True, "error": None,
            "version": "ffmpeg version velmora-stand-in Copyright (c) the Velmora tests"})
        self.assertEqual(body["camera_key"], {"path": os.path.join(self.workdir, "camera.key"),
                                              "present": True, "error": None})
        self.assertEqual(body["camera_json"], {"path": os.path.join(self.workdir, "camera.json"),
                                               "state": "valid", "host": "127.0.0.1:554",
                                               "stream": "stream1", "error": None})
        self.assertNotIn(PASSWORD, reply.text)
        self.assertNotIn("admin", reply.text)
        with open(os.path.join(self.workdir, "camera.key")) as f:
            self.assertNotIn(f.read().strip(), reply.text)

    def test_ports_are_those_of_the_last_scan(self):
        before = status()["ports"]
        self.assertNotIn("/dev/ttyUSB0", [p["port"] for p in before["list"]])
        os.symlink(self.scale.path, os.path.join(self.dev, "ttyUSB0"))
        self.addCleanup(os.unlink, os.path.join(self.dev, "ttyUSB0"))
        time.sleep(1.1)  # scan times have whole seconds
        # /status neither scans nor opens a port.
        self.assertEqual(status()["ports"], before)

        self.assertEqual(get("/ports").status, 200)
        after = status()["ports"]
        self.assertGreater(after["scanned_at"], before["scanned_at"])
        self.assertIsNone(after["scan_error"])
        usb = [p for p in after["list"] if p["port"] == "/dev/ttyUSB0"]
        self.assertEqual(usb, [{"port": "/dev/ttyUSB0", "class": "usb", "description": None,
                                "serial_default": False, "usb_default": True}])
        rs232 = [p["port"] for p in after["list"] if p["class"] == "rs232"]
        self.assertEqual([p["port"] for p in after["list"] if p["serial_default"]], rs232[:1])
        self.assertEqual(after["list"], [p for p in after["list"] if p["class"]])

    def test_running_now_shows_live_sessions_without_their_login(self):
        starts = status()["running"]["ffmpeg_starts"]
        code = camera_code("127.0.0.1:8554", "camuser7", PASSWORD)
        target = "/camera/stream?token=" + code + "&stream=stream2"
        with MultipartStream(target) as first, MultipartStream(target) as second:
            self.assertEqual((first.status, second.status), (200, 200))
            first.read_first_part()
            second.read_first_part()
            running = status()["running"]
            self.assertEqual(len(running["camera_sessions"]), 1)
            session = running["camera_sessions"][0]
            self.assertEqual(list(session), ["host", "stream", "viewers", "since"])
            self.assertEqual((session["host"], session["stream"], session["viewers"]),
                             ("127.0.0.1:8554", "stream2", 2))
            self.assertEqual((running["ffmpeg_processes"], running["ffmpeg_limit"]), (1, 32))
            self.assertEqual(running["ffmpeg_starts"], starts + 1)
            self.assertGreaterEqual(running["connections"], 3)

            metrics = samples(get("/metrics").text)
            self.assertEqual(metrics[("velmora_camera_sessions", ())], 1)
            self.assertEqual(metrics[("velmora_camera_viewers", ())], 2)
            self.assertEqual(metrics[("velmora_ffmpeg_processes", ())], 1)
            for text in (get("/status").text, get("/metrics").text):
                self.assertNotIn(PASSWORD, text)
                self.assertNotIn("camuser7", text)
                self.assertNotIn(code, text)
        running = wait_until(lambda: (lambda r: r if not r["camera_sessions"] else None)(
            status()["running"]))
        self.assertEqual((running["camera_sessions"], running["ffmpeg_processes"]), ([], 0))
        # Ended by its last viewer leaving: not a failure.
        self.assertEqual(running["ffmpeg_failures"], 0)

    def test_open_connections(self):
        base = wait_until(lambda: (lambda n: n if n == 1 else None)(
            status()["running"]["connections"]))
        self.assertEqual(base, 1)  # the one asking
        held = [socket.create_connection(("127.0.0.1", 8080)) for _ in range(3)]
        try:
            self.assertEqual(wait_until(lambda: status()["running"]["connections"] == 4), True)
        finally:
            for s in held:
                s.close()
        self.assertTrue(wait_until(lambda: status()["running"]["connections"] == 1))

    def test_metrics_pass_promtool_and_count_requests_by_route(self):
        for target in ("/time", "/time", "/no/such/%0Apath", "//health"):
            get(target)
        request("GET", "/status\"}")
        reply = get("/metrics")
        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8")
        code, said = promtool_check(reply.text)
        self.assertEqual(code, 0, said + reply.text)

        metrics = samples(reply.text)
        requests = {dict(labels)["path"] for name, labels in metrics
                    if name == "velmora_http_requests_total"}
        # Only registered paths and "other": whatever a client sends adds no label.
        self.assertLessEqual(requests, {"/time", "/health", "/status", "/metrics", "/camera/stream",
                                        "/camera/encrypt", "/ports", "other"})
        self.assertGreaterEqual(metrics[("velmora_http_requests_total",
                                         (("path", "/time"), ("code", "200")))], 2)
        self.assertGreaterEqual(metrics[("velmora_http_requests_total",
                                         (("path", "other"), ("code", "404")))], 2)
        self.assertGreaterEqual(metrics[("velmora_http_requests_total",
                                         (("path", "other"), ("code", "301")))], 1)
        version = status()["service"]["version"]
        self.assertEqual(metrics[("velmora_build_info", (("version", version),))], 1)
        self.assertGreater(metrics[("velmora_uptime_seconds", ())], 0)
        for name, value in (("velmora_ffmpeg_found", 1), ("velmora_camera_key_present", 1),
                            ("velmora_ffmpeg_process_limit", 32)):
            self.assertEqual(metrics[(name, ())], value, name)
        for name in ("velmora_connections", "velmora_ffmpeg_starts_total",
                     "velmora_ffmpeg_failures_total"):
            self.assertIn((name, ()), metrics)

    def test_allowed_origins_apply(self):
        for path in ("/status", "/metrics"):
            listed = get(path, headers={"Origin": LISTED})
            self.assertEqual(listed.header("Access-Control-Allow-Origin"), LISTED, path)
            self.assertEqual(listed.header("Vary"), "Origin")
            other = get(path, headers={"Origin": "http://elsewhere.example"})
            self.assertIsNone(other.header("Access-Control-Allow-Origin"), path)
            preflight = request("OPTIONS", path, headers={"Origin": LISTED})
            self.assertEqual(preflight.status, 204, path)


class ScaleReaders(unittest.TestCase):
    """The live feed's readers and the frames they read, each test on a
    service of its own: frame counts last as long as the service."""

    def setUp(self):
        self.service = Service()
        self.addCleanup(self.service.stop)

    def test_scale_readers_and_their_frames(self):
        scale = PtyScale()
        self.addCleanup(scale.close)
        # Frames of a known format between lines of none, for 10 s.
        scale.stream([b"ST,GS,+0001.00kg\r\n", b"no weight here\r\n"] * 50)
        with EventStream("/serial/weight/live?port=" + scale.path) as client:
            self.assertEqual(client.status, 200)
            weight = json.loads(client.next_of("weight")["data"])
            running = wait_until(lambda: (lambda r: r if r["scale_readers"] and
                                          r["scale_readers"][0]["state"] != "opening" else None)(
                status()["running"]))
            readers = running["scale_readers"]
            self.assertEqual(len(readers), 1, readers)
            self.assertEqual(list(readers[0]), ["port", "clients", "state", "since"])
            self.assertEqual(readers[0]["port"], scale.path)
            self.assertEqual(readers[0]["clients"], 1)
            self.assertEqual(readers[0]["state"], "reading")
            self.assertRegex(readers[0]["since"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")

            reply = get("/metrics")
            code, said = promtool_check(reply.text)
            self.assertEqual(code, 0, said + reply.text)
            metrics = samples(reply.text)
            self.assertEqual(metrics[("velmora_scale_readers", ())], 1)
            self.assertEqual(metrics[("velmora_feed_clients", ())], 1)
            frames = {dict(labels)["format"]: value for (name, labels), value in metrics.items()
                      if name == "velmora_scale_frames_total"
                      and dict(labels)["port"] == scale.path}
            self.assertGreaterEqual(frames.get(weight["format"], 0), 1, reply.text)
            self.assertGreaterEqual(frames.get("unrecognised", 0), 1, reply.text)
        self.assertTrue(wait_until(lambda: status()["running"]["scale_readers"] == []))
        # A reader gone leaves its counts behind.
        after = samples(get("/metrics").text)
        self.assertGreaterEqual(after[("velmora_scale_frames_total",
                                       (("port", scale.path),
                                        ("format", weight["format"])))], 1)
        self.assertEqual(after[("velmora_scale_readers", ())], 0)
        self.assertEqual(after[("velmora_feed_clients", ())], 0)

    def test_frames_of_ports_past_the_first_32_count_as_other(self):
        scale = PtyScale()
        self.addCleanup(scale.close)
        scale.stream([b"ST,GS,+0001.00kg\r\n"])
        folder = tempfile.mkdtemp(prefix="velmora-links-")
        self.addCleanup(shutil.rmtree, folder, True)
        # Each name of the port is a reader of its own, one after the other.
        for i in range(34):
            link = os.path.join(folder, "ttyV%d" % i)
            os.symlink(scale.path, link)
            with EventStream("/serial/weight/live?port=" + link) as client:
                self.assertEqual(client.status, 200, link)
                client.next_of("weight")
            self.assertTrue(wait_until(lambda: status()["running"]["scale_readers"] == []))
        reply = get("/metrics")
        self.assertEqual(promtool_check(reply.text)[0], 0, reply.text)
        frames = {dict(labels)["port"]: value for (name, labels), value in samples(reply.text).items()
                  if name == "velmora_scale_frames_total"}
        self.assertEqual(len(frames), 33, reply.text)  # 32 ports and "other"
        self.assertGreaterEqual(frames["other"], 2)
        self.assertIn(os.path.join(folder, "ttyV0"), frames)
        self.assertNotIn(os.path.join(folder, "ttyV33"), frames)


class StationWithProblems(unittest.TestCase):
    """No ffmpeg anywhere, a camera.json whose host carries a login, and a
    key file that cannot be made (a folder stands where it would go)."""

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="velmora-station-")
        self.addCleanup(shutil.rmtree, self.workdir, True)
        os.mkdir(os.path.join(self.workdir, "camera.key"))
        with open(os.path.join(self.workdir, "camera.json"), "w") as f:
            json.dump({"host": "admin:%s@10.0.0.9" % PASSWORD, "user": "admin",
                       "pass": PASSWORD}, f)
        self.service = Service(workdir=self.workdir, env={"PATH": "/nonexistent"})
        self.addCleanup(self.service.stop)

    def test_problems_are_told_without_secrets(self):
        reply = get("/status")
        self.assertEqual(reply.status, 200, reply.text)
        body = reply.json()
        self.assertEqual(body["ffmpeg"]["path"], None)
        self.assertIs(body["ffmpeg"]["found"], False)
        self.assertEqual(body["ffmpeg"]["version"], None)
        self.assertRegex(body["ffmpeg"]["error"], r"^ffmpeg not found: ")
        self.assertIs(body["camera_key"]["present"], False)
        self.assertEqual(body["camera_key"]["error"],
                         "cannot read camera key camera.key: read camera.key: is a directory")
        self.assertEqual(body["camera_json"]["state"], "invalid")
        self.assertEqual(body["camera_json"]["error"],
                         'camera.json: host must be ip[:port], got "xxxxx@10.0.0.9"')
        self.assertNotIn(PASSWORD, reply.text)
        self.assertNotIn("admin", reply.text)

        metrics = get("/metrics")
        self.assertEqual(promtool_check(metrics.text)[0], 0, metrics.text)
        values = samples(metrics.text)
        self.assertEqual(values[("velmora_ffmpeg_found", ())], 0)
        self.assertEqual(values[("velmora_camera_key_present", ())], 0)


if __name__ == "__main__":
    unittest.main()

"""/camera/snapshot and /camera/sample against the real service: ffmpeg
against the RTSP stand-in, fake ffmpeg scripts for the failures."""
import os
import shutil
import socket
import tempfile
import time
import unittest
import urllib.parse

from camera_fixtures import (RtspCamera, SilentServer, fake_ffmpeg, jpeg_size, read_pid,
                             wait_until_gone)
from velmora_harness import Service, get

PASSWORD = "p@ss: w|rd"


def snapshot_target(host, password=PASSWORD, stream="stream2"):
    return "/camera/snapshot?" + urllib.parse.urlencode(
        {"host": host, "user": "admin", "pass": password, "stream": stream})


class RealCamera(unittest.TestCase):
    """Debian's ffmpeg against the RTSP stand-in."""

    @classmethod
    def setUpClass(cls):
        if shutil.which("ffmpeg") is None:
            raise unittest.SkipTest("ffmpeg is not installed")
        cls.camera = RtspCamera(port=8554, password=PASSWORD)
        cls.service = Service()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.camera.stop()

    def test_both_streams_give_a_picture(self):
        for stream in ("stream1", "stream2"):
            with self.subTest(stream=stream):
                reply = get(snapshot_target(self.camera.host, stream=stream), timeout=30)
                self.assertEqual(reply.status, 200, reply.text)
                self.assertEqual(reply.header("Content-Type"), "image/jpeg")
                self.assertEqual(reply.header("Cache-Control"), "no-store")
                self.assertEqual(reply.header("Access-Control-Allow-Origin"), "*")
                self.assertEqual(jpeg_size(reply.body), (320, 240))
                self.service.wait_for_log("[CAMERA] Captured %d bytes from %s in "
                                          % (len(reply.body), self.camera.host))

    def test_wrong_password_is_reported_without_the_password(self):
        reply = get(snapshot_target(self.camera.host, password="wrong: p@ss"), timeout=30)
        self.assertEqual(reply.status, 502)
        self.assertTrue(reply.text.startswith(
            "camera capture from %s failed: " % self.camera.host), reply.text)
        self.assertIn("rtsp://admin:xxxxx@%s/stream2" % self.camera.host, reply.text)
        self.assertNotIn("wrong", reply.text)
        log = self.service.wait_for_log("[CAMERA] Capture from %s failed after " % self.camera.host)
        self.assertNotIn("wrong", log)
        self.assertNotIn("p%40ss", log)
        self.assertNotIn(PASSWORD, log)


class SilentCamera(unittest.TestCase):
    def test_deadline_answers_504_after_twenty_seconds(self):
        with SilentServer() as silent, Service() as service:
            started = time.time()
            reply = get(snapshot_target(silent.host), timeout=60)
            elapsed = time.time() - started
            self.assertEqual(reply.status, 504)
            self.assertEqual(reply.text,
                             "camera at %s did not answer within 20s\n" % silent.host)
            self.assertGreaterEqual(elapsed, 19.5)
            self.assertLess(elapsed, 25)
            log = service.wait_for_log("did not answer within 20s")
            self.assertRegex(log, r"\[CAMERA\] Capture from %s failed after 20(\.\d+)?s: camera at"
                             % silent.host.replace(".", r"\."))


class FakeFfmpeg(unittest.TestCase):
    def setUp(self):
        self.tools = tempfile.mkdtemp(prefix="velmora-ffmpeg-")
        os.chmod(self.tools, 0o755)

    def tearDown(self):
        shutil.rmtree(self.tools, ignore_errors=True)

    def service(self, body):
        return Service(env={"FFMPEG_PATH": " %s \t" % fake_ffmpeg(self.tools, body)})

    def test_ffmpeg_gets_exactly_the_eighteen_arguments(self):
        args_file = os.path.join(self.tools, "args")
        body = 'for a in "$@"; do printf "%%s\\n" "$a" >> %s; done; printf "\\377\\330jpeg"' % args_file
        with self.service(body) as service:
            reply = get(snapshot_target("10.1.2.3", stream="stream1"))
            self.assertEqual(reply.status, 200, reply.text)
            self.assertEqual(reply.body, b"\xff\xd8jpeg")
            with open(args_file) as f:
                args = f.read().split("\n")[:-1]
            self.assertEqual(args, [
                "-hide_banner", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                "rtsp://admin:p%40ss%3A%20w%7Crd@10.1.2.3:554/stream1", "-map", "0:v:0",
                "-frames:v", "1", "-q:v", "2", "-f", "image2pipe", "-c:v", "mjpeg", "pipe:1"])
            self.assertIn("  Camera snapshots use %s\n" % os.path.join(self.tools, "ffmpeg"),
                          service.stdout())

    def test_failures_of_ffmpeg(self):
        cases = [
            # (script, status, reply text)
            ('echo "Could not open $7" >&2; echo "as admin:p@ss: w|rd@ too" >&2; exit 1', 502,
             "camera capture from 10.1.2.3:554 failed: Could not open "
             "rtsp://admin:xxxxx@10.1.2.3:554/stream2\nas admin:xxxxx@ too\n"),
            ("exit 7", 502, "camera capture from 10.1.2.3:554 failed: exit status 7\n"),
            ("exit 0", 502, "camera at 10.1.2.3:554 returned no image\n"),
        ]
        for body, status, text in cases:
            with self.subTest(body=body), self.service(body) as service:
                reply = get(snapshot_target("10.1.2.3"))
                self.assertEqual(reply.status, status)
                self.assertEqual(reply.text, text)
                log = service.wait_for_log("[CAMERA] Capture from 10.1.2.3:554 failed after ")
                self.assertNotIn("w|rd@", log.replace("admin:xxxxx@", ""))
                self.assertNotIn("p@ss", log)

    def test_missing_ffmpeg_file_is_a_failed_start(self):
        missing = os.path.join(self.tools, "missing", "ffmpeg")
        with Service(env={"FFMPEG_PATH": missing}) as service:
            reply = get(snapshot_target("10.1.2.3"))
            self.assertEqual(reply.status, 502)
            self.assertTrue(reply.text.startswith("camera capture from 10.1.2.3:554 failed: "))
            self.assertIn(missing, reply.text)
            self.assertIn("  Camera snapshots use %s\n" % missing, service.stdout())

    def test_client_going_away_kills_ffmpeg(self):
        pid_file = os.path.join(self.tools, "pid")
        with self.service("echo $$ > %s; exec sleep 3600" % pid_file) as service:
            conn = socket.create_connection(("127.0.0.1", 8080))
            conn.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n"
                          % snapshot_target("10.1.2.3")).encode())
            pid = read_pid(pid_file)
            conn.close()
            self.assertTrue(wait_until_gone(pid), "ffmpeg still runs after the client left")
            log = service.wait_for_log("[CAMERA] Capture from 10.1.2.3:554 failed after ")
            self.assertIn("failed: signal: killed", log)

    def test_killed_service_leaves_no_ffmpeg_behind(self):
        pid_file = os.path.join(self.tools, "pid")
        service = self.service("echo $$ > %s; exec sleep 3600" % pid_file)
        try:
            conn = socket.create_connection(("127.0.0.1", 8080))
            conn.sendall(("GET %s HTTP/1.1\r\nHost: x\r\n\r\n"
                          % snapshot_target("10.1.2.3")).encode())
            pid = read_pid(pid_file)
        finally:
            service.stop()  # SIGKILL
        conn.close()
        self.assertTrue(wait_until_gone(pid), "ffmpeg outlived the killed service")


class Sample(unittest.TestCase):
    def test_sample_is_one_blue_picture_for_the_whole_run(self):
        with Service(env={"FFMPEG_PATH": "/nonexistent/ffmpeg"}) as service:
            first, second = get("/camera/sample"), get("/camera/sample")
            self.assertEqual(first.status, 200)
            self.assertEqual(first.header("Content-Type"), "image/jpeg")
            self.assertEqual(first.header("Cache-Control"), "no-store")
            self.assertEqual(first.header("Access-Control-Allow-Origin"), "*")
            self.assertEqual(jpeg_size(first.body), (320, 240))
            self.assertEqual(first.body, second.body)
            service.wait_for_log("[CAMERA] Sample image %d bytes for 127.0.0.1:" % len(first.body))


if __name__ == "__main__":
    unittest.main()

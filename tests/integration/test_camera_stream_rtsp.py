"""/camera/stream with Debian's ffmpeg against the RTSP stand-in camera
(tests/support/rtsp_server.py): the live Motion-JPEG stream relayed as a
valid multipart body, to this test's client and to curl; viewers and a
snapshot sharing one camera session; a wrong password; a camera that stops
sending; a client that hangs up."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from camera_fixtures import GONE_WITHIN, RtspCamera, jpeg_size, process_running, wait_until
from velmora_harness import MultipartStream, Service, SharedServiceTestCase, get

PASSWORD = "p@ss: w|rd"


def stream_target(host, password=PASSWORD, stream="stream2"):
    return "/camera/stream?" + urllib.parse.urlencode(
        {"host": host, "user": "admin", "pass": password, "stream": stream})


def ffmpeg_children(pid):
    """Running ffmpeg processes whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat.rsplit(")", 1)[1].split()[1])
        if name == "ffmpeg" and parent == pid and process_running(int(entry)):
            found.append(int(entry))
    return found


def check_parts(test, parts):
    for headers, body in parts:
        # ffmpeg's own part headers, in its own spelling ("Content-type").
        test.assertIn("content-type: image/jpeg", [h.lower() for h in headers])
        test.assertEqual(jpeg_size(body), (320, 240))
        test.assertTrue(body.endswith(b"\xff\xd9"))


class LiveCamera(SharedServiceTestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("ffmpeg") is None:
            raise unittest.SkipTest("ffmpeg is not installed")
        cls.camera = RtspCamera(port=8554, password=PASSWORD)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.camera.stop()

    def test_live_picture_then_hang_up(self):
        logged_before = len(self.service.stdout())
        with MultipartStream(stream_target(self.camera.host), timeout=30) as stream:
            self.assertEqual(stream.status, 200)
            self.assertEqual(stream.header("Content-Type"), "multipart/x-mixed-replace; boundary=frame")
            # ffmpeg may hand over a few frames at once at the start: count
            # the pace over three seconds after that.
            parts = [stream.read_part() for _ in range(10)]
            started = time.monotonic()
            while time.monotonic() - started < 3:
                parts.append(stream.read_part())
            rate = (len(parts) - 10) / (time.monotonic() - started)
            self.assertEqual(len(ffmpeg_children(self.service.proc.pid)), 1)
        check_parts(self, parts)
        # The camera's own pace comes through: the stand-in sends 15 frames a
        # second (a real camera's stream2 typically 15 to 25).
        self.assertGreater(rate, 10)
        self.assertLess(rate, 30)
        wait_until(lambda: not ffmpeg_children(self.service.proc.pid), GONE_WITHIN)
        self.assertEqual(ffmpeg_children(self.service.proc.pid), [])
        # This test's part of the log, once the session has closed.
        out = self.service.new_log(logged_before, "closed after serving 1 viewer")
        self.assertIn("[CAMERA] Stream request for %s/stream2 from 127.0.0.1:" % self.camera.host, out)
        self.assertNotIn("ended", out)

    def test_curl_receives_the_stream(self):
        logged_before = len(self.service.stdout())
        with tempfile.TemporaryDirectory() as folder:
            body = os.path.join(folder, "body")
            curl = subprocess.Popen(["curl", "-sS", "-N", "-o", body, "-D", "-",
                                     "http://127.0.0.1:8080" + stream_target(self.camera.host)],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

            def parts_received():
                with open(body, "rb") as f:
                    return f.read().count(b"--frame\r\n") > 12

            try:
                # Stopped once a dozen parts came, while the stream goes on.
                got_parts = wait_until(lambda: os.path.exists(body) and parts_received(), 30.0)
                still_streaming = curl.poll() is None
            finally:
                curl.terminate()
                headers, errors = curl.communicate()
            self.assertTrue(got_parts, errors)
            self.assertTrue(still_streaming, errors)
            # The session has closed before the next test uses the service.
            self.service.new_log(logged_before, "closed after serving", timeout=GONE_WITHIN)
            self.assertIn("multipart/x-mixed-replace; boundary=frame", headers)
            with open(body, "rb") as f:
                data = f.read()
        self.assertTrue(data.startswith(b"--frame\r\n"), data[:100])
        pieces = data.split(b"--frame\r\n")[1:-1]  # the last one may be cut off
        self.assertGreater(len(pieces), 10)
        for piece in pieces:
            head, _, jpeg = piece.partition(b"\r\n\r\n")
            length = int([line.split(b":")[1] for line in head.split(b"\r\n")
                          if line.lower().startswith(b"content-length")][0])
            self.assertEqual(jpeg[length:], b"\r\n")
            self.assertEqual(jpeg_size(jpeg[:length]), (320, 240))

    def test_two_viewers_and_a_snapshot_share_one_camera_session(self):
        before = self.camera.sessions()
        target = stream_target(self.camera.host)
        with MultipartStream(target, timeout=30) as first, MultipartStream(target, timeout=30) as second:
            check_parts(self, [first.read_first_part()] + [first.read_part() for _ in range(4)])
            check_parts(self, [second.read_first_part()] + [second.read_part() for _ in range(4)])
            reply = get(target.replace("/camera/stream?", "/camera/snapshot?"), timeout=30)
            self.assertEqual(reply.status, 200, reply.text)
            self.assertEqual(jpeg_size(reply.body), (320, 240))
            check_parts(self, [first.read_part(), second.read_part()])
            self.assertEqual(len(ffmpeg_children(self.service.proc.pid)), 1)
            self.assertEqual(self.camera.sessions() - before, 1)
        wait_until(lambda: not ffmpeg_children(self.service.proc.pid), GONE_WITHIN)
        self.assertEqual(ffmpeg_children(self.service.proc.pid), [])

    def test_wrong_password(self):
        reply = get(stream_target(self.camera.host, password="wrong: p@ss"), timeout=30)
        self.assertEqual(reply.status, 502)
        self.assertIn("rtsp://admin:xxxxx@%s/stream2" % self.camera.host, reply.text)
        self.assertNotIn("wrong", reply.text)
        log = self.service.wait_for_log("[CAMERA] Stream from %s ended: " % self.camera.host)
        self.assertNotIn("wrong", log)
        self.assertNotIn("p%40ss", log)


class StallingCamera(unittest.TestCase):
    """A camera that stops sending (the stand-in's valve closed) ends the
    stream 20 seconds after its last frame."""

    def test_stall_after_the_first_frames(self):
        if shutil.which("ffmpeg") is None:
            raise unittest.SkipTest("ffmpeg is not installed")
        with RtspCamera(port=8555, password=PASSWORD) as camera, Service() as service:
            with MultipartStream(stream_target(camera.host), timeout=60) as stream:
                check_parts(self, [stream.read_part() for _ in range(5)])
                self.assertEqual(camera.stall(), "ok stall")
                stalled = time.monotonic()
                while stream.read_part() is not None:
                    pass
                took = time.monotonic() - stalled
            self.assertGreater(took, 18)
            self.assertLess(took, 25)
            service.wait_for_log("[CAMERA] Stream from %s ended: camera stream timed out" % camera.host)
            self.assertEqual(ffmpeg_children(service.proc.pid), [])


if __name__ == "__main__":
    unittest.main()

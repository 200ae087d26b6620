"""The Windows build under wine: /camera/stream relays the stand-in ffmpeg
(stream_ffmpeg.exe), shares one run among the viewers of a login and ends it
when the last client goes; /camera/stream/sample sends its parts."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from velmora_harness import (HELPERS, SOURCE_DIR, MultipartStream, Service, WinePrefix,  # noqa: E402
                             get, wine_processes)

WINE = [os.path.join(SOURCE_DIR, "scripts", "wine-run")]
FAKE_FFMPEG = "Z:" + os.path.join(os.path.abspath(HELPERS), "stream_ffmpeg.exe").replace("/", "\\")
TARGET = "/camera/stream?host=127.0.0.1&user=admin&pass=s3cret"
PART_SIZE = 2000
PART = (b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % PART_SIZE
        + b"\xff" + b"\xab" * (PART_SIZE - 1) + b"\r\n")


def running_fakes(prefix):
    """Processes of the stand-in under the wine prefix `prefix`."""
    return wine_processes(prefix, "stream_ffmpeg.exe")


class WineStreamTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = WinePrefix()
        env = dict(cls.prefix.env, FFMPEG_PATH=FAKE_FFMPEG,
                   VELMORA_STREAM_FFMPEG="frames=0@25:%d" % PART_SIZE,
                   VELMORA_STREAM_FFMPEG_stream2="err=could not open {url};exit=1")
        cls.svc = Service(argv_prefix=WINE, env=env)

    @classmethod
    def tearDownClass(cls):
        cls.svc.stop()
        cls.prefix.close()

    def test_relay_and_the_client_leaving(self):
        with MultipartStream(TARGET, timeout=60) as stream:
            self.assertEqual(stream.status, 200)
            self.assertEqual(stream.header("Content-Type"), "multipart/x-mixed-replace; boundary=frame")
            self.assertEqual(stream.read_exact(len(PART) * 10), PART * 10)
            self.assertTrue(running_fakes(self.prefix.path))
        deadline = time.monotonic() + 5
        while running_fakes(self.prefix.path) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(running_fakes(self.prefix.path), [])
        # The client's leaving is not logged as the end of the stream.
        out = self.svc.stdout()
        self.assertNotIn("ended", out[out.index("Stream request for 127.0.0.1:554/stream1"):])

    def test_two_viewers_share_one_ffmpeg(self):
        with MultipartStream(TARGET, timeout=60) as first:
            self.assertEqual(first.read_exact(len(PART) * 3), PART * 3)
            with MultipartStream(TARGET, timeout=60) as second:
                self.assertEqual(second.status, 200)
                # Both read whole parts, the second from a part boundary on.
                self.assertEqual(second.read_exact(len(PART) * 5), PART * 5)
                self.assertEqual(first.read_exact(len(PART) * 5), PART * 5)
                self.assertEqual(len(running_fakes(self.prefix.path)), 1)
        deadline = time.monotonic() + 5
        while running_fakes(self.prefix.path) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(running_fakes(self.prefix.path), [])

    def test_error_before_the_first_bytes(self):
        reply = get(TARGET + "&stream=stream2", timeout=60)
        self.assertEqual(reply.status, 502)
        self.assertEqual(reply.text, "could not open rtsp://admin:xxxxx@127.0.0.1:554/stream2\n")

    def test_sample_stream(self):
        with MultipartStream("/camera/stream/sample", timeout=60) as stream:
            self.assertEqual(stream.status, 200)
            parts = [stream.read_part() for _ in range(6)]
        for headers, body in parts:
            self.assertEqual(headers, ["Content-Type: image/jpeg", "Content-Length: %d" % len(body)])
            self.assertTrue(body.startswith(b"\xff\xd8") and body.endswith(b"\xff\xd9"))
        self.assertNotEqual(parts[0][1], parts[1][1])


if __name__ == "__main__":
    unittest.main()

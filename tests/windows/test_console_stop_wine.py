"""The Windows console program under wine stops in order on Ctrl+C: wine
turns a SIGINT of the program's process into the console's Ctrl+C event.
A live stream's ffmpeg ends with it, the stop is logged and the exit status
is 0; a second Ctrl+C ends the program at once."""
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from velmora_harness import (HELPERS, SOURCE_DIR, MultipartStream, Service, WinePrefix,  # noqa: E402
                             wine_processes)

WINE = [os.path.join(SOURCE_DIR, "scripts", "wine-run")]
FAKE_FFMPEG = "Z:" + os.path.join(os.path.abspath(HELPERS), "stream_ffmpeg.exe").replace("/", "\\")
STREAM = "/camera/stream?host=127.0.0.1&user=admin&pass=s3cret"


class ConsoleCtrlC(unittest.TestCase):
    def setUp(self):
        self.prefix = WinePrefix()
        env = dict(self.prefix.env, FFMPEG_PATH=FAKE_FFMPEG,
                   VELMORA_STREAM_FFMPEG="frames=0@25:2000")
        self.svc = Service(argv_prefix=WINE, env=env)
        self.svc.wait_for_log("Ready to accept requests...", timeout=60)

    def tearDown(self):
        self.svc.stop()
        self.prefix.close()

    def test_ctrl_c_stops_in_order_and_ends_ffmpeg(self):
        with MultipartStream(STREAM, timeout=60) as stream:
            self.assertEqual(stream.status, 200)
            self.assertIsNotNone(stream.read_part())
            self.assertTrue(wine_processes(self.prefix.path, "stream_ffmpeg.exe"))
            self.svc.proc.send_signal(signal.SIGINT)
            self.assertEqual(self.svc.proc.wait(timeout=30), 0)
        entries = self.svc.log_entries()
        self.assertIn("Service stop requested", entries)
        self.assertEqual(entries[-1], "Service stopped")
        deadline = time.monotonic() + 5
        while wine_processes(self.prefix.path, "stream_ffmpeg.exe") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(wine_processes(self.prefix.path, "stream_ffmpeg.exe"), [])

    def test_a_second_ctrl_c_ends_the_program_at_once(self):
        self.svc.proc.send_signal(signal.SIGINT)
        self.svc.proc.send_signal(signal.SIGINT)
        # 0 when the orderly stop was done before the second one came.
        code = self.svc.proc.wait(timeout=30)
        self.assertIn(code, (0, 1))
        ended = "Service stopped" if code == 0 else \
            "Service stopped without waiting for the requests still running"
        self.assertIn(ended, self.svc.log_entries())


if __name__ == "__main__":
    unittest.main()

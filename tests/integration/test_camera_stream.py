"""/camera/stream on the real service with the stand-in ffmpeg
(tests/support/programs/stream_ffmpeg): relaying, the ends of a stream, clients that
go away, and that nothing is left behind."""
import socket
import threading
import time
import unittest

from camera_fixtures import GONE_WITHIN, StreamService, wait_until
from velmora_harness import MultipartStream, get

TARGET = "/camera/stream?host=127.0.0.1&user=admin&pass=s3cret"
PART_SIZE = 2000
PART = (b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % PART_SIZE
        + b"\xff" + b"\xab" * (PART_SIZE - 1) + b"\r\n")


class RelayTest(unittest.TestCase):
    def test_parts_are_relayed_unchanged_and_the_client_leaving_ends_ffmpeg(self):
        with StreamService("frames=0@25:%d" % PART_SIZE) as s:
            before = s.descriptors()
            with MultipartStream(TARGET) as stream:
                self.assertEqual(stream.status, 200)
                self.assertEqual(stream.header("Content-Type"), "multipart/x-mixed-replace; boundary=frame")
                self.assertEqual(stream.header("Cache-Control"), "no-store")
                self.assertEqual(stream.header("Access-Control-Allow-Origin"), "*")
                raw = stream.read_exact(len(PART) * 10)
            self.assertEqual(raw, PART * 10)
            self.assertTrue(wait_until(lambda: len(s.ffmpeg_pids()) == 1 and not s.live_ffmpegs(),
                                       GONE_WITHIN),
                            "ffmpeg still running after the client left")
            self.assertTrue(wait_until(lambda: s.descriptors() <= before, GONE_WITHIN))
            out = s.svc.stdout()
            self.assertIn("[CAMERA] Stream request for 127.0.0.1:554/stream1 from 127.0.0.1:", out)
            self.assertNotIn("ended", out)
            self.assertNotIn("s3cret", out)

    def test_leaving_before_the_first_bytes_ends_ffmpeg_silently(self):
        with StreamService("err=connecting;sleep=60000") as s:
            sock = socket.create_connection(("127.0.0.1", 8080))
            sock.sendall(b"GET " + TARGET.encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertTrue(wait_until(lambda: len(s.live_ffmpegs()) == 1, 5.0))
            sock.close()
            self.assertTrue(wait_until(lambda: not s.live_ffmpegs(), GONE_WITHIN))
            time.sleep(0.2)
            self.assertNotIn("ended", s.svc.stdout())

    def test_error_before_the_first_bytes_is_answered_with_the_redacted_text(self):
        with StreamService("err=could not open {url}: 401 Unauthorized;exit=1") as s:
            reply = get(TARGET)
            self.assertEqual(reply.status, 502)
            self.assertEqual(reply.header("Access-Control-Allow-Origin"), "*")
            text = "could not open rtsp://admin:xxxxx@127.0.0.1:554/stream1: 401 Unauthorized"
            self.assertEqual(reply.text, text + "\n")
            s.svc.wait_for_log("[CAMERA] Stream from 127.0.0.1:554 ended: " + text)

    def test_many_streams_leave_no_process_or_descriptor_behind(self):
        count = 32  # as many as the service runs ffmpeg for at once
        with StreamService("frames=0@25:%d" % PART_SIZE) as s:
            get("/time")  # the server's own threads and descriptors are there now
            before = s.descriptors()
            # A login each: viewers of one login would share one ffmpeg.
            streams = [MultipartStream(TARGET + "%d" % i) for i in range(count)]
            for stream in streams:
                self.assertEqual(stream.read_exact(len(PART) * 3), PART * 3)
            self.assertEqual(len(s.live_ffmpegs()), count)
            for stream in streams:
                stream.close()
            self.assertTrue(wait_until(lambda: not s.live_ffmpegs(), GONE_WITHIN), s.live_ffmpegs())
            self.assertTrue(wait_until(lambda: s.descriptors() <= before, GONE_WITHIN),
                            "%d descriptors, %d before" % (s.descriptors(), before))


class StallTest(unittest.TestCase):
    """Twenty seconds without output end a stream, before and after its first
    bytes; both cases run at the same time, as stream1 and stream2."""

    def test_stalls_before_and_after_the_first_bytes(self):
        with StreamService("err=connecting;sleep=60000", "frames=1@0:10;sleep=60000") as s:
            results = {}

            def after():
                started = time.monotonic()
                with MultipartStream(TARGET + "&stream=stream2", timeout=60) as stream:
                    results["after"] = (stream.status, stream.read_rest(), time.monotonic() - started)

            thread = threading.Thread(target=after)
            thread.start()
            started = time.monotonic()
            reply = get(TARGET, timeout=60)
            took = time.monotonic() - started
            thread.join()

            self.assertEqual(reply.status, 504)
            self.assertEqual(reply.text, "camera stream timed out\n")
            self.assertGreaterEqual(took, 19.5)
            self.assertLess(took, 23)
            status, body, took = results["after"]
            self.assertEqual(status, 200)
            self.assertEqual(body, b"--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 10\r\n\r\n"
                             + b"\xff" + b"\xab" * 9 + b"\r\n")
            self.assertGreaterEqual(took, 19.5)
            self.assertLess(took, 23)
            line = "[CAMERA] Stream from 127.0.0.1:554 ended: camera stream timed out"
            # The log is written behind the replies: both lines may take a moment.
            wait_until(lambda: s.svc.stdout().count(line) >= 2, 5.0)
            out = s.svc.stdout()
            self.assertEqual(out.count(line), 2, out)
            self.assertTrue(wait_until(lambda: not s.live_ffmpegs(), GONE_WITHIN))


if __name__ == "__main__":
    unittest.main()

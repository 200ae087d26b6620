"""/camera/stream/sample on the real service: parts, lengths, the sliding
square, the pace, and the gate."""
import time
import unittest

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

from velmora_harness import MultipartStream, SharedServiceTestCase, request  # noqa: E402

SAMPLE_BLUE = (30, 90, 160)


def decode_jpeg(data):
    loader = GdkPixbuf.PixbufLoader.new_with_type("jpeg")
    loader.write(data)
    loader.close()
    return loader.get_pixbuf()


def pixel(pixbuf, x, y):
    data = pixbuf.get_pixels()
    at = y * pixbuf.get_rowstride() + x * pixbuf.get_n_channels()
    return tuple(data[at:at + 3])


def near(color, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(color, expected))


def square_left_edge(pixbuf):
    """The first column of row 120 that is white."""
    for x in range(pixbuf.get_width()):
        if near(pixel(pixbuf, x, 120), (255, 255, 255), 40):
            return x
    return None


class SampleStreamTest(SharedServiceTestCase):
    def test_parts_square_positions_and_pace(self):
        started = time.monotonic()
        with MultipartStream("/camera/stream/sample") as stream:
            self.assertEqual(stream.status, 200)
            self.assertEqual(stream.header("Content-Type"), "multipart/x-mixed-replace; boundary=frame")
            self.assertEqual(stream.header("Cache-Control"), "no-store")
            self.assertEqual(stream.header("Access-Control-Allow-Origin"), "*")
            parts = []
            first_at = None
            for _ in range(36):
                headers, body = stream.read_part()
                if first_at is None:
                    first_at = time.monotonic() - started
                parts.append(body)
                self.assertEqual(headers, ["Content-Type: image/jpeg", "Content-Length: %d" % len(body)])
            elapsed = time.monotonic() - started
        # The first part comes at once, then five a second: 35 more in 7 s.
        self.assertLess(first_at, 1.0)
        self.assertGreater(elapsed, 6.5)
        self.assertLess(elapsed, 8.5)
        for number, x in ((0, 0), (1, 8), (34, 272), (35, 0)):
            picture = decode_jpeg(parts[number])
            self.assertEqual((picture.get_width(), picture.get_height()), (320, 240))
            self.assertTrue(near(pixel(picture, 160, 20), SAMPLE_BLUE), number)
            self.assertEqual(square_left_edge(picture), x, "part %d" % number)
            self.assertTrue(near(pixel(picture, x + 20, 101), (255, 255, 255), 40), number)
            self.assertTrue(near(pixel(picture, x + 20, 98), SAMPLE_BLUE, 40), number)
        self.assertEqual(parts[35], parts[0])
        self.assertNotEqual(parts[1], parts[0])
        self.assertNotIn("Sample stream", self.service.stdout())

    def test_other_methods_and_preflight(self):
        for method in ("HEAD", "POST"):
            reply = request(method, "/camera/stream/sample")
            self.assertEqual(reply.status, 405, method)
            self.assertEqual(reply.header("Access-Control-Allow-Origin"), "*")
            if method != "HEAD":
                self.assertEqual(reply.text, "Use GET\n")
        reply = request("OPTIONS", "/camera/stream/sample")
        self.assertEqual(reply.status, 204)
        self.assertEqual(reply.header("Access-Control-Allow-Methods"), "GET, OPTIONS")


if __name__ == "__main__":
    unittest.main()

"""Viewers of one camera login share one ffmpeg run (the stand-in ffmpeg of
tests/support/programs/stream_ffmpeg, numbering its parts): whole parts for
every viewer, late and slow viewers, logins that never mix, snapshots from
the live picture, and the ends of a shared session."""
import json
import os
import re
import socket
import threading
import time
import unittest

from camera_fixtures import (GONE_WITHIN, StreamService, camera_code, part_number,
                             process_running, wait_until, wait_until_gone)
from velmora_harness import MultipartStream, get

LOGIN = "host=127.0.0.1&user=admin&pass=s3cret"
TARGET = "/camera/stream?" + LOGIN
PART_SIZE = 20000
LIVE = "numbered;frames=0@25:%d" % PART_SIZE


def open_viewer(test, target=TARGET):
    """A viewer with today's status and headers checked."""
    stream = MultipartStream(target)
    test.addCleanup(stream.close)
    test.assertEqual(stream.status, 200)
    test.assertEqual(stream.header("Content-Type"), "multipart/x-mixed-replace; boundary=frame")
    test.assertEqual(stream.header("Cache-Control"), "no-store")
    test.assertEqual(stream.header("Access-Control-Allow-Origin"), "*")
    return stream


def part_numbers(stream, count):
    """The numbers of the first `count` parts of a viewer's body, which must
    begin at a part boundary and hold whole parts in order."""
    numbers = [part_number(stream.read_first_part()[1])]
    while len(numbers) < count:
        numbers.append(part_number(stream.read_part()[1]))
    if numbers != sorted(set(numbers)):
        raise AssertionError("parts out of order: %r" % numbers)
    return numbers


def session_lines(log):
    return [line for line in log.splitlines() if "[CAMERA]" in line and "session" in line.lower()]


def shows_viewers(line, count):
    return re.search(r"\b%d viewers?\b|viewers?\D{0,3}\b%d\b" % (count, count), line) is not None


class SharedSession(unittest.TestCase):
    def test_viewers_of_one_login_share_one_run_until_the_last_leaves(self):
        with StreamService(LIVE) as s:
            code = camera_code("127.0.0.1", "admin", "s3cret")
            # The same login as a camera code joins the same session.
            targets = [TARGET, TARGET, "/camera/stream?token=" + code]
            viewers = [open_viewer(self, target) for target in targets]
            seen = [part_numbers(viewer, 10) for viewer in viewers]
            time.sleep(0.5)
            late = open_viewer(self)
            late_numbers = part_numbers(late, 3)
            # It starts with the live picture, not with the session's first part.
            self.assertGreaterEqual(late_numbers[0], max(numbers[-1] for numbers in seen))
            self.assertEqual(s.starts(), 1)

            for viewer in viewers:
                viewer.close()
            time.sleep(0.3)
            [pid] = s.ffmpeg_pids()
            self.assertTrue(process_running(pid), "ffmpeg ended while a viewer was left")
            self.assertGreater(part_number(late.read_part()[1]), late_numbers[-1])
            late.close()
            self.assertTrue(wait_until_gone(pid), "ffmpeg still running after the last viewer left")
            self.assertEqual(s.starts(), 1)

            wait_until(lambda: len(session_lines(s.svc.stdout())) >= 2, 5.0)
            log = s.svc.stdout()
            self.assertEqual(log.count("[CAMERA] Stream request for 127.0.0.1:554/stream1 from 127.0.0.1:"), 4)
            lines = session_lines(log)
            self.assertEqual(len(lines), 2, lines)
            # The session's start, then its end with how many it served.
            self.assertIn("start", lines[0].lower())
            self.assertNotIn("start", lines[1].lower())
            self.assertTrue(shows_viewers(lines[1], 4), lines[1])
            self.assertNotIn("s3cret", log)
            self.assertNotIn(code[4:], log)
            # Viewers that leave are not the end of a stream; only a write that
            # failed before the service saw the client go is told, as such.
            ends = [line for line in log.splitlines() if "[CAMERA] Stream from" in line]
            for line in ends:
                self.assertTrue(line.endswith("ended: writing to the client failed"), line)

    def test_a_viewer_that_never_reads_holds_back_nobody(self):
        seconds = 5.0
        with StreamService(LIVE) as s:
            # The first viewer takes a few bytes and then nothing more.
            stalled = socket.socket()
            stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            stalled.connect(("127.0.0.1", 8080))
            stalled.sendall(b"GET " + TARGET.encode() + b" HTTP/1.0\r\n\r\n")
            self.addCleanup(stalled.close)
            self.assertTrue(wait_until(lambda: s.starts() == 1, 5.0))
            results = {}

            def read(name):
                with MultipartStream(TARGET) as viewer:
                    numbers = [part_number(viewer.read_first_part()[1])]
                    started = time.monotonic()
                    while time.monotonic() - started < seconds:
                        numbers.append(part_number(viewer.read_part()[1]))
                    results[name] = (numbers, time.monotonic() - started)

            readers = [threading.Thread(target=read, args=(n,)) for n in range(2)]
            for reader in readers:
                reader.start()
            for reader in readers:
                reader.join()
            self.assertEqual(s.starts(), 1)
            for numbers, took in results.values():
                # 25 parts a second come through to a reader that keeps up,
                # with few if any skipped.
                self.assertGreater(len(numbers), 0.7 * 25 * took, numbers)
                skipped = numbers[-1] - numbers[0] + 1 - len(numbers)
                self.assertLessEqual(skipped, 0.1 * len(numbers), numbers)
                self.assertEqual(numbers, sorted(set(numbers)))

            # Alone now, it is disconnected 20 s after it last took bytes, and
            # the session ends with it.
            [pid] = s.ffmpeg_pids()
            alone = time.monotonic()
            self.assertTrue(wait_until_gone(pid, 25.0), "ffmpeg still running with a stalled viewer")
            self.assertGreater(time.monotonic() - alone, 10.0)
            received = b""
            while True:
                chunk = stalled.recv(65536)
                if not chunk:
                    break
                received += chunk
        head, _, body = received.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), head)
        # What it did get are whole parts in order, the last perhaps cut off.
        self.assertTrue(body.startswith(b"--frame\r\n"), body[:40])
        pieces = body.split(b"--frame\r\n")[1:]
        numbers = []
        for piece in pieces[:-1]:
            headers, _, rest = piece.partition(b"\r\n\r\n")
            self.assertIn(b"Content-Length: %d" % PART_SIZE, headers)
            self.assertEqual(rest[PART_SIZE:], b"\r\n")
            numbers.append(part_number(rest[:PART_SIZE]))
        self.assertEqual(numbers, sorted(set(numbers)))

    def test_each_login_has_its_own_session(self):
        others = [
            ("another password", "host=127.0.0.1&user=admin&pass=other"),
            ("another user", "host=127.0.0.1&user=guest&pass=s3cret"),
            ("another address", "host=127.0.0.2&user=admin&pass=s3cret"),
            ("another port", "host=127.0.0.1:8554&user=admin&pass=s3cret"),
            ("another stream", LOGIN + "&stream=stream2"),
        ]
        with StreamService(LIVE, stream2_steps=LIVE) as s:
            first = open_viewer(self)
            part_numbers(first, 2)
            for count, (name, login) in enumerate(others, start=2):
                with self.subTest(name):
                    viewer = open_viewer(self, "/camera/stream?" + login)
                    # A session of its own starts from its own first part.
                    self.assertEqual(part_numbers(viewer, 2), [1, 2])
                    self.assertEqual(s.starts(), count)
            self.assertEqual(len(s.live_ffmpegs()), len(others) + 1)
            log = s.svc.stdout()
            self.assertNotIn("s3cret", log)
            self.assertNotIn("pass=other", log)

    def test_the_process_limit_counts_sessions_not_viewers(self):
        limit = 32  # camera ffmpeg processes at once
        logins = ["host=127.0.0.1&user=admin&pass=s3cret%d" % n for n in range(limit)]
        with StreamService("numbered;frames=0@5:%d" % PART_SIZE) as s:
            viewers = [open_viewer(self, "/camera/stream?" + login) for login in logins]
            for viewer in viewers:
                part_numbers(viewer, 1)
            self.assertEqual(s.starts(), limit)
            # At the limit, a viewer of a live login still joins and a
            # snapshot of one still answers; a new login is refused.
            part_numbers(open_viewer(self, "/camera/stream?" + logins[0]), 2)
            reply = get("/camera/snapshot?" + logins[1])
            self.assertEqual(reply.status, 200, reply.text)
            part_number(reply.body)
            reply = get(TARGET)
            self.assertEqual((reply.status, reply.text), (503, "Too many camera requests\n"))
            self.assertEqual(s.starts(), limit)


class LivePicture(unittest.TestCase):
    """/camera/snapshot and /camera/test of a login with a live session answer
    with the session's newest part, without starting ffmpeg."""

    def test_snapshot_and_camera_test_from_the_live_session(self):
        with StreamService(LIVE) as s:
            with open(os.path.join(s.svc.workdir, "camera.json"), "w") as f:
                json.dump({"host": "127.0.0.1", "user": "admin", "pass": "s3cret"}, f)
            viewer = open_viewer(self)
            numbers = part_numbers(viewer, 5)
            cases = [("/camera/snapshot?" + LOGIN, "Snapshot request for"),
                     ("/camera/test", "Test snapshot for")]
            for target, request_line in cases:
                with self.subTest(target):
                    log_start = len(s.svc.stdout())
                    reply = get(target)
                    self.assertEqual(reply.status, 200, reply.text)
                    self.assertEqual(reply.header("Content-Type"), "image/jpeg")
                    self.assertEqual(reply.header("Access-Control-Allow-Origin"), "*")
                    self.assertEqual(len(reply.body), PART_SIZE)
                    number = part_number(reply.body)
                    self.assertGreaterEqual(number, numbers[-1])
                    self.assertEqual(s.starts(), 1)
                    log = s.svc.new_log(log_start, "live")
                    self.assertIn("[CAMERA] %s 127.0.0.1:554/stream1 from 127.0.0.1:" % request_line, log)
                    self.assertIn("live", log[log.index(request_line):].lower())
                    self.assertNotIn("s3cret", log)
                    numbers.append(number)
            with open(os.path.join(s.svc.workdir, "camera-snapshot.jpg"), "rb") as f:
                self.assertEqual(part_number(f.read()), numbers[-1])
            # The viewer went on undisturbed.
            self.assertGreater(part_number(viewer.read_part()[1]), numbers[4])


class SessionEnds(unittest.TestCase):
    """A session that ends ends every viewer as a single stream ends today:
    before its first part each waiting viewer gets the error reply, after it
    the body ends and the end is logged."""

    viewers = 3

    def view_all(self, target, view):
        """Runs `view(target)` for every viewer at once; returns the results."""
        results = [None] * self.viewers

        def run(n):
            results[n] = view(target)

        threads = [threading.Thread(target=run, args=(n,)) for n in range(self.viewers)]
        for thread in threads:
            thread.start()
        return threads, results

    def test_a_session_failing_before_its_first_part(self):
        detail = "could not open rtsp://admin:xxxxx@127.0.0.1:554/stream1: 401 Unauthorized"
        cases = [
            # (stream, steps, the reply every waiting viewer gets)
            ("stream1", "sleep=1000;err=could not open {url}: 401 Unauthorized;exit=1", 502, detail),
            ("stream2", "err=connecting;sleep=60000", 504, "camera stream timed out"),
        ]

        def waiting_viewer(target):
            reply = get(target, timeout=60)
            return reply.status, reply.text, reply.header("Access-Control-Allow-Origin")

        with StreamService(cases[0][1], stream2_steps=cases[1][1]) as s:
            running = [self.view_all(TARGET + "&stream=" + stream, waiting_viewer)
                       for stream, _, _, _ in cases]
            for (threads, results), (stream, _, status, text) in zip(running, cases):
                for thread in threads:
                    thread.join()
                with self.subTest(stream):
                    self.assertEqual(results, [(status, text + "\n", "*")] * self.viewers)
                    line = "[CAMERA] Stream from 127.0.0.1:554 ended: " + text
                    # The log is written behind the replies.
                    wait_until(lambda: s.svc.stdout().count(line) >= self.viewers, 5.0)
                    self.assertEqual(s.svc.stdout().count(line), self.viewers)
            self.assertEqual(s.starts(), len(cases))
            self.assertTrue(wait_until(lambda: not s.live_ffmpegs(), GONE_WITHIN))

    def test_a_session_ending_after_its_first_parts(self):
        def viewer(target):
            with MultipartStream(target, timeout=30) as stream:
                numbers = []
                part = stream.read_first_part()
                while part is not None:
                    numbers.append(part_number(part[1]))
                    part = stream.read_part()
                return stream.status, numbers

        steps = "numbered;sleep=1000;frames=10@25:%d;err=connection lost;exit=1" % PART_SIZE
        with StreamService(steps) as s:
            threads, results = self.view_all(TARGET, viewer)
            for thread in threads:
                thread.join()
            for status, numbers in results:
                self.assertEqual(status, 200)
                # Whole parts in order, up to the last one of the session.
                self.assertEqual(numbers, sorted(set(numbers)))
                self.assertEqual(numbers[-1], 10)
            line = "[CAMERA] Stream from 127.0.0.1:554 ended: connection lost"
            wait_until(lambda: s.svc.stdout().count(line) >= self.viewers, 5.0)
            time.sleep(0.3)  # and no more come
            self.assertEqual(s.svc.stdout().count(line), self.viewers)
            self.assertEqual(s.starts(), 1)


if __name__ == "__main__":
    unittest.main()

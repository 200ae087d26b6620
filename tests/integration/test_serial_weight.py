"""Weights through /serial/weight and /usb/weight against the real service,
with pseudo-terminals as scales that send their frames continuously (10 a
second) or answer when asked."""
import json
import random
import socket
import threading
import time
import unittest

from serial_scale import PtyScale
from velmora_harness import SharedServiceTestCase, get

FIELDS = ["source", "port", "weight", "unit", "stable", "net", "overload", "format", "frame",
          "timestamp"]


def weight_reply(reply):
    """The reply's JSON with each number kept as its text ("12.340")."""
    return json.loads(reply.body.decode("utf-8"), parse_float=str, parse_int=str)


class ContinuousScales(SharedServiceTestCase):
    def test_each_format(self):
        # frame sent 10 times a second -> weight, unit, stable, net, overload,
        # format, frame as the reply gives it
        cases = [
            (b"\x02,0 001234000000\r", "12.34", "kg", True, False, False, "toledo-continuous",
             "\x02,0 001234000000\r"),
            (b"\x02++ 000105000020\r", "-10.5", "lb", False, True, False, "toledo-continuous",
             "\x02++ 000105000020\r"),
            (b"\x02+00123421D\x03", "12.34", "", None, None, False, "stx-xor",
             "\x02+00123421D\x03"),
            (b"=000.3000", "3.000", "", None, None, False, "reversed-digits", "=000.3000"),
            (b"=00.1000-", "-1.00", "", None, None, False, "reversed-digits", "=00.1000-"),
            (b"WN012.500kg3D\r\n", "12.500", "kg", None, True, False, "wg-xor", "WN012.500kg3D"),
            (b"S S     100.00 g\r\n", "100.00", "g", True, None, False, "sics",
             "S S     100.00 g"),
            (b"S D    -12.345 kg\r\n", "-12.345", "kg", False, None, False, "sics",
             "S D    -12.345 kg"),
            (b"ST,GS,+0012.34kg\r\n", "12.34", "kg", True, False, False, "status-prefixed",
             "ST,GS,+0012.34kg"),
            (b"US,NT,-   1.20 kg\r\n", "-1.20", "kg", False, True, False, "status-prefixed",
             "US,NT,-   1.20 kg"),
            (b"QT,+00012345 PC\r\n", "12345", "pc", True, None, False, "status-prefixed",
             "QT,+00012345 PC"),
            (b"OL,GS,+      \r\n", None, "", None, False, True, "status-prefixed",
             "OL,GS,+      "),
            (b"     12.73 g ?\r\n", "12.73", "g", False, None, False, "weight-unit-flag",
             "     12.73 g ?"),
            (b"     192.21 g   NET\r\n", "192.21", "g", True, True, False, "weight-unit-flag",
             "     192.21 g   NET"),
            (b"  +  25.5 kg\r\n", "25.5", "kg", None, None, False, "plain-number", "  +  25.5 kg"),
        ]
        for i, (sent, weight, unit, stable, net, overload, fmt, frame) in enumerate(cases):
            source = "USB" if i % 2 else "SERIAL"
            with self.subTest(frame=sent), PtyScale() as scale:
                scale.stream([sent])
                started = time.time()
                reply = get("/%s/weight?port=%s" % (source.lower(), scale.path))
                took = time.time() - started
                self.assertEqual(reply.status, 200, reply.text)
                self.assertEqual(reply.header("Content-Type"), "application/json")
                body = weight_reply(reply)
                self.assertEqual(list(body), FIELDS)
                self.assertEqual(
                    [body[k] for k in FIELDS[:-1]],
                    [source, scale.path, weight, unit, stable, net, overload, fmt, frame])
                self.assertRegex(body["timestamp"],
                                 r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$")
                self.assertLess(took, 4.0)  # answered by the frames, not the time-out
                self.assertEqual(scale.heard(), b"")  # nothing is written to a scale unasked

    def test_log_lines(self):
        with PtyScale() as scale:
            scale.stream([b"ST,GS,+0012.34kg\r\n"])
            logged_before = len(self.service.stdout())
            reply = get("/serial/weight?port=" + scale.path)
        self.assertEqual(reply.status, 200, reply.text)
        out = self.service.new_log(logged_before, "[SERIAL] Response sent successfully")
        p = scale.path
        expected = [
            '[SERIAL] version 2.0.0 request /serial/weight?port=%s resolved port "%s" from 127.0.0.1:'
            % (p, p),
            "[SERIAL] Opening requested port %s without scanning" % p,
            "[SERIAL] Opening port: %s at 9600 baud" % p,
            "[SERIAL] Successfully opened port: %s" % p,
            "[SERIAL] Reading weight from port: %s (timeout: 8s)" % p,
            "[SERIAL] Weight frame from %s: ST,GS,+0012.34kg (status-prefixed)" % p,
            "[SERIAL] Closing port: %s" % p,
            "[SERIAL] Response sent successfully",
        ]
        positions = [out.find(line) for line in expected]
        self.assertNotIn(-1, positions, out)
        self.assertEqual(positions, sorted(positions), out)

    def test_read_starting_mid_frame_never_answers_the_part(self):
        # Each frame goes out in two halves 10 ms apart; the second half alone
        # ("12.34kg") would read as a plain number.
        with PtyScale() as scale:
            scale.stream([b"ST,GS,+0012.34kg\r\n"], split=0.01)
            for _ in range(12):
                reply = get("/serial/weight?port=" + scale.path)
                self.assertEqual(reply.status, 200, reply.text)
                self.assertEqual(reply.json()["frame"], "ST,GS,+0012.34kg")
                time.sleep(0.013)  # the next request starts at another point of the frame

    def test_scale_slower_than_a_quiet_line(self):
        # One byte every 150 ms: the line is quiet for 100 ms inside a frame,
        # and every tail of this one ("876.54", "6.54", "54") reads as a
        # number. Six scales at once, three reads each, each read opening
        # the line at another point between two bytes.
        frame = b"+9876.54\r\n"
        results = []

        def reads():
            with PtyScale() as scale:
                scale.stream([frame], period=0, byte_gap=0.15)
                for _ in range(3):
                    time.sleep(random.uniform(0, 0.15))
                    reply = get("/serial/weight?port=" + scale.path, timeout=30)
                    results.append((reply.status, reply.text))

        threads = [threading.Thread(target=reads) for _ in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(len(results), 18)
        wrong = [r for r in results
                 if r[0] != 200 or json.loads(r[1])["frame"] != "+9876.54"]
        self.assertEqual(wrong, [])

    def test_answer_is_a_frame_written_after_the_request(self):
        frames = [b"ST,GS,+%07.2fkg\r\n" % (i / 100) for i in range(400)]
        with PtyScale() as scale:
            scale.stream(frames)
            time.sleep(1.0)  # frames wait in the line before the request
            for _ in range(3):
                started = time.time()
                reply = get("/usb/weight?port=" + scale.path)
                self.assertEqual(reply.status, 200, reply.text)
                index = round(float(reply.json()["weight"]) * 100)
                written = dict((i, t) for t, i in scale.frames_written())
                self.assertGreater(written[index], started)

    def test_scale_that_sends_once_after_a_quiet_line(self):
        with PtyScale() as scale:
            scale.send(b"ST,GS,+0001.00kg\r\n" * 3)  # before the request: dropped
            scale.written_at()
            scale.send(b"ST,GS,+0002.00kg\r\n", delay=1.0)
            reply = get("/serial/weight?port=" + scale.path)
            scale.written_at()
        self.assertEqual(reply.status, 200, reply.text)
        self.assertEqual(weight_reply(reply)["weight"], "2.00")

    def test_stable_waits_for_the_scale_to_settle(self):
        unstable, stable = b"US,GS,+0012.30kg\r\n", b"ST,GS,+0012.34kg\r\n"
        for query, weight, flag in (("", "12.30", False), ("&stable=1", "12.34", True),
                                    ("&STABLE=yes", "12.34", True)):
            with self.subTest(query=query), PtyScale() as scale:
                scale.stream([unstable] * 10 + [stable])
                reply = get("/serial/weight?port=%s%s" % (scale.path, query))
                self.assertEqual(reply.status, 200, reply.text)
                body = weight_reply(reply)
                self.assertEqual((body["weight"], body["stable"]), (weight, flag))

    def test_read_time_ends_without_a_weight(self):
        # what the scale does, query -> status and text after the 8 s; the
        # three requests run at the same time.
        cases = [
            (lambda scale: scale.stream([b"US,GS,+0012.30kg\r\n"]), "&stable=1", 504,
             "No stable weight within 8s\n"),
            (lambda scale: scale.send(b"hello\x1b scale\r\n", delay=0.5), "", 502,
             'Unrecognised scale output: "hello\\x1b scale\\r\\n"\n'),
            (lambda scale: None, "", 500, "Error reading from SERIAL port: read timeout after 8s\n"),
        ]
        scales = [PtyScale() for _ in cases]
        results = [None] * len(cases)
        try:
            def one(i, start, query):
                started = time.time()
                start(scales[i])
                reply = get("/serial/weight?port=%s%s" % (scales[i].path, query), timeout=30)
                results[i] = (reply, time.time() - started)

            threads = [threading.Thread(target=one, args=(i, c[0], c[1]))
                       for i, c in enumerate(cases)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        finally:
            for scale in scales:
                scale.close()
        for (_, query, status, text), (reply, took) in zip(cases, results):
            with self.subTest(status=status):
                self.assertEqual((reply.status, reply.text), (status, text))
                self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
                self.assertGreaterEqual(took, 8.0)
        self.assertIn("[SERIAL] No weight from port %s: No stable weight within 8s" % scales[0].path,
                      self.service.stdout())


class AskedBalance(SharedServiceTestCase):
    """A balance that sends nothing until it hears a command."""

    def test_asks_with_the_command_and_nothing_else(self):
        # query, what the balance answers to -> weight, stable
        cases = [
            ("?ask=sics", b"SI\r\n", "100.00", False),
            ("?ask=SICS&stable=1", b"S\r\n", "100.01", True),
        ]
        for query, command, weight, stable in cases:
            with self.subTest(query=query), PtyScale() as scale:
                scale.answer(b"SI\r\n", b"S D     100.00 g\r\n", delay=0.7)
                scale.answer(b"S\r\n", b"S S     100.01 g\r\n", delay=0.7)
                reply = get("/serial/weight%s&port=%s" % (query, scale.path))
                self.assertEqual(reply.status, 200, reply.text)
                body = weight_reply(reply)
                self.assertEqual((body["weight"], body["stable"], body["format"]),
                                 (weight, stable, "sics"))
                # Asked at once and every 500 ms until the answer came.
                heard = scale.heard()
                self.assertGreaterEqual(len(heard) // len(command), 2, heard)
                self.assertEqual(heard, command * (len(heard) // len(command)))
                time.sleep(0.6)
                self.assertEqual(scale.heard(), heard)  # no asking after the answer

    def test_balance_that_also_sends_by_itself(self):
        # The balance sends its frames by itself, one byte every 2 ms, 10
        # frames a second, and answers SI and S with one more frame after the
        # one under way: an asked read opens the line anywhere in a frame.
        shapes = [(b"S S     100.00 g\r\n", "100.00"), (b"ST,GS,+0012.34kg\r\n", "12.34")]
        answers = {frame: [] for frame, _ in shapes}

        def reads(frame):
            with PtyScale() as scale:
                scale.answer(b"SI\r\n", frame)
                scale.answer(b"S\r\n", frame)
                scale.stream([frame], byte_gap=0.002)
                for i in range(40):
                    time.sleep(i * 23 % 100 / 1000)  # each read opens at another point
                    query = "ask=sics" + ("&stable=1" if i % 2 else "")
                    reply = get("/serial/weight?%s&port=%s" % (query, scale.path))
                    if reply.status != 200:
                        answers[frame].append((reply.status, reply.text))
                        continue
                    body = weight_reply(reply)
                    answers[frame].append((reply.status, body["weight"], body["frame"]))

        threads = [threading.Thread(target=reads, args=(frame,)) for frame, _ in shapes]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for frame, weight in shapes:
            with self.subTest(frame=frame):
                got = answers[frame]
                self.assertEqual(len(got), 40)
                whole = (200, weight, frame.decode().rstrip())
                self.assertEqual([a for a in got if a != whole], [])

    def test_unknown_ask(self):
        with PtyScale() as scale:
            logged_before = len(self.service.stdout())
            for ask in ("xyz", "SI%0D%0A"):
                reply = get("/serial/weight?port=%s&ask=%s" % (scale.path, ask))
                self.assertEqual(reply.status, 400)
                self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
            self.assertEqual(reply.text, 'Unknown ask: "SI\\r\\n"\n')
            self.assertEqual(scale.heard(), b"")
        self.assertNotIn("Opening port", self.service.stdout()[logged_before:])


class PortProblems(SharedServiceTestCase):
    def test_open_errors(self):
        cases = [
            ("/serial/weight?port=/dev/ttyVelmoraNone", 503,
             "Error opening SERIAL port /dev/ttyVelmoraNone: Serial port not found\n"),
            ("/serial/weight?port=/dev/null", 503,
             "Error opening SERIAL port /dev/null: Invalid serial port\n"),
            ("/usb/weight?port=COM%2", 503, "Error opening USB port COM%2: Serial port not found\n"),
        ]
        for target, status, text in cases:
            reply = get(target)
            self.assertEqual((reply.status, reply.text), (status, text), target)
            self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")

    def test_busy_port(self):
        with PtyScale() as scale:
            holder = threading.Thread(target=get, args=("/serial?port=" + scale.path,),
                                      kwargs={"timeout": 20})
            logged_before = len(self.service.stdout())
            holder.start()
            opened = "[SERIAL] Successfully opened port: " + scale.path
            self.assertIn(opened, self.service.new_log(logged_before, opened))
            reply = get("/usb/weight?port=" + scale.path)
            scale.send(b"x")
            scale.written_at()
            holder.join()
        self.assertEqual((reply.status, reply.text),
                         (503, "Error opening USB port %s: Serial port busy\n" % scale.path))

    def test_client_leaving_ends_the_read(self):
        # A request whose client hangs up releases the port at once.
        for path in ("/serial", "/serial/weight"):
            with self.subTest(path=path), PtyScale() as scale:
                logged_before = len(self.service.stdout())
                s = socket.create_connection(("127.0.0.1", 8080))
                s.sendall(b"GET %s?port=%s HTTP/1.1\r\nHost: x\r\n\r\n"
                          % (path.encode(), scale.path.encode()))
                self.service.new_log(logged_before, "from port: " + scale.path)
                s.close()
                ended = "Error reading from port %s: " % scale.path
                self.assertIn(ended, self.service.new_log(logged_before, ended, timeout=2))
                scale.stream([b"ST,GS,+0012.34kg\r\n"])
                reply = get("/serial/weight?port=" + scale.path)
                self.assertEqual(reply.status, 200, reply.text)


if __name__ == "__main__":
    unittest.main()

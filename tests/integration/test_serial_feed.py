"""The live scale feed (/serial/weight/live, /usb/weight/live) against the
real service, with pseudo-terminals as scales: one reader per port shared
by every client and by the plain reads beside it, a port that goes away and
comes back, a client that stops reading, the port given back when the last
client leaves, and the refusals before a stream begins.

Time bounds are measured, printed and checked with room for a loaded
machine; bench/weight-screens measures the exact figures."""
import fcntl
import json
import os
import statistics
import tempfile
import termios
import threading
import time
import unittest

from serial_scale import Pty, PtyScale
from velmora_harness import EventStream, SharedServiceTestCase, get, proc_status

# Frame i weighs i/100 kg, so a weight tells which frame it came from.
FRAMES = [b"ST,GS,+%07.2fkg\r\n" % (i / 100) for i in range(6000)]


def frame_index(event):
    return round(float(json.loads(event["data"])["weight"]) * 100)


def feed(path, port, **kw):
    return EventStream("%s?port=%s" % (path, port), **kw)


def weights(stream, count, timeout=10.0):
    """The next `count` weight events of `stream`."""
    return [stream.next_of("weight", timeout) for _ in range(count)]


def read_together(streams, count):
    """The next `count` weight events of each stream, read side by side so
    that each event's arrival time is its own."""
    got = [None] * len(streams)

    def read(i):
        got[i] = weights(streams[i], count)

    threads = [threading.Thread(target=read, args=(i,)) for i in range(len(streams))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if None in got:
        raise AssertionError("a client did not get %d weights" % count)
    return got


def wait_until(predicate, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.01)
    return predicate()


class Feeds(SharedServiceTestCase):
    def log_since(self, start):
        return self.service.stdout()[start:]

    def test_several_clients_get_every_frame_in_order(self):
        with PtyScale() as scale:
            scale.stream(FRAMES)
            logged_before = len(self.service.stdout())
            clients = [feed(path, scale.path)
                       for path in ("/serial/weight/live", "/usb/weight/live",
                                    "/serial/weight/live")]
            try:
                for client in clients:
                    self.assertEqual(client.status, 200)
                    self.assertEqual(client.header("Content-Type"), "text/event-stream")
                    self.assertEqual(client.header("Cache-Control"), "no-store")
                    first = client.next()
                    self.assertEqual(first.get("retry"), "1000", first)
                got = read_together(clients, 25)
            finally:
                for client in clients:
                    client.close()
            written = dict((i, t) for t, i in scale.frames_written())
        delays = []
        for source, events in zip(("SERIAL", "USB", "SERIAL"), got):
            indexes = [frame_index(e) for e in events]
            self.assertEqual(indexes, list(range(indexes[0], indexes[0] + 25)))
            ids = [int(e["id"]) for e in events]
            self.assertEqual(ids, list(range(ids[0], ids[0] + 25)))
            body = json.loads(events[0]["data"])
            self.assertEqual([body["source"], body["port"], body["format"]],
                             [source, scale.path, "status-prefixed"])
            delays += [e["at"] - written[i] for e, i in zip(events, indexes)]
        # One frame has one id, whichever client gets it.
        first_ids = {frame_index(e[0]) - int(e[0]["id"]) for e in got}
        self.assertEqual(len(first_ids), 1)
        print("frame to event: median %.1f ms, worst %.1f ms"
              % (statistics.median(delays) * 1000, max(delays) * 1000))
        self.assertLess(max(delays), 1.0)

        closed = "Reader of port %s closed after serving 3 clients" % scale.path
        p = scale.path
        self.service.new_log(logged_before, closed)
        wait_until(lambda: self.log_since(logged_before).count("left port " + p) == 3, 5)
        out = self.log_since(logged_before)
        self.assertEqual(out.count("Opening port: %s " % p), 1, out)
        self.assertEqual(out.count("] Reader of port %s started" % p), 1, out)
        self.assertEqual(out.count("joined port %s" % p), 3, out)
        self.assertEqual(out.count("left port %s" % p), 3, out)
        self.assertIn(closed, out)
        self.assertIn("[USB] Live feed client 127.0.0.1:%d joined port %s"
                      % (clients[1].local_port, p), out)
        self.assertNotIn("Weight frame", out)  # no line per frame
        self.assertNotIn("Read 18 bytes", out)

    def test_reads_beside_a_feed(self):
        with PtyScale() as scale:
            scale.stream(FRAMES)
            with feed("/serial/weight/live", scale.path) as client:
                weights(client, 1)
                logged_before = len(self.service.stdout())
                for target in ("/serial/weight", "/usb/weight", "/serial/weight?stable=1&x=",
                               "/serial", "/usb"):
                    started = time.time()
                    reply = get("%s%sport=%s" % (target, "&" if "?" in target else "?", scale.path))
                    self.assertEqual(reply.status, 200, (target, reply.text))
                    body = reply.json()
                    self.assertEqual(body["port"], scale.path)
                    if "data" in body:
                        # One read of the reader: whole frames, as the scale wrote them.
                        data = body["data"].encode()
                        index = FRAMES.index(data[:18]) if data[:18] in FRAMES else -1
                        self.assertEqual(data, b"".join(FRAMES[index:index + len(data) // 18]),
                                         (target, data))
                    else:
                        index = round(float(body["weight"]) * 100)
                    written = dict((i, t) for t, i in scale.frames_written())
                    self.assertGreater(written[index], started, target)
                # The log is written behind the reply.
                wait_until(lambda: self.log_since(logged_before).count(
                    "Response sent successfully") >= 5, 5)
                out = self.log_since(logged_before)
                self.assertEqual(out.count("Reading weight from the running reader of port %s"
                                           % scale.path), 3, out)
                self.assertEqual(out.count("] Reading from the running reader of port %s"
                                           % scale.path), 2, out)
                self.assertEqual(out.count("Response sent successfully"), 5, out)
                self.assertNotIn("Opening port", out)
                self.assertNotIn("Closing port", out)

    def test_a_feed_that_comes_during_a_read_waits_for_it(self):
        # A weight read holds the port of a scale that is still silent; a
        # feed that comes meanwhile starts once the read is done, instead of
        # finding the port busy.
        with PtyScale() as scale:
            logged_before = len(self.service.stdout())
            read = {}
            reading = threading.Thread(
                target=lambda: read.update(reply=get("/serial/weight?port=" + scale.path)))
            reading.start()
            self.service.new_log(logged_before, "Reading weight from port: " + scale.path)
            joined = {}
            joining = threading.Thread(
                target=lambda: joined.update(client=feed("/serial/weight/live", scale.path)))
            joining.start()
            time.sleep(0.3)
            scale.stream(FRAMES)
            reading.join()
            joining.join()
            client = joined["client"]
            try:
                self.assertEqual(read["reply"].status, 200, read["reply"].text)
                self.assertEqual(client.status, 200, client.body)
                self.assertEqual(len(weights(client, 3)), 3)
            finally:
                client.close()

    def test_a_port_that_goes_away_and_comes_back(self):
        # A symlink to a pty, re-pointed to another pty, as a virtual serial
        # link that is closed and made again.
        folder = tempfile.mkdtemp(prefix="velmora-link-")
        link = os.path.join(folder, "ttyV0")
        try:
            first = PtyScale()
            first.stream([b"ST,GS,+0001.00kg\r\n"])
            os.symlink(first.path, link)
            with feed("/serial/weight/live", link) as client:
                self.assertEqual(json.loads(client.next_of("state")["data"])["state"], "reading")
                self.assertEqual(json.loads(weights(client, 1)[0]["data"])["weight"], 1.0)
                logged_before = len(self.service.stdout())
                first.close()
                os.unlink(link)
                lost = json.loads(client.next_of("state")["data"])
                self.assertEqual([lost["port"], lost["state"]], [link, "lost"])
                self.assertTrue(lost["error"], lost)
                self.service.wait_for_log("Port %s lost: " % link)
                # A read beside a feed that has lost its port tries the port itself.
                reply = get("/serial/weight?port=" + link)
                self.assertEqual((reply.status, reply.text),
                                 (503, "Error opening SERIAL port %s: Serial port not found\n"
                                  % link))
                with PtyScale() as second:
                    second.stream([b"ST,GS,+0002.00kg\r\n"])
                    os.symlink(second.path, link + ".new")
                    os.replace(link + ".new", link)
                    back = json.loads(client.next_of("state", timeout=10)["data"])
                    self.assertEqual(back["state"], "reading")
                    self.assertEqual(json.loads(weights(client, 1)[0]["data"])["weight"], 2.0)
                    out = self.service.wait_for_log("Port %s is reading again" % link)
                    self.assertIn("opening it again every 1s", out)
                    self.assertNotIn("closed after serving", self.log_since(logged_before))
        finally:
            if os.path.lexists(link):
                os.unlink(link)
            os.rmdir(folder)

    def test_a_client_that_stops_reading_is_dropped(self):
        with PtyScale() as scale:
            scale.stream(FRAMES)
            readers = [feed("/serial/weight/live", scale.path) for _ in range(2)]
            got = [[], []]
            done = threading.Event()

            def read(i):
                while not done.is_set():
                    got[i].append(frame_index(readers[i].next_of("weight")))

            threads = [threading.Thread(target=read, args=(i,)) for i in range(2)]
            for t in threads:
                t.start()
            try:
                started = time.time()
                stalled = feed("/serial/weight/live", scale.path, rcvbuf=1024)
                pid = self.service.proc.pid
                rss_at_start = proc_status(pid, "VmRSS")
                left = "Live feed client 127.0.0.1:%d left port" % stalled.local_port
                self.service.wait_for_log(left, timeout=80)
                dropped_after = time.time() - started
                rss_growth = proc_status(pid, "VmRSS") - rss_at_start
                stalled.close()
                # The others go on reading.
                count = len(got[0])
                self.assertTrue(wait_until(lambda: len(got[0]) > count + 10, 5))
            finally:
                done.set()
                for t in threads:
                    t.join()
                for r in readers:
                    r.close()
        print("stalled client dropped after %.1f s; resident memory grew by %d KiB meanwhile"
              % (dropped_after, rss_growth))
        # 20 s after its buffers filled, which takes a few seconds.
        self.assertGreater(dropped_after, 20)
        self.assertLess(dropped_after, 50)
        if not self.service.sanitized():
            self.assertLess(rss_growth, 1024)
        for indexes in got:
            self.assertGreater(len(indexes), 200)
            self.assertEqual(indexes, list(range(indexes[0], indexes[0] + len(indexes))))

    def test_the_last_client_leaving_gives_the_port_back(self):
        with PtyScale() as scale:
            scale.stream(FRAMES)
            own = os.open(scale.path, os.O_RDWR | os.O_NOCTTY)
            try:
                before = termios.tcgetattr(own)
                logged_before = len(self.service.stdout())
                client = feed("/serial/weight/live", scale.path)
                weights(client, 1)
                self.assertNotEqual(termios.tcgetattr(own), before)  # the service's settings
                client.close()
                left = time.time()
                closed = "Reader of port %s closed after serving 1 client" % scale.path
                self.service.wait_for_log(closed)
                self.assertTrue(wait_until(lambda: termios.tcgetattr(own) == before, 5))
                took = time.time() - left
            finally:
                os.close(own)
            print("port given back %.0f ms after the last client left" % (took * 1000))
            self.assertLess(took, 3.0)
            # The port is the service's no more: a weight read opens it itself.
            reply = get("/serial/weight?port=" + scale.path)
            self.assertEqual(reply.status, 200, reply.text)
            self.assertIn("Opening port: " + scale.path, self.log_since(logged_before))

    def test_refusals_before_the_stream_are_those_of_a_weight_read(self):
        with Pty() as held:
            fcntl.ioctl(held.slave, termios.TIOCEXCL)  # another program's line
            cases = [
                "usb/weight%s",  # no USB port in the last scan
                "serial/weight%s?port=/dev/ttyVelmoraNone",
                "serial/weight%s?port=/dev/null",
                "usb/weight%s?port=COM%%2",
                "serial/weight%s?port=" + held.path + "&ask=xyz",
                "serial/weight%s?port=" + held.path,
            ]
            for case in cases:
                weight = get("/" + case % "")
                live = get("/" + case % "/live")
                self.assertNotEqual(weight.status, 200, case)
                self.assertEqual((live.status, live.text), (weight.status, weight.text), case)
                self.assertEqual(live.header("Content-Type"), "text/plain; charset=utf-8")
            self.assertEqual(held.sent_back(wait=0.1), b"")

    def test_feeds_that_ask_differently_cannot_share_a_reader(self):
        with PtyScale() as balance, PtyScale() as scale:
            balance.answer(b"SI\r\n", b"S S     100.00 g\r\n", delay=0.02)
            scale.stream(FRAMES)
            with feed("/serial/weight/live", balance.path + "&ask=sics") as asked, \
                    feed("/usb/weight/live", scale.path) as unasked:
                asking_started = time.time()
                answers = weights(asked, 10)
                asking_took = time.time() - asking_started
                self.assertEqual(json.loads(answers[0]["data"])["frame"], "S S     100.00 g")
                weights(unasked, 1)
                cases = [
                    ("/usb/weight/live?port=%s" % balance.path,
                     "Port %s is being read by a live feed that asks the scale with ?ask=sics"
                     % balance.path),
                    ("/serial/weight?port=%s" % balance.path,
                     "Port %s is being read by a live feed that asks the scale with ?ask=sics"
                     % balance.path),
                    ("/serial/weight/live?port=%s&ask=sics" % scale.path,
                     "Port %s is being read by a live feed that does not ask the scale"
                     % scale.path),
                    ("/usb/weight?ask=sics&port=%s" % scale.path,
                     "Port %s is being read by a live feed that does not ask the scale"
                     % scale.path),
                ]
                for target, text in cases:
                    reply = get(target)
                    self.assertEqual((reply.status, reply.text), (409, text + "\n"), target)
                # Reads that ask as the feed does, and plain reads, go beside it.
                for target in ("/serial/weight?ask=sics&port=" + balance.path,
                               "/serial?port=" + balance.path):
                    self.assertEqual(get(target).status, 200, target)
            heard = balance.heard()
            self.assertEqual(scale.heard(), b"")  # nothing is written to a scale unasked
        # Asked again as soon as it answered, at most every 100 ms.
        print("10 asked weights in %.2f s" % asking_took)
        self.assertEqual(heard.replace(b"SI\r\n", b""), b"")
        self.assertGreater(asking_took, 0.8)
        self.assertLess(asking_took, 3.0)

    def test_a_quiet_line_and_the_keep_alive(self):
        with PtyScale() as scale, feed("/serial/weight/live", scale.path) as client:
            opened = time.time()
            self.assertEqual(client.next().get("retry"), "1000")
            quiet = client.next()
            self.assertEqual(json.loads(quiet["data"])["state"], "quiet")
            kept = client.next()
        self.assertEqual(kept.get("comment"), "keep-alive")
        print("quiet after %.1f s, keep-alive %.1f s after it"
              % (quiet["at"] - opened, kept["at"] - quiet["at"]))
        self.assertGreater(quiet["at"] - opened, 1.9)
        self.assertGreater(kept["at"] - quiet["at"], 14.9)
        self.assertLess(kept["at"] - quiet["at"], 20)


if __name__ == "__main__":
    unittest.main()

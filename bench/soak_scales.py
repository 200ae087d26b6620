"""The soak's scales: pseudo-terminal scales reached through a symlink that
is re-pointed when a scale is pulled and put back, the weight and plain
reads of them, the live feed clients that watch them, and the port scans.

Each time a scale is put back it is a new pseudo-terminal sending a new
weight (its number and how often it was put back), so a reply with the
weight of another scale or of an earlier plug-in is a wrong reply. A read
that overlapped a pull or a put-back may get what either side gives, or the
error of a line that went away under it; any other read must get exactly
the reply of the scale as it was."""
import json
import os
import re
import threading
import time

from serial_scale import PtyScale
from soak_http import Body, Windows, Wrong, get

READ_TIMEOUT = 8
# How long after a scale was put back its feed may still say it is lost.
REOPEN_MARGIN = 3
TIMESTAMP = re.compile(rb'"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)"}\n$')


class Frames:
    """A scale format: the frame it sends for a weight, and the reply's
    fields for it."""

    def __init__(self, format_name, frame, unit, net):
        self.format_name, self.frame, self.unit, self.net = format_name, frame, unit, net


FORMATS = [
    Frames("status-prefixed", lambda w: "ST,GS,+" + w.rjust(10, "0") + "kg", "kg", "false"),
    Frames("sics", lambda w: "S S" + w.rjust(11) + " g", "g", "null"),
]


class SwappedScale:
    """A scale behind the symlink `path`, pulled and put back."""

    def __init__(self, folder, index):
        self.index = index
        self.path = os.path.join(folder, "scale%d" % index)
        self.frames = FORMATS[index % len(FORMATS)]
        self.lock = threading.Lock()
        self.changes = Windows()
        self.away = Windows()  # from each pull to the put-back that ends it
        self.away_span = None
        self.scale = None
        self.plugged = 0  # how many times it was put back
        self.put_back()

    def weight(self):
        return self.weight_of(self.plugged)

    def weight_of(self, plugged):
        """The weight the scale sends after it was put back `plugged` times."""
        return "%d.%03d" % (self.index * 1000 + plugged, plugged % 1000)

    def frame(self):
        return self.frames.frame(self.weight())

    def put_back(self):
        with self.changes.window(), self.lock:
            self.plugged += 1
            self.scale = PtyScale()
            self.scale.stream([(self.frame() + "\r\n").encode()], period=0.1)
            self._point_at(self.scale.path)
            if self.away_span:
                self.away.end(self.away_span)

    def pull(self):
        with self.changes.window(), self.lock:
            self.away_span = self.away.begin()
            self._point_at(self.path + "-gone")
            self.scale.close()
            self.scale = None

    def _point_at(self, target):
        os.symlink(target, self.path + ".new")
        os.replace(self.path + ".new", self.path)

    def moment(self):
        """(how many times the scale was put back so far, whether it is
        there now), for states_between."""
        with self.lock:
            return self.plugged, self.scale is not None

    def states_between(self, start, end):
        """What a read between two moments may find: the weight of every
        plug-in that was there at some time between them, and None when the
        scale was away at some time. A scale may be put back and pulled
        again within a read."""
        (first, there_first), (last, there_last) = start, end
        states = set(self.weight_of(n) for n in range(first if there_first else first + 1,
                                                      last + 1))
        if not (there_first and there_last and first == last):
            states.add(None)
        return states

    def close(self):
        with self.lock:
            if self.scale:
                self.scale.close()
            self.scale = None
            os.unlink(self.path)


def weight_reply(scale, weight):
    """The weight reply for `weight`, up to its timestamp."""
    return ('{"source":"SERIAL","port":%s,"weight":%s,"unit":"%s","stable":true,"net":%s,'
            '"overload":false,"format":"%s","frame":%s,' %
            (json.dumps(scale.path), weight, scale.frames.unit, scale.frames.net,
             scale.frames.format_name, json.dumps(scale.frames.frame(weight)))).encode()


def check_read(scale, status, body, states, changed, plain):
    """Whether a reply fits one of the scale's `states` during the read
    (states_between), or a line that went away in between."""
    for state in states:
        if state is None:
            if (status, body) == (503, b"Error opening SERIAL port %s: Serial port not found\n"
                                  % scale.path.encode()):
                return
        elif status == 200 and TIMESTAMP.search(body):
            if plain:
                data = json.loads(body)["data"]
                line = scale.frames.frame(state) + "\r\n"
                if data and data in line * (len(data) // len(line) + 2):
                    return
            elif body.startswith(weight_reply(scale, state)):
                return
    # A line that goes away under a read: the read fails, the open fails,
    # a plain read ends with what it had (nothing), or what came before the
    # hang-up was only the tail of a frame.
    went_away = ((500, b"Error reading from SERIAL port: "),
                 (503, b"Error opening SERIAL port %s: " % scale.path.encode()),
                 (200, b'{"source":"SERIAL","port":%s,"data":"","bytes_read":0,'
                  % json.dumps(scale.path).encode()),
                 (502, b"Unrecognised scale output: "))
    if changed and any(status == code and body.startswith(text) for code, text in went_away):
        return
    raise Wrong("%s (%s): %d %r" % (scale.path, sorted(states, key=str), status, body[:300]))


def read_scale(act, scale, plain):
    """A weight read (or a plain read) of the scale, checked."""
    before = scale.moment()
    started = time.monotonic()
    target = ("/serial?port=" if plain else "/serial/weight?port=") + scale.path
    status, _, body = get(act, target, READ_TIMEOUT + 10)
    changed = scale.changes.overlaps(started, time.monotonic())
    check_read(scale, status, body, scale.states_between(before, scale.moment()), changed, plain)


FEED_EVENT = re.compile(rb"^event: (weight|state)\n(?:id: (\d+)\n)?data: ([^\n]*)\n\n")


def watch_feed(act, scale, watch_s):
    """A live feed client of the scale for `watch_s` seconds: every weight it
    gets is one the scale sent while it watched, with an id above the last;
    the line is lost only while the scale was pulled or put back; and a feed
    refused before its stream only because the scale was pulled."""
    started = time.monotonic()
    before = scale.moment()
    conn = act.connect()
    conn.send(b"GET /serial/weight/live?port=" + scale.path.encode() +
              b" HTTP/1.1\r\nHost: velmora\r\n\r\n")
    status, headers = conn.read_head(started + READ_TIMEOUT + 10)
    if status != 200:
        body = Body(conn, headers).read_all(time.monotonic() + 10)
        check_read(scale, status, body, scale.states_between(before, scale.moment()),
                   scale.changes.overlaps(started, time.monotonic()), False)
        return
    if headers.get("content-type") != "text/event-stream":
        raise Wrong("feed headers %r" % headers)
    body = Body(conn, headers)
    if body.read_exact(len(b"retry: 1000\n\n"), started + 10) != b"retry: 1000\n\n":
        raise Wrong("the feed does not begin with its retry line")
    last_id = 0
    leave_at = started + watch_s
    while time.monotonic() < leave_at:
        # Frames come ten a second; a pulled scale comes back within 4 s.
        block = body.read_line(time.monotonic() + 20, end=b"\n\n")
        if not block.endswith(b"\n\n"):
            raise Wrong("%s: the feed ended: %r" % (scale.path, block[:200]))
        if block.startswith(b":"):
            continue  # keep-alive
        m = FEED_EVENT.match(block)
        if not m:
            raise Wrong("%s: not an event: %r" % (scale.path, block[:200]))
        kind, event_id, data = m.group(1), m.group(2), m.group(3) + b"\n"
        if kind == b"weight":
            if int(event_id) <= last_id:
                raise Wrong("%s: event %s after %d" % (scale.path, event_id, last_id))
            last_id = int(event_id)
            sent = scale.states_between(before, scale.moment()) - {None}
            if not (TIMESTAMP.search(data) and
                    any(data.startswith(weight_reply(scale, w)) for w in sent)):
                raise Wrong("%s: weight %r, the scale sent %s" % (scale.path, data[:300],
                                                                   sorted(sent)))
            continue
        state = json.loads(data)["state"]
        # A client that joins gets the state as it is: a reader that lost
        # the port tries it again every second, so a scale put back just
        # before the client came may still be told lost.
        changed = scale.away.overlaps(started - REOPEN_MARGIN, time.monotonic())
        if state != "reading" and not (changed and state in ("lost", "quiet")):
            raise Wrong("%s: state %r" % (scale.path, data[:300]))


def stall_feed(act, scale, hold_s):
    """A feed client that never reads: its connection takes in little and
    fills, and the service drops it after 20 s."""
    conn = act.connect(receive_buffer=1024)
    conn.send(b"GET /serial/weight/live?port=" + scale.path.encode() +
              b" HTTP/1.1\r\nHost: velmora\r\n\r\n")
    act.sleep(hold_s)


class PortScans:
    """The port lists, which must answer the same every time: the soak's
    scales are symlinks that no scan lists."""

    TARGETS = ("/ports", "/serial/ports", "/usb/ports")

    def __init__(self):
        self.first = {}

    def scan(self, act, target):
        status, _, body = get(act, target, 15)
        shown = re.sub(rb'"scanned_at":"[^"]*"', b"", body)
        if status != 200:
            raise Wrong("%s: %d %r" % (target, status, body[:200]))
        if self.first.setdefault(target, shown) != shown:
            raise Wrong("%s changed: %r" % (target, body[:300]))

"""The soak's cameras: logins whose stand-in ffmpeg behaves well, crashes,
hangs or writes garbage, the ffmpeg the service runs for them, and the
camera clients: viewers that join and leave, viewers that stall,
snapshots of live and idle logins, and floods of snapshots up to the limit
of camera processes.

Each login is told apart by its camera port: the stand-in ffmpeg is run
through a small script that picks its steps by that port and by whether
one picture or a stream is asked for. Every part of a login's stream has a
size of that login's own and its number in the run, and every idle
snapshot the byte pattern of the stand-in's "out" step at a size of its
own, so a reply that holds another login's picture, a cut part or parts out
of order is a wrong reply."""
import os
import random
import stat
import threading
import time
import urllib.parse

from soak_http import Body, Wrong, get

# Seconds: the service's idle limit of a camera stream and capture time-out.
CAMERA_TIMEOUT = 20
TOO_MANY = (503, b"Too many camera requests\n")
MAX_CAMERA_PROCESSES = 32
FOREVER = "sleep=3600000"


def pattern(n):
    """The bytes of the stand-in's out=n step."""
    return bytes(k % 251 for k in range(n))


def numbered_part(number, size):
    return b"\xff\xd8" + b"%08d" % number + b"\xab" * (size - 12) + b"\xff\xd9"


class Login:
    """One camera login and how its ffmpeg behaves.

    parts: how many numbered parts a stream run writes (0: endless, None:
    none); after them the run `then` crashes, hangs or writes garbage.
    stream_error: the reply a viewer gets when the run ends before its
    first part. snapshot: what an ffmpeg of its own gives a snapshot, as
    stand-in steps and the reply they make."""

    def __init__(self, name, port, fps, parts, then, stream_error, snapshot_steps, snapshot_reply,
                 weight, stream="stream1", by_code=False):
        self.name, self.port, self.fps, self.parts = name, port, fps, parts
        self.then, self.stream_error = then, stream_error
        self.snapshot_steps, self.snapshot_reply = snapshot_steps, snapshot_reply
        self.weight, self.stream, self.by_code = weight, stream, by_code
        self.part_size = 3000 + port % 100
        self.host = "127.0.0.1:%d" % port
        self.query = None  # set once the service runs (a camera code needs it)

    def stream_steps(self):
        if self.parts is None:
            return self.then
        return "numbered;frames=%d@%d:%d;%s" % (self.parts, self.fps, self.part_size, self.then)

    def ends(self):
        """Whether a stream that has begun ends by itself."""
        return self.parts != 0


def logins():
    host = lambda port: "127.0.0.1:%d" % port  # noqa: E731
    return [
        Login("good", 5001, 10, 0, "", None, "out=4001", (200, pattern(4001)), 30),
        Login("good-code", 5002, 5, 0, "", None, "out=4002", (200, pattern(4002)), 20,
              stream="stream2", by_code=True),
        Login("crash", 5003, 10, 15, "err=Segmentation fault;crash", None,
              "err=Segmentation fault;crash",
              (502, b"camera capture from %s failed: Segmentation fault\n" % host(5003).encode()), 10),
        Login("hang-at-start", 5004, 0, None, "err=connecting;" + FOREVER,
              (504, b"camera stream timed out\n"), FOREVER,
              (504, b"camera at %s did not answer within 20s\n" % host(5004).encode()), 4),
        Login("hang-midway", 5005, 10, 10, FOREVER, None, "out=100;" + FOREVER,
              (504, b"camera at %s did not answer within 20s\n" % host(5005).encode()), 10),
        Login("garbage-midway", 5006, 10, 5, "out=5000;" + FOREVER, None, "out=4006",
              (200, pattern(4006)), 10),
        # The service ends an ffmpeg whose output is no multipart body; the
        # reply names the first of its error output and how it ended.
        Login("garbage-at-start", 5007, 0, None, "out=5000;" + FOREVER,
              (502, b"signal: killed\n"), "errn=20000;exit=1",
              (502, b"camera capture from %s failed: %s\n" % (host(5007).encode(), b"e" * 20000)), 4),
    ]


def write_ffmpeg(folder, stand_in, pid_dir, all_logins):
    """The script the service runs as ffmpeg: the stand-in with the steps of
    the camera's port, each run writing its process id into pid_dir."""
    cases = []
    for login in all_logins:
        cases.append("  'stream %d') steps='%s' ;;" % (login.port, login.stream_steps()))
        cases.append("  'snapshot %d') steps='%s' ;;" % (login.port, login.snapshot_steps))
    script = """#!/bin/sh
# The stand-in ffmpeg with the steps of the camera's port: a stream, or
# one picture when -frames:v is given.
input= mode=stream previous=
for arg in "$@"; do
  [ "$previous" = -i ] && input=$arg
  [ "$arg" = -frames:v ] && mode=snapshot
  previous=$arg
done
port=${input##*:}
port=${port%%%%/*}
case "$mode $port" in
%s
  *) steps='err=no such camera;exit=1' ;;
esac
VELMORA_STREAM_FFMPEG="pid=%s/{pid};$steps" exec %s "$@"
""" % ("\n".join(cases), pid_dir, stand_in)
    path = os.path.join(folder, "ffmpeg")
    with open(path, "w") as f:
        f.write(script)
    os.chmod(path, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
    return path


def set_queries(all_logins, code_for):
    """The query of each login: the login itself, or a camera code of it."""
    for login in all_logins:
        if login.by_code:
            code = code_for(login.host, "soak", "p@ss:w|rd")
            login.query = "token=%s&stream=%s" % (code, login.stream)
        else:
            login.query = urllib.parse.urlencode(
                {"host": login.host, "user": "soak", "pass": "p@ss:w|rd", "stream": login.stream})


def pick(all_logins):
    return random.choices(all_logins, weights=[login.weight for login in all_logins])[0]


def check_too_many(status, body, flood, started):
    """A 503 "Too many camera requests" is right only while a flood fills
    the camera processes."""
    if (status, body) != TOO_MANY or not flood.overlaps(started, time.monotonic()):
        raise Wrong("%d %r" % (status, body[:200]))


def read_part(body, deadline):
    """(number, bytes) of the next part, or None at the end of the body."""
    line = body.read_line(deadline)
    if not line:
        return None
    if line != b"--frame\r\n":
        raise Wrong("expected a boundary line, got %r" % line[:80])
    headers = {}
    while True:
        line = body.read_line(deadline)
        if line == b"\r\n":
            break
        if not line:
            raise Wrong("body ended inside a part's headers")
        name, _, value = line.decode("latin-1").partition(":")
        headers[name.strip().lower()] = value.strip()
    if headers.get("content-type") != "image/jpeg" or "content-length" not in headers:
        raise Wrong("part headers %r" % headers)
    size = int(headers["content-length"])
    data = body.read_exact(size + 2, deadline)
    if len(data) != size + 2 or data[-2:] != b"\r\n":
        raise Wrong("part cut short (%d of %d bytes)" % (len(data), size + 2))
    return data[:-2]


def check_part(login, data):
    number = int(data[2:10]) if data[2:10].isdigit() else -1
    if len(data) != login.part_size or data != numbered_part(number, login.part_size):
        raise Wrong("not a whole part of %s: %d bytes %r...%r" % (login.name, len(data), data[:12],
                                                                  data[-4:]))
    return number


def view(act, login, watch_s, flood):
    """A viewer of `login` that reads its stream for `watch_s` seconds and
    leaves, checking every part and how the stream ends."""
    started = time.monotonic()
    conn = act.connect()
    conn.send(b"GET /camera/stream?" + login.query.encode() + b" HTTP/1.1\r\nHost: velmora\r\n\r\n")
    # Before the first part: the stand-in's first part comes at once, a run
    # that never writes is ended by the idle limit.
    status, headers = conn.read_head(started + CAMERA_TIMEOUT + 10)
    if login.stream_error is not None or status != 200:
        body = Body(conn, headers).read_all(time.monotonic() + 10)
        if (status, body) != login.stream_error:
            check_too_many(status, body, flood, started)
        return
    if headers.get("content-type") != "multipart/x-mixed-replace; boundary=frame":
        raise Wrong("stream headers %r" % headers)
    body = Body(conn, headers)
    last = 0
    leave_at = started + watch_s
    while time.monotonic() < leave_at:
        # Parts come every 1/fps seconds; after its last part a run that
        # hangs is ended by the idle limit.
        gap = CAMERA_TIMEOUT + 10 if login.parts and last == login.parts else 5
        data = read_part(body, time.monotonic() + gap)
        if data is None:
            if not login.ends() or last != login.parts:
                raise Wrong("%s: stream ended after part %d" % (login.name, last))
            return
        number = check_part(login, data)
        if number <= last or (login.parts and number > login.parts):
            raise Wrong("%s: part %d after part %d" % (login.name, number, last))
        last = number


def view_sample(act, watch_s):
    """A viewer of the synthetic test stream: whole JPEG parts, five a
    second."""
    started = time.monotonic()
    conn = act.connect()
    conn.send(b"GET /camera/stream/sample HTTP/1.1\r\nHost: velmora\r\n\r\n")
    status, headers = conn.read_head(started + 10)
    if status != 200 or headers.get("content-type") != "multipart/x-mixed-replace; boundary=frame":
        raise Wrong("sample stream: %d %r" % (status, headers))
    body = Body(conn, headers)
    while time.monotonic() < started + watch_s:
        data = read_part(body, time.monotonic() + 5)
        if data is None or data[:2] != b"\xff\xd8" or data[-2:] != b"\xff\xd9":
            raise Wrong("sample stream part %r" % (data and data[:16]))


def stall(act, login, hold_s):
    """A viewer that never reads: its connection takes in little and fills."""
    conn = act.connect(receive_buffer=4096)
    conn.send(b"GET /camera/stream?" + login.query.encode() + b" HTTP/1.1\r\nHost: velmora\r\n\r\n")
    act.sleep(hold_s)


def snapshot(act, login, flood, target="/camera/snapshot?"):
    """A snapshot: from the live session's newest part while the login is
    live, else from an ffmpeg of its own."""
    started = time.monotonic()
    status, headers, body = get(act, target + (login.query if target.endswith("?") else ""),
                                CAMERA_TIMEOUT + 15)
    if login.parts is not None and status == 200 and len(body) == login.part_size:
        check_part(login, body)
        return "live"
    if (status, body) != login.snapshot_reply:
        check_too_many(status, body, flood, started)
        return "too many"
    return "own ffmpeg"


def camera_flood(actions, tally, login, count, flood, children):
    """`count` snapshots of a login whose ffmpeg hangs, all at once: the
    limit of camera processes turns away all beyond it with 503, the rest
    time out. `children()` counts the service's child processes, which
    never exceed the limit."""
    answered = []

    def one():
        with tally.checked(actions, "camera flood") as act:
            status, _, body = get(act, "/camera/snapshot?" + login.query, CAMERA_TIMEOUT + 15)
            answered.append(status)
            if (status, body) not in (TOO_MANY, login.snapshot_reply):
                raise Wrong("%d %r" % (status, body[:200]))

    with flood.window():
        threads = [threading.Thread(target=one) for _ in range(count)]
        for t in threads:
            t.start()
        most = 0
        while any(t.is_alive() for t in threads):
            most = max(most, children())
            time.sleep(0.2)
    if most > MAX_CAMERA_PROCESSES or (len(answered) == count and TOO_MANY[0] not in answered):
        tally.add("camera flood", "wrong", "%d ffmpeg at most, replies %s" % (most, sorted(set(answered))))

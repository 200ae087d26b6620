"""The soak's rough clients: hostile requests as an attacker on the local
network sends them (each with the reply it must get, when it gets one),
keep-alive clients that vanish, and floods of connections up to the
service's descriptor limit and of unfinished requests up to their budget."""
import random
import socket
import struct
import time

from soak_http import PORT, Body, Wrong
from unfinished_requests import unfinished_form, unfinished_head

REFUSED_CODING = (b"HTTP/1.1 501 Not Implemented\r\nContent-Type: text/plain; charset=utf-8\r\n"
                  b"Connection: close\r\n\r\nUnsupported transfer encoding")
BAD_REQUEST = (b"HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
               b"Connection: close\r\n\r\n400 Bad Request")
TOO_LARGE = (b"HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; "
             b"charset=utf-8\r\nConnection: close\r\n\r\n431 Request Header Fields Too Large")
FORGED = b"%0a2026/01/01%2000:00:00%20[SERIAL]%20FORGED%1b[31m"

# (name, request, the whole of what the service sends back before it
# closes, or (status, body) of the one reply, or None: no reply is waited for.
HOSTILE = [
    ("oversized header", b"GET /health HTTP/1.1\r\nX-Fill: " + b"a" * (1 << 20) + b"\r\n\r\n",
     TOO_LARGE),
    ("body in gzip", b"POST /time HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n"
     b"GET /time HTTP/1.1\r\nHost: x\r\n\r\n", REFUSED_CODING),
    ("no colon", b"GET /health HTTP/1.1\r\nBad header\r\n\r\n", BAD_REQUEST),
    ("NUL in the target", b"GET /hea\x00lth HTTP/1.1\r\n\r\n", BAD_REQUEST),
    ("HTTP/2 preface", b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", BAD_REQUEST),
    ("bad escape in the port", b"GET /serial?port=%ZZ HTTP/1.1\r\nConnection: close\r\n\r\n",
     (503, b"Error opening SERIAL port %ZZ: Serial port not found\n")),
    ("forged log line", b"GET /serial?port=COM1" + FORGED + b" HTTP/1.1\r\nConnection: close\r\n\r\n",
     (503, None)),
    ("bytes outside UTF-8", b"GET /caf%FF%C0%80 HTTP/1.1\r\nConnection: close\r\n\r\n",
     (404, b"404 page not found\n")),
    ("damaged camera code", b"GET /camera/snapshot?token=enc:AAAA HTTP/1.1\r\nConnection: close\r\n\r\n",
     (400, b"this camera code was created by a different Velmora or is damaged; create a new one "
      b"at /camera/encrypt on this PC\n")),
    ("camera code without enc:", b"GET /camera/stream?token=x%00y HTTP/1.1\r\nConnection: close\r\n\r\n",
     (400, b"camera code must start with enc:\n")),
    ("unknown camera stream", b"GET /camera/stream?host=10.0.0.1&user=a&pass=b&stream=../x "
     b"HTTP/1.1\r\nConnection: close\r\n\r\n", (400, b"stream must be stream1 or stream2\n")),
    ("camera POST", b"POST /camera/snapshot HTTP/1.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
     (405, None)),
    ("unfinished head", unfinished_head(4000), None),
    ("unfinished form", unfinished_form(200000, 1000000), None),
]


def reset(sock):
    """Closes with a reset instead of an orderly close."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def read_to_close(conn, deadline):
    while conn.fill(deadline):
        pass
    return conn.take(len(conn.buffer))


def hostile(act):
    """One hostile request; checks the reply when it has a known one."""
    name, payload, expected = random.choice(HOSTILE)
    conn = act.connect()
    deadline = time.monotonic() + 15
    try:
        conn.send(payload)
    except OSError:
        if expected is None or isinstance(expected, bytes):
            return  # the service may close before it has read everything
        raise
    if expected is None:
        act.sleep(random.uniform(0.1, 3))
        if random.random() < 0.5:
            reset(conn.sock)
        return
    if isinstance(expected, bytes):
        data = read_to_close(conn, deadline)
        if data != expected:
            raise Wrong("%s: %r" % (name, data[:300]))
        return
    status, headers = conn.read_head(deadline)
    body = Body(conn, headers).read_all(deadline)
    if status != expected[0] or expected[1] is not None and body != expected[1]:
        raise Wrong("%s: %d %r" % (name, status, body[:300]))


def vanishing_keepalive(act):
    """A keep-alive client that asks a few times, checking each reply, and
    then vanishes: in the middle of a request, with a reset, or by just
    closing."""
    conn = act.connect()
    for _ in range(random.randint(1, 4)):
        conn.send(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
        deadline = time.monotonic() + 10
        status, headers = conn.read_head(deadline)
        body = Body(conn, headers).read_all(deadline)
        if (status, body) != (200, b"OK"):
            raise Wrong("%d %r" % (status, body[:200]))
        act.sleep(random.uniform(0, 1))
    way = random.choice(("half a request", "reset", "close", "idle"))
    if way == "half a request":
        conn.send(b"GET /time HTTP/1.1\r\nHo")
    elif way == "reset":
        reset(conn.sock)
    elif way == "idle":
        act.sleep(random.uniform(1, 5))


def descriptor_flood(act, count):
    """`count` connections at once, half of them asking /health (each must
    be answered), held a moment and then dropped, some with a reset."""
    conns = []
    for _ in range(count):
        conns.append(act.connect())
    asking = conns[::2]
    for conn in asking:
        conn.send(b"GET /health HTTP/1.1\r\nHost: x\r\n\r\n")
    deadline = time.monotonic() + 30
    for conn in asking:
        status, headers = conn.read_head(deadline)
        body = Body(conn, headers).read_all(deadline)
        if (status, body) != (200, b"OK"):
            raise Wrong("%d %r" % (status, body[:200]))
    act.sleep(1)
    for conn in conns[::3]:
        reset(conn.sock)


def unfinished_flood(act, budget):
    """Unfinished form posts holding more than the budget of unfinished
    requests together: the service closes the largest to stay within it."""
    size = 4 << 20
    for _ in range(budget // size + 4):
        conn = act.connect()
        try:
            conn.send(unfinished_form(size, 10 << 20))
        except OSError:
            pass  # closed by the budget
    act.sleep(2)

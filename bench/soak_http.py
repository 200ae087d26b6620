"""The soak's HTTP side: connections whose every read has a deadline, reply
heads and bodies (by length, chunked or until the close), and the book of
what each kind of client got.

A client does its work inside an Action. At a checkpoint the soak abandons
every action in flight by shutting its sockets down: what such an action
got is counted as abandoned, neither right nor wrong."""
import contextlib
import socket
import threading
import time

PORT = 8080


class Hang(Exception):
    """The service did not answer within the deadline."""


class Wrong(Exception):
    """The service answered, but not with the right reply."""


class Actions:
    """The actions in flight, so that a checkpoint can abandon them all."""

    def __init__(self):
        self.lock = threading.Lock()
        self.running = set()

    @contextlib.contextmanager
    def action(self):
        act = Action(self)
        with self.lock:
            self.running.add(act)
        try:
            yield act
        finally:
            with self.lock:
                self.running.discard(act)
            act.close()

    def abandon_all(self):
        with self.lock:
            running = list(self.running)
        for act in running:
            act.abandon()


class Action:
    def __init__(self, actions):
        self.lock = threading.Lock()
        self.sockets = []
        self.abandoned = False
        self.stopped = threading.Event()

    def sleep(self, seconds):
        """Waits, but no longer than until the action is abandoned."""
        self.stopped.wait(seconds)

    def connect(self, timeout=10.0, receive_buffer=None):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        with self.lock:
            self.sockets.append(sock)
            if self.abandoned:
                sock.close()
                raise OSError("abandoned")
        sock.settimeout(timeout)
        try:
            sock.connect(("127.0.0.1", PORT))
        except socket.timeout:
            raise Hang("connect took over %.0f s" % timeout)
        return Connection(sock)

    def abandon(self):
        with self.lock:
            self.abandoned = True
            self.stopped.set()
            for sock in self.sockets:
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        with self.lock:
            for sock in self.sockets:
                sock.close()
            self.sockets = []


class Connection:
    """A client connection with a read buffer; every read waits at most
    until the deadline it is given (time.monotonic())."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def send(self, data):
        self.sock.sendall(data)

    def fill(self, deadline):
        """Reads more into the buffer; False at the end of the stream."""
        left = deadline - time.monotonic()
        if left <= 0:
            raise Hang("no reply in time (%d bytes so far)" % len(self.buffer))
        self.sock.settimeout(left)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            raise Hang("no reply in time (%d bytes so far)" % len(self.buffer))
        self.buffer += data
        return bool(data)

    def take(self, n):
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def read_until(self, marker, deadline, limit=1 << 20):
        while marker not in self.buffer:
            if len(self.buffer) > limit:
                raise Wrong("no %r within %d bytes" % (marker, limit))
            if not self.fill(deadline):
                raise Wrong("connection closed before %r: %r" % (marker, self.buffer[:200]))
        return self.take(self.buffer.index(marker) + len(marker))

    def read_exact(self, n, deadline):
        while len(self.buffer) < n:
            if not self.fill(deadline):
                raise Wrong("connection closed %d bytes short" % (n - len(self.buffer)))
        return self.take(n)

    def read_head(self, deadline):
        """(status, {lower-case name: value}) of the next reply."""
        head = self.read_until(b"\r\n\r\n", deadline).decode("latin-1")
        lines = head[:-4].split("\r\n")
        parts = lines[0].split(" ", 2)
        if len(parts) < 2 or not parts[0].startswith("HTTP/1.") or not parts[1].isdigit():
            raise Wrong("not a status line: %r" % lines[0])
        headers = {}
        for line in lines[1:]:
            name, colon, value = line.partition(":")
            if not colon:
                raise Wrong("not a header line: %r" % line)
            headers[name.strip().lower()] = value.strip()
        return int(parts[1]), headers


class Body:
    """A reply's body, read as it comes: by Content-Length, in chunks, or
    until the connection closes."""

    def __init__(self, conn, headers):
        self.conn = conn
        self.chunked = headers.get("transfer-encoding", "").lower() == "chunked"
        self.left = int(headers["content-length"]) if "content-length" in headers else None
        self.ended = False
        self.data = b""  # decoded, not yet taken

    def _more(self, deadline):
        """Decodes more of the body into self.data; False at its end."""
        if self.ended:
            return False
        conn = self.conn
        if self.chunked:
            if self.left in (None, 0):
                if self.left == 0:
                    conn.read_exact(2, deadline)  # the chunk's CRLF
                size = conn.read_until(b"\r\n", deadline, limit=64).split(b";")[0].strip()
                try:
                    self.left = int(size, 16)
                except ValueError:
                    raise Wrong("bad chunk size line %r" % size)
                if self.left == 0:
                    conn.read_until(b"\r\n", deadline)  # no trailers are sent
                    self.ended = True
                    return False
            if not conn.buffer and not conn.fill(deadline):
                raise Wrong("connection closed inside a chunk")
            piece = conn.take(self.left)
            self.left -= len(piece)
            self.data += piece
            return True
        if self.left is not None:
            if self.left == 0:
                self.ended = True
                return False
            if not conn.buffer and not conn.fill(deadline):
                raise Wrong("connection closed %d bytes short of Content-Length" % self.left)
            piece = conn.take(self.left)
            self.left -= len(piece)
            self.data += piece
            return True
        if not conn.buffer and not conn.fill(deadline):
            self.ended = True
            return False
        self.data += conn.take(len(conn.buffer))
        return True

    def read_exact(self, n, deadline):
        """n bytes, or fewer only at the body's end."""
        while len(self.data) < n and self._more(deadline):
            pass
        data, self.data = self.data[:n], self.data[n:]
        return data

    def read_line(self, deadline, limit=4096, end=b"\r\n"):
        """Up to and with `end`, or what is left at the body's end."""
        while end not in self.data:
            if len(self.data) > limit:
                raise Wrong("line over %d bytes" % limit)
            if not self._more(deadline):
                data, self.data = self.data, b""
                return data
        stop = self.data.index(end) + len(end)
        line, self.data = self.data[:stop], self.data[stop:]
        return line

    def read_all(self, deadline, limit=64 << 20):
        while self._more(deadline):
            if len(self.data) > limit:
                raise Wrong("body over %d bytes" % limit)
        data, self.data = self.data, b""
        return data


def get(act, target, deadline_s, headers=b""):
    """One GET on a connection of its own: (status, headers, body)."""
    deadline = time.monotonic() + deadline_s
    conn = act.connect()
    conn.send(b"GET " + target.encode() + b" HTTP/1.1\r\nHost: velmora\r\n" + headers +
              b"Connection: close\r\n\r\n")
    status, head = conn.read_head(deadline)
    return status, head, Body(conn, head).read_all(deadline)


class Tally:
    """What every kind of client got: right, wrong, hung or abandoned
    replies, with the first few wrong and hung ones kept to show."""

    KEPT = 12

    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}
        self.examples = []

    def add(self, kind, outcome, detail=None):
        with self.lock:
            row = self.counts.setdefault(kind, {"right": 0, "wrong": 0, "hang": 0, "abandoned": 0})
            row[outcome] += 1
            if detail is not None and len(self.examples) < self.KEPT:
                self.examples.append("%s %s: %s" % (kind, outcome, detail))

    def total(self, outcome):
        with self.lock:
            return sum(row[outcome] for row in self.counts.values())

    @contextlib.contextmanager
    def checked(self, actions, kind):
        """Runs the block as one action of `kind` and books its outcome: an
        assertion or a Wrong is a wrong reply, a Hang a hang, an error of
        the connection (reset, closed) a wrong reply too, unless the action
        was abandoned meanwhile."""
        with actions.action() as act:
            try:
                yield act
            except (AssertionError, Wrong, Hang, OSError, ValueError) as e:
                if act.abandoned:
                    self.add(kind, "abandoned")
                elif isinstance(e, Hang):
                    self.add(kind, "hang", str(e)[:300])
                else:
                    self.add(kind, "wrong", ("%s: %s" % (type(e).__name__, e))[:300])
            else:
                self.add(kind, "abandoned" if act.abandoned else "right")


class Windows:
    """Spans of time in which something was under way (a flood, a scale
    being pulled), to tell whether a request overlapped one."""

    def __init__(self):
        self.lock = threading.Lock()
        self.spans = []  # [start, end or None]

    @contextlib.contextmanager
    def window(self):
        span = self.begin()
        try:
            yield
        finally:
            self.end(span)

    def begin(self):
        """A span that begins now and lasts until end(span)."""
        span = [time.monotonic(), None]
        with self.lock:
            self.spans.append(span)
        return span

    def end(self, span):
        span[1] = time.monotonic()

    def overlaps(self, start, end):
        with self.lock:
            return any(s <= end and (e is None or e >= start) for s, e in self.spans)

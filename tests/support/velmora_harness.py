"""Starts the real service for integration tests and talks HTTP to it.

Every test script runs inside its own network namespace (scripts/in-netns),
so port 8080 is free and only loopback exists.
"""
import atexit
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

BIN = os.environ.get("VELMORA_BIN", "build/velmora")
BUILD_DIR = os.environ.get("VELMORA_BUILD_DIR", "build")
SOURCE_DIR = os.environ.get("VELMORA_SOURCE_DIR", ".")
HELPERS = os.environ.get("VELMORA_TEST_HELPERS", os.path.join(BUILD_DIR, "tests", "helpers"))
PORT = 8080
# How many times slower than the plain build the service runs in this one
# (the ThreadSanitizer build's tests set it, tests/CMakeLists.txt). Every
# wait for the service to do something stretches by it; what the service
# must do, and its own time limits, stay as they are.
SLOWNESS = float(os.environ.get("VELMORA_TEST_SLOWNESS") or 1)


def stretched(seconds):
    """A wait of `seconds` in the plain build, in this one."""
    return seconds * SLOWNESS


def wait_for_port(port=PORT, timeout=15.0, proc=None):
    deadline = time.time() + stretched(timeout)
    while time.time() < deadline:
        if proc is not None and proc.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return True
        except OSError:
            time.sleep(0.02)
    return False


_reachable_copies = {}


def reachable_binary(path):
    """A copy of the program at `path` that every user may run, for a
    service started as an unprivileged user: the clone, and so the build
    folder, may lie where only its owner can go (a home folder of mode 700).
    One copy per program and test process."""
    if path not in _reachable_copies:
        folder = tempfile.mkdtemp(prefix="velmora-bin-")
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(path))
        shutil.copyfile(path, copy)
        os.chmod(copy, 0o755)
        atexit.register(shutil.rmtree, folder, True)
        _reachable_copies[path] = copy
    return _reachable_copies[path]


class Service:
    """The service running in a fresh temporary working directory.

    env: extra environment variables; workdir: use this folder instead of a
    new one; user: run as this unprivileged user (via setpriv, from a copy of
    the program that this user can reach wherever the clone lies); console: a
    file descriptor for the service's stdout in place of the capture file
    that stdout() reads.
    """

    def __init__(self, env=None, workdir=None, user=None, wait=True, binary=None, argv_prefix=None,
                 console=None):
        self.own_dir = workdir is None
        self.workdir = workdir or tempfile.mkdtemp(prefix="velmora-it-")
        environment = dict(os.environ)
        environment.pop("FFMPEG_PATH", None)
        environment.pop("CAMERA_KEY_FILE", None)
        environment.pop("ALLOWED_ORIGINS", None)
        environment.update(env or {})
        program = binary or BIN
        if user is not None:
            program = reachable_binary(program)
        cmd = list(argv_prefix or []) + [program]
        if user is not None:
            cmd = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups", "--"] + cmd
        self.stdout_path = os.path.join(tempfile.gettempdir(), "velmora-out-%d-%f" % (os.getpid(), time.time()))
        self.stdout_file = open(self.stdout_path + ".out", "wb")
        self.stderr_file = open(self.stdout_path + ".err", "wb")
        self.proc = subprocess.Popen(cmd, cwd=self.workdir, env=environment,
                                     stdin=subprocess.DEVNULL,
                                     stdout=self.stdout_file if console is None else console,
                                     stderr=self.stderr_file)
        if wait and not wait_for_port(proc=self.proc, timeout=60.0 if argv_prefix else 15.0):
            output = self.stdout() + self.stderr()
            self.stop()
            raise RuntimeError("service did not start:\n" + output)

    def stdout(self):
        self.stdout_file.flush()
        with open(self.stdout_path + ".out", "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        self.stderr_file.flush()
        with open(self.stdout_path + ".err", "rb") as f:
            return f.read().decode("utf-8", "replace")

    def log_files(self):
        return sorted(n for n in os.listdir(self.workdir) if n.startswith("log_"))

    def log_text(self, timeout=2.0):
        """The log file, once it holds what stdout shows so far (each entry
        reaches the file just after the console)."""
        shown = self.stdout()
        deadline = time.time() + stretched(timeout)
        while True:
            text = self.log_file_text()
            if shown in text or time.time() > deadline:
                return text
            time.sleep(0.02)

    def log_file_text(self):
        names = self.log_files()
        if not names:
            return ""
        with open(os.path.join(self.workdir, names[-1]), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def log_entries(self):
        """The log file's entries (one per dated line), each without its date
        and time."""
        return [line[20:] for line in self.log_file_text().splitlines()
                if re.match(r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", line)]

    def wait_for_log(self, text, timeout=10.0):
        """Waits until `text` appears on stdout; returns the whole output."""
        deadline = time.time() + stretched(timeout)
        while time.time() < deadline:
            out = self.stdout() + self.stderr()
            if text in out:
                return out
            time.sleep(0.05)
        raise AssertionError("log line %r not seen in:\n%s" % (text, self.stdout() + self.stderr()))

    def new_log(self, start, text, timeout=5.0):
        """The console output written since `start` (an offset into it),
        once it holds `text` or the timeout has passed."""
        deadline = time.time() + stretched(timeout)
        while True:
            out = self.stdout()[start:]
            if text in out or time.time() > deadline:
                return out
            time.sleep(0.02)

    def sanitized(self):
        """Whether the service runs with AddressSanitizer or ThreadSanitizer,
        whose allocators hold freed memory back and add shadow memory of
        their own: its resident figures say nothing about the service's."""
        with open("/proc/%d/maps" % self.proc.pid) as f:
            maps = f.read()
        return "libasan" in maps or "libtsan" in maps

    def stop(self, remove=True):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        self.stdout_file.close()
        self.stderr_file.close()
        if remove:
            for suffix in (".out", ".err"):
                try:
                    os.unlink(self.stdout_path + suffix)
                except OSError:
                    pass
            if self.own_dir:
                shutil.rmtree(self.workdir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class SharedServiceTestCase(unittest.TestCase):
    """A test class whose tests share one service, started once for the class
    (with the class's service_env)."""
    service_env = None

    @classmethod
    def setUpClass(cls):
        cls.service = Service(env=cls.service_env)

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()


class Reply:
    def __init__(self, status, headers, body, version=11):
        self.status = status
        self.headers = headers  # list of (name, value)
        self.body = body
        self.version = version

    def header(self, name):
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    @property
    def text(self):
        return self.body.decode("utf-8", "replace")

    def json(self):
        return json.loads(self.body.decode("utf-8"))


def request(method, target, body=None, headers=None, timeout=30.0, port=PORT):
    """One HTTP/1.1 request on a fresh connection; returns a Reply."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=stretched(timeout))
    try:
        # A Host given in `headers` replaces the one http.client would add.
        own_host = any(k.lower() == "host" for k in (headers or {}))
        conn.putrequest(method, target, skip_host=own_host, skip_accept_encoding=True)
        for k, v in (headers or {}).items():
            conn.putheader(k, v)
        if body is not None:
            conn.putheader("Content-Length", str(len(body)))
        conn.endheaders(body)
        resp = conn.getresponse()
        data = resp.read()
        return Reply(resp.status, resp.getheaders(), data, resp.version)
    finally:
        conn.close()


def get(target, **kw):
    return request("GET", target, **kw)


def raw_exchange(data, timeout=10.0, port=PORT, read_until_close=True):
    """Sends raw bytes and returns everything the server sends back until it
    closes the connection (or the timeout passes)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(data)
        chunks = []
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            chunks.append(chunk)
            if not read_until_close:
                break
        return b"".join(chunks)


def proc_status(pid, key):
    """A figure of /proc/<pid>/status: VmRSS and VmHWM in KiB, Threads."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise KeyError(key)


def sanitizer_threads(pid):
    """The threads that the sanitizer of the process `pid` runs besides the
    program's own: ThreadSanitizer has one in the background."""
    with open("/proc/%d/maps" % pid) as f:
        return 1 if "libtsan" in f.read() else 0


def process_exists(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


def end_line_driven(proc, timeout):
    """Ends a helper program driven line by line on its stdin: closing its
    stdin asks it to finish; one that has not within `timeout` seconds (or
    whose stdin is already broken) is killed."""
    if proc.poll() is None:
        try:
            proc.stdin.close()
            proc.wait(timeout=timeout)
        except (OSError, subprocess.TimeoutExpired):
            proc.kill()
            proc.wait()
    proc.stdout.close()


class MultipartStream:
    """A live multipart/x-mixed-replace reply, read part by part.

    Opens GET `target` and keeps the connection; `status`, `headers` (a
    list of (name, value)) and `read_part()` give the reply. close() hangs up.
    """

    def __init__(self, target, timeout=30.0, port=PORT):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=stretched(timeout))
        self.conn.request("GET", target)
        self.resp = self.conn.getresponse()
        self.status = self.resp.status
        self.headers = self.resp.getheaders()

    def header(self, name):
        return self.resp.getheader(name)

    def read_line(self):
        out = b""
        while not out.endswith(b"\r\n"):
            c = self.resp.read(1)
            if not c:
                break
            out += c
        return out

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.resp.read(n - len(data))
            if not chunk:
                break
            data += chunk
        return data

    def read_part(self, boundary=b"frame"):
        """Returns (part header lines, body) of the next part; the body is
        Content-Length bytes long, followed by CRLF on the wire. None at the
        end of the reply, also when it ends just after a boundary line."""
        line = self.read_line()
        while line == b"\r\n":
            line = self.read_line()
        if not line:
            return None
        if line != b"--" + boundary + b"\r\n":
            raise AssertionError("expected a boundary line, got %r" % line)
        return self._part_after_boundary()

    def read_first_part(self, boundary=b"frame"):
        """read_part() for the start of the body, which must be the boundary
        line itself: a viewer joins a stream at a part boundary."""
        start = self.read_exact(len(boundary) + 4)
        if start != b"--" + boundary + b"\r\n":
            raise AssertionError("the body does not begin with a boundary line: %r" % start)
        return self._part_after_boundary()

    def _part_after_boundary(self):
        headers = []
        while True:
            line = self.read_line()
            if not line and not headers:
                return None  # ffmpeg ends each part with the next boundary line
            if line in (b"\r\n", b""):
                break
            headers.append(line.rstrip(b"\r\n").decode("latin-1"))
        length = None
        for h in headers:
            name, _, value = h.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip())
        if length is None:
            raise AssertionError("part without Content-Length: %r" % headers)
        body = self.read_exact(length)
        if self.read_exact(2) != b"\r\n":
            raise AssertionError("part body not followed by CRLF")
        return headers, body

    def read_rest(self):
        """Reads until the server ends the reply."""
        return self.resp.read()

    def close(self):
        try:
            self.conn.sock and self.conn.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.conn.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class EventStream(Reply):
    """A live text/event-stream reply, read event by event.

    Opens GET `target` on a socket of its own (with `rcvbuf`, a small
    receive buffer set before connecting) and reads the reply's head;
    `status`, `headers` and `body` (the whole reply, when it is not a
    stream) give it. next() returns the next event as a dict of its fields
    ("event", "data", "id", "retry"), or {"comment": text} for a comment
    line, each with "at": the time.time() its last line arrived.
    """

    def __init__(self, target, timeout=30.0, port=PORT, rcvbuf=None, headers=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf is not None:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.settimeout(timeout)
        self.sock.connect(("127.0.0.1", port))
        self.local_port = self.sock.getsockname()[1]
        extra = "".join("%s: %s\r\n" % kv for kv in (headers or {}).items())
        self.sock.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n%s\r\n"
                           % (target, extra)).encode())
        self.buffer = b""
        head = self._read_until(b"\r\n\r\n").decode("latin-1").split("\r\n")
        super().__init__(int(head[0].split()[1]),
                         [tuple(x.strip() for x in line.split(":", 1)) for line in head[1:] if line],
                         b"")
        if self.header("Content-Type") != "text/event-stream":
            self.body = self._read_rest()
        self.chunk_left = 0  # of the chunk being read

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError("the stream ended")
        self.buffer += data

    def _read_until(self, end):
        while end not in self.buffer:
            self._fill()
        out, self.buffer = self.buffer.split(end, 1)
        return out

    def _read_rest(self):
        try:
            while True:
                self._fill()
        except (EOFError, OSError):
            pass
        out, self.buffer = self.buffer, b""
        if self.header("Transfer-Encoding") == "chunked":
            body = b""
            while out and not out.startswith(b"0\r\n"):
                size, out = out.split(b"\r\n", 1)
                body += out[:int(size, 16)]
                out = out[int(size, 16) + 2:]
            return body
        return out

    def _line(self):
        """The next line of the body, chunked or not."""
        line = b""
        while True:
            if self.header("Transfer-Encoding") == "chunked" and self.chunk_left == 0:
                size = self._read_until(b"\r\n")
                if size == b"":
                    size = self._read_until(b"\r\n")
                self.chunk_left = int(size, 16)
                if self.chunk_left == 0:
                    raise EOFError("the stream ended")
            while not self.buffer:
                self._fill()
            take = len(self.buffer)
            if self.header("Transfer-Encoding") == "chunked":
                take = min(take, self.chunk_left)
            piece = self.buffer[:take]
            end = piece.find(b"\n")
            if end >= 0:
                piece = piece[:end + 1]
            self.buffer = self.buffer[len(piece):]
            if self.header("Transfer-Encoding") == "chunked":
                self.chunk_left -= len(piece)
                if self.chunk_left == 0:
                    self._read_until(b"\r\n")
            line += piece
            if line.endswith(b"\n"):
                return line[:-1].decode("utf-8")

    def next(self):
        event = {}
        while True:
            line = self._line()
            if line == "":
                if event:
                    event["at"] = time.time()
                    return event
                continue
            name, _, value = line.partition(":")
            if name == "":
                return {"comment": value.strip(), "at": time.time()}
            value = value[1:] if value.startswith(" ") else value
            if name == "data" and "data" in event:
                event["data"] += "\n" + value
            else:
                event[name] = value
            if name == "retry":
                event["at"] = time.time()
                return event

    def next_of(self, kind, timeout=10.0):
        """The next event of type `kind` ("weight", "state"), skipping
        others, within `timeout` seconds."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.sock.settimeout(max(0.01, deadline - time.time()))
            event = self.next()
            if event.get("event") == kind:
                return event
        raise AssertionError("no %s event within %ss" % (kind, timeout))

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def browser_tools_missing(browser_dir):
    """What the Chromium tests need and this machine lacks, named for the
    failure message."""
    return [what for what, ok in (
        ("node", shutil.which("node")),
        ("/usr/bin/chromium", os.access("/usr/bin/chromium", os.X_OK)),
        ("playwright-core (scripts/install-deps installs it)",
         os.path.isdir(os.path.join(browser_dir, "node_modules", "playwright-core"))))
        if not ok]


class WinePrefix:
    """A private copy of the prepared wine prefix (hard links, registry files
    copied) for one test. Wine makes its sockets in the wineserver, so the
    service under wine must have a wineserver of its own, started inside the
    test's network namespace; `env` gives the service that prefix."""

    def __init__(self):
        shared = os.environ.get("WINEPREFIX") or os.environ.get("VELMORA_WINEPREFIX") or \
            os.path.join(os.path.expanduser("~"), ".cache", "velmora-wine")
        if not os.path.exists(os.path.join(shared, "system.reg")):
            subprocess.check_call([os.path.join(SOURCE_DIR, "scripts", "wine-setup")])
        self.path = tempfile.mkdtemp(prefix="velmora-wine-")
        os.rmdir(self.path)
        subprocess.check_call(["cp", "-al", shared, self.path])
        for name in os.listdir(self.path):
            if name.endswith(".reg"):
                reg = os.path.join(self.path, name)
                shutil.copyfile(reg, reg + ".copy")
                os.replace(reg + ".copy", reg)
        self.env = {"WINEPREFIX": self.path}

    def close(self):
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self.path),
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(self.path, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wine_processes(prefix, program):
    """Linux process ids of the wine processes under the prefix `prefix`
    whose command line names `program` (e.g. "ffmpeg.exe")."""
    found = []
    marker = ("WINEPREFIX=" + prefix).encode()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    command = f.read()
                with open("/proc/%s/environ" % entry, "rb") as f:
                    environment = f.read().split(b"\0")
            except OSError:
                continue
            if program.encode() in command and marker in environment:
                found.append(int(entry))
    return found

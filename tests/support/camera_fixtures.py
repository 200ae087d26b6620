"""Camera stand-ins for the integration tests and benchmarks: the RTSP
camera of tests/support/rtsp_server.py, a camera that never answers, the
service with the stand-in ffmpeg, and fake ffmpeg scripts."""
import glob
import os
import re
import shutil
import socket
import stat
import subprocess
import tempfile
import threading
import time
import urllib.parse

from velmora_harness import (HELPERS, SOURCE_DIR, Service, end_line_driven, process_exists,
                             request, stretched)

RTSP_SERVER = os.path.join(SOURCE_DIR, "tests", "support", "rtsp_server.py")
# The stand-in ffmpeg of tests/support/programs/stream_ffmpeg.cpp.
STREAM_FFMPEG = os.path.join(HELPERS, "stream_ffmpeg")


class RtspCamera:
    """The GStreamer RTSP stand-in on 127.0.0.1:port; /stream1 is H.264,
    /stream2 Motion JPEG, both behind digest authentication."""

    def __init__(self, port=8554, user="admin", password="secret"):
        self.port, self.user, self.password = port, user, password
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", RTSP_SERVER, "--port", str(port), "--user", user,
             "--password", password],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if line.strip() != "ready":
            self.stop()
            raise RuntimeError("RTSP stand-in did not start: %r" % line)

    @property
    def host(self):
        return "127.0.0.1:%d" % self.port

    def command(self, text):
        self.proc.stdin.write(text + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def stall(self):
        """No more frames on /stream2 (the connection stays open)."""
        return self.command("stall")

    def resume(self):
        return self.command("resume")

    def sessions(self):
        """How many RTSP sessions clients have set up so far."""
        reply = self.command("sessions")
        if not reply.startswith("sessions "):
            raise RuntimeError("RTSP stand-in: %r" % reply)
        return int(reply.split()[1])

    def stop(self):
        end_line_driven(self.proc, 5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class SilentServer:
    """Accepts TCP connections on 127.0.0.1 and never answers."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.held = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    @property
    def host(self):
        return "127.0.0.1:%d" % self.port

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)

    def stop(self):
        self.sock.close()
        for conn in self.held:
            conn.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class StreamService:
    """The service with the stand-in ffmpeg (or `ffmpeg`, which runs it)
    running `steps` for every camera (`stream2_steps` for stream2 when
    given); each run writes its process id into a file of its own. `env`
    adds to the service's environment."""

    def __init__(self, steps, stream2_steps=None, ffmpeg=None, env=None):
        self.pid_dir = tempfile.mkdtemp(prefix="velmora-stream-pids-")
        pid_step = "pid=" + os.path.join(self.pid_dir, "{pid}") + ";"
        settings = {"FFMPEG_PATH": ffmpeg or STREAM_FFMPEG,
                    "VELMORA_STREAM_FFMPEG": pid_step + steps}
        if stream2_steps is not None:
            settings["VELMORA_STREAM_FFMPEG_stream2"] = pid_step + stream2_steps
        settings.update(env or {})
        self.svc = Service(env=settings)
        # The service opens its stop-signal watch just after it begins to
        # listen: descriptor counts start once it has.
        if not wait_until(lambda: "anon_inode:[signalfd]" in self.descriptor_targets(), 5.0):
            raise RuntimeError("the service did not start its stop-signal watch")

    def starts(self):
        """How many times ffmpeg was started so far."""
        return len(self.ffmpeg_pids())

    def ffmpeg_pids(self):
        return [int(os.path.basename(p)) for p in glob.glob(os.path.join(self.pid_dir, "*"))]

    def live_ffmpegs(self):
        # A process that has ended but was not reaped still counts here.
        return [pid for pid in self.ffmpeg_pids() if process_exists(pid)]

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.svc.proc.pid))

    def descriptor_targets(self):
        folder = "/proc/%d/fd" % self.svc.proc.pid
        targets = []
        for name in os.listdir(folder):
            try:
                targets.append(os.readlink(os.path.join(folder, name)))
            except OSError:
                pass  # closed meanwhile
        return targets

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.svc.stop()
        shutil.rmtree(self.pid_dir, ignore_errors=True)


def numbered_part(number, size):
    """The body of part `number` of the stand-in ffmpeg after its "numbered"
    step, for parts of `size` bytes."""
    return b"\xff\xd8" + b"%08d" % number + b"\xab" * (size - 12) + b"\xff\xd9"


def part_number(body):
    """The number of a part the stand-in ffmpeg numbered; raises unless
    `body` is exactly such a part."""
    number = int(body[2:10]) if body[2:10].isdigit() else -1
    if number < 0 or body != numbered_part(number, len(body)):
        raise AssertionError("not a whole numbered part: %r...%r (%d bytes)"
                             % (body[:16], body[-4:], len(body)))
    return number


def camera_code(host, user, password):
    """A camera code for the login from /camera/encrypt."""
    form = urllib.parse.urlencode({"host": host, "user": user, "pass": password, "service": ""})
    reply = request("POST", "/camera/encrypt", body=form.encode(),
                    headers={"Content-Type": "application/x-www-form-urlencoded"})
    found = re.search(r"\|(enc:[A-Za-z0-9_-]+)<", reply.text)
    if reply.status != 200 or found is None:
        raise AssertionError("no camera code: %d %s" % (reply.status, reply.text[:200]))
    return found.group(1)


def fake_ffmpeg(folder, body, name="ffmpeg"):
    """Writes an executable /bin/sh script `name` into `folder` and returns
    its path. `body` is the script after the shebang line."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body + "\n")
    os.chmod(path, stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
    return path


def jpeg_size(data):
    """(width, height) from a JPEG's start-of-frame marker, or None."""
    if data[:2] != b"\xff\xd8":
        return None
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        length = int.from_bytes(data[i + 2:i + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return (int.from_bytes(data[i + 7:i + 9], "big"),
                    int.from_bytes(data[i + 5:i + 7], "big"))
        i += 2 + length
    return None


def process_running(pid):
    """True while `pid` exists and has not ended (a zombie has ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state not in ("Z", "X")


def wait_until(check, timeout):
    """True once `check()` is, within `timeout` seconds."""
    deadline = time.monotonic() + stretched(timeout)
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.02)
    return check()


# How long a process the service ends (ffmpeg once its client left, or
# once the service itself was killed) may take to be gone and reaped: the
# tests run beside a compiler, under sanitizers, on 2-core machines. It is
# half the 20 s capture and idle time-out, the other way such an ffmpeg
# would end, so a wait this long still tells the two apart.
GONE_WITHIN = 10.0


def wait_until_gone(pid, timeout=GONE_WITHIN):
    """True when the process `pid` has ended within `timeout`."""
    deadline = time.time() + stretched(timeout)
    while time.time() < deadline:
        if not process_running(pid):
            return True
        time.sleep(0.02)
    return not process_running(pid)


def read_pid(path, timeout=5.0):
    deadline = time.time() + stretched(timeout)
    while time.time() < deadline:
        try:
            with open(path) as f:
                text = f.read().strip()
            if text:
                return int(text)
        except OSError:
            pass
        time.sleep(0.02)
    raise AssertionError("no pid in %s" % path)

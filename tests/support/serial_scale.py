"""Pseudo-terminals standing in for serial lines and weighing scales.

Pty is a bare pair held by the test, the line as the kernel makes it.

PtyScale, the scale, runs in a child process of its own session (setsid): it opens a
new pty pair, opens the slave by its path itself (so the line stays up
while the service opens and closes it), sets it raw and opens it to every
user (so an unprivileged service can open it too). The service reads the
slave path; the scale writes to the master when told, answers a request
it hears on the line when told to (as a balance answers "SI"), and sends
frames continuously when told to (as an indicator in continuous mode), also
one byte at a time as a slow scale or a USB adapter without buffering does.
"""
import fcntl
import json
import os
import select
import subprocess
import sys
import termios
import time


class SessionChild:
    """A helper process in a session of its own that runs until its standard
    input is closed; its standard output is a pipe to the test."""

    def __init__(self, argv):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     start_new_session=True)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            self.proc.wait(timeout=10)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Pty:
    """A pseudo-terminal pair held by the test. The slave stays as the
    kernel makes it: cooked, with echo, at 38400 baud, not exclusive."""

    # TIOCGEXCL, which the termios module does not name.
    GET_EXCLUSIVE = 0x80045440

    def __init__(self):
        self.master, self.slave = os.openpty()
        self.path = os.ttyname(self.slave)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def exclusive(self):
        """Whether the line is in exclusive mode (TIOCEXCL)."""
        return fcntl.ioctl(self.slave, self.GET_EXCLUSIVE, b"\0\0\0\0") != b"\0\0\0\0"

    def sent_back(self, wait=0.3):
        """What the line sent towards the other end (an echo shows here)."""
        if not select.select([self.master], [], [], wait)[0]:
            return b""
        return os.read(self.master, 1024)

    def close(self):
        os.close(self.slave)
        os.close(self.master)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class PtyScale(SessionChild):
    def __init__(self):
        super().__init__([sys.executable, __file__])
        self.path = self.proc.stdout.readline().decode().strip()
        if not self.path.startswith("/dev/"):
            raise RuntimeError("fake scale did not start")

    def send(self, data, delay=0.0):
        """Writes bytes to the line after `delay` seconds (counted in the
        scale process); returns at once. The write time is in written_at()."""
        self.proc.stdin.write(b"send %f %s\n" % (delay, data.hex().encode()))
        self.proc.stdin.flush()

    def written_at(self):
        """time.time() of the last write, once the scale has done it."""
        return float(self.proc.stdout.readline().decode())

    def answer(self, request, reply, delay=0.0):
        """From now on, writes `reply` `delay` seconds after each time the
        line sends `request`. Returns once the scale has taken the rule."""
        self.proc.stdin.write(b"answer %f %s %s\n" % (delay, request.hex().encode(),
                                                       reply.hex().encode()))
        self.proc.stdin.flush()
        self.proc.stdout.readline()

    def stream(self, frames, period=0.1, split=0.0, byte_gap=0.0):
        """From now on, writes frames[0], frames[1], ... one every `period`
        seconds, then the last one again and again. With `split`, each frame
        goes out in two halves, the second `split` seconds after the first.
        With `byte_gap`, each frame goes out one byte every `byte_gap`
        seconds, the next frame no sooner than the last byte, and answers
        wait for the frame under way and go out the same way, as a balance
        that also sends by itself answers between two frames.
        Returns once the scale has started."""
        self.proc.stdin.write(b"stream %f %f %f %s\n" % (
            period, split, byte_gap, b",".join(f.hex().encode() for f in frames)))
        self.proc.stdin.flush()
        self.proc.stdout.readline()

    def frames_written(self):
        """[(time.time(), index into the frames)] of each streamed frame whose
        last byte the scale has written so far."""
        self.proc.stdin.write(b"written\n")
        self.proc.stdin.flush()
        return [tuple(x) for x in json.loads(self.proc.stdout.readline())]

    def heard(self):
        """Every byte the line has sent the scale so far."""
        self.proc.stdin.write(b"heard\n")
        self.proc.stdin.flush()
        return bytes.fromhex(self.proc.stdout.readline().decode().strip())


def _drop_unread(slave):
    """Drops what nobody read from a line that is streamed to while no
    reader is there, so the scale never blocks on a full line."""
    import termios
    pending = fcntl.ioctl(slave, termios.FIONREAD, b"\0\0\0\0")
    if int.from_bytes(pending, "little") > 1024:
        termios.tcflush(slave, termios.TCIFLUSH)


def _keep_time():
    """A scale keeps its own time whatever the PC does. A stand-in that waits
    its turn for a core on a loaded machine stretches the gaps inside its
    frames past anything a scale sends: a 10 ms gap between two halves of a
    frame grows past the 100 ms after which the service rightly takes the
    line for quiet and the second half for a frame of its own. Where the
    system allows it (as root), the stand-in runs under the real-time
    round-robin policy; it only sleeps, reads and writes, so it never holds
    a core for long (and the kernel keeps a share for everything else)."""
    try:
        os.sched_setscheduler(0, os.SCHED_RR, os.sched_param(1))
    except OSError:
        pass


def _run_scale():
    import tty
    _keep_time()
    master, first_slave = os.openpty()
    path = os.ttyname(first_slave)
    # Not this session's controlling terminal: a line that is somebody's
    # terminal is no scale's, and the service refuses it.
    slave = os.open(path, os.O_RDWR | os.O_NOCTTY)
    os.close(first_slave)
    tty.setraw(slave)
    os.chmod(path, 0o666)
    sys.stdout.write(path + "\n")
    sys.stdout.flush()
    commands = b""  # from the test, not yet a whole line
    heard = b""     # from the line, not yet answered
    heard_all = b""
    answers = []    # (request, reply, delay)
    due = []        # (time, bytes, index of a streamed frame it ends or None)
    streamed = None  # [frames, period, split, next index, next time]
    byte_gap = 0.0  # > 0: streamed frames and answers go out one byte at a time
    queued = []     # (byte, index of the streamed frame it ends or None), to go out
    queued_at = 0.0  # when the next queued byte may go out
    written = []    # (time, index) of each streamed frame
    while True:
        wake = [when for when, _, _ in due] + ([queued_at] if queued else [])
        if streamed and not queued:
            wake.append(streamed[4])
        timeout = max(0.0, min(wake) - time.time()) if wake else None
        readable, _, _ = select.select([0, master], [], [], timeout)
        if queued and queued_at <= time.time():
            byte, index = queued.pop(0)
            os.write(master, byte)
            if index is not None:
                written.append((time.time(), index))
            queued_at = time.time() + byte_gap
        if streamed and streamed[4] <= time.time() and not queued:
            frames, period, split, index, when = streamed
            frame = frames[min(index, len(frames) - 1)]
            _drop_unread(slave)
            if byte_gap > 0:
                queued += [(frame[i:i + 1], index if i == len(frame) - 1 else None)
                           for i in range(len(frame))]
                queued_at = max(queued_at, time.time())
            elif split > 0:
                half = len(frame) // 2
                os.write(master, frame[:half])
                due.append((time.time() + split, frame[half:], index))
            else:
                os.write(master, frame)
                written.append((time.time(), index))
            streamed[3] = index + 1
            streamed[4] = max(when + period, time.time())
        for entry in sorted((d for d in due if d[0] <= time.time()), key=lambda d: d[0]):
            due.remove(entry)
            if byte_gap > 0:
                queued += [(entry[1][i:i + 1], None) for i in range(len(entry[1]))]
                continue
            os.write(master, entry[1])
            if entry[2] is not None:
                written.append((time.time(), entry[2]))
        if master in readable:
            try:
                data = os.read(master, 4096)
                heard += data
                heard_all += data
            except OSError:  # nobody has the line open
                pass
            for request, reply, delay in answers:
                while request in heard:
                    heard = heard[heard.index(request) + len(request):]
                    due.append((time.time() + delay, reply, None))
        if 0 not in readable:
            continue
        data = os.read(0, 4096)
        if not data:
            break
        commands += data
        while b"\n" in commands:
            line, commands = commands.split(b"\n", 1)
            words = line.decode().split()
            if words[0] == "send":
                time.sleep(float(words[1]))
                os.write(master, bytes.fromhex(words[2]))
                sys.stdout.write("%f\n" % time.time())
            elif words[0] == "answer":
                answers.append((bytes.fromhex(words[2]), bytes.fromhex(words[3]), float(words[1])))
                sys.stdout.write("ok\n")
            elif words[0] == "stream":
                frames = [bytes.fromhex(f) for f in words[4].split(",")]
                streamed = [frames, float(words[1]), float(words[2]), 0, time.time()]
                byte_gap = float(words[3])
                sys.stdout.write("ok\n")
            elif words[0] == "written":
                sys.stdout.write(json.dumps(written) + "\n")
            elif words[0] == "heard":
                sys.stdout.write(heard_all.hex() + "\n")
            sys.stdout.flush()
    os.close(slave)
    os.close(master)


if __name__ == "__main__":
    _run_scale()

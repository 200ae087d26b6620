"""A pseudo-terminal standing in for a weighing scale.

The scale runs in a child process of its own session (setsid): it opens a
new pty pair, opens the slave by its path itself (so the line stays up
while the service opens and closes it), sets it raw and opens it to every
user (so an unprivileged service can open it too). The service reads the
slave path; the scale writes to the master when told.
"""
import os
import subprocess
import sys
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


def _run_scale():
    import tty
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
    for line in sys.stdin:
        command, delay, data = line.split()
        if command == "send":
            time.sleep(float(delay))
            os.write(master, bytes.fromhex(data))
            sys.stdout.write("%f\n" % time.time())
            sys.stdout.flush()
    os.close(slave)
    os.close(master)


if __name__ == "__main__":
    _run_scale()

"""Terminals named as serial ports, against the real service. A terminal
that is some session's controlling terminal (a logged-in shell's) is refused
and left exactly as it was; a pseudo-terminal that is nobody's terminal (a
virtual serial link) is read with the line settings a scale needs, and gets
its own settings back afterwards."""
import os
import sys
import termios
import threading
import time
import unittest

from serial_scale import Pty, SessionChild
from velmora_harness import SharedServiceTestCase, get

# A child in a session of its own that makes the terminal its controlling
# terminal, as a login shell's terminal is, and holds it until stdin ends.
SESSION = r"""
import fcntl, os, sys, termios
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
print("ready", flush=True)
sys.stdin.read()
"""


class TerminalSession(SessionChild):
    def __init__(self, path):
        super().__init__([sys.executable, "-c", SESSION, path])
        if self.proc.stdout.readline() != b"ready\n":
            raise RuntimeError("terminal session did not start")

    def tty_nr(self):
        with open("/proc/%d/stat" % self.proc.pid) as f:
            return int(f.read().rpartition(")")[2].split()[4])


def control_value(cc, index):
    value = cc[index]
    return value[0] if isinstance(value, bytes) else value


class Terminals(SharedServiceTestCase):
    def test_a_sessions_terminal_is_refused_and_left_as_it_was(self):
        with Pty() as pty, TerminalSession(pty.path) as session:
            self.assertNotEqual(session.tty_nr(), 0)
            os.write(pty.master, b"typed-secret\n")
            pty.sent_back()  # its echo
            before = pty.settings()
            for source in ("serial", "usb"):
                r = get("/%s?port=%s" % (source, pty.path))
                self.assertEqual((r.status, r.text),
                                 (503, "Error opening %s port %s: Invalid serial port\n"
                                  % (source.upper(), pty.path)))
            self.assertEqual(pty.settings(), before)
            # What was typed is still there for the terminal's owner.
            self.assertEqual(os.read(pty.slave, 100), b"typed-secret\n")

    def test_a_pty_nobody_uses_is_read_raw_and_gets_its_settings_back(self):
        with Pty() as pty:
            before = pty.settings()
            replies = []
            reader = threading.Thread(target=lambda: replies.append(
                get("/serial?port=" + pty.path)))
            reader.start()
            deadline = time.time() + 5
            while pty.settings() == before and time.time() < deadline:
                time.sleep(0.005)
            # The settings the service applied, seen while its read waits.
            iflag, oflag, cflag, lflag, ispeed, ospeed, cc = pty.settings()
            self.assertEqual((ispeed, ospeed), (termios.B9600, termios.B9600))
            self.assertEqual(cflag & termios.CSIZE, termios.CS8)
            self.assertEqual(cflag & (termios.PARENB | termios.CSTOPB | termios.CRTSCTS), 0)
            self.assertEqual(cflag & (termios.CREAD | termios.CLOCAL),
                             termios.CREAD | termios.CLOCAL)
            self.assertEqual(iflag & (termios.IXON | termios.IXOFF | termios.IXANY | termios.ICRNL |
                                      termios.INLCR | termios.IGNCR | termios.ISTRIP), 0)
            self.assertEqual(oflag & termios.OPOST, 0)
            self.assertEqual(lflag & (termios.ICANON | termios.ECHO | termios.ECHONL |
                                      termios.ISIG | termios.IEXTEN), 0)
            self.assertEqual((control_value(cc, termios.VMIN), control_value(cc, termios.VTIME)),
                             (1, 0))
            # Bytes without a line end come back as they are, with no echo.
            os.write(pty.master, b"12\x03")
            reader.join(timeout=15)
            reply = replies[0]
            self.assertEqual(reply.status, 200, reply.text)
            self.assertEqual((reply.json()["data"], reply.json()["bytes_read"]), ("12\x03", 3))
            self.assertEqual(pty.sent_back(), b"")
            self.assertEqual(pty.settings(), before)


if __name__ == "__main__":
    unittest.main()

"""SIGTERM and SIGINT against the real service: it stops in order, gives a
serial line that a read holds its settings and exclusivity back, ends the
ffmpeg process groups (a wrapper script and the program it started), logs
the stop and exits 0; a second signal ends it at once, and still gives the
line back. And a line that another program holds exclusively is busy, left
as its holder set it."""
import fcntl
import json
import os
import shutil
import signal
import socket
import tempfile
import termios
import threading
import unittest

from camera_fixtures import STREAM_FFMPEG, StreamService, fake_ffmpeg, process_running, wait_until
from serial_scale import Pty
from velmora_harness import Service, get

NOBODY = 65534
FRAME = b"ST,GS,+0012.34kg\r\n"
CAMERA = "host=127.0.0.1&user=admin&pass=s3cret"


def send_request(target):
    """Sends GET `target` on a connection that is left open; returns it."""
    conn = socket.create_connection(("127.0.0.1", 8080))
    conn.sendall(b"GET %s HTTP/1.1\r\nHost: x\r\n\r\n" % target.encode())
    return conn


def open_workdir():
    """A working folder that an unprivileged service can write to."""
    workdir = tempfile.mkdtemp(prefix="velmora-it-")
    os.chmod(workdir, 0o777)
    return workdir


class StopDuringRead(unittest.TestCase):
    def setUp(self):
        self.pty = Pty()
        os.chmod(self.pty.path, 0o666)
        self.workdir = open_workdir()

    def tearDown(self):
        self.pty.close()
        shutil.rmtree(self.workdir, ignore_errors=True)

    def start_read(self, service):
        """Starts a weight read of the pty; returns once the service holds
        the line (raw, 9600 baud, exclusive)."""
        conn = send_request("/serial/weight?port=" + self.pty.path)
        service.wait_for_log("[SERIAL] Successfully opened port: " + self.pty.path)
        self.assertTrue(self.pty.exclusive())
        return conn

    def test_sigterm_gives_the_line_back_and_a_restarted_unprivileged_service_reads_it(self):
        before = (self.pty.settings(), self.pty.exclusive())
        self.assertFalse(before[1])
        with Service(workdir=self.workdir) as service:
            conn = self.start_read(service)
            service.proc.send_signal(signal.SIGTERM)
            self.assertEqual(service.proc.wait(timeout=10), 0)
            conn.close()
            self.assertEqual((self.pty.settings(), self.pty.exclusive()), before)
            messages = service.log_entries()
            opened = messages.index("[SERIAL] Successfully opened port: " + self.pty.path)
            self.assertIn("Service stop requested", messages[opened:])
            self.assertEqual(messages[-1], "Service stopped")

        # A service that the line's exclusive flag would keep out.
        with Service(workdir=self.workdir, user=NOBODY) as service:
            replies = []
            reader = threading.Thread(target=lambda: replies.append(
                get("/serial/weight?port=" + self.pty.path, timeout=20)))
            reader.start()
            service.wait_for_log("[SERIAL] Successfully opened port: " + self.pty.path)
            # The scale sends until the read is answered, as a real one
            # does: frames written before the line is set up may be flushed.
            while reader.is_alive():
                os.write(self.pty.master, FRAME)
                reader.join(0.1)
            self.assertEqual(replies[0].status, 200, replies[0].text)
            self.assertEqual(json.loads(replies[0].body)["frame"], FRAME.strip().decode())

    def test_a_second_signal_ends_the_service_at_once_and_still_gives_the_line_back(self):
        before = (self.pty.settings(), self.pty.exclusive())
        with Service(workdir=self.workdir) as service:
            conn = self.start_read(service)
            service.proc.send_signal(signal.SIGINT)
            service.proc.send_signal(signal.SIGINT)
            # 0 when the orderly stop was done before the second signal came.
            code = service.proc.wait(timeout=10)
            conn.close()
            self.assertEqual((self.pty.settings(), self.pty.exclusive()), before)
            self.assertIn(code, (0, 1))
            entries = service.log_entries()
            if code == 0:
                self.assertEqual(entries[-1], "Service stopped")
            else:
                # Requests still running may log after it, until the process ends.
                self.assertIn("Service stopped without waiting for the requests still running",
                              entries, service.log_file_text())


class StopEndsChildren(unittest.TestCase):
    """ffmpeg behind a wrapper script that stays as the parent of the real
    program: both end with the service, whatever started them."""

    def test_no_wrapper_or_ffmpeg_outlives_the_stop(self):
        cases = [
            ("live stream", "/camera/stream?" + CAMERA, "frames=0@25:2000"),
            ("snapshot", "/camera/snapshot?" + CAMERA, "sleep=60000"),
            ("start-up camera check", None, "sleep=60000"),
        ]
        for name, target, steps in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                wrapper_pid = os.path.join(tmp, "wrapper.pid")
                wrapper = fake_ffmpeg(tmp, 'echo $$ > "%s"\n"%s" "$@"'
                                      % (wrapper_pid, STREAM_FFMPEG))
                with open(os.path.join(tmp, "camera.json"), "w") as f:
                    json.dump({"host": "127.0.0.1", "user": "admin", "pass": "s3cret"}, f)
                # camera.json is read from beside the key file.
                env = {"CAMERA_KEY_FILE": os.path.join(tmp, "camera.key")} if target is None else {}
                with StreamService(steps, ffmpeg=wrapper, env=env) as s:
                    conn = send_request(target) if target else None
                    self.assertTrue(wait_until(lambda: len(s.ffmpeg_pids()) == 1, 5.0))
                    with open(wrapper_pid) as f:
                        shell = int(f.read())
                    producer = s.ffmpeg_pids()[0]
                    self.assertTrue(process_running(shell) and process_running(producer))
                    s.svc.proc.send_signal(signal.SIGTERM)
                    self.assertEqual(s.svc.proc.wait(timeout=10), 0)
                    if conn:
                        conn.close()
                    self.assertTrue(wait_until(lambda: not process_running(shell) and
                                               not process_running(producer), 2.0),
                                    "still running: wrapper %s, ffmpeg %s"
                                    % (process_running(shell), process_running(producer)))


class ExclusiveLine(unittest.TestCase):
    """A line that another program opened and made exclusive is its own."""

    def test_is_busy_and_left_as_its_holder_set_it(self):
        with Pty() as pty, Service() as service:
            settings = pty.settings()
            settings[4] = settings[5] = termios.B115200
            termios.tcsetattr(pty.slave, termios.TCSANOW, settings)
            fcntl.ioctl(pty.slave, termios.TIOCEXCL)
            settings = pty.settings()
            # The service runs as root, which TIOCEXCL would let in.
            for source, target in (("SERIAL", "/serial/weight?ask=sics&port="),
                                   ("USB", "/usb?port=")):
                reply = get(target + pty.path)
                self.assertEqual((reply.status, reply.text),
                                 (503, "Error opening %s port %s: Serial port busy\n"
                                  % (source, pty.path)), target)
                # The log is written behind the reply.
                service.wait_for_log("[%s] Error opening port %s: Serial port busy"
                                     % (source, pty.path))
            self.assertEqual(pty.settings(), settings)
            self.assertTrue(pty.exclusive())
            # Nothing was written to the line: no "SI" reached the other end.
            self.assertEqual(pty.sent_back(wait=0.6), b"")


if __name__ == "__main__":
    unittest.main()

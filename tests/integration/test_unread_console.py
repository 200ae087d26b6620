"""A console that takes no output (stdout a pipe nobody reads, full before
the service starts) holds up no request: every request is answered, the log
file gets every entry, and once the pipe is read again the console says how
many entries it did not show, then shows entries again."""
import fcntl
import os
import re
import select
import shutil
import tempfile
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from velmora_harness import Service, get

REQUESTS = 400
HEALTH = "[HEALTH] Health check from 127.0.0.1:"
ENTRY_START = re.compile(r"(?m)^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")
NOT_SHOWN = re.compile(r"\A\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Console output resumed: (\d+) log "
                       r"entries were not shown; they are in the log file\n")


def full_pipe():
    """A pipe whose buffer is already full; the write end blocks again."""
    reader, writer = os.pipe()
    fcntl.fcntl(writer, fcntl.F_SETFL, os.O_NONBLOCK)
    try:
        while True:
            os.write(writer, b"f" * 4096)
    except BlockingIOError:
        pass
    fcntl.fcntl(writer, fcntl.F_SETFL, 0)
    return reader, writer


def read_until(fd, done, timeout=10.0):
    """Reads the pipe until done(text) holds or the timeout passes."""
    data = b""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if select.select([fd], [], [], 0.1)[0]:
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            data += chunk
            if done(data.decode("utf-8", "replace").lstrip("f")):
                break
    return data.decode("utf-8", "replace").lstrip("f")


class UnreadConsole(unittest.TestCase):
    def test_requests_go_on_and_the_console_is_told_what_it_missed(self):
        # As root the service writes through a non-blocking descriptor of its
        # own; as another user, who may not reopen root's pipe, after a poll.
        for user in (None, 65534):
            with self.subTest(user=user):
                self.check_unread_console(user)

    def check_unread_console(self, user):
        workdir = tempfile.mkdtemp(prefix="velmora-it-")
        os.chmod(workdir, 0o777)
        reader, writer = full_pipe()
        try:
            with Service(workdir=workdir, user=user, console=writer) as svc:
                os.close(writer)
                writer = None
                with ThreadPoolExecutor(16) as pool:
                    replies = list(pool.map(lambda _: get("/health", timeout=10).text,
                                            range(REQUESTS)))
                self.assertEqual(replies, ["OK"] * REQUESTS)
                deadline = time.time() + 5
                while svc.log_file_text().count(HEALTH) < REQUESTS and time.time() < deadline:
                    time.sleep(0.05)
                self.assertEqual(svc.log_file_text().count(HEALTH), REQUESTS)

                console = read_until(reader, NOT_SHOWN.search)
                missed = NOT_SHOWN.search(console)
                self.assertTrue(missed, console[:2000])
                self.assertEqual(int(missed.group(1)), len(ENTRY_START.findall(svc.log_file_text())))
                self.assertEqual(console, missed.group(0))

                get("/health")
                console += read_until(reader, lambda text: HEALTH in text)
                self.assertRegex(console[missed.end():], "^" + ENTRY_START.pattern[4:] +
                                 re.escape(HEALTH) + r"\d+\n$")
        finally:
            if writer is not None:
                os.close(writer)
            os.close(reader)
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()

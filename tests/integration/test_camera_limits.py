"""Camera processes under load and misuse, on the real service with the
stand-in ffmpeg: a stream client that never reads, ffmpeg behind a wrapper
script, more snapshots at once than the service runs ffmpeg for, and the
service's threads while many streams and snapshots run."""
import glob
import os
import shutil
import socket
import stat
import tempfile
import threading
import time
import unittest

from velmora_harness import HELPERS, MultipartStream, Service, get, process_exists

FAKE_FFMPEG = os.path.join(HELPERS, "stream_ffmpeg")
CAMERA = "host=127.0.0.1&user=admin&pass=s3cret"
STREAM = "/camera/stream?" + CAMERA
SNAPSHOT = "/camera/snapshot?" + CAMERA
MAX_PROCESSES = 32


def wait_until(check, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if check():
            return True
        time.sleep(0.02)
    return check()


def running(pid):
    """Alive and not a zombie: a process whose parent is gone is reaped by
    whoever adopted it, which the service does not control."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


class Fixture:
    """The service with the stand-in ffmpeg (or `ffmpeg`) running `steps`
    (`stream2_steps` for stream2 when given), each run writing its process id
    to a file of its own in pid_dir."""

    def __init__(self, steps, ffmpeg=FAKE_FFMPEG, stream2_steps=None):
        self.dir = tempfile.mkdtemp(prefix="velmora-camera-limits-")
        self.pid_dir = os.path.join(self.dir, "pids")
        os.mkdir(self.pid_dir)
        pid_step = "pid=" + os.path.join(self.pid_dir, "{pid}") + ";"
        env = {
    "FFMPEG_PATH" : ffmpeg, "VELMORA_STREAM_FFMPEG" : pid_step + steps}
        if stream2_steps is not None:
            env["VELMORA_STREAM_FFMPEG_stream2"] = pid_step + stream2_steps
        self.svc = Service(env=env)

    def pids(self):
        return [int(os.path.basename(p)) for p in glob.glob(os.path.join(self.pid_dir, "*"))]

    def live(self):
#A child that has ended but was not reaped still counts here.
        return [pid for pid in self.pids() if process_exists(pid)]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.svc.stop()
        shutil.rmtree(self.dir, ignore_errors=True)


class StreamClients(unittest.TestCase):
    def test_a_client_that_never_reads_is_cut_off_and_its_ffmpeg_reaped(self):
        with Fixture("frames=0@0:60000") as f:
            sock = socket.socket()
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.connect(("127.0.0.1", 8080))
            sock.sendall(b"GET " + STREAM.encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertTrue(wait_until(lambda: len(f.live()) == 1, 5.0))
            started = time.monotonic()
            self.assertTrue(wait_until(lambda: not f.live(), 30.0), "ffmpeg still there")
            took = time.monotonic() - started
            self.assertGreaterEqual(took, 15)
#Meanwhile the service answers others.
            self.assertEqual(get("/health").status, 200)
#The connection was closed : what is left to read ends.
            sock.settimeout(5)
            while sock.recv(1 << 16):
                pass
            sock.close()

    def test_the_client_leaving_ends_a_wrapper_script_and_the_ffmpeg_it_started(self):
        with tempfile.TemporaryDirectory() as tmp:
            wrapper = os.path.join(tmp, "ffmpeg-wrapper")
            wrapper_pid = os.path.join(tmp, "wrapper.pid")
            with open(wrapper, "w") as out:
#Not exec : the wrapper stays, as the parent of the real one.
                out.write('#!/bin/sh\necho $$ > "%s"\n"%s" "$@"\necho after >> "%s"\n'
                          % (wrapper_pid, FAKE_FFMPEG, wrapper_pid))
            os.chmod(wrapper, os.stat(wrapper).st_mode | stat.S_IXUSR)
            with Fixture("frames=0@25:2000", ffmpeg=wrapper) as f:
                with MultipartStream(STREAM) as stream:
                    self.assertEqual(stream.status, 200)
                    self.assertIsNotNone(stream.read_part())
                    self.assertTrue(wait_until(lambda: len(f.pids()) == 1, 2.0))
                    with open(wrapper_pid) as pid_file:
                        shell = int(pid_file.readline())
                    producer = f.pids()[0]
                    self.assertTrue(running(shell) and running(producer))
                left = time.monotonic()
                self.assertTrue(wait_until(lambda: not running(shell) and not running(producer), 1.0),
                                "still running: wrapper %s, producer %s"
                                % (running(shell), running(producer)))
                self.assertLess(time.monotonic() - left, 1.0)
#The wrapper was killed, not left to go on after its child.
                with open(wrapper_pid) as pid_file:
                    self.assertNotIn("after", pid_file.read())


class ProcessLimit(unittest.TestCase):
    def test_a_hundred_snapshots_at_once_run_at_most_32_ffmpeg(self):
        count = 100
        with Fixture("sleep=3000;out=100") as f:
            get("/health")
            replies = [None] * count
            stop_watching = threading.Event()
            most = [0]

            def watch():
                while not stop_watching.is_set():
                    most[0] = max(most[0], len(f.live()))
                    time.sleep(0.01)

            def snapshot(i):
                replies[i] = get(SNAPSHOT, timeout=30)

            watcher = threading.Thread(target=watch)
            watcher.start()
            clients = [threading.Thread(target=snapshot, args=(i,)) for i in range(count)]
            for c in clients:
                c.start()
#While they run, the service answers at once.
            started = time.monotonic()
            self.assertEqual(get("/health").status, 200)
            self.assertLess(time.monotonic() - started, 1.0)
            for c in clients:
                c.join()
            stop_watching.set()
            watcher.join()

            statuses = sorted(r.status for r in replies)
            self.assertEqual(statuses.count(200), MAX_PROCESSES, statuses)
            self.assertEqual(statuses.count(503), count - MAX_PROCESSES, statuses)
            self.assertLessEqual(most[0], MAX_PROCESSES)
            self.assertEqual(len(f.pids()), MAX_PROCESSES)
            refused = next(r for r in replies if r.status == 503)
            self.assertEqual(refused.text, "Too many camera requests\n")
            self.assertEqual(refused.header("Content-Type"), "text/plain; charset=utf-8")
            self.assertEqual(refused.header("Access-Control-Allow-Origin"), "*")
            self.assertTrue(wait_until(lambda: not f.live(), 2.0), f.live())
#The places are free again.
            self.assertEqual(get(SNAPSHOT, timeout=30).status, 200)

    def test_threads_stay_at_the_pool_while_streams_and_snapshots_run(self):
        with Fixture("frames=0@25:2000", stream2_steps="sleep=3000;out=100") as f:
            get("/health")
            pool = threads(f.svc.proc.pid)
            streams = [MultipartStream(STREAM) for _ in range(20)]
            snapshots = [threading.Thread(target=get, args=(SNAPSHOT + "&stream=stream2",),
                                          kwargs={"timeout": 30}) for _ in range(10)]
            for s in snapshots:
                s.start()
            for stream in streams:
                self.assertIsNotNone(stream.read_part())
            self.assertTrue(wait_until(lambda: len(f.live()) == 30, 5.0), len(f.live()))
            self.assertEqual(threads(f.svc.proc.pid), pool)
            for s in snapshots:
                s.join()
            for stream in streams:
                stream.close()
            self.assertTrue(wait_until(lambda: not f.live(), 2.0))
            self.assertEqual(threads(f.svc.proc.pid), pool)


if __name__ == "__main__":
    unittest.main()

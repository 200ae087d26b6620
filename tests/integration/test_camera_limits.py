"""Camera processes under load and misuse, on the real service with the
stand-in ffmpeg: a stream client that never reads, ffmpeg behind a wrapper
script, more snapshots at once than the service runs ffmpeg for, and the
service's threads while many streams and snapshots run."""
import os
import socket
import tempfile
import threading
import time
import unittest

from camera_fixtures import (GONE_WITHIN, STREAM_FFMPEG, StreamService, fake_ffmpeg,
                             process_running, wait_until)
from velmora_harness import MultipartStream, get

CAMERA = "host=127.0.0.1&user=admin&pass=s3cret"
STREAM = "/camera/stream?" + CAMERA
SNAPSHOT = "/camera/snapshot?" + CAMERA
MAX_PROCESSES = 32


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


class StreamClients(unittest.TestCase):
    def test_a_client_that_never_reads_is_cut_off_and_its_ffmpeg_reaped(self):
        with StreamService("frames=0@0:60000") as s:
            sock = socket.socket()
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.connect(("127.0.0.1", 8080))
            sock.sendall(b"GET " + STREAM.encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertTrue(wait_until(lambda: len(s.live_ffmpegs()) == 1, 5.0))
            started = time.monotonic()
            # A zombie counts as live: gone means killed and reaped.
            self.assertTrue(wait_until(lambda: not s.live_ffmpegs(), 30.0), "ffmpeg still there")
            self.assertGreaterEqual(time.monotonic() - started, 15)
            # Meanwhile the service answers others.
            self.assertEqual(get("/health").status, 200)
            # The connection was closed: what is left to read ends.
            sock.settimeout(5)
            while sock.recv(1 << 16):
                pass
            sock.close()

    def test_the_client_leaving_ends_a_wrapper_script_and_the_ffmpeg_it_started(self):
        with tempfile.TemporaryDirectory() as tmp:
            wrapper_pid = os.path.join(tmp, "wrapper.pid")
            # Not exec: the wrapper stays, as the parent of the real one.
            wrapper = fake_ffmpeg(tmp, 'echo $$ > "%s"\n"%s" "$@"\necho after >> "%s"'
                                  % (wrapper_pid, STREAM_FFMPEG, wrapper_pid))
            with StreamService("frames=0@25:2000", ffmpeg=wrapper) as s:
                with MultipartStream(STREAM) as stream:
                    self.assertEqual(stream.status, 200)
                    self.assertIsNotNone(stream.read_part())
                    self.assertTrue(wait_until(lambda: len(s.ffmpeg_pids()) == 1, 5.0))
                    with open(wrapper_pid) as pid_file:
                        shell = int(pid_file.readline())
                    producer = s.ffmpeg_pids()[0]
                    self.assertTrue(process_running(shell) and process_running(producer))
                both_gone = wait_until(
                    lambda: not process_running(shell) and not process_running(producer),
                    GONE_WITHIN)
                self.assertTrue(both_gone, "still running: wrapper %s, producer %s"
                                % (process_running(shell), process_running(producer)))
                # The wrapper was killed, not left to go on after its child.
                with open(wrapper_pid) as pid_file:
                    self.assertNotIn("after", pid_file.read())


class ProcessLimit(unittest.TestCase):
    def test_a_hundred_snapshots_at_once_run_at_most_32_ffmpeg(self):
        count = 100
        with StreamService("sleep=3000;out=100") as s:
            get("/health")
            replies = [None] * count
            stop_watching = threading.Event()
            most = [0]

            def watch():
                while not stop_watching.is_set():
                    most[0] = max(most[0], len(s.live_ffmpegs()))
                    time.sleep(0.01)

            def snapshot(i):
                replies[i] = get(SNAPSHOT, timeout=30)

            # A daemon, so that a failed check ends the test rather than
            # leaving it watching for ever.
            watcher = threading.Thread(target=watch, daemon=True)
            watcher.start()
            clients = [threading.Thread(target=snapshot, args=(i,)) for i in range(count)]
            for c in clients:
                c.start()
            # While they run, the service answers others: before any of
            # the captures, which take 3 s, has ended.
            self.assertEqual(get("/health").status, 200)
            self.assertNotIn(200, [r.status for r in replies if r is not None])
            for c in clients:
                c.join()
            stop_watching.set()
            watcher.join()

            statuses = sorted(r.status for r in replies)
            self.assertEqual(statuses.count(200), MAX_PROCESSES, statuses)
            self.assertEqual(statuses.count(503), count - MAX_PROCESSES, statuses)
            self.assertLessEqual(most[0], MAX_PROCESSES)
            self.assertEqual(len(s.ffmpeg_pids()), MAX_PROCESSES)
            refused = next(r for r in replies if r.status == 503)
            self.assertEqual(refused.text, "Too many camera requests\n")
            self.assertEqual(refused.header("Content-Type"), "text/plain; charset=utf-8")
            self.assertEqual(refused.header("Access-Control-Allow-Origin"), "*")
            self.assertTrue(wait_until(lambda: not s.live_ffmpegs(), GONE_WITHIN), s.live_ffmpegs())
            # The places are free again.
            self.assertEqual(get(SNAPSHOT, timeout=30).status, 200)

    def test_threads_stay_at_the_pool_while_streams_and_snapshots_run(self):
        with StreamService("frames=0@25:2000", stream2_steps="sleep=3000;out=100") as s:
            get("/health")
            pool = threads(s.svc.proc.pid)
            # A login each: viewers of one login would share one ffmpeg.
            streams = [MultipartStream(STREAM + "%d" % i) for i in range(20)]
            snapshots = [threading.Thread(target=get, args=(SNAPSHOT + "&stream=stream2",),
                                          kwargs={"timeout": 30}) for _ in range(10)]
            for t in snapshots:
                t.start()
            for stream in streams:
                self.assertIsNotNone(stream.read_part())
            self.assertTrue(wait_until(lambda: len(s.live_ffmpegs()) == 30, 5.0), len(s.live_ffmpegs()))
            self.assertEqual(threads(s.svc.proc.pid), pool)
            for t in snapshots:
                t.join()
            for stream in streams:
                stream.close()
            self.assertTrue(wait_until(lambda: not s.live_ffmpegs(), GONE_WITHIN))
            self.assertEqual(threads(s.svc.proc.pid), pool)


if __name__ == "__main__":
    unittest.main()

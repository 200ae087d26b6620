"""The camera request gate on all five camera picture endpoints: CORS on
every reply, OPTIONS answered, only GET goes on, and a refused request
starts no ffmpeg."""
import os
import shutil
import tempfile
import unittest

from camera_fixtures import fake_ffmpeg
from velmora_harness import Service, request

PATHS = ["/camera/snapshot", "/camera/test", "/camera/sample", "/camera/stream",
         "/camera/stream/sample"]
QUERY = "?host=10.0.0.2&user=admin&pass=secret"


class Gate(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tools = tempfile.mkdtemp(prefix="velmora-ffmpeg-")
        cls.started = os.path.join(cls.tools, "started")
        ffmpeg = fake_ffmpeg(cls.tools, "echo $$ >> %s; exit 1" % cls.started)
        cls.workdir = tempfile.mkdtemp(prefix="velmora-gate-")
        with open(os.path.join(cls.workdir, "camera.json"), "w") as f:
            f.write('{"host":"10.0.0.2","user":"admin","pass":"secret"}')
        cls.service = Service(workdir=cls.workdir, env={"FFMPEG_PATH": ffmpeg})
        # The start-up check runs ffmpeg once: wait for it before counting.
        cls.service.wait_for_log("[CAMERA] Startup check failed for")
        os.unlink(cls.started)

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        shutil.rmtree(cls.tools, ignore_errors=True)
        shutil.rmtree(cls.workdir, ignore_errors=True)

    def test_preflight(self):
        for path in PATHS:
            with self.subTest(path=path):
                reply = request("OPTIONS", path + QUERY)
                self.assertEqual(reply.status, 204)
                self.assertEqual(reply.body, b"")
                self.assertEqual(reply.header("Access-Control-Allow-Origin"), "*")
                self.assertEqual(reply.header("Access-Control-Allow-Methods"), "GET, OPTIONS")
                self.assertEqual(reply.header("Access-Control-Allow-Private-Network"), "true")

    def test_other_methods_get_405_and_start_nothing(self):
        for path in PATHS:
            for method in ("HEAD", "POST", "PUT", "get", "Options"):
                with self.subTest(path=path, method=method):
                    reply = request(method, path + QUERY, body=b"" if method == "POST" else None)
                    self.assertEqual(reply.status, 405)
                    if method != "HEAD":
                        self.assertEqual(reply.text, "Use GET\n")
                    self.assertEqual(reply.header("Access-Control-Allow-Origin"), "*")
                    self.assertEqual(reply.header("Content-Type"), "text/plain; charset=utf-8")
        self.assertFalse(os.path.exists(self.started), "a refused request started ffmpeg")

    def test_error_replies_of_get_carry_cors(self):
        for path in ("/camera/snapshot", "/camera/stream"):
            with self.subTest(path=path):
                reply = request("GET", path + "?host=10.0.0.2")
                self.assertEqual(reply.status, 400)
                self.assertEqual(reply.header("Access-Control-Allow-Origin"), "*")


if __name__ == "__main__":
    unittest.main()

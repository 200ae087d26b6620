"""/camera/test and the start-up camera check: both use camera.json beside
the camera key."""
import json
import os
import shutil
import tempfile
import unittest

from camera_fixtures import RtspCamera, fake_ffmpeg, jpeg_size
from velmora_harness import Service, get

PASSWORD = "t3st: p@ss|"
NOT_FOUND = "camera.json not found. Put it beside camera.key, then open this page again.\n"


def write_camera_json(folder, **settings):
    with open(os.path.join(folder, "camera.json"), "w") as f:
        json.dump(settings, f)


class TestEndpoint(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="velmora-camtest-")

    def tearDown(self):
        shutil.rmtree(self.workdir, ignore_errors=True)

    def test_settings_errors(self):
        cases = [
            (None, 404, NOT_FOUND),
            ({"host": "10.0.0.2", "user": "admin"}, 400,
             "camera.json: user and pass are required\n"),
            ({"host": "10.0.0.2", "user": "admin", "pass": "x", "stream": "stream3"}, 400,
             "camera.json: stream must be stream1 or stream2\n"),
        ]
        with Service(workdir=self.workdir, env={"FFMPEG_PATH": "/nonexistent/ffmpeg"}):
            for settings, status, text in cases:
                with self.subTest(settings=settings):
                    if settings is not None:
                        write_camera_json(self.workdir, **settings)
                    reply = get("/camera/test")
                    self.assertEqual(reply.status, status)
                    self.assertEqual(reply.text, text)
                    self.assertEqual(reply.header("Access-Control-Allow-Origin"), "*")

    def test_camera_json_beside_a_key_file_elsewhere(self):
        keydir = os.path.join(self.workdir, "keys")
        os.mkdir(keydir)
        write_camera_json(self.workdir, host="10.0.0.2", user="admin", **{"pass": "x"})
        env = {"CAMERA_KEY_FILE": os.path.join(keydir, "camera.key"),
               "FFMPEG_PATH": "/nonexistent/ffmpeg"}
        with Service(workdir=self.workdir, env=env):
            reply = get("/camera/test")
            self.assertEqual(reply.status, 404)
            self.assertEqual(reply.text, NOT_FOUND)

    def test_picture_from_the_camera_is_saved_and_sent(self):
        if shutil.which("ffmpeg") is None:
            self.skipTest("ffmpeg is not installed")
        with RtspCamera(port=8554, password=PASSWORD) as camera:
            write_camera_json(self.workdir, host=camera.host, user="admin", stream="stream2",
                              **{"pass": PASSWORD})
            with Service(workdir=self.workdir) as service:
                reply = get("/camera/test", timeout=30)
                self.assertEqual(reply.status, 200, reply.text)
                self.assertEqual(reply.header("Content-Type"), "image/jpeg")
                self.assertEqual(jpeg_size(reply.body), (320, 240))
                saved = os.path.join(self.workdir, "camera-snapshot.jpg")
                with open(saved, "rb") as f:
                    self.assertEqual(f.read(), reply.body)
                self.assertEqual(os.stat(saved).st_mode & 0o777, 0o644 & ~current_umask())
                log = service.wait_for_log("[CAMERA] Test snapshot saved %d bytes to %s in "
                                           % (len(reply.body), os.path.realpath(saved)))
                self.assertIn("[CAMERA] Test snapshot for %s/stream2 from 127.0.0.1:" % camera.host,
                              log)
                self.assertNotIn("p@ss", log)

    def test_read_only_folder_gives_500_and_no_picture(self):
        # Root writes anywhere: the service runs as nobody in a folder it
        # may read but not write.
        tools = tempfile.mkdtemp(prefix="velmora-ffmpeg-")
        try:
            os.chmod(tools, 0o755)
            ffmpeg = fake_ffmpeg(tools, 'printf "\\377\\330picture"')
            write_camera_json(self.workdir, host="10.0.0.2", user="admin", **{"pass": "x"})
            os.chmod(os.path.join(self.workdir, "camera.json"), 0o644)
            os.chmod(self.workdir, 0o555)
            with Service(workdir=self.workdir, env={"FFMPEG_PATH": ffmpeg}, user=65534) as service:
                reply = get("/camera/test")
                self.assertEqual(reply.status, 500)
                self.assertEqual(reply.text, "captured the image but could not save it: "
                                 "open camera-snapshot.jpg: permission denied\n")
                service.wait_for_log("[CAMERA] Test snapshot captured 9 bytes but could not save: "
                                     "open camera-snapshot.jpg: permission denied")
            self.assertFalse(os.path.exists(os.path.join(self.workdir, "camera-snapshot.jpg")))
        finally:
            os.chmod(self.workdir, 0o755)
            shutil.rmtree(tools, ignore_errors=True)


class StartupCheck(unittest.TestCase):
    """The four outcomes of the check that runs once at start-up."""

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="velmora-check-")
        self.tools = tempfile.mkdtemp(prefix="velmora-ffmpeg-")

    def tearDown(self):
        shutil.rmtree(self.workdir, ignore_errors=True)
        shutil.rmtree(self.tools, ignore_errors=True)

    def test_no_camera_json(self):
        with Service(workdir=self.workdir) as service:
            service.wait_for_log(
                "[CAMERA] No camera.json; skipping startup camera check. Velmora will start.\n")

    def test_invalid_camera_json(self):
        with open(os.path.join(self.workdir, "camera.json"), "w") as f:
            f.write('{"host": "", "user": "a", "pass": "b"}')
        with Service(workdir=self.workdir) as service:
            service.wait_for_log("[CAMERA] Startup camera check skipped: camera.json: host is "
                                 "required, e.g. 192.168.101.154:554. Velmora will start.\n")

    def test_failed_capture(self):
        ffmpeg = fake_ffmpeg(self.tools, 'echo "refused $7" >&2; exit 1')
        write_camera_json(self.workdir, host="10.0.0.9", user="admin", **{"pass": PASSWORD})
        with Service(workdir=self.workdir, env={"FFMPEG_PATH": ffmpeg}) as service:
            log = service.wait_for_log("Scale endpoints are unaffected.\n")
            self.assertIn("[CAMERA] Startup check connecting to 10.0.0.9:554/stream1\n", log)
            self.assertIn("[CAMERA] Startup check failed for 10.0.0.9:554: camera capture from "
                          "10.0.0.9:554 failed: refused rtsp://admin:xxxxx@10.0.0.9:554/stream1. "
                          "Scale endpoints are unaffected.\n", log)
            self.assertNotIn("p@ss", log)

    def test_camera_answers(self):
        ffmpeg = fake_ffmpeg(self.tools, 'printf "\\377\\330picture"')
        write_camera_json(self.workdir, host="10.0.0.9", user="admin", **{"pass": PASSWORD})
        with Service(workdir=self.workdir, env={"FFMPEG_PATH": ffmpeg}) as service:
            service.wait_for_log("[CAMERA] Startup check ok: 10.0.0.9:554 returned 9 bytes\n")
            self.assertNotIn("p@ss", service.log_text())


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    unittest.main()

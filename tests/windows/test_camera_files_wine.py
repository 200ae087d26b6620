"""The Windows build under wine: a CAMERA_KEY_FILE in a folder with a
non-ASCII name (a user profile such as C:\\Users\\José) is where the key is
created, where camera.json is read from and where /camera/test saves
camera-snapshot.jpg: one folder for all three, whatever the ANSI code page."""
import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from velmora_harness import HELPERS, SOURCE_DIR, Service, WinePrefix, get  # noqa: E402

WINE = [os.path.join(SOURCE_DIR, "scripts", "wine-run")]
FOLDER = "Jos\u00e9"
FAKE_FFMPEG = "Z:" + os.path.join(os.path.abspath(HELPERS), "stream_ffmpeg.exe").replace("/", "\\")
PICTURE_SIZE = 5000


def pattern(n):
    """The bytes the stand-in writes for out=N."""
    return bytes(i % 251 for i in range(n))


class CameraFilesInANonAsciiFolder(unittest.TestCase):
    def test_key_settings_and_snapshot_share_the_folder(self):
        with WinePrefix() as prefix:
            workdir = tempfile.mkdtemp(prefix="velmora-wine-files-")
            self.addCleanup(shutil.rmtree, workdir, True)
            folder = os.path.join(workdir, FOLDER)
            os.mkdir(folder)
            with open(os.path.join(folder, "camera.json"), "w") as f:
                json.dump({"host": "127.0.0.1:554", "user": "admin", "pass": "s3cret"}, f)
            # Wine reads the Unix environment and file names as UTF-8 in this locale.
            env = dict(prefix.env, LC_ALL="C.UTF-8", FFMPEG_PATH=FAKE_FFMPEG,
                       CAMERA_KEY_FILE=FOLDER + "\\camera.key",
                       VELMORA_STREAM_FFMPEG="out=%d" % PICTURE_SIZE)
            service = Service(argv_prefix=WINE, workdir=workdir, env=env)
            self.addCleanup(service.stop)
            service.wait_for_log("  Camera codes use key file " + FOLDER + "\\camera.key")
            with open(os.path.join(folder, "camera.key")) as f:
                self.assertRegex(f.read(), r"\A[0-9a-f]{64}\n\Z")

            reply = get("/camera/test", timeout=60)
            self.assertEqual(reply.status, 200, reply.text)
            self.assertEqual(reply.body, pattern(PICTURE_SIZE))
            with open(os.path.join(folder, "camera-snapshot.jpg"), "rb") as f:
                self.assertEqual(f.read(), reply.body)
            out = service.wait_for_log("[CAMERA] Test snapshot saved %d bytes to " % PICTURE_SIZE)
            self.assertIn("\\" + FOLDER + "\\camera-snapshot.jpg in ", out)

            self.assertEqual(sorted(n for n in os.listdir(workdir) if not n.startswith("log_")),
                             [FOLDER])
            self.assertEqual(sorted(os.listdir(folder)),
                             ["camera-snapshot.jpg", "camera.json", "camera.key"])


if __name__ == "__main__":
    unittest.main()

"""The code page in a real browser: headless Chromium (driven by
playwright-core from tests/browser) fills in the form, reads the value to
paste and follows the snapshot link, which a fake ffmpeg answers."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest
import urllib.parse

from camera_fixtures import fake_ffmpeg, jpeg_size
from velmora_harness import BUILD_DIR, SOURCE_DIR, Service, browser_tools_missing, get

BROWSER_DIR = os.path.join(SOURCE_DIR, "tests", "browser")
PASSWORD = "p@ss: w|rd ä"


class CodePageInChromium(unittest.TestCase):
    def setUp(self):
        missing = browser_tools_missing(BROWSER_DIR)
        if missing:
            self.fail("missing for the browser test: " + ", ".join(missing))
        self.tools = tempfile.mkdtemp(prefix="velmora-browser-")
        self.addCleanup(shutil.rmtree, self.tools, True)
        self.picture = os.path.join(self.tools, "picture.jpg")
        self.args = os.path.join(self.tools, "args.txt")
        ffmpeg = fake_ffmpeg(self.tools, 'printf "%%s\\n" "$@" > %s\ncat %s'
                             % (self.args, self.picture))
        self.service = Service(env={"FFMPEG_PATH": ffmpeg})
        self.addCleanup(self.service.stop)
        # The fake camera's picture: the service's own sample.
        with open(self.picture, "wb") as f:
            f.write(get("/camera/sample").body)

    def test_make_a_code_and_follow_its_snapshot_link(self):
        out_dir = os.path.join(BUILD_DIR, "browser")
        os.makedirs(out_dir, exist_ok=True)
        screenshot = os.path.join(out_dir, "camera-encrypt-result.png")
        run = subprocess.run(
            ["node", os.path.join(BROWSER_DIR, "encrypt_page.mjs"),
             "http://127.0.0.1:8080/camera/encrypt", "127.0.0.1:8554", "admin", PASSWORD,
             screenshot],
            cwd=BROWSER_DIR, capture_output=True, text=True, timeout=180)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        seen = json.loads(run.stdout.strip().splitlines()[-1])

        self.assertEqual(seen["formStatus"], 200)
        self.assertEqual(seen["resultStatus"], 200)
        self.assertEqual(seen["error"], 0)
        service, code = seen["value"].split("|")
        self.assertEqual(service, "localhost:8080")  # opened through loopback, no other route
        self.assertRegex(code, r"^enc:[A-Za-z0-9_-]+$")
        self.assertEqual(seen["selected"], seen["value"])
        self.assertEqual((seen["host"], seen["user"], seen["pass"]),
                         ("127.0.0.1:8554", "admin", ""))
        self.assertEqual(seen["snapshotHref"], "/camera/snapshot?token=enc%3a" + code[4:])
        self.assertEqual(seen["snapshotStatus"], 200)
        self.assertEqual(seen["snapshotType"], "image/jpeg")
        with open(self.picture, "rb") as f:
            self.assertEqual(tuple(seen["pictureSize"]), jpeg_size(f.read()))
        self.assertTrue(os.path.getsize(screenshot) > 0)

        # ffmpeg was asked for the camera of the code with the typed login.
        with open(self.args) as f:
            args = f.read().splitlines()
        self.assertIn("rtsp://admin:" + urllib.parse.quote(PASSWORD, safe="$&+,;=")
                      + "@127.0.0.1:8554/stream1", args)
        self.assertNotIn(PASSWORD, self.service.stdout())


if __name__ == "__main__":
    unittest.main()

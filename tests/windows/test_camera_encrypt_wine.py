"""The Windows build under wine: the camera key file and camera codes work
the same as on Linux. A code sealed elsewhere (the fixed code of the unit
tests, computed with another AES-GCM implementation) opens here, and a code
from this service's page opens again."""
import os
import re
import shutil
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from velmora_harness import SOURCE_DIR, Service, WinePrefix, get, request  # noqa: E402

WINE = [os.path.join(SOURCE_DIR, "scripts", "wine-run")]
KEY = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
# 192.168.1.20:554 | admin | p@ss|wörd, sealed with KEY and nonce 00..0b.
FIXED_CODE = ("enc:AAECAwQFBgcICQoLdjvkNfTT-jW8b6W7i9xNWf-341mZFSMMeBSW-WqqtsBlRvVayfL_Q5Zb-nZ763"
              "dEGQ")
# ffmpeg is never found, so a capture fails right after the code opened,
# naming the camera address from the code.
NO_FFMPEG = "C:\\velmora-test\\no-ffmpeg.exe"
TOKEN_ERROR = ("this camera code was created by a different Velmora or is damaged; create a new "
               "one at /camera/encrypt on this PC\n")


class CameraCodesUnderWine(unittest.TestCase):
    def start(self, prefix, workdir=None, **env):
        service = Service(argv_prefix=WINE, workdir=workdir, env=dict(prefix.env, **env))
        self.addCleanup(service.stop)
        return service

    def test_codes_open_across_platforms(self):
        with WinePrefix() as prefix:
            workdir = tempfile.mkdtemp(prefix="velmora-wine-key-")
            self.addCleanup(shutil.rmtree, workdir, True)
            with open(os.path.join(workdir, "site.key"), "w") as f:
                f.write(KEY.upper() + "\r\n")
            service = self.start(prefix, workdir=workdir, FFMPEG_PATH=NO_FFMPEG,
                                 CAMERA_KEY_FILE="site.key")
            service.wait_for_log("  Camera codes use key file site.key")

            reply = get("/camera/snapshot?token=" + FIXED_CODE)
            self.assertEqual(reply.status, 502, reply.text)
            self.assertTrue(reply.text.startswith("camera capture from 192.168.1.20:554 failed: "),
                            reply.text)
            self.assertEqual(get("/camera/snapshot?token=" + FIXED_CODE[:-2]).text, TOKEN_ERROR)

            body = urllib.parse.urlencode({"host": "10.1.2.3", "user": "admin", "pass": "p|w ä",
                                           "service": "10.0.0.5"}).encode()
            page = request("POST", "/camera/encrypt", body=body, headers={
                "Content-Type": "application/x-www-form-urlencoded"})
            self.assertEqual(page.status, 200, page.text)
            code = re.search(r"10\.0\.0\.5:8080\|(enc:[A-Za-z0-9_-]+)<", page.text).group(1)
            reply = get("/camera/snapshot?token=" + code)
            self.assertTrue(reply.text.startswith("camera capture from 10.1.2.3:554 failed: "),
                            reply.text)

    def test_creates_a_key_file_when_missing(self):
        with WinePrefix() as prefix:
            service = self.start(prefix)
            out = service.wait_for_log("  Camera codes use key file camera.key")
            self.assertIn("[CAMERA] Created camera key ", out)
            with open(os.path.join(service.workdir, "camera.key")) as f:
                self.assertRegex(f.read(), r"\A[0-9a-f]{64}\n\Z")


if __name__ == "__main__":
    unittest.main()

"""The Windows build under wine: /status tells the station as on Linux, with
Windows paths, the stand-in ffmpeg's version line and the computer's name,
/metrics reads, and /station serves the page."""
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from velmora_harness import HELPERS, SOURCE_DIR, Service, WinePrefix, get  # noqa: E402

WINE = [os.path.join(SOURCE_DIR, "scripts", "wine-run")]
FAKE_FFMPEG = "Z:" + os.path.join(os.path.abspath(HELPERS), "stream_ffmpeg.exe").replace("/", "\\")


class StationUnderWine(unittest.TestCase):
    def test_status_metrics_and_page(self):
        workdir = tempfile.mkdtemp(prefix="velmora-wine-station-")
        self.addCleanup(shutil.rmtree, workdir, True)
        with open(os.path.join(workdir, "camera.json"), "w") as f:
            f.write('{"host": "10.0.0.9", "user": "admin", "pass": "s3cret"')
        with WinePrefix() as prefix, Service(argv_prefix=WINE, workdir=workdir,
                                             env=dict(prefix.env, FFMPEG_PATH=FAKE_FFMPEG)):
            reply = get("/status")
            self.assertEqual(reply.status, 200, reply.text)
            body = reply.json()
            service = body["service"]
            self.assertEqual(service["os"], "windows")
            self.assertIs(service["windows_service"], False)
            self.assertTrue(service["computer_name"])
            self.assertIn("0.0.0.0:8080", service["listening"])
            folder = "Z:" + workdir.replace("/", "\\")
            self.assertRegex(service["log_file"],
                             "^" + re.escape(folder + "\\log_2.0.0_") + r"\d{12}\.log$")
            self.assertEqual(body["ffmpeg"], {
                "path": FAKE_FFMPEG, "found": True, "error": None,
                "version": "ffmpeg version velmora-stand-in Copyright (c) the Velmora tests"})
            self.assertEqual(body["camera_key"], {"path": folder + "\\camera.key", "present": True,
                                                  "error": None})
            self.assertEqual(body["camera_json"]["state"], "invalid")
            self.assertNotIn("s3cret", reply.text)

            metrics = get("/metrics")
            self.assertEqual(metrics.status, 200)
            self.assertIn("velmora_ffmpeg_found 1\n", metrics.text)
            self.assertIn('velmora_http_requests_total{path="/status",code="200"} 1\n',
                          metrics.text)

            page = get("/station")
            self.assertEqual(page.status, 200)
            self.assertEqual(page.header("Content-Type"), "text/html; charset=utf-8")
            self.assertIn("<title>Velmora station</title>", page.text)


if __name__ == "__main__":
    unittest.main()

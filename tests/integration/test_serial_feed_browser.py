"""The live scale feed read by a browser app of another origin: headless
Chromium (driven by playwright-core from tests/browser) opens a page served
from another loopback port, whose EventSource reads the feed when
ALLOWED_ORIGINS lists that origin, and is refused without it."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from serial_scale import PtyScale
from velmora_harness import SOURCE_DIR, Service, browser_tools_missing, wait_for_port

BROWSER_DIR = os.path.join(SOURCE_DIR, "tests", "browser")
APP_PORT = 8090
APP_ORIGIN = "http://127.0.0.1:%d" % APP_PORT
FRAMES = [b"ST,GS,+%07.2fkg\r\n" % (i / 100) for i in range(6000)]


class FeedInChromium(unittest.TestCase):
    def setUp(self):
        missing = browser_tools_missing(BROWSER_DIR)
        if missing:
            self.fail("missing for the browser test: " + ", ".join(missing))
        # The station's web app: one empty page on a port of its own.
        folder = tempfile.mkdtemp(prefix="velmora-app-")
        self.addCleanup(shutil.rmtree, folder, True)
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write("<!doctype html><title>weighing screen</title>\n")
        app = subprocess.Popen([sys.executable, "-m", "http.server", str(APP_PORT), "--bind",
                                "127.0.0.1", "--directory", folder],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(app.wait)
        self.addCleanup(app.terminate)
        self.assertTrue(wait_for_port(APP_PORT, proc=app))
        self.scale = PtyScale()
        self.addCleanup(self.scale.close)
        self.scale.stream(FRAMES)

    def read_feed(self, env):
        with Service(env=env) as service:
            run = subprocess.run(
                ["node", os.path.join(BROWSER_DIR, "live_feed_page.mjs"), APP_ORIGIN + "/",
                 "http://127.0.0.1:8080/serial/weight/live?port=" + self.scale.path, "5", "20000"],
                cwd=BROWSER_DIR, capture_output=True, text=True, timeout=180)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            return json.loads(run.stdout.strip().splitlines()[-1]), service.stdout()

    def test_an_allowed_origin_reads_the_weights(self):
        seen, _ = self.read_feed({"ALLOWED_ORIGINS": APP_ORIGIN})
        self.assertEqual(seen["origin"], APP_ORIGIN)
        self.assertEqual(len(seen["weights"]), 5, seen)
        self.assertEqual(seen["states"][:1], ["reading"])
        ids = [int(w["id"]) for w in seen["weights"]]
        self.assertEqual(ids, list(range(ids[0], ids[0] + 5)))
        weights = [round(w["data"]["weight"] * 100) for w in seen["weights"]]
        self.assertEqual(weights, list(range(weights[0], weights[0] + 5)))
        self.assertEqual(seen["weights"][0]["data"]["port"], self.scale.path)

    def test_without_the_setting_the_page_gets_nothing(self):
        seen, log = self.read_feed({})
        self.assertEqual(seen["weights"], [])
        self.assertEqual(seen["states"], [])
        self.assertGreaterEqual(seen["errors"], 1)
        self.assertEqual(seen["readyState"], 2)  # closed for good, no reconnecting
        # The service served the feed as ever; the browser kept it from the page.
        self.assertIn("Live feed client", log)


if __name__ == "__main__":
    unittest.main()

"""The Windows build under wine: starts velmora.exe and asks /health and /time."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from velmora_harness import SOURCE_DIR, Service, WinePrefix, get  # noqa: E402

WINE = [os.path.join(SOURCE_DIR, "scripts", "wine-run")]


class WindowsSmokeTest(unittest.TestCase):
    def test_health_and_time(self):
        with WinePrefix() as prefix, Service(argv_prefix=WINE, env=dict(prefix.env, TZ="UTC")) as svc:
            self.assertEqual(get("/health").text, "OK")
            body = json.loads(get("/time").text)
            self.assertEqual(body["timezone"], "Local")
            self.assertRegex(body["timestamp"], r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$")
            out = svc.wait_for_log("[TIME] Response sent successfully")
            self.assertIn("Ready to accept requests...", out)
            self.assertEqual(len(svc.log_files()), 1)


if __name__ == "__main__":
    unittest.main()

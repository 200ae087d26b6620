"""The Windows build's awaited serial line under wine, through a COM port
that wine maps to a pseudo-terminal ($WINEPREFIX/dosdevices/com28 ->
/dev/pts/N): the platform unit test SerialLine.ComPortThatAnswers runs
against a scale that had sent a frame before and answers "SI\\r\\n"."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from serial_scale import PtyScale  # noqa: E402
from velmora_harness import BUILD_DIR, SOURCE_DIR, WinePrefix  # noqa: E402

WINE = [os.path.join(SOURCE_DIR, "scripts", "wine-run")]
TESTS = os.path.join(BUILD_DIR, "tests", "velmora_platform_tests.exe")
PORT = "COM28"
CASE = "SerialLine.ComPortThatAnswers"


class AwaitedComPort(unittest.TestCase):
    def test_reads_writes_cancels_and_discards(self):
        with WinePrefix() as prefix, PtyScale() as scale:
            os.symlink(scale.path, os.path.join(prefix.path, "dosdevices", PORT.lower()))
            scale.send(b"S S      99.00 g\r\n")
            scale.written_at()
            scale.answer(b"SI\r\n", b"S S     100.00 g\r\n", delay=0.3)
            env = dict(os.environ, VELMORA_TEST_COM_PORT=PORT, **prefix.env)
            run = subprocess.run(WINE + [TESTS, "--gtest_filter=" + CASE], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
            out = run.stdout.decode("utf-8", "replace")
            self.assertEqual(run.returncode, 0, out)
            self.assertIn("[       OK ] " + CASE, out)


if __name__ == "__main__":
    unittest.main()

"""The Windows build under wine opens only serial ports: "COM" and digits
(any letter case), or a name listed under HARDWARE\\DEVICEMAP\\SERIALCOMM
when the request comes. Any other name gets "Serial port not found" without
being opened, also where wine's device namespace would lead somewhere (a
pseudo-terminal under an unlisted name, a pipe, a share, a file).
"""
import json
import os
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "integration"))
from serial_scale import PtyScale  # noqa: E402
from velmora_harness import SOURCE_DIR, Service, WinePrefix, get  # noqa: E402

WINE = [os.path.join(SOURCE_DIR, "scripts", "wine-run")]
SERIALCOMM = r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM"


class PortNames(unittest.TestCase):
    def setUp(self):
        self.prefix = WinePrefix()
        self.scale = PtyScale()
        for name in ("com27", "vscale1"):
            os.symlink(self.scale.path, os.path.join(self.prefix.path, "dosdevices", name))
        # The registry's HARDWARE branch lives only as long as the
        # wineserver: keep one running for the whole test.
        self.wine_env = dict(os.environ, WINEPREFIX=self.prefix.path, WINEDEBUG="-all")
        subprocess.check_call(["wineserver", "-p"], env=self.wine_env)

    def tearDown(self):
        self.scale.close()
        self.prefix.close()

    def read(self, port):
        self.scale.send(b"ST,GS,+0001.23kg\r\n")
        self.scale.written_at()
        return get("/serial?port=" + urllib.parse.quote(port), timeout=60)

    def test_only_com_names_and_listed_ports_are_opened(self):
        with Service(argv_prefix=WINE, env=self.prefix.env) as service:
            service.wait_for_log("Reads open one port at 9600 baud and do not scan")
            for name in ("VScale1", r"pipe\velmora", r"UNC\127.0.0.1\share\x", r"COM27\..\vscale1",
                         "NUL", "CONIN$", r"C:\windows\win.ini", "COM27:", "COM"):
                r = get("/serial?port=" + urllib.parse.quote(name), timeout=60)
                self.assertEqual((r.status, r.text),
                                 (503, "Error opening SERIAL port %s: Serial port not found\n"
                                  % name), name)

            lower = self.read("com27")
            self.assertEqual(lower.status, 200, lower.text)
            self.assertEqual(json.loads(lower.body)["port"], "com27")

            # Listed while the service runs: the next request may open it.
            subprocess.check_call(["wine", "reg", "add", SERIALCOMM, "/v", r"\Device\VScale",
                                   "/t", "REG_SZ", "/d", "VScale1", "/f"], env=self.wine_env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            listed = self.read("vscale1")
            self.assertEqual(listed.status, 200, listed.text)
            self.assertEqual(json.loads(listed.body)["data"], "ST,GS,+0001.23kg\r\n")


if __name__ == "__main__":
    unittest.main()

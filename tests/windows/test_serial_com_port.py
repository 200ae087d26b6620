"""The Windows build under wine reads a scale on a COM port that wine maps
to a pseudo-terminal ($WINEPREFIX/dosdevices/com27 -> /dev/pts/N), through
\\\\.\\COM27 (two digits), and answers the port lists.

Wine makes its sockets in the wineserver, so the service's must run in
this test's network namespace: the test uses its own copy of the prepared
prefix (hard links, registry files copied), whose wineserver starts here.
"""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from serial_scale import PtyScale  # noqa: E402
from velmora_harness import SOURCE_DIR, EventStream, Service, get  # noqa: E402

WINE = [os.path.join(SOURCE_DIR, "scripts", "wine-run")]
SHARED_PREFIX = os.environ.get("WINEPREFIX") or os.environ.get("VELMORA_WINEPREFIX") or \
    os.path.join(os.path.expanduser("~"), ".cache", "velmora-wine")
PORT = "COM27"


def private_prefix():
    if not os.path.exists(os.path.join(SHARED_PREFIX, "system.reg")):
        subprocess.check_call([os.path.join(SOURCE_DIR, "scripts", "wine-setup")])
    prefix = tempfile.mkdtemp(prefix="velmora-wine-")
    os.rmdir(prefix)
    subprocess.check_call(["cp", "-al", SHARED_PREFIX, prefix])
    for reg in glob.glob(os.path.join(prefix, "*.reg")):
        shutil.copyfile(reg, reg + ".copy")
        os.replace(reg + ".copy", reg)
    return prefix


class WineComPort(unittest.TestCase):
    def setUp(self):
        self.prefix = private_prefix()
        self.scale = PtyScale()
        os.symlink(self.scale.path, os.path.join(self.prefix, "dosdevices", PORT.lower()))

    def tearDown(self):
        self.scale.close()
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=self.prefix),
                       stderr=subprocess.DEVNULL)
        shutil.rmtree(self.prefix, ignore_errors=True)

    def test_reads_the_scale_and_lists_ports(self):
        env = {"TZ": "UTC", "WINEPREFIX": self.prefix}
        with Service(argv_prefix=WINE, env=env) as service:
            out = service.wait_for_log("Reads open one port at 9600 baud and do not scan")
            self.assertIn("Scanning serial ports before accepting requests...", out)

            # Bytes waiting before the read, then bytes that come while it waits.
            self.scale.send(b"ST,GS,+0001.23kg\r\n\x82")
            self.scale.written_at()
            for source, delay in (("SERIAL", 0), ("USB", 1.0)):
                if delay:
                    self.scale.send(b"ST,GS,+0001.23kg\r\n\x82", delay=delay)
                reply = get("/%s?port=%s" % (source.lower(), PORT), timeout=60)
                self.assertEqual(reply.status, 200, reply.text)
                body = json.loads(reply.body.decode("utf-8"))
                self.assertEqual(body["source"], source)
                self.assertEqual(body["port"], PORT)
                self.assertEqual(body["data"], "ST,GS,+0001.23kg\r\n\ufffd")
                self.assertEqual(body["bytes_read"], 19)

            missing = get("/serial?port=COM98", timeout=60)
            self.assertEqual((missing.status, missing.text),
                             (503, "Error opening SERIAL port COM98: Serial port not found\n"))

            ports = get("/ports", timeout=120)
            if ports.status == 200:
                listed = json.loads(ports.body.decode("utf-8"))
                self.assertEqual(listed["os"], "windows")
                self.assertEqual(listed["count"], len(listed["ports"]))
            else:  # wine without any registered COM port
                self.assertEqual(ports.status, 500)
                self.assertTrue(ports.text.startswith("Error listing ports: "), ports.text)

    def test_weight_from_a_continuous_scale(self):
        env = {"TZ": "UTC", "WINEPREFIX": self.prefix}
        with Service(argv_prefix=WINE, env=env) as service:
            service.wait_for_log("Reads open one port at 9600 baud and do not scan")
            self.scale.send(b"ST,GS,+0001.00kg\r\n" * 3)  # before the request: never the answer
            self.scale.written_at()
            self.scale.stream([b"US,NT,-   1.20 kg\r\n"] * 5 + [b"ST,GS,+0012.340kg\r\n"])
            reply = get("/usb/weight?port=%s&stable=1" % PORT, timeout=60)
            self.assertEqual(reply.status, 200, reply.text)
            body = json.loads(reply.body.decode("utf-8"), parse_float=str)
            self.assertEqual(
                [body[k] for k in ("source", "port", "weight", "unit", "stable", "net", "format",
                                   "frame")],
                ["USB", PORT, "12.340", "kg", True, False, "status-prefixed", "ST,GS,+0012.340kg"])

    def test_live_feed_with_a_weight_read_beside_it(self):
        env = {"TZ": "UTC", "WINEPREFIX": self.prefix}
        frames = [b"ST,GS,+%07.2fkg\r\n" % (i / 100) for i in range(3000)]
        with Service(argv_prefix=WINE, env=env) as service:
            service.wait_for_log("Reads open one port at 9600 baud and do not scan")
            self.scale.stream(frames)
            with EventStream("/serial/weight/live?port=" + PORT, timeout=60) as feed:
                self.assertEqual(feed.status, 200, feed.text)
                got = [feed.next_of("weight", timeout=60) for _ in range(5)]
                weights = [round(json.loads(e["data"])["weight"] * 100) for e in got]
                self.assertEqual(weights, list(range(weights[0], weights[0] + 5)))
                self.assertEqual(json.loads(got[0]["data"])["port"], PORT)
                reply = get("/usb/weight?port=" + PORT, timeout=60)
                self.assertEqual(reply.status, 200, reply.text)
                self.assertGreater(round(float(reply.json()["weight"]) * 100), weights[-1])
                service.wait_for_log("[USB] Reading weight from the running reader of port " + PORT)
            service.wait_for_log("Reader of port %s closed after serving 1 client" % PORT)


if __name__ == "__main__":
    unittest.main()

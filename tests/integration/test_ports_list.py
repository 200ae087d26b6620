"""Port lists (/ports, /serial/ports, /usb/ports) and the start-up scan
against the real service, on this machine's own ports and on a private
/dev with USB adapter links in it."""
import os
import shutil
import stat
import tempfile
import unittest

from fake_dev import fake_dev_prefix
from serial_scale import PtyScale
from velmora_harness import Service, SharedServiceTestCase, get, request


def fake_dev_service(dev_dir):
    return Service(argv_prefix=fake_dev_prefix(dev_dir))


class MachinePorts(SharedServiceTestCase):
    def test_lists_this_machines_ports(self):
        reply = get("/ports")
        self.assertEqual(reply.status, 200, reply.text)
        self.assertEqual(reply.header("Content-Type"), "application/json")
        body = reply.json()
        self.assertEqual(list(body), ["count", "os", "ports", "rs232_ports", "scanned_at", "usb_ports"])
        self.assertEqual(body["os"], "linux")
        self.assertEqual(body["count"], len(body["ports"]))
        for port in body["ports"]:
            self.assertTrue(stat.S_ISCHR(os.stat(port).st_mode), port)
        classified = [p["port"] for p in body["rs232_ports"] + body["usb_ports"]]
        self.assertEqual(sorted(classified), sorted(body["ports"]))
        for cls in ("rs232_ports", "usb_ports"):
            self.assertEqual([p.get("first", False) for p in body[cls]],
                             [i == 0 for i in range(len(body[cls]))])
        out = self.service.wait_for_log("[PORTS] Response sent successfully")
        self.assertIn("[PORTS] Found %d ports: [%s]" % (body["count"], " ".join(body["ports"])), out)

    def test_class_lists_and_any_method(self):
        for method in ("GET", "POST", "DELETE"):
            for path, key in (("/serial/ports", "rs232_ports"), ("/usb/ports", "usb_ports")):
                reply = request(method, path + "?ignored=1", body=b"x")
                self.assertEqual(reply.status, 200, method + " " + path)
                body = reply.json()
                self.assertEqual(list(body), sorted(body))
                self.assertIn(key, body)
                self.assertEqual(body["count"], len(body[key]))
                self.assertEqual(body["first_port"], body[key][0]["port"] if body[key] else "")
        head = request("HEAD", "/ports")
        self.assertEqual((head.status, head.body), (200, b""))

    def test_startup_lines(self):
        out = self.service.stdout()
        scanning = out.find("Scanning serial ports before accepting requests...")
        rs232 = out.find("RS232 ports: [")
        usb = out.find("USB ports: [")
        hint = out.find("Pass ?port= to open one exact port. Port list requests rescan.")
        baud = out.find("Reads open one port at 9600 baud and do not scan")
        self.assertTrue(0 <= scanning < rs232 < usb < hint < baud, out)


class UsbAdaptersByPath(unittest.TestCase):
    def setUp(self):
        self.dev = tempfile.mkdtemp(prefix="velmora-dev-")

    def tearDown(self):
        shutil.rmtree(self.dev, ignore_errors=True)

    def test_usb_links_classify_and_reads_never_rescan(self):
        with PtyScale() as scale, fake_dev_service(self.dev) as service:
            out = service.wait_for_log("USB ports: [] (plain /usb opens (none))")
            self.assertNotIn("Startup port scan failed", out)

            reply = get("/usb")
            self.assertEqual(reply.status, 503)
            self.assertEqual(reply.text, "no USB ports in the last scan. Request a port list "
                                         "to rescan, or pass ?port=.\n")

            os.symlink(scale.path, os.path.join(self.dev, "ttyUSB0"))
            os.symlink(scale.path, os.path.join(self.dev, "ttyACM0"))
            self.assertEqual(get("/usb").status, 503)  # the catalogue is only renewed by lists

            usb = get("/usb/ports")
            self.assertEqual(usb.status, 200, usb.text)
            body = usb.json()
            self.assertEqual(body["usb_ports"], [{"port": "/dev/ttyACM0", "first": True},
                                                 {"port": "/dev/ttyUSB0"}])
            self.assertEqual((body["count"], body["first_port"]), (2, "/dev/ttyACM0"))
            self.assertNotIn("classification_error", body)
            self.assertNotIn("/dev/ttyUSB0", body["all_serial_ports"])  # found on disk only

            ports = get("/ports").json()
            self.assertEqual([p["port"] for p in ports["usb_ports"]], ["/dev/ttyACM0", "/dev/ttyUSB0"])

            scale.send(b"ST,GS,+0001.23kg\r\n")
            scale.written_at()
            read = get("/usb")
            self.assertEqual(read.status, 200, read.text)
            self.assertEqual(read.json()["port"], "/dev/ttyACM0")
            self.assertEqual(read.json()["data"], "ST,GS,+0001.23kg\r\n")
            self.assertIn("[USB] Opening first saved usb port /dev/ttyACM0 without scanning",
                          service.wait_for_log("[USB] Response sent successfully"))


if __name__ == "__main__":
    unittest.main()

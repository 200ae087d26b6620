"""The start-up report's local address: the first non-loopback IPv4 address,
link-local included; IPv6-only machines report "unable to determine"."""
import subprocess
import unittest

from velmora_harness import Service


def ip(*args):
    subprocess.run(["ip"] + list(args), check=True)


class LocalAddressTest(unittest.TestCase):
    def test_ipv6_only_then_link_local_ipv4(self):
        # A veth pair gives this private network namespace a second interface.
        ip("link", "add", "v0", "type", "veth", "peer", "name", "v1")
        ip("link", "set", "v0", "up")
        ip("addr", "add", "fd00::5/64", "dev", "v0")
        with Service() as svc:
            out = svc.wait_for_log("Ready to accept")
            self.assertIn("Local IP Address: unable to determine\n", out)
        ip("addr", "add", "169.254.10.7/16", "dev", "v0")
        with Service() as svc:
            out = svc.wait_for_log("Ready to accept")
            self.assertIn("Local IP Address: 169.254.10.7\n", out)
            self.assertIn("  Serial:  http://169.254.10.7:8080/serial\n", out)
            self.assertIn("  USB:     http://169.254.10.7:8080/usb\n", out)
            self.assertIn("  Camera:  http://169.254.10.7:8080/camera/snapshot\n", out)


if __name__ == "__main__":
    unittest.main()

"""The Linux release archive (scripts/pack-dist): one folder with the
stripped binary, the systemd unit, its settings file and the install note,
packed the same way every time; the unit passes systemd-analyze and the
packed binary runs."""
import os
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from velmora_harness import BIN, SOURCE_DIR, Service, get

FOLDER = "velmora-2.0.0-linux-x86_64"
ARCHIVE = FOLDER + ".tar.gz"
# name in the folder -> mode
FILES = {"INSTALL.txt": 0o644, "velmora": 0o755, "velmora.env": 0o644, "velmora.service": 0o644}


def pack(outdir):
    subprocess.check_call([os.path.join(SOURCE_DIR, "scripts", "pack-dist"), "linux", BIN, outdir],
                          stdout=subprocess.DEVNULL)
    return os.path.join(outdir, ARCHIVE)


class LinuxArchiveTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="velmora-dist-")
        cls.archive = pack(os.path.join(cls.work, "first"))
        cls.unpacked = os.path.join(cls.work, "unpacked")
        with tarfile.open(cls.archive) as tar:
            tar.extractall(cls.unpacked)
        cls.folder = os.path.join(cls.unpacked, FOLDER)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_layout(self):
        with tarfile.open(self.archive) as tar:
            members = tar.getmembers()
        self.assertEqual([m.name for m in members], [FOLDER] + [FOLDER + "/" + f for f in sorted(FILES)])
        self.assertTrue(members[0].isdir())
        self.assertEqual(members[0].mode, 0o755)
        for m in members[1:]:
            self.assertTrue(m.isfile(), m.name)
            self.assertEqual(m.mode, FILES[os.path.basename(m.name)], m.name)
        for m in members:
            self.assertEqual((m.uid, m.gid, m.uname, m.gname), (0, 0, "", ""), m.name)
            self.assertEqual(m.mtime, members[0].mtime, m.name)
        self.assertGreater(members[0].mtime, 0)
        sections = subprocess.run(["readelf", "-S", os.path.join(self.folder, "velmora")],
                                  capture_output=True, text=True, check=True).stdout
        self.assertNotIn(".symtab", sections)

    def test_same_bytes_when_packed_again(self):
        with open(self.archive, "rb") as f:
            first = f.read()
        with open(pack(os.path.join(self.work, "second")), "rb") as f:
            self.assertEqual(f.read(), first)
        header = first[:10]
        self.assertEqual(header[4:8], b"\0\0\0\0")  # no time in the gzip header
        self.assertFalse(header[3] & 0x08)  # and no file name

    @unittest.skipUnless(shutil.which("systemd-analyze"), "systemd-analyze is not installed")
    def test_unit_verifies(self):
        # The unit as installed, but run the unpacked binary: verify checks
        # that the program exists.
        with open(os.path.join(self.folder, "velmora.service")) as f:
            unit = f.read()
        self.assertIn("ExecStart=/opt/velmora/velmora\n", unit)
        unit_path = os.path.join(self.work, "velmora.service")
        with open(unit_path, "w") as f:
            f.write(unit.replace("/opt/velmora/velmora", os.path.join(self.folder, "velmora")))
        result = subprocess.run(["systemd-analyze", "verify", "--man=no", unit_path],
                                capture_output=True, text=True)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_packed_binary_runs(self):
        with Service(binary=os.path.join(self.folder, "velmora")):
            self.assertEqual(get("/health").text, "OK")


if __name__ == "__main__":
    unittest.main()

"""The Windows release archive under wine: install-service.cmd makes
velmora.exe the service "Velmora" (a start that cannot listen fails), the
service comes back after a restart of wine, and uninstall-service.cmd stops
it, which ends its connections and its children, and removes it. Started by
hand, the same exe is the console program.

Wine's output goes to files, never to a pipe: the services wine starts
inherit it and would keep a pipe open. Under wine `sc failure` and the
firewall rule are accepted but do nothing, so only the scripts' going on
past them is checked."""
import http.client
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "integration"))
from velmora_harness import (BIN, HELPERS, PORT, SOURCE_DIR, MultipartStream, Service,  # noqa: E402
                             WinePrefix, get, wait_for_port, wine_processes)

WINE_RUN = [os.path.join(SOURCE_DIR, "scripts", "wine-run")]
FOLDER = "velmora-2.0.0-windows-x64"
ARCHIVE_FILES = ["README.txt", "install-service.cmd", "uninstall-service.cmd", "velmora.exe"]
# Unpacked under a name with blanks and parentheses, as "Program Files (x86)".
INSTALL_DIR = "Velmora Station (test)"
STREAM = "/camera/stream?host=127.0.0.1&user=admin&pass=s3cret"


def port_closes(timeout=10.0):
    """Whether port 8080 stops accepting connections within `timeout`
    (wine closes a socket shortly after its process ended)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", PORT), timeout=0.5):
                pass
        except OSError:
            return True
        time.sleep(0.05)
    return False


class WindowsServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="velmora-dist-")
        subprocess.check_call([os.path.join(SOURCE_DIR, "scripts", "pack-dist"), "windows", BIN, cls.work],
                              stdout=subprocess.DEVNULL)
        cls.archive = os.path.join(cls.work, FOLDER + ".zip")
        cls.prefix = WinePrefix()
        # err+sc: sc says nothing about a failure otherwise.
        cls.env = dict(os.environ, WINEPREFIX=cls.prefix.path, WINEDEBUG="-all,err+sc")
        install_dir = os.path.join(cls.prefix.path, "drive_c", INSTALL_DIR)
        with zipfile.ZipFile(cls.archive) as archive:
            archive.extractall(install_dir)
        cls.folder = os.path.join(install_dir, FOLDER)
        # A stand-in ffmpeg beside velmora.exe that streams until it is ended.
        shutil.copy(os.path.join(HELPERS, "stream_ffmpeg.exe"), os.path.join(cls.folder, "ffmpeg.exe"))
        with open(os.path.join(cls.folder, "ffmpeg.steps"), "w") as f:
            f.write("frames=0@25:2000\n")
        cls.start_wine()

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    @classmethod
    def wine(cls, *args, cwd=None):
        """Runs a wine program; returns its exit code and its output."""
        with tempfile.TemporaryFile() as out:
            code = subprocess.call(list(args), cwd=cwd, env=cls.env, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.STDOUT, timeout=300)
            out.seek(0)
            return code, out.read().decode("utf-8", "replace")

    @classmethod
    def start_wine(cls):
        """Starts the prefix's wineserver and boots wine: its service manager
        starts the services that start automatically."""
        cls.wine("wineserver", "-p")
        cls.wine("wineboot")

    def run_script(self, name):
        # Started from its folder: cmd /c would lose the quotes around a path
        # with parentheses.
        return self.wine("wine", "cmd", "/c", name, cwd=self.folder)

    def query(self):
        return self.wine("wine", "sc", "query", "Velmora")

    def logs(self):
        text = ""
        for name in sorted(os.listdir(self.folder)):
            if name.startswith("log_"):
                with open(os.path.join(self.folder, name), "rb") as f:
                    text += f.read().decode("utf-8", "replace")
        return text

    def test_archive_layout(self):
        with zipfile.ZipFile(self.archive) as archive:
            names = archive.namelist()
            self.assertEqual(names, [FOLDER + "/"] + [FOLDER + "/" + f for f in ARCHIVE_FILES])
            for name in ARCHIVE_FILES[:3]:
                text = archive.read(FOLDER + "/" + name)
                self.assertEqual(text.count(b"\n"), text.count(b"\r\n"), name)

    def test_console_start(self):
        folder_before = sorted(os.listdir(self.folder))
        with Service(argv_prefix=WINE_RUN, env=self.prefix.env,
                     binary=os.path.join(self.folder, "velmora.exe")) as svc:
            self.assertEqual(get("/health").text, "OK")
            out = svc.wait_for_log("Ready to accept requests...")
            self.assertIn("=== Starting HTTP server on port :8080 ===", out)
            # The working folder stays where it was started.
            self.assertEqual(len(svc.log_files()), 1)
        self.assertEqual(sorted(os.listdir(self.folder)), folder_before)
        self.assertTrue(port_closes())

    def test_service_round_trip(self):
        self.assertTrue(port_closes())
        # A start that cannot listen is logged and fails.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as blocker:
            # A connection of the test before may still wait out its close on
            # the port; that must not stop the blocker from taking it.
            blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            blocker.bind(("0.0.0.0", PORT))
            blocker.listen()
            code, out = self.run_script("install-service.cmd")
            self.assertEqual(code, 1, out)
            self.assertIn("Creating the service", out)
            self.assertIn("stopped while starting", out)
            code, state = self.query()
            self.assertIn("STOPPED", state)
            self.assertRegex(state, r"SERVICE_EXIT_CODE\s*:\s*1\b")
            self.assertIn("Server failed to start: listen tcp :8080: bind:", self.logs())

        # Run again with the port free: the service is replaced and started.
        code, out = self.run_script("install-service.cmd")
        self.assertEqual(code, 0, out)
        for step in ("replacing", "Deleting the service", "Creating the service",
                     "restart after a failure", "firewall", "Starting", "is running"):
            self.assertIn(step, out)
        self.assertEqual(get("/health").text, "OK")
        self.assertIn("RUNNING", self.query()[1])
        # The whole start-up report is in the log beside the exe (a console
        # that is not there does not stop it), and so is the camera key.
        self.assertIn("Ready to accept requests...", self.logs())
        self.assertTrue(os.path.exists(os.path.join(self.folder, "camera.key")))
        # And again while it runs.
        code, out = self.run_script("install-service.cmd")
        self.assertEqual(code, 0, out)
        self.assertIn("Stopping the service", out)
        self.assertIn("is running", out)
        self.assertEqual(get("/health").text, "OK")

        # Back after a restart of wine, as after a reboot.
        self.wine("wineserver", "-k")
        self.wine("wineserver", "-w")
        self.start_wine()
        self.assertTrue(wait_for_port(timeout=60))
        self.assertEqual(get("/health").text, "OK")
        self.assertIn("RUNNING", self.query()[1])

        # Removed while a stream from a child ffmpeg is open: both end.
        with MultipartStream(STREAM, timeout=60) as stream:
            self.assertEqual(stream.status, 200)
            self.assertIsNotNone(stream.read_part())
            self.assertTrue(wine_processes(self.prefix.path, "ffmpeg.exe"))
            code, out = self.run_script("uninstall-service.cmd")
            self.assertEqual(code, 0, out)
            self.assertIn("Deleting the service", out)
            try:
                stream.read_rest()  # returns once the service closed the connection
            except http.client.IncompleteRead:
                pass  # closed in the middle of a part
        self.assertTrue(port_closes())
        self.assertEqual(wine_processes(self.prefix.path, "ffmpeg.exe"), [])
        logs = self.logs()
        self.assertIn("Service stop requested", logs)
        self.assertIn("Service stopped", logs)
        self.assertNotEqual(self.query()[0], 0)
        code, out = self.run_script("uninstall-service.cmd")
        self.assertEqual(code, 0, out)
        self.assertIn("is not installed", out)


if __name__ == "__main__":
    unittest.main()

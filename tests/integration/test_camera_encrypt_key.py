"""The camera key at start-up: created, reused or refused, reported once,
and its outcome kept for the whole run."""
import os
import re
import shutil
import stat
import tempfile
import unittest

from velmora_harness import Service, get

NOBODY = 65534
VALID = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
INVALID_MESSAGE = ("%s is not a valid camera key; delete it to create a new one "
                   "(existing camera codes will stop working)")


class Workdir:
    """A temporary working directory that the test prepares before start."""

    def __init__(self, mode=None):
        self.path = tempfile.mkdtemp(prefix="velmora-key-")
        if mode is not None:
            os.chmod(self.path, mode)

    def file(self, name, content=None, mode=None):
        path = os.path.join(self.path, name)
        if content is not None:
            with open(path, "w") as f:
                f.write(content)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def read(self, name):
        with open(os.path.join(self.path, name)) as f:
            return f.read()

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def report_line(output):
    """The start-up line about camera codes."""
    lines = [l for l in output.splitlines() if "Camera codes " in l]
    return lines[0].split(" ", 2)[2] if lines else None


class CameraKeyAtStartUp(unittest.TestCase):
    def setUp(self):
        self.work = Workdir()
        self.addCleanup(self.work.remove)

    def start(self, env=None, user=None):
        service = Service(env=env, workdir=self.work.path, user=user)
        self.addCleanup(service.stop, remove=False)
        output = service.wait_for_log("Ready to accept requests")
        return service, output

    def test_creates_the_key_file_and_reports_it(self):
        service, output = self.start()
        content = self.work.read("camera.key")
        self.assertRegex(content, r"\A[0-9a-f]{64}\n\Z")
        self.assertEqual(stat.S_IMODE(os.stat(self.work.file("camera.key")).st_mode), 0o600)
        created = ("[CAMERA] Created camera key %s. Back it up: camera codes stop working "
                   "without it." % os.path.join(os.path.realpath(self.work.path), "camera.key"))
        self.assertIn(created, output)
        self.assertEqual(report_line(output), "  Camera codes use key file camera.key")
        self.assertLess(output.index(created), output.index("  Camera codes use key file"))
        self.assertLess(output.index("  Camera snapshots "), output.index("  Camera codes use"))
        self.assertLess(output.index("  Camera codes use"), output.index("\nNetwork Access:"))
        self.assertIn(created, service.log_text())

    def test_reuses_a_hand_written_key_without_a_creation_line(self):
        self.work.file("site.key", "  " + VALID.upper() + "\r\n")
        _, output = self.start(env={"CAMERA_KEY_FILE": "\t site.key "})
        self.assertNotIn("Created camera key", output)
        self.assertEqual(report_line(output), "  Camera codes use key file site.key")
        self.assertFalse(os.path.exists(self.work.file("camera.key")))

    def test_blank_variable_means_the_default_file(self):
        _, output = self.start(env={"CAMERA_KEY_FILE": "   "})
        self.assertEqual(report_line(output), "  Camera codes use key file camera.key")
        self.assertTrue(os.path.exists(self.work.file("camera.key")))

    def test_reports_unusable_key_files_and_starts_anyway(self):
        cases = [
            ("invalid file", {"CAMERA_KEY_FILE": "bad.key"}, ("bad.key", VALID[:63] + "\n"),
             "  Camera codes unavailable: " + INVALID_MESSAGE % "bad.key"),
            ("folder", {"CAMERA_KEY_FILE": "keys"}, None,
             "  Camera codes unavailable: cannot read camera key keys: read keys: is a directory"),
            ("missing folder", {"CAMERA_KEY_FILE": "missing/camera.key"}, None,
             "  Camera codes unavailable: cannot save camera key to missing/camera.key: "
             "open missing/camera.key: no such file or directory"),
        ]
        os.mkdir(self.work.file("keys"))
        for name, env, prepared, line in cases:
            with self.subTest(name):
                if prepared:
                    self.work.file(*prepared)
                service, output = self.start(env=env)
                self.assertEqual(report_line(output), line)
                self.assertEqual(get("/health").status, 200)
                service.stop(remove=False)
                if prepared:
                    self.assertEqual(self.work.read(prepared[0]), prepared[1])
        self.assertFalse(os.path.exists(self.work.file("missing")))

    def test_a_file_it_may_not_read_is_left_alone(self):
        os.chmod(self.work.path, 0o777)
        self.work.file("camera.key", VALID + "\n", mode=0o000)
        _, output = self.start(user=NOBODY)
        self.assertEqual(report_line(output),
                         "  Camera codes unavailable: cannot read camera key camera.key: "
                         "open camera.key: permission denied")
        self.assertEqual(self.work.read("camera.key"), VALID + "\n")


class KeyOutcomeLastsTheRun(unittest.TestCase):
    def test_a_failed_load_is_not_retried(self):
        work = Workdir()
        self.addCleanup(work.remove)
        service = Service(env={"CAMERA_KEY_FILE": "later/camera.key"}, workdir=work.path)
        self.addCleanup(service.stop, remove=False)
        service.wait_for_log("Camera codes unavailable")
        os.mkdir(work.file("later"))  # mending it now changes nothing until a restart
        reply = get("/camera/snapshot?token=enc:AAAA&host=10.0.0.1")
        self.assertEqual(reply.status, 500)
        self.assertEqual(reply.text, "cannot save camera key to later/camera.key: open "
                                     "later/camera.key: no such file or directory\n")
        self.assertFalse(os.path.exists(work.file("later/camera.key")))
        # Requests that give the login directly never need the key.
        reply = get("/camera/snapshot?host=10.0.0.1&user=u&pass=p&stream=stream9")
        self.assertEqual(reply.status, 400)
        self.assertEqual(reply.text, "stream must be stream1 or stream2\n")


if __name__ == "__main__":
    unittest.main()

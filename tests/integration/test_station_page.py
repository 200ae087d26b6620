"""The /station page in headless Chromium, at desktop (1280x800) and phone
(390x844) sizes: it loads with no console error and no request to another
place, never overflows sideways, shows the service's problems with how to
fix them, tests camera.json and plays a camera code's live stream. Each
state is kept as a screenshot in the build tree (test-artifacts/station-*)."""
import json
import os
import shutil
import tempfile
import unittest

from browser_page import BrowserPage
from camera_fixtures import camera_code, fake_ffmpeg, jpeg_size
from velmora_harness import Service, get

PASSWORD = "p@ss: w|rd"
SIZES = (("desktop", 1280, 800), ("phone", 390, 844))
PAGE = "http://127.0.0.1:8080/station"

# The fake camera: its picture for a snapshot, the same picture five times
# a second for a live stream.
FAKE_CAMERA = r'''
[ "$1" = -version ] && { echo "ffmpeg version fake-for-the-page"; exit 0; }
for a; do [ "$a" = mpjpeg ] && live=1; done
if [ -n "$live" ]; then
  size=$(wc -c < %(picture)s)
  while :; do
    printf -- '--frame\r\nContent-Type: image/jpeg\r\nContent-Length: %%d\r\n\r\n' "$size"
    cat %(picture)s
    printf '\r\n'
    sleep 0.2
  done
fi
cat %(picture)s
'''


class StationPageCase(unittest.TestCase):
    def open(self, page, width, height):
        self.before = {key: len(value) for key, value in page.do("seen").items()}
        self.assertEqual(page.do("open", url=PAGE, width=width, height=height), 200)
        page.do("waitText", selector="#scan-note", text="scanned")

    def assert_clean_load(self, page):
        """No console error, page error or request to another place since
        the page was opened."""
        for key, value in page.do("seen").items():
            self.assertEqual(value[self.before[key]:], [], key)

    def picture_size(self, page, selector):
        return tuple(page.do("eval", expression="(() => { const i = document.querySelector(%s);"
                             " return i ? [i.naturalWidth, i.naturalHeight] : null; })()"
                             % json.dumps(selector)) or ())


class WorkingStationPage(StationPageCase):
    def setUp(self):
        self.tools = tempfile.mkdtemp(prefix="velmora-page-")
        self.addCleanup(shutil.rmtree, self.tools, True)
        self.picture = os.path.join(self.tools, "picture.jpg")
        ffmpeg = fake_ffmpeg(self.tools, FAKE_CAMERA % {"picture": self.picture})
        self.workdir = os.path.join(self.tools, "service")
        os.mkdir(self.workdir)
        with open(os.path.join(self.workdir, "camera.json"), "w") as f:
            json.dump({"host": "127.0.0.1:8554", "user": "admin", "pass": PASSWORD}, f)
        self.service = Service(workdir=self.workdir, env={"FFMPEG_PATH": ffmpeg})
        self.addCleanup(self.service.stop)
        with open(self.picture, "wb") as f:
            f.write(get("/camera/sample").body)
        with open(self.picture, "rb") as f:
            self.size = jpeg_size(f.read())

    def test_service_camera_test_and_a_live_camera_code(self):
        code = camera_code("127.0.0.1:8554", "admin", PASSWORD)
        with BrowserPage() as page:
            for name, width, height in SIZES:
                with self.subTest(name):
                    self.open(page, width, height)
                    problems = page.do("waitText", selector="#problems", text="No problems found.")
                    self.assertEqual(problems.strip(), "No problems found.")
                    facts = page.do("text", selector="#service-facts")
                    self.assertIn("fake-for-the-page", facts)
                    self.assertIn("camera 127.0.0.1:8554, stream1", facts)
                    self.assert_clean_load(page)
                    page.screenshot("station-working-" + name)
                    self.assertFalse(page.overflows_sideways())

                    page.do("click", selector="#camera-test")
                    page.do("waitText", selector="#camera-test-result", text="camera.json test, ")
                    self.assertEqual(self.picture_size(page, "#camera-test-result img"), self.size)

                    page.do("fill", selector="#camera-code", value=code)
                    page.do("click", selector="#code-live")
                    page.do("waitText", selector="#code-result", text={"re": r"live, [3-9] pictures"})
                    self.assertEqual(self.picture_size(page, "#code-result img"), self.size)
                    page.do("click", selector="#code-snapshot")
                    page.do("waitText", selector="#code-snapshot-result", text="Snapshot, ")
                    self.assertEqual(self.picture_size(page, "#code-snapshot-result img"), self.size)
                    page.do("waitText", selector="#running-facts",
                            text="127.0.0.1:8554 stream1: 1 viewer")
                    page.screenshot("station-camera-" + name)
                    self.assertFalse(page.overflows_sideways())
                    page.do("click", selector="#code-stop")
                    page.do("waitText", selector="#code-result", text="stopped")

                    # The code stays in memory: not in the page's text, its
                    # address or its storage.
                    shown = page.do("eval", expression="document.body.innerText + location.href"
                                    " + JSON.stringify(localStorage) + JSON.stringify(sessionStorage)")
                    self.assertNotIn(code[4:], shown)
                    self.assertNotIn(PASSWORD, shown)
            self.assert_clean_load(page)


class StationWithProblemsPage(StationPageCase):
    """No ffmpeg, camera.json that does not read, no key."""

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="velmora-page-")
        self.addCleanup(shutil.rmtree, self.workdir, True)
        os.mkdir(os.path.join(self.workdir, "camera.key"))
        with open(os.path.join(self.workdir, "camera.json"), "w") as f:
            f.write('{"host": "10.0.0.9", "user": "admin", "pass": "%s",}' % PASSWORD)
        self.service = Service(workdir=self.workdir, env={"PATH": "/nonexistent"})
        self.addCleanup(self.service.stop)

    def test_problems_with_how_to_fix_them(self):
        with BrowserPage() as page:
            for name, width, height in SIZES:
                with self.subTest(name):
                    self.open(page, width, height)
                    problems = page.do("waitText", selector="#problems", text="ffmpeg was not found")
                    for told in ("ffmpeg was not found: camera pictures and streams cannot work.",
                                 "Put ffmpeg beside the velmora program or set FFMPEG_PATH.",
                                 "No camera key: cannot read camera key camera.key: read "
                                 "camera.key: is a directory.",
                                 "camera.json does not read: camera.json: ",
                                 'then press "Test camera.json".'):
                        self.assertIn(told, problems)
                    self.assertNotIn(PASSWORD, problems)
                    self.assert_clean_load(page)
                    page.screenshot("station-problems-" + name)
                    self.assertFalse(page.overflows_sideways())

                    page.do("click", selector="#camera-test")
                    error = page.do("waitText", selector="#camera-test-result",
                                    text="camera.json test failed: ")
                    self.assertNotIn(PASSWORD, error)
                    page.screenshot("station-camera-error-" + name)
                    self.assertFalse(page.overflows_sideways())
                    # The failed test's own reply is the only console error.
                    errors = page.do("seen")["consoleErrors"][self.before["consoleErrors"]:]
                    self.assertEqual(len(errors), 1, errors)
                    self.assertIn("the server responded with a status of", errors[0])


if __name__ == "__main__":
    unittest.main()

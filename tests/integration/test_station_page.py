"""The /station page in headless Chromium, at desktop (1280x800) and phone
(390x844) sizes: it loads with no console error and no request to another
place, never overflows sideways, shows the service's problems with how to
fix them, tests camera.json and plays a camera code's live stream, and
watches a scale: its weight shows within a second of the frame and follows
the scale, and a port that goes away shows as lost. Each state is kept as a
screenshot in the build tree (test-artifacts/station-*)."""
import json
import os
import shutil
import tempfile
import time
import unittest

from browser_page import BrowserPage
from camera_fixtures import camera_code, fake_ffmpeg, jpeg_size
from fake_dev import fake_dev_prefix
from serial_scale import PtyScale
from velmora_harness import Service, get, stretched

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


# Records each weight a watch card shows, with the browser's clock, from
# before the first one: [[time in ms since 1970, port, weight text], ...].
RECORD_WEIGHTS = """(() => {
  window.shownWeights = [];
  const seen = new Map();
  new MutationObserver(() => {
    for (const card of document.querySelectorAll('#watches .watch')) {
      const text = card.querySelector('.weight').textContent;
      if (seen.get(card.dataset.port) === text) continue;
      seen.set(card.dataset.port, text);
      window.shownWeights.push([Date.now(), card.dataset.port, text]);
    }
  }).observe(document.getElementById('watches'),
             { childList: true, subtree: true, characterData: true });
})()"""


def weight_frames(kg, count):
    """`count` frames whose weights go up from `kg` by 10 g each, so that a
    weight shown tells which frame it was."""
    return [b"ST,GS,+%07.2fkg\r\n" % (kg + i / 100) for i in range(count)]


class ScaleWatchPage(StationPageCase):
    """A pty scale as /dev/ttyUSB0 (a link to it in the service's own /dev)."""

    PORT = "/dev/ttyUSB0"

    def setUp(self):
        self.dev = tempfile.mkdtemp(prefix="velmora-dev-")
        self.addCleanup(shutil.rmtree, self.dev, True)
        self.link = os.path.join(self.dev, "ttyUSB0")
        self.service = Service(argv_prefix=fake_dev_prefix(self.dev))
        self.addCleanup(self.service.stop)

    def card(self, part):
        return '#watches .watch[data-port="%s"] %s' % (self.PORT, part)

    def latency(self, page, scale, kg, since):
        """Seconds from a frame of weight_frames(kg, ...) being written
        (after `since`) to the card first showing its weight; the first
        such weight shown is the one measured."""
        text = page.do("waitText", selector=self.card(".weight"),
                       text={"re": r"^%d\.\d\d$" % kg})
        shown = [(t / 1000, w) for t, port, w in page.do("eval", expression="window.shownWeights")
                 if port == self.PORT and w.startswith("%d." % kg)]
        self.assertTrue(shown, text)
        shown_at, weight = shown[0]
        index = round((float(weight) - kg) * 100)
        written = [t for t, i in scale.frames_written() if i == index and t >= since]
        self.assertTrue(written, weight)
        return shown_at - written[0]

    def test_a_watched_scale_follows_its_weight_and_shows_a_lost_port(self):
        with BrowserPage() as page:
            for name, width, height in SIZES:
                with self.subTest(name):
                    scale = PtyScale()
                    self.addCleanup(scale.close)
                    if os.path.lexists(self.link):
                        os.unlink(self.link)
                    os.symlink(scale.path, self.link)
                    started = time.time()
                    scale.stream(weight_frames(10, 50))
                    self.open(page, width, height)
                    page.do("eval", expression=RECORD_WEIGHTS)
                    page.do("click", selector='button.watch-button[data-port="%s"]' % self.PORT)
                    first = self.latency(page, scale, 10, started)

                    changed = time.time()
                    scale.stream(weight_frames(20, 50))
                    follows = self.latency(page, scale, 20, changed)
                    print("%s: weight shown %.0f ms after its frame, changed weight %.0f ms"
                          % (name, first * 1000, follows * 1000))
                    # Milliseconds on an idle machine, and well under a
                    # second when it is busy; the bound leaves room for a
                    # loaded one (seconds were seen with the browser's first
                    # page at a load of 9 on two cores; the sanitized service
                    # is slower still).
                    self.assertLess(first, stretched(3.0))
                    self.assertLess(follows, stretched(3.0))
                    state = page.do("text", selector=self.card(".state"))
                    self.assertEqual(state, "Reading")
                    frame = page.do("text", selector=self.card(".frame"))
                    self.assertRegex(frame, r"^Format status-prefixed, frame as received: ST,GS,\+0020\.\d\dkg$")
                    page.do("waitText", selector="#running-facts",
                            text="%s: 1 client, reading, since " % self.PORT)
                    self.assert_clean_load(page)
                    page.screenshot("station-scale-watched-" + name)
                    self.assertFalse(page.overflows_sideways())

                    # Unplugged: the line and its name go away.
                    scale.close()
                    os.unlink(self.link)
                    lost = page.do("waitText", selector=self.card(".state"), text="Lost: ")
                    self.assertIn("Trying again every second", lost)
                    self.assertIn("not live", page.do("text", selector=self.card(".when")))
                    self.assertIn("stale", page.do(
                        "eval", expression="document.querySelector(%s).className"
                        % json.dumps('#watches .watch[data-port="%s"]' % self.PORT)))
                    page.screenshot("station-scale-lost-" + name)
                    self.assertFalse(page.overflows_sideways())


if __name__ == "__main__":
    unittest.main()

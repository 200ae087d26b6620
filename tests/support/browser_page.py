"""Headless Chromium under the test's control: tests/browser/page_driver.mjs
takes one command at a time, so a test can change what the service sees
(a scale's weight, a port that goes away) between its steps in the page."""
import json
import os
import shutil
import subprocess

from velmora_harness import BUILD_DIR, SOURCE_DIR, end_line_driven

BROWSER_DIR = os.path.abspath(os.path.join(SOURCE_DIR, "tests", "browser"))
# Screenshots the tests keep, to be looked at.
ARTIFACTS = os.path.join(BUILD_DIR, "test-artifacts")


def missing_browser_tools():
    """What the browser tests need and this machine lacks."""
    return [what for what, ok in (
        ("node", shutil.which("node")),
        ("/usr/bin/chromium", os.access("/usr/bin/chromium", os.X_OK)),
        ("playwright-core (scripts/install-deps installs it)",
         os.path.isdir(os.path.join(BROWSER_DIR, "node_modules", "playwright-core"))))
        if not ok]


class BrowserPage:
    def __init__(self, origin="http://127.0.0.1:8080"):
        missing = missing_browser_tools()
        if missing:
            raise RuntimeError("missing for the browser test: " + ", ".join(missing))
        self.proc = subprocess.Popen(["node", os.path.join(BROWSER_DIR, "page_driver.mjs"), origin],
                                     cwd=BROWSER_DIR, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def do(self, command, **args):
        """Runs one command; its value, or AssertionError with the driver's
        error text."""
        args["do"] = command
        self.proc.stdin.write(json.dumps(args) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the browser driver ended (exit status %s)" % self.proc.poll())
        answer = json.loads(line)
        if not answer["ok"]:
            raise AssertionError(answer["error"])
        return answer["value"]

    def screenshot(self, name):
        """Saves the whole page as test-artifacts/NAME.png in the build tree."""
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name + ".png")
        self.do("screenshot", path=path)
        return path

    def overflows_sideways(self):
        return self.do("eval", expression="document.documentElement.scrollWidth > window.innerWidth")

    def close(self):
        end_line_driven(self.proc, 20)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

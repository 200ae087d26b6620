// Debian's headless Chromium, remote-controlled line by line: a test sends
// one JSON command per line on stdin and reads one JSON answer per line on
// stdout ({"ok": true, "value": ...} or {"ok": false, "error": "..."}), so
// that it can change what the service sees (a scale's weight, a port that
// goes away) between the steps it takes in the page.
//
// Usage: node page_driver.mjs <origin of the service>
// Commands ({"do": NAME, ...}):
//   open {url, width, height}     a new page at that size; answers the status
//   viewport {width, height}
//   click {selector}
//   fill {selector, value}
//   waitText {selector, text, timeout}  until the element's text holds `text`
//                                 (a string, or {"re": "..."}); answers the text
//   text {selector}               the element's text
//   eval {expression}             a JavaScript expression's value
//   screenshot {path}             the whole page, as PNG
//   seen                          the console errors, page errors and requests
//                                 to any other origin since the start
import { launchChromium } from './chromium.mjs';
import { createInterface } from 'node:readline';

const origin = new URL(process.argv[2]).origin;
const { context, close } = await launchChromium();
const seen = { consoleErrors: [], pageErrors: [], outsideRequests: [] };
context.on('request', (request) => {
  const url = request.url();
  if (!url.startsWith('data:') && !url.startsWith('blob:') && new URL(url).origin !== origin)
    seen.outsideRequests.push(url);
});
let page = null;

function watch(p) {
  p.on('console', (message) => {
    if (message.type() === 'error') seen.consoleErrors.push(message.text());
  });
  p.on('pageerror', (error) => seen.pageErrors.push(String(error)));
}

function textMatches(text, wanted) {
  return typeof wanted === 'string' ? text.includes(wanted) : new RegExp(wanted.re).test(text);
}

const commands = {
  async open({ url, width, height }) {
    if (page) await page.close();
    page = await context.newPage();
    watch(page);
    await page.setViewportSize({ width, height });
    const response = await page.goto(url);
    return response.status();
  },
  async viewport({ width, height }) {
    await page.setViewportSize({ width, height });
  },
  async click({ selector }) {
    await page.click(selector);
  },
  async fill({ selector, value }) {
    await page.fill(selector, value);
  },
  async waitText({ selector, text, timeout }) {
    const deadline = Date.now() + (timeout || 10000);
    let last = '';
    for (;;) {
      last = await page.locator(selector).innerText().catch(() => '');
      if (textMatches(last, text)) return last;
      if (Date.now() > deadline) throw new Error(`${selector} did not show ${JSON.stringify(text)}; it shows ${JSON.stringify(last)}`);
      await page.waitForTimeout(25);
    }
  },
  async text({ selector }) {
    return page.locator(selector).innerText();
  },
  async eval({ expression }) {
    return page.evaluate(expression);
  },
  async screenshot({ path }) {
    await page.screenshot({ path, fullPage: true });
  },
  async seen() {
    return seen;
  },
};

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  if (!line.trim()) continue;
  const command = JSON.parse(line);
  let answer;
  try {
    answer = { ok: true, value: (await commands[command.do](command)) ?? null };
  } catch (error) {
    answer = { ok: false, error: String(error && error.message || error) };
  }
  process.stdout.write(JSON.stringify(answer) + '\n');
}
await close();

// Uses the code page like a person would, in Debian's headless Chromium:
// fills in the form, submits it, reads the value to paste, saves a
// screenshot, and follows the snapshot test link.
//
// Usage: node encrypt_page.mjs <page url> <camera address> <user> <password> <screenshot.png>
// Prints one JSON object with what it saw.
import { launchChromium } from './chromium.mjs';

const [pageUrl, camera, user, password, screenshot] = process.argv.slice(2);

const { context, close } = await launchChromium({ viewport: { width: 420, height: 900 } });
const seen = {};
try {
  const page = context.pages()[0] || await context.newPage();
  const form = await page.goto(pageUrl);
  seen.formStatus = form.status();

  await page.fill('#host', camera);
  await page.fill('#user', user);
  await page.fill('#pass', password);
  const [result] = await Promise.all([
    page.waitForNavigation(),
    page.click('button[type=submit]'),
  ]);
  seen.resultStatus = result.status();
  seen.value = await page.inputValue('#value');
  seen.host = await page.inputValue('#host');
  seen.user = await page.inputValue('#user');
  seen.pass = await page.inputValue('#pass');
  seen.error = await page.locator('p.error').count();

  // Clicking the text area selects the whole value, ready to copy.
  await page.click('#value');
  seen.selected = await page.evaluate(() => {
    const area = document.getElementById('value');
    return area.value.substring(area.selectionStart, area.selectionEnd);
  });
  await page.screenshot({ path: screenshot, fullPage: true });

  const snapshotLink = page.locator('a', { hasText: 'snapshot' }).first();
  seen.snapshotHref = await snapshotLink.getAttribute('href');
  const [picture, response] = await Promise.all([
    context.waitForEvent('page'),
    context.waitForEvent('response', (r) => r.url().includes('/camera/snapshot')),
    snapshotLink.click(),
  ]);
  seen.snapshotStatus = response.status();
  seen.snapshotType = response.headers()['content-type'];
  await picture.waitForLoadState();
  seen.pictureSize = await picture.evaluate(() => {
    const img = document.querySelector('img');
    return img ? [img.naturalWidth, img.naturalHeight] : null;
  });
} finally {
  await close();
}
console.log(JSON.stringify(seen));

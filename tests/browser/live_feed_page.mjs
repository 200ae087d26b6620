// A page of another origin reads the live scale feed through the browser's
// EventSource, in Debian's headless Chromium, as a station's web app would.
//
// Usage: node live_feed_page.mjs <page url> <feed url> <weights wanted> <time limit ms>
// Prints one JSON object: the weights and states received, how many errors
// came and the EventSource's readyState at the end.
import { launchChromium } from './chromium.mjs';

const [pageUrl, feedUrl, wanted, limit] = process.argv.slice(2);

const { context, close } = await launchChromium();
let seen;
try {
  const page = context.pages()[0] || await context.newPage();
  await page.goto(pageUrl);
  seen = await page.evaluate(([url, wanted, limit]) => new Promise((resolve) => {
    const seen = { origin: location.origin, weights: [], states: [], errors: 0 };
    const source = new EventSource(url);
    const done = () => {
      seen.readyState = source.readyState;
      source.close();
      resolve(seen);
    };
    source.addEventListener('weight', (e) => {
      seen.weights.push({ id: e.lastEventId, data: JSON.parse(e.data) });
      if (seen.weights.length >= wanted) done();
    });
    source.addEventListener('state', (e) => seen.states.push(JSON.parse(e.data).state));
    source.onerror = () => {
      seen.errors += 1;
      // A refused cross-origin read closes the source for good.
      if (source.readyState === EventSource.CLOSED) done();
    };
    setTimeout(done, limit);
  }), [feedUrl, Number(wanted), Number(limit)]);
} finally {
  await close();
}
console.log(JSON.stringify(seen));

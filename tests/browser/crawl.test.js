// The catalog as a new user meets it: starting at the default document and
// following only links, every page reached answers without an error, shows
// no raw text key, and every picture it shows has content; among the pages
// are a product's list and a part's detail page. Breadth first, a few levels
// deep and with a cap on the pages, so the whole run stays short.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const MAX_DEPTH = 4;
const MAX_PAGES = 220;
// Links a crawl must not follow: a logout or a server stop changes what the
// next pages see, and the mail form of a forgotten password sends mail.
const SKIP = [/PageType=Logout/i, /xQELSingleUserTerminate/i, /UsernamePasswordForgotten/i];
// A text key is "~" and a name, standing alone in the page's text.
const RAW_KEY = /(^|[\s(>"'])~[A-Za-z][A-Za-z0-9_]{2,}/m;

function pageKey(url) {
  const u = new URL(url);
  u.hash = '';
  return u.toString();
}

test('every page reachable from the default document works', { timeout: 600000 }, env.pageTest(async (page) => {
  const origin = new URL(env.url('/')).origin;
  const start = env.url('/xQEL/');
  const seen = new Set([pageKey(start)]);
  const pictures = new Map();  // address -> the page that shows it
  const queue = [{ url: start, depth: 0, from: '(start)' }];
  const problems = [];
  const visited = [];

  while (queue.length && visited.length < MAX_PAGES) {
    const { url, depth, from } = queue.shift();
    const response = await page.goto(url, { waitUntil: 'domcontentloaded' }).catch((e) => ({ error: e }));
    if (!response || response.error) {
      // A download (a PDF, a CSV file) is no page: fetch it instead.
      const r = await page.request.get(url);
      if (!r.ok() || (await r.body()).length === 0) problems.push(`${url} (from ${from}): status ${r.status()}, empty`);
      continue;
    }
    visited.push(url);
    const status = response.status();
    const type = response.headers()['content-type'] || '';
    if (status >= 400) problems.push(`${url} (from ${from}): status ${status}`);
    if (!type.startsWith('text/html')) {
      if ((await response.body()).length === 0) problems.push(`${url} (from ${from}): empty ${type}`);
      continue;
    }
    const facts = await page.evaluate(() => ({
      error: document.querySelector('p.error[data-code]') ? document.title + ': ' + document.querySelector('h1').textContent : '',
      text: document.body ? document.body.innerText : '',
      links: [...document.querySelectorAll('a[href]')].map((a) => a.href),
      images: [...document.querySelectorAll('img[src]')].map((i) => i.src),
    }));
    if (facts.error) problems.push(`${url} (from ${from}): error page ${facts.error}`);
    const raw = facts.text.match(RAW_KEY);
    if (raw) problems.push(`${url} (from ${from}): raw text key ${raw[0].trim()}`);
    for (const src of facts.images) if (!pictures.has(src)) pictures.set(src, url);
    if (depth >= MAX_DEPTH) continue;
    for (const href of facts.links) {
      if (!href.startsWith(origin) || SKIP.some((re) => re.test(href))) continue;
      const key = pageKey(href);
      if (seen.has(key)) continue;
      seen.add(key);
      queue.push({ url: key, depth: depth + 1, from: url });
    }
  }

  for (const [src, shownOn] of pictures) {
    if (!src.startsWith(origin)) continue;
    const r = await page.request.get(src);
    const body = await r.body();
    if (!r.ok() || body.length === 0) problems.push(`picture ${src} (on ${shownOn}): status ${r.status()}, ${body.length} bytes`);
  }

  assert.deepEqual(problems, [], `${visited.length} pages crawled`);
  // By clicking alone a new user gets to products and to a part.
  assert.ok(visited.some((u) => /xR=QEL3WebMainV1&CurrentNode=\d+/.test(u)), 'no product list reached');
  assert.ok(visited.some((u) => /xR=QEL3WebDetailViewV1&PartNo=\d+/.test(u)), 'no part detail reached');
  assert.ok(visited.length > 50, `only ${visited.length} pages reached`);
}));

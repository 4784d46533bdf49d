// The main screen of a German session: German texts on every page of it.
// The browser's session speaks the language its first request sets.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const main = (query) => env.url('/xQEL/xQEL.asp?xR=QEL3WebMainV1' + (query || ''));

test('a German session gets German texts, also on the next page', env.pageTest(async (page) => {
  await page.goto(main('&CurrentNode=18&xL=DE'));
  assert.equal(await page.getAttribute('html', 'lang'), 'de');
  await h.expectText(page, 'table.products th:nth-child(2) a', 'Teilenummer');
  await h.expectText(page, '.main-tree summary', 'Kategorien');
  await page.click('.pager .page-next');
  await h.expectText(page, '.pager .page-of', 'Seite 2 von 3');
  await page.click('.catalog-tree a[data-node-id="17"]');
  await page.waitForSelector('.tiles .tile-link[data-node-id="18"]');
  await h.expectText(page, '.tiles .tile-link[data-node-id="18"] .tile-name', 'Gerade Einschraubverschraubungen');
  // A tile's product count, where the catalogue gives one.
  for (const count of await page.locator('.tiles .tile .count').allTextContents()) assert.match(count, /^\d+ Produkte$/);
}));

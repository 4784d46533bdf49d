// The tree's texts follow the session's language, which the browser's first
// page sets.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

test('German texts for a German session, also on the next page', env.pageTest(async (page) => {
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebTreeV1&CurrentNode=1&xL=DE'));
  assert.equal(await h.text(page, '.catalog-tree [aria-current="page"]'), 'Zylinder');
  assert.equal(await page.getAttribute('html', 'lang'), 'de');
  await page.click('.catalog-tree a[data-node-id="2"]');
  await h.expectText(page, '.catalog-tree [aria-current="page"]', 'Rundzylinder');
  const links = await h.texts(page, '.catalog-tree a');
  assert.ok(links.includes('Rundzylinder RZ, Ø 8–20 mm'), links.join(' | '));
}));

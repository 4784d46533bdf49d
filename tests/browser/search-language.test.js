// The search in a German session: the browser's session speaks the
// language its first page sets.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

test('a German session searches the German texts', env.pageTest(async (page) => {
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebSearchV1&xL=DE'));
  await page.fill('#search-box-text', 'Zylinder');
  await Promise.all([page.waitForNavigation(), page.click('.search-box button[type=submit]')]);
  assert.equal(await page.getAttribute('html', 'lang'), 'de');
  const german = await h.texts(page, '.hit-node .hit-link');
  assert.ok(german.includes('Zylinder'), german.join(' | '));
  // The last searches are offered again, as text.
  const last = await h.texts(page, '.last-search-list button');
  assert.equal(last[0], 'Zylinder');
}));


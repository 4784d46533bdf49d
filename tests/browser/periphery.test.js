// The small pages of the sample installation in a real browser: the system
// information page with the figures of the running server, the online gate
// and the TRL node list with its download.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);

// The value cell of a row of one of the page's tables.
async function cell(p, table, label) {
  return (await p.locator(`#${table} tr`, { has: p.locator('th', { hasText: label }) }).locator('td').innerText()).trim();
}

test('the system information page shows the running server', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebInfoV1&xL=ENGB'));
  await h.expectText(p, 'h1', 'System information');
  assert.equal(await cell(p, 'system', 'Host'), os.hostname().toUpperCase());
  assert.equal(await cell(p, 'system', 'Client address'), '127.0.0.1');
  assert.equal(await cell(p, 'system', 'Program folder'), fs.realpathSync(env.server.root));
  assert.match(await cell(p, 'system', 'Server time'), /\d/);
  assert.equal(await cell(p, 'system', 'Oracle data source'), 'ORCL');
  // The program with its build version, and the libraries it has loaded.
  const versions = await h.texts(p, '#versions td:first-child');
  assert.ok(versions.includes('xQELServer'), versions.join(' | '));
  assert.ok(versions.some((n) => n.startsWith('libxml2.so')), versions.join(' | '));
  const program = p.locator('#versions tr', { has: p.locator('td', { hasText: /^xQELServer$/ }) });
  assert.match(await program.locator('td').nth(1).innerText(), /^1\.0\.0\.0\*?$/);
  assert.equal(await p.locator('#profile tr').count(), 17);
}));

test('the online gate shows the offline notice with an allowed link only', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebOnlineGateV1&app=link&url=' + encodeURIComponent('https://www.example.com/news') + '&xL=ENGB'));
  await h.expectText(p, 'h1', 'This page needs the internet');
  assert.equal(await p.locator('#gate-link').getAttribute('href'), 'https://www.example.com/news');
  await p.goto(page('xR=QEL3WebOnlineGateV1&app=link&url=' + encodeURIComponent('https://evil.example.net/') + '&xL=ENGB'));
  assert.equal(await p.locator('#gate-link').count(), 0);
  assert.equal(await p.locator('.form-message.error').count(), 1);
}));

test('the TRL node list offers its download', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebTrlList&xL=ENGB'));
  const ids = await h.texts(p, 'table.grid td:first-child');
  assert.equal(ids.length, 29);
  const [download] = await Promise.all([p.waitForEvent('download'), p.click('#trl-download')]);
  assert.equal(download.suggestedFilename(), 'TreeNodeList.csv');
}));

test('the information page and the node list stay within a phone\'s width', env.pageTest(async (p) => {
  await p.setViewportSize({ width: 390, height: 844 });
  for (const query of ['xR=QEL3WebInfoV1&xL=ENGB', 'xR=QEL3WebTrlList&xL=ENGB']) {
    await p.goto(page(query));
    await p.waitForLoadState('load');
    const width = await p.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `${query} is ${width} px wide`);
  }
}));

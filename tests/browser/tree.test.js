// The catalogue tree page of the sample installation in a real browser.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const treePage = (node, lang) => env.url(`/xQEL/xQEL.asp?xR=QEL3WebTreeV1&CurrentNode=${node}&xL=${lang}`);
const currentNode = (page) => h.text(page, '.catalog-tree [aria-current="page"]');

test('the tree shows the path to a chosen node and its children', env.pageTest(async (page) => {
  await page.goto(treePage(2, 'ENGB'));
  assert.equal(await currentNode(page), 'Round cylinders');
  // Its ancestors stay open above it, its children are listed below it.
  const links = await h.texts(page, '.catalog-tree a');
  assert.deepEqual(links.slice(0, 3), ['Product catalogue', 'Cylinders', 'Round cylinders']);
  assert.ok(links.includes('Round cylinders RZ, bore 8–20 mm'), links.join(' | '));
  assert.ok(links.includes('Round cylinders RZL, bore 32–50 mm'), links.join(' | '));
}));

test('opening a node shows its children', env.pageTest(async (page) => {
  await page.goto(treePage(0, 'ENGB'));
  let links = await h.texts(page, '.catalog-tree a');
  assert.ok(links.includes('Valves') && !links.includes('Solenoid valves'), links.join(' | '));
  await page.click('.catalog-tree a[data-node-id="10"]');
  await h.expectText(page, '.catalog-tree [aria-current="page"]', 'Valves');
  links = await h.texts(page, '.catalog-tree li.open > ul > li > a');
  assert.ok(links.includes('Solenoid valves'), links.join(' | '));
}));

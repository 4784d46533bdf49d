// Finding parts in a real browser: the search box, the result page and the
// property search of the sample installation (the browser's session speaks
// English here, set by the first page; search-language.test.js has the German one).
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const searchPage = (lang, query = '') =>
  env.url(`/xQEL/xQEL.asp?xR=QEL3WebSearchV1&xL=${lang}&QueryString=${encodeURIComponent(query)}`);
const propertyPage = (node, lang) =>
  env.url(`/xQEL/xQEL.asp?xR=QEL3WebPropertySearchV1&PropertySearchNodeId=${node}&xL=${lang}`);

async function search(page, text) {
  await page.fill('#search-box-text', text);
  await Promise.all([page.waitForNavigation(), page.click('.search-box button[type=submit]')]);
}

test('a word typed into the search box lists groups in the session language and leads to one', env.pageTest(async (page) => {
  await page.goto(searchPage('ENGB'));
  await search(page, 'cylinders');
  const hits = await h.texts(page, '.hit-node .hit-link');
  assert.ok(hits.includes('Cylinders'), hits.join(' | '));
  assert.ok(Number(await h.text(page, '#hit-count')) > 1);
  await Promise.all([page.waitForNavigation(), page.click('.hit-node .hit-link >> text="Cylinders"')]);
  await h.expectText(page, '.catalog-tree [aria-current="page"]', 'Cylinders');
}));

test('a part number leads straight to its part; markup in the text stays text', env.pageTest(async (page) => {
  await page.goto(searchPage('ENGB'));
  await search(page, '1530101');
  assert.deepEqual(await h.texts(page, '.hit-part .hit-partno'), ['1530101']);
  // The part's link opens its detail page.
  const href = await page.getAttribute('.hit-part .hit-link', 'href');
  assert.ok(href.endsWith('xR=QEL3WebDetailViewV1&PartNo=1530101'), href);

  await page.goto(searchPage('ENGB'));
  await search(page, '<i>nothing</i> & more');
  assert.equal(await page.locator('main i').count(), 0);
  assert.ok((await h.text(page, 'h1')).includes('<i>nothing</i> & more'));
  assert.ok(await page.locator('#no-hits').isVisible());
}));

test('the property search narrows the products step by step', env.pageTest(async (page) => {
  await page.goto(propertyPage(2, 'ENGB'));
  assert.equal(await h.text(page, '#ps-count'), '8');
  await Promise.all([page.waitForNavigation(),
    page.click('.ps-text[data-feature="PS_THREAD"] button >> text="M5"')]);
  assert.equal(await h.text(page, '#ps-count'), '2');
  await page.fill('#ps-PS_BORE', '>= 10');
  await Promise.all([page.waitForNavigation(),
    page.click('.ps-number[data-feature="PS_BORE"] button[type=submit]')]);
  assert.equal(await h.text(page, '#ps-count'), '1');
  assert.ok((await h.text(page, '#ps-summary')).includes('M5'));
  // The products found are listed as products are: number, type, designation.
  await Promise.all([page.waitForNavigation(), page.click('#ps-show')]);
  assert.deepEqual(await h.texts(page, 'table.products td.partno'), ['1530102']);
  assert.deepEqual(await h.texts(page, 'table.products td.type'), ['RZ-10-40-A']);
  assert.match(await h.text(page, 'table.products td.type + td'), /bore 10 mm/);
}));

test('the pages fit a phone-sized screen', env.pageTest(async (page) => {
  await page.setViewportSize({ width: 360, height: 740 });
  for (const url of [searchPage('ENGB', 'cylinders'), propertyPage(17, 'DE')]) {
    await page.goto(url);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 360, `${url}: ${width}`);
  }
}));

// The catalogue's main screen in a browser: clicking down the tree fills
// the list with the child groups, then with a page of products that can be
// paged and sorted; a phone-sized screen needs no sideways scrolling; the
// texts are the English session's (German: browse-german; the first start:
// browse-first-start).
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const main = (query) => env.url('/xQEL/xQEL.asp?xR=QEL3WebMainV1' + (query || ''));

test('clicking down the tree: tiles, then products that page and sort', env.pageTest(async (page) => {
  await page.goto(main('&xL=ENGB'));
  await page.click('.catalog-tree a[data-node-id="16"]');
  await page.waitForSelector('.tiles .tile-link[data-node-id="17"]');
  assert.deepEqual(await page.$$eval('.tiles .tile-link', (as) => as.map((a) => a.dataset.nodeId)), ['17', '21']);
  await page.click('.tiles .tile-link[data-node-id="17"]');
  await page.waitForSelector('.tiles .tile-link[data-node-id="18"]');
  assert.deepEqual(await page.$$eval('.tiles .tile-link', (as) => as.map((a) => a.dataset.nodeId)), ['18', '19', '20']);
  await page.click('.tiles .tile-link[data-node-id="18"]');
  await page.waitForSelector('table.products tbody tr');
  assert.equal(await page.locator('table.products tbody tr').count(), 20);
  await h.expectText(page, '.pager .page-of', 'Page 1 of 3');
  // The tree follows the list.
  assert.equal(await page.getAttribute('.catalog-tree [aria-current="page"]', 'data-node-id'), '18');

  await page.click('.pager .page-last');
  await h.expectText(page, '.pager .page-of', 'Page 3 of 3');
  assert.equal(await page.locator('table.products tbody tr').count(), 5);

  await page.click('a.sort[data-sort="PartNo"]');
  await page.waitForSelector('th[aria-sort="ascending"]');
  assert.equal(await h.text(page, 'table.products tbody tr:first-child td.partno'), '3710101');
  await page.click('a.sort[data-sort="PartNo"]');
  await page.waitForSelector('th[aria-sort="descending"]');
  assert.equal(await h.text(page, 'table.products tbody tr:first-child td.partno'), '3710145');
  await page.click('.pager .page-next');
  await h.expectText(page, '.pager .page-of', 'Page 2 of 3');
  assert.equal(await h.text(page, 'table.products tbody tr:first-child td.partno'), '3710125');
}));

test('the keyboard reaches the list, and a phone-sized screen has no sideways scroll', env.pageTest(async (page) => {
  await page.setViewportSize({ width: 360, height: 740 });
  await page.goto(main('&CurrentNode=18&xL=ENGB'));
  await page.waitForSelector('table.products tbody tr');
  for (const url of [main('&CurrentNode=18'), main('&CurrentNode=0'), main('&CurrentNode=17'),
    env.url('/xQEL/xQEL.asp?xR=QEL3WebStartPageV1')]) {
    await page.goto(url);
    const [scroll, client] = await page.evaluate(() => [document.documentElement.scrollWidth,
      document.documentElement.clientWidth]);
    assert.ok(scroll <= client, `${url}: ${scroll} > ${client}`);
  }
  await page.goto(main('&CurrentNode=17'));
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.className), 'skip-link');
  await page.keyboard.press('Enter');
  for (let i = 0; i < 3; i += 1) await page.keyboard.press('Tab');
  const focused = await page.evaluate(() => document.activeElement.closest('.list-view') !== null);
  assert.ok(focused, 'the keyboard reaches the list view after the skip link');
}));

test('an English session gets English texts', env.pageTest(async (page) => {
  await page.goto(main('&CurrentNode=18&xL=ENGB'));
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  await h.expectText(page, 'table.products th:nth-child(2) a', 'Part number');
  await h.expectText(page, '.main-tree summary', 'Categories');
}));

// Every count says how many products its list shows, one product in the
// singular: the compact cylinders KZ list 4, and the tree and the tiles say 4,
// however the list is sorted.
test('counts are of what the lists show, one product in the singular', env.pageTest(async (page) => {
  const count = (id) => page.locator(`.catalog-tree a[data-node-id="${id}"] + .count`).innerText();
  for (const [lang, one, three, four] of [
    ['ENGB', ['(1 Product)', '1 product'], ['(3 Products)', '3 products'], ['(4 Products)', '4 products']],
    ['DE', ['(1 Produkt)', '1 Produkt'], ['(3 Produkte)', '3 Produkte'], ['(4 Produkte)', '4 Produkte']]]) {
    await page.goto(main(`&CurrentNode=27&xL=${lang}`));
    assert.equal(await count(29), one[0]);
    assert.equal(await count(28), three[0]);
    assert.equal(await page.locator('.tiles .tile-link[data-node-id="29"] ~ .count').innerText(), one[1]);
    await page.goto(main(`&CurrentNode=29&xL=${lang}`));
    await h.expectText(page, '.list-count', one[1]);
    await page.goto(main(`&CurrentNode=5&xL=${lang}`));
    assert.equal(await page.locator('.tiles .tile-link[data-node-id="6"] ~ .count').innerText(), four[1]);
    for (const sort of ['', '&SortBy=PartNo&SortDirection=up', '&SortBy=Designation&SortDirection=down']) {
      await page.goto(main(`&CurrentNode=6&xL=${lang}${sort}`));
      assert.equal(await count(6), four[0], sort);
      await h.expectText(page, '.list-count', four[1]);
      assert.equal(await page.locator('table.products tbody tr').count(), 4, sort);
    }
  }
}));

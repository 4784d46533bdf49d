// A guest fills a basket three ways (the add control of a product list, a
// part's page, the basket's quick add) without seeing prices, then logs in:
// every row carries the user's price, the page's total is the sum of the
// rows, and the exported file carries the same figures.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

// "1.234,56" -> 123456 (minor units).
const cents = (text) => Number(text.replace(/[^\d-]/g, ''));

test('a guest basket is priced for the user who logs in, on the page and in the export', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/'));

  // A fitting from the product list of straight push-in fittings.
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebListViewV1&CurrentNode=18'));
  const fitting = p.locator('table.products tbody tr', { has: p.locator('td.partno a:text-is("3710101")') });
  await fitting.getByLabel('Quantity').fill('20');
  await fitting.getByRole('button', { name: 'Add to basket' }).click();
  await p.locator('#basket-title').waitFor();
  assert.equal(await p.locator('#basket-total').count(), 0, 'a guest sees no prices');

  // A cylinder from its own page.
  await h.openCatalogue(p, env.url);
  await p.locator('a.tile-link', { hasText: /^Cylinders$/ }).click();
  await p.locator('a.tile-link', { hasText: /^Round cylinders$/ }).click();
  await p.locator('a.tile-link', { hasText: /bore 32/ }).click();
  await p.locator('table.products tbody tr', { hasText: 'bore 32 mm' }).locator('td.partno a').click();
  await h.expectText(p, 'dd.partno', '1530201');
  await p.getByLabel('Quantity').fill('2');
  await h.addFromPartPage(p);
  await p.locator('#basket-result').waitFor();
  await p.getByRole('link', { name: 'Show the basket' }).click();
  await p.locator('#basket-title').waitFor();

  // A tube by its number, in metres, on the basket page.
  await p.locator('#add-partno').fill('3820101');
  await p.locator('#add-quantity').fill('50');
  await p.getByRole('button', { name: 'Add', exact: true }).click();
  await p.locator('tr.basket-row[data-part-no="3820101"]').waitFor();

  // Log in from the page header and come back to the basket.
  await p.getByRole('link', { name: 'Log in' }).first().click();
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await Promise.all([p.waitForNavigation(), p.getByRole('button', { name: 'Log in' }).click()]);
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebShopV1'));
  await p.locator('#basket-title').waitFor();

  const rows = p.locator('tr.basket-row');
  assert.deepEqual((await rows.evaluateAll((trs) => trs.map((tr) => tr.dataset.partNo))).sort(),
    ['1530201', '3710101', '3820101']);
  const totals = (await h.texts(p, 'tr.basket-row td.basket-row-total')).map((t) => t.trim());
  assert.equal(totals.length, 3);
  for (const t of totals) assert.match(t, /^[\d.]+,\d\d$/, `a priced row, not "${t}"`);
  for (const t of totals) assert.notEqual(cents(t), 0);
  const pageTotal = await h.text(p, '#basket-total');
  assert.match(pageTotal, /^[\d.]+,\d\d EUR$/);
  const sum = totals.reduce((s, t) => s + cents(t), 0);
  assert.equal(cents(pageTotal), sum, 'the total is the sum of the rows');

  // The export: the same rows and the same sum.
  const [download] = await Promise.all([p.waitForEvent('download'),
    p.getByRole('link', { name: 'Export', exact: true }).click()]);
  const lines = fs.readFileSync(await download.path(), 'latin1').split('\r\n').filter((l) => l !== '');
  const cells = (line) => line.split(';').map((c) => c.replace(/^"|"$/g, ''));
  const head = cells(lines[0]);
  const total = head.indexOf('Total price');
  assert.ok(total >= 0, `a total column in ${lines[0]}`);
  const exported = lines.slice(1).map(cells);
  assert.equal(exported.length, 3);
  assert.equal(exported.reduce((s, c) => s + cents(c[total]), 0), sum, 'the export carries the same figures');
}));

test('a quantity that is no whole number above 0 goes in as 1, and the page says so', env.pageTest(async (p) => {
  const taken = 'A quantity must be a whole number of at least 1. The quantity 1 was taken for:';
  // Forms sent without the browser's own checks, as any client may send them.
  const unchecked = () => p.evaluate(() => document.querySelectorAll('form').forEach((f) => { f.noValidate = true; }));

  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=1530201'));
  await unchecked();
  await p.getByLabel('Quantity').fill('0');
  await h.addFromPartPage(p, { before: unchecked });
  await h.expectText(p, '#basket-result .form-message', `${taken} 1530201 ("0")`);

  await p.getByRole('link', { name: 'Show the basket' }).click();
  await p.locator('#basket-title').waitFor();
  await unchecked();
  await p.locator('#add-partno').fill('1530101');
  await p.locator('#add-quantity').fill('-1');
  await p.getByRole('button', { name: 'Add', exact: true }).click();
  await h.expectText(p, '.form-message', `${taken} 1530101 ("-1")`);
  assert.equal(await p.getByLabel('Quantity 1530101').inputValue(), '1');

  await unchecked();
  await p.getByLabel('Quantity 1530201').fill('');
  await p.getByRole('button', { name: 'Update basket' }).click();
  await h.expectText(p, '.form-message', `${taken} 1530201 ("")`);
  assert.equal(await p.getByLabel('Quantity 1530201').inputValue(), '1');
}));

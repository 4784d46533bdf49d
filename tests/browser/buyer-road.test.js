// A buyer's whole road, by clicking from the default page: a guest finds parts
// by the search, the catalogue's tiles and the basket's quick add, logs in and
// sees every row priced, saves the basket and opens it again, exports it,
// prints it, orders it (summary, PDF and report) and sends the order. The
// totals of the export and of every PDF are the page's; Reload and Back on
// the pages that follow a post neither add nor send again, and the language
// switch keeps the buyer on the basket and the order.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { test } = require('node:test');
const h = require('./harness');
const { startServerWithMail } = require('./smtp-server');

const env = h.suite({
  // Anna orders directly.
  server: () => startServerWithMail({
    prepare: (root) => h.setProfileValues(root, 11, { sysWithDirectOrder: '1',
      regEMailShopDirectSender: 'shop@example.com', regEMailShopDirectReceiver: 'orders@example.com' }),
  }),
});
const mails = () => env.server.smtp.messages;

// "1.234,56" -> 123456 (minor units).
const cents = (text) => Number(text.replace(/[^\d-]/g, ''));

const start = (p) => h.openCatalogue(p, env.url);

async function basketRows(p) {
  return (await p.locator('tr.basket-row').evaluateAll((trs) => trs.map((tr) => tr.dataset.partNo))).sort();
}

test('a guest\'s basket to a sent order, with the same total on every page, file and print', env.pageTest(async (p) => {
  await start(p);

  // By the search: a fitting's part page, 20 of it (two packing units).
  await p.getByLabel('Search the catalogue').fill('SG-6-G18');
  await h.navigation(p, () => p.getByRole('button', { name: 'Find' }).click());
  await h.navigation(p, () => p.locator('a.hit-link', { hasText: '3710111' }).click());
  await h.expectText(p, 'dd.partno', '3710111');
  await p.getByLabel('Quantity').fill('20');
  await h.addFromPartPage(p);
  await p.locator('#basket-result').waitFor();
  const added = await h.text(p, '#basket-result');

  // Reload and Back on the add result add nothing again; Back leads to the order dialog.
  await h.navigation(p, () => p.reload());
  await p.locator('#basket-result').waitFor();
  await h.navigation(p, () => p.goBack());
  await p.locator('#order-dialog').waitFor();
  await h.navigation(p, () => p.goForward());
  await p.locator('#basket-result').waitFor();
  assert.equal(await h.text(p, '#basket-result'), added);

  // Through the catalogue's tiles and its tree to a product list: 30 of a straight fitting.
  await start(p);
  await h.navigation(p, () => p.locator('a.tile-link', { hasText: /^Tubes and fittings$/ }).click());
  await h.navigation(p, () => p.locator('a.tile-link', { hasText: /^Push-in fittings$/ }).click());
  await h.navigation(p, () => p.locator('.tree-toggle a', { hasText: /^Straight male connectors$/ }).click());
  const fitting = p.locator('table.products tbody tr', { has: p.locator('td.partno a:text-is("3710101")') });
  await fitting.getByLabel('Quantity').fill('30');
  await h.navigation(p, () => fitting.getByRole('button', { name: 'Add to basket' }).click());
  await p.locator('#basket-title').waitFor();

  // The basket's quick add: 100 m of tube by its number.
  await p.locator('#add-partno').fill('3820101');
  await p.locator('#add-quantity').fill('100');
  await h.navigation(p, () => p.getByRole('button', { name: 'Add', exact: true }).click());
  await p.locator('tr.basket-row[data-part-no="3820101"]').waitFor();
  assert.deepEqual(await basketRows(p), ['3710101', '3710111', '3820101']);
  assert.equal(await p.locator('#basket-total').count(), 0, 'a guest sees no prices');

  // Logged in from the basket's header, back on the basket.
  await h.navigation(p, () => p.getByRole('link', { name: 'Log in' }).first().click());
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await h.navigation(p, () => p.getByRole('button', { name: 'Log in' }).click());
  await p.locator('#basket-title').waitFor();
  assert.deepEqual(await basketRows(p), ['3710101', '3710111', '3820101']);
  const quantities = {};
  for (const [part, quantity] of [['3710111', '20'], ['3710101', '30'], ['3820101', '100']]) {
    quantities[part] = await p.getByLabel(`Quantity ${part}`).inputValue();
    assert.equal(quantities[part], quantity, part);
  }
  const totals = (await h.texts(p, 'tr.basket-row td.basket-row-total')).map((t) => t.trim());
  for (const t of totals) assert.match(t, /^[\d.]+,\d\d$/, `a priced row, not "${t}"`);
  const sum = totals.reduce((s, t) => s + cents(t), 0);
  const pageTotal = (await h.text(p, '#basket-total')).trim();
  assert.match(pageTotal, /^[\d.]+,\d\d EUR$/);
  assert.equal(cents(pageTotal), sum, 'the total is the sum of the rows');

  // Saved under a name, a new basket started, and the saved one opened again.
  await p.locator('#store-name').fill('Road test');
  await h.navigation(p, () => p.locator('#store-button').click());
  await h.expectText(p, '.form-message', /Basket saved: Road test/);
  await h.navigation(p, () => p.locator('#basket-new').click());
  assert.deepEqual(await basketRows(p), []);
  await h.navigation(p, () => p.locator('#basket-list-link').click());
  const saved = p.locator('tr.basket-list-row', { hasText: 'Road test' });
  await h.navigation(p, () => saved.locator('button.basket-open').click());
  await h.navigation(p, () => p.locator('#current-basket-link').click());
  await p.locator('#basket-title').waitFor();
  assert.deepEqual(await basketRows(p), ['3710101', '3710111', '3820101']);
  assert.equal((await h.text(p, '#basket-total')).trim(), pageTotal);

  // The export: the same rows and the same sum.
  const [download] = await Promise.all([p.waitForEvent('download'), p.locator('#basket-export-link').click()]);
  const lines = fs.readFileSync(await download.path(), 'latin1').split('\r\n').filter((l) => l !== '');
  const cells = (line) => line.split(';').map((c) => c.replace(/^"|"$/g, ''));
  const column = cells(lines[0]).indexOf('Total price');
  assert.ok(column >= 0, `a total column in ${lines[0]}`);
  assert.equal(lines.length - 1, 3);
  assert.equal(lines.slice(1).reduce((s, l) => s + cents(cells(l)[column]), 0), sum, 'the export\'s sum');

  // The basket printed.
  const print = h.pdfText(await h.clickForPdf(p, () => p.locator('#basket-print-link').click()));
  assert.ok(print.includes(`Total: ${pageTotal}`), `no "Total: ${pageTotal}" in the basket print:\n${print}`);

  // The order: its form, its summary, the summary as PDF and the report.
  await h.navigation(p, () => p.getByRole('link', { name: 'Order', exact: true }).click());
  await h.expectText(p, 'h1', 'Order form');
  await p.getByLabel('Company').first().fill('Berg GmbH');
  await p.locator('#shpBillingAddressLine1').fill('Hauptstr. 1');
  await p.getByLabel('Remarks').fill('Road test');
  await h.navigation(p, () => p.click('#order-next'));
  await h.expectText(p, 'h1', 'Order');
  assert.deepEqual((await h.texts(p, '.order-positions tbody td.partno')).sort(), ['3710101', '3710111', '3820101']);
  assert.equal((await h.text(p, '.order-total')).trim(), pageTotal);
  const orderPdf = h.pdfText(await h.clickForPdf(p, () => p.click('#order-pdf')));
  assert.ok(orderPdf.includes(`Total: ${pageTotal}`), `no "Total: ${pageTotal}" in the order PDF:\n${orderPdf}`);
  const report = h.pdfText(await h.clickForPdf(p, () => p.click('#order-report')));
  assert.ok(report.includes(`Total ${pageTotal}`), `no "Total ${pageTotal}" in the order report:\n${report}`);

  // Reload, Back and Forward on the summary change nothing.
  await h.navigation(p, () => p.reload());
  await h.expectText(p, 'h1', 'Order');
  await h.navigation(p, () => p.goBack());
  await h.expectText(p, 'h1', 'Order form');
  await h.navigation(p, () => p.goForward());
  await h.expectText(p, 'h1', 'Order');
  assert.equal((await h.text(p, '.order-total')).trim(), pageTotal);
  assert.ok((await h.texts(p, '.order-data td')).includes('Road test'));

  // Sent once, however often the sending page is reloaded or gone back to.
  const mailed = mails().length;
  await h.navigation(p, () => p.click('#order-send'));
  await p.waitForSelector('#order-send-direct');
  await h.navigation(p, () => p.reload());
  await p.waitForSelector('#order-send-direct');
  assert.equal(mails().length, mailed, 'the sending page mails nothing by itself');
  await h.navigation(p, () => p.click('#order-send-direct'));
  await h.expectText(p, '#order-sent', 'Your order has been sent.');
  await h.navigation(p, () => p.reload());
  await h.expectText(p, '#order-sent', 'Your order has been sent.');
  await h.navigation(p, () => p.goBack());
  await p.waitForSelector('#order-send-direct');
  await h.navigation(p, () => p.goForward());
  await h.expectText(p, '#order-sent', 'Your order has been sent.');
  assert.equal(mails().length, mailed + 1);
  const mail = mails()[mailed];
  assert.match(mail.body, /Remarks Road test/);
  assert.match(mail.body, /\r\nCountry GB\r\n/, 'the address\'s country under its own label');
  for (const part of ['3710101', '3710111', '3820101']) assert.match(mail.body, new RegExp(`\t${part}\t`));

  // Nothing was added on the way: the basket holds the same rows.
  await h.navigation(p, () => p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebShopV1')));
  assert.deepEqual(await basketRows(p), ['3710101', '3710111', '3820101']);
  for (const [part, quantity] of Object.entries(quantities))
    assert.equal(await p.getByLabel(`Quantity ${part}`).inputValue(), quantity, part);
}));

test('the language switch keeps the buyer on the basket and on the order with what was filled in', env.pageTest(async (p) => {
  await start(p);
  await h.navigation(p, () => p.getByRole('link', { name: /Log in/ }).first().click());
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await h.navigation(p, () => p.getByRole('button', { name: 'Log in' }).click());
  await h.navigation(p, () => p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebShopV1')));
  await p.locator('#add-partno').fill('3710101');
  await p.locator('#add-quantity').fill('40');
  await h.navigation(p, () => p.locator('form.basket-add button[type=submit]').click());
  const total = (await h.text(p, '#basket-total')).trim();

  await h.navigation(p, () => p.getByRole('link', { name: 'Deutsch' }).click());
  await h.expectText(p, '#basket-title', /Warenkorb/);
  assert.equal((await h.text(p, '#basket-total')).trim(), total);

  await h.navigation(p, () => p.getByRole('link', { name: 'Bestellen', exact: true }).click());
  await p.locator('#shpBillingAddressLine1').fill('Hauptstr. 1');
  await p.locator('#remarks').fill('Tor 4');
  await h.navigation(p, () => p.click('#order-next'));
  await h.navigation(p, () => p.getByRole('link', { name: 'English' }).click());
  await h.expectText(p, 'h1', 'Order');
  assert.equal((await h.text(p, '.order-total')).trim(), total);
  assert.ok((await h.texts(p, '.order-data td')).includes('Tor 4'));
  await h.navigation(p, () => p.click('#order-send'));
  await h.navigation(p, () => p.getByRole('link', { name: 'Deutsch' }).click());
  await h.expectText(p, 'h1', 'Bestellung senden');
  await p.locator('#order-send-direct').waitFor();
}));

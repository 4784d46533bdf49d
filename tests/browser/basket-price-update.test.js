// A price changed after a part went into the basket: the basket, its print,
// its export and the order keep the price the position was added at, until
// the user who may ask prices brings them up to date with the basket's own
// control, confirmed (or left as they were when he cancels). Then the basket,
// the print, the CSV file and the order mail all carry the new price. A
// guest, who sees no prices, is offered no such control.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { test } = require('node:test');
const h = require('./harness');
const { startServerWithMail } = require('./smtp-server');

const env = h.suite({
  server: () => startServerWithMail({
    prepare: (root) => h.setProfileValues(root, 11, { sysWithDirectOrder: '1', shpAllowPriceRequest: '1',
      regEMailShopDirectSender: 'shop@example.com', regEMailShopDirectReceiver: 'orders@example.com' }),
  }),
});
const mails = () => env.server.smtp.messages;

async function rowTotal(p) {
  return (await h.text(p, 'tr.basket-row[data-part-no="1530105"] td.basket-row-total')).trim();
}

async function exported(p) {
  const [download] = await Promise.all([p.waitForEvent('download'), p.locator('#basket-export-link').click()]);
  const lines = fs.readFileSync(await download.path(), 'latin1').split('\r\n').filter((l) => l !== '');
  const cells = (line) => line.split(';').map((c) => c.replace(/^"|"$/g, ''));
  const column = cells(lines[0]).indexOf('Total price');
  assert.ok(column >= 0, `a total column in ${lines[0]}`);
  return lines.slice(1).map((l) => cells(l)[column]);
}

// Another program writes a new price into the user's price copy.
function setPrice(value) {
  execFileSync('sqlite3', [path.join(env.server.userDir, 'db/QEL3UserPrices.sqlite'),
    `UPDATE U_PROPR SET VK_=${value} WHERE PARTNO_='1530105'`]);
}

test('a changed price reaches the basket, its print, its export and the order only by the basket\'s control',
  env.pageTest(async (p) => {
    // A guest: no prices, no control to update them.
    await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebShopV1&xL=ENGB'));
    await p.locator('#basket-title').waitFor();
    await p.locator('#add-partno').fill('1530104');
    await h.navigation(p, () => p.getByRole('button', { name: 'Add', exact: true }).click());
    assert.equal(await p.locator('#basket-update-prices').count(), 0);

    // Anna, who may ask prices, starts a basket of her own with the cylinder.
    await h.navigation(p, () => p.getByRole('link', { name: 'Log in' }).first().click());
    await p.getByLabel('User name').fill('Anna');
    await p.getByLabel('Password').fill('anna');
    await h.navigation(p, () => p.getByRole('button', { name: 'Log in' }).click());
    await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebShopV1'));
    await h.navigation(p, () => p.locator('#basket-new').click());
    await p.locator('#add-partno').fill('1530105');
    await h.navigation(p, () => p.getByRole('button', { name: 'Add', exact: true }).click());
    await p.locator('tr.basket-row[data-part-no="1530105"]').waitFor();
    assert.equal(await rowTotal(p), '275,09');

    // The price changes: the basket and its documents keep the stored one.
    setPrice(99.99);
    await h.navigation(p, () => p.reload());
    assert.equal(await rowTotal(p), '275,09');
    assert.deepEqual(await exported(p), ['275,09']);
    assert.ok(h.pdfText(await h.clickForPdf(p, () => p.locator('#basket-print-link').click())).includes('275,09'));

    // Asked and cancelled: nothing repriced.
    await h.navigation(p, () => p.getByRole('button', { name: 'Update prices' }).click());
    const confirm = p.locator('#basket-update-prices-confirm');
    await h.expectText(p, '#basket-update-prices-caption', 'Update the basket');
    assert.equal(await confirm.getByRole('button', { name: 'OK' }).count(), 1);
    assert.equal(await rowTotal(p), '275,09');
    await h.navigation(p, () => confirm.getByRole('link', { name: 'Cancel' }).click());
    assert.equal(await confirm.count(), 0);
    assert.equal(await rowTotal(p), '275,09');

    // Asked and confirmed: the new price everywhere.
    await h.navigation(p, () => p.getByRole('button', { name: 'Update prices' }).click());
    await h.navigation(p, () => confirm.getByRole('button', { name: 'OK' }).click());
    assert.equal(await confirm.count(), 0);
    assert.equal(await rowTotal(p), '99,99');
    assert.equal(await h.text(p, '#basket-total'), '99,99 EUR');
    await h.navigation(p, () => p.reload());
    assert.equal(await rowTotal(p), '99,99', 'a reload repeats nothing and keeps the new price');
    assert.deepEqual(await exported(p), ['99,99']);
    const print = h.pdfText(await h.clickForPdf(p, () => p.locator('#basket-print-link').click()));
    assert.ok(print.includes('Total: 99,99 EUR') && !print.includes('275,09'), print);

    // The order and its mail.
    await h.navigation(p, () => p.getByRole('link', { name: 'Order', exact: true }).click());
    await h.expectText(p, 'h1', 'Order form');
    await p.getByLabel('Company').first().fill('Berg GmbH');
    await p.locator('#shpBillingAddressLine1').fill('Hauptstr. 1');
    await h.navigation(p, () => p.click('#order-next'));
    assert.equal((await h.text(p, '.order-total')).trim(), '99,99 EUR');
    await h.navigation(p, () => p.click('#order-send'));
    const mailed = mails().length;
    await h.navigation(p, () => p.click('#order-send-direct'));
    await h.expectText(p, '#order-sent', 'Your order has been sent.');
    assert.equal(mails().length, mailed + 1);
    const body = mails()[mailed].body;
    assert.match(body, /1\tpc\t1530105\t[^\t]*\t99,99\tEUR\r\n/);
    assert.ok(!body.includes('275,09'), body);
  }));

test('the control and its question in German, and at 390 pixels wide', env.pageTest(async (p) => {
  await p.setViewportSize({ width: 390, height: 844 });
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xU=Anna&xP=anna&xL=DE'));
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebShopV1&xL=DE'));
  await p.locator('#add-partno').fill('1530105');
  await h.navigation(p, () => p.locator('form.basket-add button[type="submit"]').click());
  const control = p.getByRole('button', { name: 'Preise aktualisieren' });
  await control.scrollIntoViewIfNeeded();
  assert.ok(await control.isVisible());
  await h.navigation(p, () => control.click());
  await h.expectText(p, '#basket-update-prices-caption', 'Warenkorb aktualisieren');
  await h.expectText(p, '#basket-update-prices-text', 'Die Preise des Warenkorbs werden aktualisiert.');
  const box = await p.locator('#basket-update-prices-confirm').boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= 390, `the question fits: ${JSON.stringify(box)}`);
  assert.ok(await p.locator('#basket-update-prices-cancel').isVisible());
  assert.equal(await p.evaluate(() => document.activeElement && document.activeElement.id), 'basket-update-prices-ok');
}));

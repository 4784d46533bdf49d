// Reload and Back never repeat a change: a form that changes data is
// answered by a redirect to the page of its result, so the browser's reload
// fetches that page again; the order pages are fetched again by Back without
// an error; the order mailed by the server goes out once however often its
// result is reloaded.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { test, after } = require('node:test');
const h = require('./harness');
const { startSmtpServer } = require('./smtp-server');

let smtp;
const env = h.suite({
  server: async () => {
    smtp = await startSmtpServer();
    return h.startServer({
      prepare: (root) => {
        const file = path.join(root, 'settings', 'QEL3DatLoginV1.xml');
        fs.writeFileSync(file, fs.readFileSync(file, 'utf8')
          .replace('<SMTP_Host></SMTP_Host>', '<SMTP_Host>127.0.0.1</SMTP_Host>')
          .replace('<SMTP_Port>25</SMTP_Port>', `<SMTP_Port>${smtp.port}</SMTP_Port>`)
          .replace('<SMTP_Security>STARTTLS</SMTP_Security>', '<SMTP_Security>None</SMTP_Security>'));
        // Anna orders directly.
        execFileSync('sqlite3', [path.join(root, 'data/tables/ado/xQELKernel.sqlite'),
          "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'sysWithDirectOrder', '1');" +
          "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'regEMailShopDirectSender', 'shop@example.com');" +
          "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'regEMailShopDirectSubject', 'Catalogue order');" +
          "INSERT OR REPLACE INTO U_PROFILE VALUES (11, 'regEMailShopDirectReceiver', 'orders@example.com');"]);
      },
    });
  },
});
after(() => smtp && smtp.stop());

// Every page the tests see: none may be an error page of the browser.
function watchNavigations(page) {
  const failed = [];
  page.on('requestfailed', (r) => { if (r.isNavigationRequest()) failed.push(`${r.url()}: ${r.failure().errorText}`); });
  return failed;
}

const rows = (p) => p.locator('tr.basket-row');

test('an add from the product list is done once, however often the basket is reloaded', env.pageTest(async (p) => {
  const failed = watchNavigations(p);
  await p.goto(env.url('/xQEL/'));
  await p.locator('a.tile-link', { hasText: /^Grippers$/ }).click();
  await p.locator('a.tile-link', { hasText: /^Parallel grippers$/ }).click();
  const row = p.locator('table.products tbody tr').first();
  const partNo = (await row.locator('td.partno a').textContent()).trim();
  await row.getByLabel('Quantity').fill('4');
  await row.getByRole('button', { name: 'Add to basket' }).click();
  await p.waitForSelector('#basket-title');
  assert.equal(await rows(p).count(), 1);
  for (let i = 0; i < 2; i++) {
    await p.reload();
    await p.waitForSelector('#basket-title');
    assert.equal(await rows(p).count(), 1);
    assert.equal(await p.getByLabel(`Quantity ${partNo}`).inputValue(), '4');
  }
  // Back leads to the list, fetched again: its next add is a change of its own.
  await p.goBack();
  await p.waitForSelector('table.products');
  await p.locator('table.products tbody tr').nth(1).getByRole('button', { name: 'Add to basket' }).click();
  await p.waitForSelector('#basket-title');
  assert.equal(await rows(p).count(), 2);
  assert.deepEqual(failed, []);
}));

test('a basket stored under a name keeps its message after the redirect, and a reload stores nothing again',
  env.pageTest(async (p) => {
    await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1'));
    await p.getByLabel('User name').fill('Anna');
    await p.getByLabel('Password').fill('anna');
    await Promise.all([p.waitForNavigation(), p.getByRole('button', { name: 'Log in' }).click()]);
    await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebShopV1'));
    await p.locator('#add-partno').fill('3710101');
    await p.getByRole('button', { name: 'Add', exact: true }).click();
    await p.waitForSelector('tr.basket-row');
    await p.getByLabel('Basket name').fill('Reload');
    await p.getByRole('button', { name: 'Save', exact: true }).click();
    await h.expectText(p, '.form-message.success', 'Basket saved: Reload');
    assert.doesNotMatch(p.url(), /Reload/, 'the message does not travel in the address');
    await p.reload();
    await h.expectText(p, '.form-message.success', 'Basket saved: Reload');
    await h.expectText(p, '.basket-name', 'Reload');
    await p.getByRole('link', { name: 'Saved baskets' }).click();
    assert.equal(await p.locator('td.basket-list-name', { hasText: /^Reload$/ }).count(), 1);
  }));

test('Back returns to the order pages without an error, and a sent order is mailed once', env.pageTest(async (p) => {
  const failed = watchNavigations(p);
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1'));
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await Promise.all([p.waitForNavigation(), p.getByRole('button', { name: 'Log in' }).click()]);
  // Anna's stored basket of the sample.
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebShopOrderInformationV1&ShopID=A00000000000000000000000WERKSTATT'));
  await p.getByLabel('Remarks').fill('Gate 9');
  await p.click('#order-next');
  await h.expectText(p, 'h1', 'Order');
  await p.click('#order-send');
  await p.waitForSelector('#order-send-direct');

  // Back to the summary and forward to the sending page: both are fetched again.
  await p.goBack();
  await h.expectText(p, 'h1', 'Order');
  assert.ok((await h.texts(p, '.order-data td')).includes('Gate 9'));
  await p.goForward();
  await p.waitForSelector('#order-send-direct');

  const before = smtp.messages.length;
  await p.click('#order-send-direct');
  await h.expectText(p, '#order-sent', 'Your order has been sent.');
  await p.reload();
  await h.expectText(p, '#order-sent', 'Your order has been sent.');
  await p.goBack();
  await p.waitForSelector('#order-send-direct');
  await p.goForward();
  await h.expectText(p, '#order-sent', 'Your order has been sent.');
  assert.equal(smtp.messages.length, before + 1);
  assert.match(smtp.messages[smtp.messages.length - 1].body, /Remarks Gate 9/);
  assert.deepEqual(failed, []);
}));

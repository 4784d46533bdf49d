// From a basket to the order: the order form filled in a real browser, the
// final order with the basket's positions, and the direct order reaching a
// loopback mail server once, however often Back and reload fetch the order
// pages again; a refused mail is told to the user.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');
const { startServerWithMail } = require('./smtp-server');

// Anna's stored basket of the sample: two positions.
const basket = 'A00000000000000000000000WERKSTATT';

const env = h.suite({
  // Anna orders directly, with prices shown.
  server: () => startServerWithMail({
    prepare: (root) => h.setProfileValues(root, 11, { sysWithDirectOrder: '1', shpAllowPriceRequest: '1',
      regEMailShopDirectSender: 'shop@example.com', regEMailShopDirectSubject: 'Catalogue order',
      regEMailShopDirectReceiver: 'orders@example.com' }),
  }),
});
const mails = () => env.server.smtp.messages;

async function logInAsAnna(page) {
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1'));
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1'));
  if (await page.locator('#logout-form button').count()) return;
  await page.getByLabel('User name').fill('Anna');
  await page.getByLabel('Password').fill('anna');
  await Promise.all([page.waitForNavigation(), page.getByRole('button', { name: 'Log in' }).click()]);
}

// The basket page leads to the order form with the basket's id.
async function openOrderForm(page) {
  await page.goto(env.url(`/xQEL/xQEL.asp?xR=QEL3WebShopOrderInformationV1&ShopID=${basket}`));
  await h.expectText(page, 'h1', 'Order form');
}

async function fillAndReachSending(page) {
  await openOrderForm(page);
  await page.getByLabel('Company').first().fill('Berg GmbH');
  await page.locator('#shpBillingAddressLine1').fill('Hauptstr. 1');
  await page.locator('#shpDeliveryCompanyName').fill('Berg Lager');
  await page.locator('#shpDeliveryAddressLine1').fill('Hafenweg 2');
  await page.getByLabel('Remarks').fill('Gate 4');
  await page.click('#order-next');
  // The final order lists the basket's positions and the order data.
  await h.expectText(page, 'h1', 'Order');
  const parts = await h.texts(page, '.order-positions tbody td.partno');
  assert.deepEqual(parts, ['1530101', '3710101']);
  // The stored basket priced for Anna today: 2 x 268,61 + 20 x 7,06.
  assert.match(await h.text(page, '.order-total'), /678,42/);
  assert.ok((await h.texts(page, '.order-data td')).includes('Gate 4'));
  await h.navigation(page, () => page.click('#order-send'));
  await page.waitForSelector('#order-send-direct');
}

test('from a basket to the order form, filled and sent to the mail server', env.pageTest(async (page) => {
  await logInAsAnna(page);
  await fillAndReachSending(page);
  const before = mails().length;
  await page.click('#order-send-direct');
  await h.expectText(page, '#order-sent', 'Your order has been sent.');
  assert.equal(mails().length, before + 1);
  const mail = mails()[mails().length - 1];
  assert.equal(mail.from, 'shop@example.com');
  assert.deepEqual(mail.to, ['orders@example.com', 'anna@example.com']);
  assert.equal(mail.subject, 'Catalogue order');
  assert.match(mail.body, /Berg Lager\r\nHafenweg 2\r\n/);
  assert.match(mail.body, /Remarks Gate 4/);
  assert.match(mail.body, /2\tpc\t1530101\tRZ-8-25-A\t537,22\tEUR\r\n/);
}));

test('Back returns to the order pages without an error, and a sent order is mailed once', env.pageTest(async (p) => {
  const failed = [];
  p.on('requestfailed', (r) => { if (r.isNavigationRequest()) failed.push(`${r.url()}: ${r.failure().errorText}`); });
  await logInAsAnna(p);
  await openOrderForm(p);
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

  const before = mails().length;
  await p.click('#order-send-direct');
  await h.expectText(p, '#order-sent', 'Your order has been sent.');
  await p.reload();
  await h.expectText(p, '#order-sent', 'Your order has been sent.');
  await p.goBack();
  await p.waitForSelector('#order-send-direct');
  await p.goForward();
  await h.expectText(p, '#order-sent', 'Your order has been sent.');
  assert.equal(mails().length, before + 1);
  assert.match(mails()[mails().length - 1].body, /Remarks Gate 9/);
  assert.deepEqual(failed, []);
}));

// The countries typed into the order form reach the final order as PDF and the
// mail; every form of the sending page posts each field once, with the
// order's value. (Before the test that stops the mail server.)
async function fieldCounts(page, name) {
  return page.locator('form').evaluateAll((forms, n) => forms.map((f) => new FormData(f).getAll(n))
    .filter((values) => values.length), name);
}

test('the chosen delivery country reaches the order document and the mail', env.pageTest(async (page) => {
  await logInAsAnna(page);
  await openOrderForm(page);
  await page.locator('#kind-order').check();
  await page.locator('#shpDeliveryCompanyName').fill('Berg Lager');
  await page.locator('#shpDeliveryCountry').fill('AT');
  await page.locator('#shpBillingCountry').fill('CH');
  await h.navigation(page, () => page.click('#order-next'));
  await h.expectText(page, 'h1', 'Order');
  const fields = await page.locator('#order-pdf').evaluate((b) => Object.fromEntries(new FormData(b.form)));
  const res = await page.request.post(env.url('/xQEL/xQEL.asp'), { form: fields });
  const pdf = h.pdfText(await res.body());
  assert.match(pdf, /Delivery address[\s\S]*Country\s+AT\b/, pdf);
  assert.match(pdf, /Country\s+CH\b/, pdf);

  await h.navigation(page, () => page.click('#order-send'));
  await page.waitForSelector('#order-send-direct');
  assert.deepEqual(await fieldCounts(page, 'shpDeliveryCountry'), [['AT']]);
  assert.deepEqual(await fieldCounts(page, 'shpBillingCountry'), [['CH']]);
  const before = mails().length;
  await h.navigation(page, () => page.click('#order-send-direct'));
  await h.expectText(page, '#order-sent', 'Your order has been sent.');
  assert.equal(mails().length, before + 1);
  const body = mails()[mails().length - 1].body;
  assert.match(body, /Delivery address\r\nBerg Lager\r\n(?:.*\r\n)*?Country AT\r\n/, body);
  assert.match(body, /Country CH\r\n/, body);
}));

test('without the direct order every receiver\'s form carries the chosen country once', env.pageTest(async (page) => {
  // A guest orders by mail program or fax: one form per receiver.
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebShopOrderInformationV1'));
  await h.expectText(page, 'h1', 'Order form');
  await page.locator('#kind-order').check();
  await page.locator('#shpDeliveryCountry').fill('AT');
  await h.navigation(page, () => page.click('#order-next'));
  await h.expectText(page, 'h1', 'Order');
  await h.navigation(page, () => page.click('#order-send'));
  await page.waitForSelector('table.order-receivers');
  const counts = await fieldCounts(page, 'shpDeliveryCountry');
  assert.ok(counts.length >= 2, `forms: ${counts.length}`);
  for (const values of counts) assert.deepEqual(values, ['AT']);
  await h.navigation(page, () => page.locator('table.order-receivers td form button').last().click());
  const mailBody = await page.locator('#order-mail-body').inputValue();
  assert.match(mailBody, /Country AT\r?\n/, mailBody);
}));

test('a mail the server cannot send is told to the user', env.pageTest(async (page) => {
  await logInAsAnna(page);
  await fillAndReachSending(page);
  const before = mails().length;
  await env.server.smtp.stop();
  await page.click('#order-send-direct');
  await h.expectText(page, '#order-not-sent',
    'Your order could not be sent. Please try again later or send it by fax.');
  assert.equal(mails().length, before);
}));

// The PDFs the final order offers, asked for with the forms the page shows:
// they read without a warning and end with the total the page shows.
test('the order as PDF and the order report carry the total of the order page', env.pageTest(async (page) => {
  await logInAsAnna(page);
  await openOrderForm(page);
  await page.click('#order-next');
  await h.expectText(page, 'h1', 'Order');
  const total = (await h.text(page, '.order-total')).trim();
  assert.match(total, /^678,42 EUR$/);  // priced for Anna: 2 x 268,61 + 20 x 7,06
  for (const [button, line] of [['#order-pdf', `Total: ${total}`], ['#order-report', `Total ${total}`]]) {
    const fields = await page.locator(button).evaluate((b) => Object.fromEntries(new FormData(b.form)));
    const res = await page.request.post(env.url('/xQEL/xQEL.asp'), { form: fields });
    assert.equal(res.status(), 200, button);
    assert.match(res.headers()['content-type'], /application\/pdf/, button);
    const text = h.pdfText(await res.body());
    assert.ok(text.includes(line), `${button}: no "${line}" in\n${text}`);
  }
}));


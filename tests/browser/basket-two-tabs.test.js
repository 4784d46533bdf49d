// Anna's stored basket "Werkstatt" open in two tabs (or two browsers): the
// tab opened later changes one row and updates, then the tab opened before
// changes another row and updates. The later change stands, and so does the
// favourite (U_PROKT) of the customer number given there: the older page
// changes only what its user changed on it. With and without script, in
// English and in German.
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const basketPage = (language) =>
  env.url(`/xQEL/xQEL.asp?xR=QEL3WebShopV1&ShopID=A00000000000000000000000WERKSTATT&xL=${language}`);
const sql = (file, statement) =>
  execFileSync('sqlite3', [path.join(env.server.userDir, `db/${file}.sqlite`), statement]).toString().trim();
const position = (partNo) =>
  sql('QEL3UserBaskets', "SELECT QUANTITY_ || '|' || CUSTNO_ FROM U_WEBSHOP WHERE " +
    `SHOPID_='A00000000000000000000000WERKSTATT' AND PARTNO_='${partNo}'`);
const favourite = (partNo, custNo) =>
  sql('QEL3UserParts', `SELECT COUNT(*) FROM U_PROKT WHERE PARTNO_='${partNo}' AND CUSTNO_='${custNo}'`);

const row = (tab, partNo) => tab.locator(`tr.basket-row[data-part-no="${partNo}"]`);

// Types into a row's fields and sends the basket form by its update button.
async function change(tab, partNo, { quantity, custNo }) {
  if (quantity !== undefined) await row(tab, partNo).locator('input.basket-quantity').fill(quantity);
  if (custNo !== undefined) await row(tab, partNo).locator('td.basket-custno input').fill(custNo);
  await h.navigation(tab, () => tab.locator('#basket-update').click());
  await tab.waitForSelector('#basket-title');
}

// Each case starts where the one before left the basket, with values of its own.
const cases = [
  { name: 'two tabs of one browser, the older tab changing a quantity', language: 'ENGB', browsers: 1, script: true,
    later: ['3710101', { quantity: '50', custNo: 'NEW-T2' }], older: ['1530101', { quantity: '7' }],
    expected: { 3710101: '50|NEW-T2', 1530101: '7|ANNA-ZYL-8' } },
  { name: 'two browsers, German, the older one changing a customer number', language: 'DE', browsers: 2, script: true,
    later: ['1530101', { quantity: '3', custNo: 'NEU-Z' }], older: ['3710101', { custNo: 'T1-FIT' }],
    expected: { 3710101: '50|T1-FIT', 1530101: '3|NEU-Z' } },
  { name: 'two tabs without script', language: 'ENGB', browsers: 1, script: false,
    later: ['3710101', { quantity: '60', custNo: 'NS-FIT' }], older: ['1530101', { quantity: '5' }],
    expected: { 3710101: '60|NS-FIT', 1530101: '5|NEU-Z' } },
];

test('an older basket page changes only the row its user changed', env.pageTest(async () => {
  for (const c of cases) {
    const contexts = [];
    const tabs = [];
    try {
      for (let i = 0; i < c.browsers; i++) {
        const context = await env.browser.newContext({ javaScriptEnabled: c.script });
        contexts.push(context);
        const tab = await context.newPage();
        await h.logIn(tab, env.url, 'Anna', 'anna');
        tabs.push(tab);
      }
      // The older tab: the first browser's; the later one: a second tab there, or the second browser's.
      const older = tabs[0];
      const later = c.browsers === 2 ? tabs[1] : await contexts[0].newPage();
      await older.goto(basketPage(c.language));
      await later.goto(basketPage(c.language));
      assert.equal(await older.getAttribute('html', 'lang'), c.language === 'DE' ? 'de' : 'en');
      await change(later, ...c.later);
      await change(older, ...c.older);
      for (const [partNo, value] of Object.entries(c.expected)) {
        assert.equal(position(partNo), value, `${c.name}: ${partNo}`);
        assert.equal(favourite(partNo, value.split('|')[1]), '1', `${c.name}: favourite of ${partNo}`);
      }
      // What the older tab now shows is the basket as it stands.
      for (const [partNo, value] of Object.entries(c.expected)) {
        const [quantity, custNo] = value.split('|');
        assert.equal(await row(older, partNo).locator('input.basket-quantity').inputValue(), quantity);
        assert.equal(await row(older, partNo).locator('td.basket-custno input').inputValue(), custNo);
      }
      assert.equal(await older.locator('.form-message').count(), 0, `${c.name}: no message`);
    } finally {
      for (const context of contexts) await context.close();
    }
  }
}));

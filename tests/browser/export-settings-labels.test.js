// The basket's export settings as Anna sees them, in both languages and at
// the narrow width: every control the page offers is named for a screen
// reader (its label), the quote character's choice among them.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

for (const lang of ['ENGB', 'DE']) {
  test(`every control of the export settings has a label (${lang})`, env.pageTest(async (page) => {
    await page.setViewportSize({ width: 390, height: 844 });
    await h.logIn(page, env.url, 'Anna', 'anna');
    await page.goto(env.url(`/xQEL/xQEL.asp?xR=QEL3WebShopExportSettingsV1&xL=${lang}`));
    await page.waitForSelector('#exp-quote');
    const unlabelled = await page.$$eval('input:not([type=hidden]):not([type=submit]):not([type=button]), select, textarea',
      (controls) => controls.filter((e) => e.labels.length === 0 && !e.hasAttribute('aria-label') &&
                                           !e.hasAttribute('aria-labelledby')).map((e) => e.id || e.name));
    assert.deepEqual(unlabelled, []);
    const quote = await page.$eval('#exp-quote', (e) => e.labels[0].textContent.trim());
    assert.equal(quote, lang === 'DE' ? 'Anführungszeichen' : 'Quote character');
  }));
}

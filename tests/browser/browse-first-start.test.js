// The first start in a browser: the country choice with its terms, then the
// catalogue in the chosen country's language. A server of its own, since the
// choice changes the sample's anonymous user for good.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

// The sample as shipped: its fresh user meets the first start.
const env = h.suite({ server: () => h.startServer({ firstStart: true }) });

test('a first start asks for the country, then leads to the catalogue', env.pageTest(async (page) => {
  // A fresh user who opens the default document meets the country choice first.
  await page.goto(env.url('/xQEL/'));
  const options = await h.texts(page, '#country option');
  assert.ok(options.includes('Deutschland (Deutsch)'), options.join(' | '));
  assert.ok(options.includes('United Kingdom (English)'), options.join(' | '));
  // Every offered country shows its own terms, and only those.
  for (const country of options) {
    await page.selectOption('#country', country);
    const shown = page.locator('.terms:visible');
    assert.equal(await shown.count(), 1, country);
    assert.equal(await shown.getAttribute('data-country'), country);
    assert.match(await shown.locator('.profile-text').innerText(), /\S/, `terms of ${country}`);
  }
  // The page speaks the chosen country's language: its heading, the field,
  // the consent and the button.
  await page.selectOption('#country', 'United Kingdom (English)');
  await h.expectText(page, 'label:has(input[name=EulaAccepted])', 'I accept the terms of use');
  await page.selectOption('#country', 'Deutschland (Deutsch)');
  await h.expectText(page, 'label:has(input[name=EulaAccepted])', 'Ich akzeptiere die Nutzungsbedingungen');
  await h.expectText(page, 'main h1', 'Wählen Sie Ihr Land');
  await h.expectText(page, 'label[for=country]', 'Wählen Sie Ihr Land');
  await h.expectText(page, 'header.page-header span', 'Produktkatalog');
  assert.equal(await page.title(), 'Produktkatalog');
  assert.equal(await page.getAttribute('html', 'lang'), 'de');
  await page.check('input[name=EulaAccepted]');
  await page.click('.country-form button[type=submit]');
  await page.waitForSelector('a.open-catalogue');
  await page.click('a.open-catalogue');
  await page.waitForSelector('.main-columns .list-view');
  assert.equal(await page.getAttribute('html', 'lang'), 'de');
  // Once chosen, the default document is the normal start page, with the catalogue's tools.
  await page.goto(env.url('/xQEL/'));
  assert.equal(await page.locator('#country').count(), 0);
  await page.locator('header.page-header .search-box').waitFor();
  assert.equal(await page.getAttribute('html', 'lang'), 'de');
}));


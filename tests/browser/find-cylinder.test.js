// A buyer looks for a double-acting cylinder with a bore of 32 mm, starting
// at the default document and only clicking and typing: by the search box,
// by the pre-selector and by the property search, each ending on the part's
// detail page; and a guest switches the catalogue to German.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

async function start(page) {
  await h.openCatalogue(page, env.url);
}

async function clickAndWait(page, selector) {
  await Promise.all([page.waitForNavigation(), page.click(selector)]);
}

async function search(page, text) {
  await page.fill('#search-box-text', text);
  await clickAndWait(page, '.search-box button[type=submit]');
}

// The detail page of a double-acting cylinder with a bore of 32 mm.
async function expectCylinder32(page) {
  await page.waitForURL(/xR=QEL3WebDetailViewV1&PartNo=\d+/);
  const heading = await h.text(page, '#part-heading');
  assert.match(heading, /double-acting/, heading);
  assert.match(heading, /bore 32 mm/, heading);
}

// The contrast ratio of an element's text against its own background (WCAG).
function textContrast(page, selector) {
  return page.locator(selector).evaluate((el) => {
    const style = getComputedStyle(el);
    const luminance = (colour) => {
      const [r, g, b] = colour.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
        const c = Number(v) / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const [hi, lo] = [luminance(style.color), luminance(style.backgroundColor)].sort((a, b) => b - a);
    return (hi + 0.05) / (lo + 0.05);
  });
}

test('the search box finds it by what a buyer types', env.pageTest(async (page) => {
  for (const words of ['double-acting cylinder 32 mm', 'RZL 32']) {
    await start(page);
    await search(page, words);
    // The hit page's search box holds the words, legible on its field.
    assert.equal(await page.inputValue('#search-box-text'), words);
    const contrast = await textContrast(page, '#search-box-text');
    assert.ok(contrast >= 4.5, `the search box's text has a contrast of ${contrast.toFixed(2)}`);
    const hits = await h.texts(page, '.hit-part .hit-designation');
    const index = hits.findIndex((d) => /double-acting/.test(d) && /bore 32 mm/.test(d));
    assert.ok(index >= 0, `${words}: ${hits.join(' | ')}`);
    await clickAndWait(page, `.hit-part >> nth=${index} >> .hit-link`);
    await expectCylinder32(page);
  }
}));

test('the pre-selector narrows the cylinders to the bore and lists the part', env.pageTest(async (page) => {
  await start(page);
  await clickAndWait(page, '.site-nav a.nav-presel');
  await page.click('button.ps-open[data-psid="1"]');
  await page.waitForSelector('#PreSelCount[data-count]');
  // Both ends of the bore slider on 32 mm.
  const bores = await page.evaluate(() => $PS.current.Fs[0].values);
  for (const end of ['lo', 'hi']) {
    const slider = page.locator(`fieldset[data-feature="BORE"] input.ps-${end}`);
    await slider.fill(String(bores.indexOf('32')));
    await slider.dispatchEvent('input');
  }
  assert.ok(Number(await page.locator('#PreSelCount').getAttribute('data-count')) < 17);
  await page.click('#PreSelList');
  await page.waitForSelector('#PreSelParts tr.ps-part');
  const parts = await h.texts(page, '#PreSelParts tr.ps-part td:first-child');
  assert.ok(parts.includes('1530201'), parts.join(' | '));
  await clickAndWait(page, '#PreSelParts tr.ps-part a >> text="1530201"');
  await expectCylinder32(page);
}));

test('the property search of the round cylinders finds the bore', env.pageTest(async (page) => {
  await start(page);
  await search(page, 'round cylinders');
  await clickAndWait(page, '.hit-node:has(.hit-link:text-is("Round cylinders")) .hit-features');
  // The unit of a numeric feature is named.
  assert.match(await h.text(page, '#ps-hint-PS_BORE'), /^\[mm\]/);
  await page.fill('#ps-PS_BORE', '32');
  await clickAndWait(page, '.ps-number[data-feature="PS_BORE"] button[type=submit]');
  await clickAndWait(page, '#ps-show');
  const parts = await h.texts(page, 'table.products td.partno a');
  assert.deepEqual(parts, ['1530201']);
  await clickAndWait(page, 'table.products td.partno a');
  await expectCylinder32(page);
}));

test('a guest switches to German and the catalogue speaks German', env.pageTest(async (page) => {
  await start(page);
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.ok(await page.locator('.page-header .login-link').isVisible());
  await clickAndWait(page, '.page-header a.language-switch');
  assert.equal(await page.getAttribute('html', 'lang'), 'de');
  await h.expectText(page, '.main-tree summary', 'Kategorien');
  await h.expectText(page, '.site-nav a.nav-basket', /^Warenkorb\b/);
  // The next pages keep the language; a German word finds its group.
  await search(page, 'Rundzylinder');
  const hits = await h.texts(page, '.hit-node .hit-link');
  assert.ok(hits.includes('Rundzylinder'), hits.join(' | '));
  await clickAndWait(page, '.hit-node .hit-link >> text="Rundzylinder"');
  await h.expectText(page, '.catalog-tree [aria-current="page"]', 'Rundzylinder');
  assert.equal(await page.getAttribute('html', 'lang'), 'de');
}));

// The offline CAD export of Anna's basket in a real browser, on a phone's
// width: a part of variable stroke at stroke 100 goes to the export with its
// stroke, and the export's page lists the basket's parts in the page's
// language without a sideways scroll.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);

test('the CAD export of a basket lists its parts with their strokes', env.pageTest(async (p) => {
  await p.setViewportSize({ width: 390, height: 844 });
  await p.goto(page('xR=QEL3WebLoginV1'));
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await h.navigation(p, () => p.getByRole('button', { name: 'Log in' }).click());
  await p.goto(page('xR=QEL3WebAddToBasket&Amount=1&PartNo=1550201&Stroke=100'));
  await p.goto(page('xR=QEL3WebAddToBasket&Amount=2&PartNo=1530101'));
  await p.goto(page('xR=QEL3WebShopV1'));
  await p.waitForSelector('#basket-title');
  const shopId = await p.locator('input[name=ShopID]').first().inputValue();
  const positions = await p.locator('input[name^=DataPosition_]').evaluateAll((inputs) => inputs.map((i) => i.value));
  assert.equal(positions.length, 2);

  for (const [lang, title, column] of [['ENGB', 'CAD export', 'CAD parameters'], ['DE', 'CAD-Export', 'CAD-Parameter']]) {
    await p.goto(page(`xR=QEL3DatCADV2&ExportCAD=X&xL=${lang}&ShopID=${encodeURIComponent(shopId)}` +
      `&Positions=${encodeURIComponent(positions.join(';'))}`));
    await h.expectText(p, 'h1', title);
    const table = p.getByRole('table', { name: lang === 'DE' ? /Produkte des Exports \(2\)/ : /Parts of the export \(2\)/ });
    const stroked = table.getByRole('row', { name: /1550201/ });
    assert.match(await stroked.innerText(), /NZT-40-100-PPV/);
    assert.match(await stroked.innerText(), /&HUB=100/);
    // The column's name stands beside each value where the head row is hidden.
    assert.equal(await stroked.locator('td').last().getAttribute('data-label'), column);
    const body = await p.locator('body').innerText();
    assert.doesNotMatch(body, /~[A-Za-z]/, 'a text key on the page');
    const overflow = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow} px wider than the phone`);
  }
}));

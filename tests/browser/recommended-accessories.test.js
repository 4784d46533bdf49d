// A part with recommended accessories, put into the basket from its part
// page: the accessories come first, each with its own add form, then the part
// through its order dialog; nothing says a product went in before it did.
// On a phone-sized screen, in English and in German.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);

for (const lang of ['ENGB', 'DE']) {
  const de = lang === 'DE';
  const words = de
    ? { title: 'Empfohlenes Zubehör für 1530201', add: 'In den Warenkorb', accessory: 'In den Warenkorb legen',
        on: 'Weiter: das Teil in den Warenkorb legen', added: 'Die Produkte wurden in den Warenkorb gelegt.',
        basket: 'Warenkorb anzeigen' }
    : { title: 'Recommended accessories for 1530201', add: 'Add to basket', accessory: 'Add to the basket',
        on: 'Continue: add the part to the basket', added: 'The products were added to the basket.',
        basket: 'Show the basket' };

  test(`part page, recommended accessory, then the part: the basket holds both (${lang})`, env.pageTest(async (p) => {
    await p.setViewportSize({ width: 390, height: 844 });
    await p.goto(page(`xR=QEL3WebDetailViewV1&PartNo=1530201&xL=${lang}`));
    await h.navigation(p, () => p.locator('form.basket-form').getByRole('button', { name: words.add }).click());
    await h.expectText(p, 'h1', words.title);
    assert.doesNotMatch(await p.locator('main').innerText(), de ? /gelegt/ : /added/, 'nothing was added yet');
    const wide = await p.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
    assert.ok(wide <= 0, `the page is ${wide} px wider than the screen`);

    const item = p.locator('li.recommended-item').filter({ hasText: '6110101' });
    await h.navigation(p, () => item.getByRole('button', { name: words.accessory }).click());
    await h.expectText(p, '#basket-result .basket-result', words.added);
    await p.goBack();
    await h.expectText(p, 'h1', words.title);

    await h.navigation(p, () => p.getByRole('button', { name: words.on }).click());
    await p.locator('#order-dialog').waitFor();
    await h.navigation(p, () => p.getByRole('button', { name: 'OK' }).click());
    await h.expectText(p, '#basket-result .basket-result', words.added);
    // The confirmation leads back to the part, never into the dialog that added it.
    assert.equal(await p.locator('#basket-back').getAttribute('href'), 'xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=1530201');
    await h.navigation(p, () => p.locator('#basket-back').click());
    await p.locator('#part-heading').waitFor();
    assert.equal(await p.locator('#order-dialog').count(), 0);
    await h.navigation(p, () => p.goBack());
    await h.navigation(p, () => p.getByRole('link', { name: words.basket }).click());
    await p.locator('#basket-title').waitFor();
    for (const partNo of ['1530201', '6110101'])
      assert.equal(await p.locator(`tr.basket-row[data-part-no="${partNo}"]`).count(), 1, `${partNo} in the basket`);
  }));
}

// A part without recommended accessories goes from its part page straight on
// to its order dialog: the app finds no group in the add-to-basket dialog data.
test('a part without recommendations goes straight on to its order dialog', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebDetailViewV1&PartNo=1530101&xL=ENGB'));
  await p.locator('form.basket-form button[type=submit]').click();
  await p.locator('#order-dialog').waitFor();
  assert.match(p.url(), /xR=QEL3WebAddToBasket&showAddToBasketDialog=true&forceNoRecommendedAcc=X&PartNo=1530101/);
  assert.equal(await p.locator('#recommended').count(), 0);
}));

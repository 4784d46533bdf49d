// A basket position without a price says why, and where it can be completed:
// a configurable part not yet configured and a part of variable stroke
// without its stroke link their position's configuration page; given there,
// the position comes back complete and priced. A quantity the packing unit
// does not divide and an unknown part number say so, with nothing to
// configure. English and German.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);

async function logInAsAnna(p) {
  await p.goto(page('xR=QEL3WebLoginV1'));
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await h.navigation(p, () => p.getByRole('button', { name: 'Log in' }).click());
}

const row = (p, partNo) => p.locator(`tr.basket-row[data-part-no="${partNo}"]`);
const oneLine = (text) => text.replace(/\s+/g, ' ').trim();

// What each position's incomplete cell says (English, German), and for the
// ones that are configured here: the stroke given, its limits on the page and
// the total the complete position comes back with.
const CASES = [
  // Configurable and of variable stroke (FACE and XHUB), no stroke data.
  { partNo: '3710103', quantity: '20', reason: ['Incomplete: Please configure this part first.', 'Unvollständig: Bitte konfigurieren Sie dieses Teil zuerst.'],
    stroke: '50', limits: { min: '0', max: null }, total: '144,40' },
  // Variable stroke only, 10 to 500 mm.
  { partNo: '1550201', quantity: '1', reason: ['Incomplete: Please configure the position.', 'Unvollständig: Bitte konfigurieren Sie die Position.'],
    stroke: '100', limits: { min: '10', max: '500' }, total: '346,56' },
  { partNo: '3710101', quantity: '15', reason: ['Incomplete: The quantity is no multiple of the packing unit. (packing unit 10)',
    'Unvollständig: Die Menge ist kein Vielfaches der Verpackungseinheit. (Verpackungseinheit 10)'] },
  { partNo: '9999999', quantity: '1', reason: ['Incomplete: Invalid part number', 'Unvollständig: Ungültige Teilenummer'] },
];

test('an incomplete position says why and is completed on its configuration page', env.pageTest(async (p) => {
  await logInAsAnna(p);
  // The list of its group puts no such part into the basket: it leads to the part page, where its length is asked.
  await p.goto(page('xR=QEL3WebListViewV1&CurrentNode=18'));
  const listRow = p.locator('table.products tbody tr', { has: p.locator('td.partno a:text-is("3710103")') });
  assert.equal(await listRow.getByRole('button', { name: 'Add to basket' }).count(), 0);
  assert.equal(await listRow.locator('a.choose-to-basket').getAttribute('href'), 'xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=3710103');
  // The buyer adds both by the basket's quick add, a quantity of whole packing units.
  await p.goto(page('xR=QEL3WebShopV1'));
  for (const [partNo, quantity] of [['3710103', '20'], ['1550201', '1']]) {
    await p.locator('#add-partno').fill(partNo);
    await p.locator('#add-quantity').fill(quantity);
    await h.navigation(p, () => p.getByRole('button', { name: 'Add', exact: true }).click());
  }
  // A quantity the browser's form refuses and an unknown part arrive as another client posts them.
  const basket = p.url().replace(/&PostResult=[^&]*/, '');
  const shopId = new URL(basket).searchParams.get('ShopID');
  const posted = await p.request.post(page(''), { form: { xR: 'QEL3WebShopV1', ShopID: shopId, WantedOperation: 'Actualize',
    NewParts: '1;2', DataPartNo_1: '3710101', DataQuantity_1: '15', DataPartNo_2: '9999999', DataQuantity_2: '1' } });
  assert.equal(posted.status(), 200);
  await p.goto(basket);

  for (const [language, link] of [[0, null], [1, 'Deutsch']]) {
    if (link) await h.navigation(p, () => p.getByRole('link', { name: link }).click());
    for (const c of CASES) {
      const cell = row(p, c.partNo).locator('.basket-incomplete');
      const configure = cell.locator('a.configure-link');
      // The link names its part for a screen reader.
      const expected = c.stroke ? `${c.reason[language]} ${language ? 'Konfigurieren' : 'Configure'} ${c.partNo}` : c.reason[language];
      assert.equal(oneLine(await cell.innerText()), expected, `${c.partNo} in ${link || 'English'}`);
      assert.equal(await configure.count(), c.stroke ? 1 : 0, c.partNo);
    }
  }
  await h.navigation(p, () => p.getByRole('link', { name: 'English' }).click());

  for (const c of CASES.filter((x) => x.stroke)) {
    await h.navigation(p, () => row(p, c.partNo).getByRole('link', { name: `Configure ${c.partNo}` }).click());
    const stroke = p.locator('#conf-stroke');
    assert.deepEqual({ min: await stroke.getAttribute('min'), max: await stroke.getAttribute('max') }, c.limits, c.partNo);
    await stroke.fill(c.stroke);
    await h.navigation(p, () => p.getByRole('button', { name: 'OK' }).click());
    await p.locator('#basket-title').waitFor();
    assert.equal(await row(p, c.partNo).locator('.basket-incomplete').count(), 0, `${c.partNo} is complete`);
    assert.equal(await h.text(row(p, c.partNo), '.basket-row-total'), c.total, c.partNo);
  }
  // The total waits only for the two that cannot be completed here.
  await p.goto(basket);
  assert.equal(await h.text(p, '#basket-total'), 'on request');
}));

// A stroke the order dialog's add refused is kept as typed and the basket
// reads it as the add did, with the user's marks: a German "100.000" (a
// hundred thousand) or "100." for KZ-25 (5 … 100 mm) says why and links the
// configuration page, never reads as a stroke of 100 mm without a reason.
test('a stroke the add refused says why, as the user\'s marks read it', env.pageTest(async () => {
  const cases = [
    { language: 'DE', typed: '100.000', reason: 'Unvollständig: Der Hub ist für dieses Teil nicht zulässig. (100.000) Konfigurieren 1540102' },
    { language: 'DE', typed: '100.', reason: 'Unvollständig: Der Hub ist für dieses Teil nicht zulässig. (100.) Konfigurieren 1540102' },
    { language: 'ENGB', typed: '100.', reason: 'Incomplete: The stroke is not valid for this part. (100.) Configure 1540102' },
  ];
  for (const c of cases) {
    const context = await env.browser.newContext();
    try {
      const p = await context.newPage();
      await p.goto(page(`xR=QEL3WebAddToBasket&PartNo=1540102&showAddToBasketDialog=true&xL=${c.language}`));
      await p.locator('#order-stroke').fill(c.typed);
      await h.navigation(p, () => p.locator('form.order-dialog button[type=submit]').click());
      await p.goto(page('xR=QEL3WebShopV1'));
      const cell = row(p, '1540102').locator('.basket-incomplete');
      assert.equal(oneLine(await cell.innerText()), c.reason, `${c.language} ${c.typed}`);
      assert.equal(await cell.locator('a.configure-link').count(), 1, `${c.language} ${c.typed}`);
    } finally {
      await context.close();
    }
  }
}));

// Parts sold in packing units: the fitting 3710111 in tens, the tube 3820101
// in 50 m. Every add form starts at the packing unit, steps by it and names
// the unit, so one click adds a quantity the part is sold in: the rows come
// complete and priced, and the total is their sum. A quantity that arrives
// otherwise (an import) is taken as it is, and the basket says why it has no
// price.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);

// "1.234,56" -> 123456 (minor units).
const cents = (text) => Number(text.replace(/[^\d-]/g, ''));

const FITTING = { partNo: '3710111', node: 18, step: '10', unit: 'pc', packing: 'Packing unit: 10 pc' };
const TUBE = { partNo: '3820101', node: 22, step: '50', unit: 'm', packing: 'Packing unit: 50 m' };

async function logInAsAnna(p) {
  await p.goto(page('xR=QEL3WebLoginV1'));
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await h.navigation(p, () => p.getByRole('button', { name: 'Log in' }).click());
}

const field = h.quantityField;

function assertStartsAtPackingUnit(actual, part, where) {
  assert.deepEqual(actual, { value: part.step, min: part.step, step: part.step, described: [part.unit, part.packing] },
    `${part.partNo} ${where}`);
}

const ADDS = {
  async list(p, part) {
    await p.goto(page(`xR=QEL3WebListViewV1&CurrentNode=${part.node}`));
    const row = p.locator('table.products tbody tr', { has: p.locator(`td.partno a:text-is("${part.partNo}")`) });
    assertStartsAtPackingUnit(await field(row.getByLabel('Quantity')), part, 'in the list');
    await h.navigation(p, () => row.getByRole('button', { name: 'Add to basket' }).click());
    await p.locator('#basket-title').waitFor();
  },
  async detail(p, part) {
    await p.goto(page(`xR=QEL3WebDetailViewV1&PartNo=${part.partNo}`));
    assertStartsAtPackingUnit(await field(p.getByLabel('Quantity')), part, 'on the part page');
    await h.addFromPartPage(p);
    await p.locator('#basket-result').waitFor();
  },
  async quick(p, part) {
    await p.goto(page('xR=QEL3WebShopV1'));
    await p.locator('#add-partno').fill(part.partNo);
    await h.navigation(p, () => p.getByRole('button', { name: 'Add', exact: true }).click());
    await p.locator('#basket-title').waitFor();
  },
};

test('one click from the list, the part page and the quick add gives complete, priced rows', env.pageTest(async (p) => {
  await logInAsAnna(p);
  for (const [where, add] of Object.entries(ADDS))
    for (const part of [FITTING, TUBE]) await add(p, part, where);

  await p.goto(page('xR=QEL3WebShopV1'));
  const rows = await p.locator('tr.basket-row').evaluateAll((trs) => trs.map((tr) => ({
    partNo: tr.dataset.partNo,
    quantity: tr.querySelector('input.basket-quantity').value,
    total: tr.querySelector('td.basket-row-total') ? tr.querySelector('td.basket-row-total').textContent.trim() : '',
    incomplete: Boolean(tr.querySelector('.basket-incomplete')),
  })));
  assert.equal(rows.length, 6);
  for (const row of rows) {
    assert.equal(row.quantity, row.partNo === TUBE.partNo ? TUBE.step : FITTING.step, row.partNo);
    assert.equal(row.incomplete, false, `${row.partNo} is complete`);
    assert.match(row.total, /^[\d.]+,\d\d$/, `${row.partNo} is priced, not "${row.total}"`);
  }
  const total = (await h.text(p, '#basket-total')).trim();
  assert.match(total, /^[\d.]+,\d\d EUR$/);
  assert.equal(cents(total), rows.reduce((s, r) => s + cents(r.total), 0), 'the total is the sum of the rows');

  // The basket's quantity fields step by the packing unit and name it too.
  for (const part of [FITTING, TUBE]) {
    const input = p.locator(`tr.basket-row[data-part-no="${part.partNo}"] input.basket-quantity`).first();
    assertStartsAtPackingUnit(await field(input), part, 'in the basket');
  }
}));

test('the quick add keeps a typed quantity and refuses one the packing unit does not divide', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebShopV1'));
  await p.locator('#add-quantity').fill('100');
  await p.locator('#add-partno').fill(TUBE.partNo);
  await h.navigation(p, () => p.getByRole('button', { name: 'Add', exact: true }).click());
  assert.equal(await p.getByLabel(`Quantity ${TUBE.partNo}`).inputValue(), '100');

  await p.locator('#add-partno').fill(FITTING.partNo);
  await p.locator('#add-partno').blur();
  await h.expectText(p, '#add-quantity-unit', FITTING.unit);
  assertStartsAtPackingUnit(await field(p.locator('#add-quantity')), FITTING, 'in the quick add');
  await p.locator('#add-quantity').fill('15');
  await p.getByRole('button', { name: 'Add', exact: true }).click();
  assert.equal(await p.locator('#add-quantity').evaluate((e) => e.validity.stepMismatch), true);
  assert.equal(await p.locator('tr.basket-row').count(), 1, 'nothing added');
}));

test('an imported quantity is kept, and the basket tells the packing unit it misses', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebShopV1'));
  await h.navigation(p, () => p.locator('#basket-import-link').click());
  await p.locator('#import-text').fill(`${TUBE.partNo};5`);
  await h.navigation(p, () => p.locator('#import-paste-form button[type=submit]').click());
  await p.locator('#import-ok').waitFor();
  await h.navigation(p, () => p.locator('#import-back').click());
  assert.equal(await p.getByLabel(`Quantity ${TUBE.partNo}`).inputValue(), '5');
  await h.expectText(p, `tr.basket-row[data-part-no="${TUBE.partNo}"] .position-problem`,
    'Incomplete: The quantity is no multiple of the packing unit. (packing unit 50)');
}));

test('a part number the catalogue does not know stays in the basket and is named invalid', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebShopV1'));
  await p.locator('#add-partno').fill('9999999');
  await h.navigation(p, () => p.getByRole('button', { name: 'Add', exact: true }).click());
  await h.expectText(p, 'tr.basket-row[data-part-no="9999999"] .position-problem', 'Incomplete: Invalid part number');
}));

test('the add forms name the units in German', env.pageTest(async (p) => {
  await p.goto(page(`xR=QEL3WebListViewV1&CurrentNode=${FITTING.node}&xL=DE`));
  const row = p.locator('table.products tbody tr', { has: p.locator(`td.partno a:text-is("${FITTING.partNo}")`) });
  assert.deepEqual((await field(row.getByLabel('Menge'))).described, ['Stück', 'Verpackungseinheit: 10 Stück']);
  await p.goto(page(`xR=QEL3WebDetailViewV1&PartNo=${TUBE.partNo}&xL=DE`));
  assert.deepEqual((await field(p.getByLabel('Menge'))).described, ['m', 'Verpackungseinheit: 50 m']);
}));

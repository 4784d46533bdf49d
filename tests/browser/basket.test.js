// The basket in a real browser against the sample installation: parts added
// from the product rows, a quantity changed, the basket stored under a name
// and opened again from the basket list, exported in the maker's layout and
// the file imported into a new basket. The steps build on each other, so the
// whole way is one test.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);

async function logIn(p, user, password) {
  await p.goto(page('xR=QEL3WebLoginV1'));
  await p.getByLabel('User name').fill(user);
  await p.getByLabel('Password').fill(password);
  await h.navigation(p, () => p.getByRole('button', { name: 'Log in' }).click());
  await p.waitForSelector('.catalog-tree');
}

async function addFromList(p, partNo, quantity) {
  await p.goto(page('xR=QEL3WebListViewV1&CurrentNode=18'));
  const row = p.locator('table.products tbody tr', { has: p.locator(`td.partno a:text-is("${partNo}")`) });
  await row.getByLabel('Quantity').fill(String(quantity));
  await h.navigation(p, () => row.getByRole('button', { name: 'Add to basket' }).click());
  await p.waitForSelector('#basket-title');
}

const partNos = (p) => h.texts(p, 'tr.basket-row td.partno');

test('add, change, store, reopen, export and import a basket', env.pageTest(async (p) => {
  await logIn(p, 'Anna', 'anna');
  await addFromList(p, '3710101', 10);
  await addFromList(p, '3710102', 20);
  assert.deepEqual(await partNos(p), ['3710101', '3710102']);
  const total = await h.text(p, '#basket-total');
  assert.match(total, /EUR/);

  // Keyboard only: into the first quantity, a new value, Enter submits the form.
  await p.getByLabel('Quantity 3710101').focus();
  await p.keyboard.press('Control+A');
  await p.keyboard.type('30');
  await h.navigation(p, () => p.keyboard.press('Enter'));
  assert.equal(await p.getByLabel('Quantity 3710101').inputValue(), '30');
  assert.notEqual(await h.text(p, '#basket-total'), total);

  await p.getByLabel('Basket name').fill('Garage');
  await p.getByRole('button', { name: 'Save', exact: true }).click();
  await h.expectText(p, '.form-message.success', 'Basket saved: Garage');
  await h.expectText(p, '.basket-name', 'Garage');

  // A new, empty basket; then the stored one again from the list.
  await p.getByRole('button', { name: 'New basket' }).click();
  await p.waitForSelector('#basket-empty');
  await p.getByRole('link', { name: 'Saved baskets' }).click();
  const garage = p.locator('tr.basket-list-row', { has: p.locator('td.basket-list-name:text-is("Garage")') });
  await h.navigation(p, () => garage.getByRole('button', { name: 'Open' }).click());
  await p.getByRole('link', { name: 'Current basket' }).first().click();
  await h.expectText(p, '.basket-name', 'Garage');
  assert.deepEqual(await partNos(p), ['3710101', '3710102']);

  // The maker's layout (position, part, quantity, customer number, codes, stroke) reads back in.
  await h.navigation(p, () => p.getByRole('link', { name: 'Export settings' }).click());
  const places = { 'exp-item-1': '1', 'exp-item-2': '2', 'exp-item-3': '3', 'exp-item-5': '4', 'exp-item-7': '5',
    'exp-item-8': '6', 'exp-item-9': '7' };
  for (const input of await p.locator('#export-settings-form input[type=number]').all()) {
    const id = await input.getAttribute('id');
    await input.fill(places[id] || '');
  }
  await p.getByRole('button', { name: 'Save settings' }).click();
  await h.expectText(p, '.basket-name', 'Garage');
  const [download] = await Promise.all([p.waitForEvent('download'), p.getByRole('link', { name: 'Export', exact: true }).click()]);
  assert.equal(download.suggestedFilename(), 'Garage.csv');
  const file = fs.readFileSync(await download.path(), 'latin1');
  const lines = file.split('\r\n');
  assert.equal(lines[0], '"Position";"Part number";"Quantity";"Customer part number";"Order code";"Identity code 2";"Stroke"');
  assert.equal(lines[1], '"1";"3710101";"30";"ANNA-FIT-4";"SG-4-M5";"";""');  // with Anna's own part number
  assert.match(lines[2], /^"2";"3710102";"20";"[^"]*";"[^"]+";"";""$/);
  assert.equal(lines.length, 4);

  await p.goto(page('xR=QEL3WebShopV1'));
  await p.getByRole('button', { name: 'New basket' }).click();
  await p.waitForSelector('#basket-empty');
  await h.navigation(p, () => p.getByRole('link', { name: 'Import' }).click());
  await p.getByLabel('Extended (position, codes, stroke, basket)').check();
  await p.setInputFiles('#import-file', { name: 'Garage.csv', mimeType: 'text/csv', buffer: Buffer.from(file, 'latin1') });
  await p.getByRole('button', { name: 'Import file' }).click();
  await h.expectText(p, '#import-ok', 'The list has been imported.');
  await h.navigation(p, () => p.getByRole('link', { name: 'Back to the basket' }).click());
  assert.deepEqual(await partNos(p), ['3710101', '3710102']);
  assert.equal(await p.getByLabel('Quantity 3710101').inputValue(), '30');
}));

// A guest from the default page: the quick add, the export of the nameless
// basket as "unnamed", then a new session (a bookmark of the import page
// in another browser) imports a list into the basket it did not have yet; the
// export of a basket named with letters outside ASCII keeps them.
test('a new session imports into its own basket; the export file carries the basket\'s name', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/'));
  await h.navigation(p, () => p.getByRole('link', { name: /^Basket/ }).first().click());
  await p.locator('#add-partno').fill('3710101');
  await p.locator('#add-quantity').fill('10');
  await h.navigation(p, () => p.getByRole('button', { name: 'Add', exact: true }).click());
  assert.deepEqual(await partNos(p), ['3710101']);
  const [download] = await Promise.all([p.waitForEvent('download'), p.getByRole('link', { name: 'Export', exact: true }).click()]);
  assert.equal(download.suggestedFilename(), 'unnamed.csv');
  assert.match(fs.readFileSync(await download.path(), 'latin1'), /"1";"3710101";"10";/);

  const fresh = await env.browser.newContext();
  try {
    const q = await fresh.newPage();
    await q.goto(page('xR=QEL3WebShopImportV1'));
    await q.locator('#import-file-form').waitFor();
    assert.equal(await q.locator('.form-message, [role=alert]').count(), 0, await q.locator('main').innerText());
    await q.setInputFiles('#import-file', { name: 'list.csv', mimeType: 'text/csv', buffer: Buffer.from('3710102;20\r\n1530101;2\r\n') });
    await h.navigation(q, () => q.getByRole('button', { name: 'Import file' }).click());
    await h.expectText(q, '#import-ok', 'The list has been imported.');
    await h.navigation(q, () => q.getByRole('link', { name: 'Back to the basket' }).click());
    assert.deepEqual(await partNos(q), ['3710102', '1530101']);
    // The guest's first basket is not this session's.
    assert.deepEqual(await partNos(p.context().pages()[0]), ['3710101']);

    // The file's name is no text of the page: in German too it is "unnamed".
    await h.navigation(q, () => q.getByRole('link', { name: 'Deutsch' }).click());
    const [german] = await Promise.all([q.waitForEvent('download'), q.locator('#basket-export-link').click()]);
    assert.equal(german.suggestedFilename(), 'unnamed.csv');
  } finally {
    await fresh.close();
  }

  await logIn(p, 'Anna', 'anna');
  await addFromList(p, '3710101', 10);
  await p.getByLabel('Basket name').fill('Werkstatt Müller "Süd"');
  await p.getByRole('button', { name: 'Save', exact: true }).click();
  await h.expectText(p, '.basket-name', 'Werkstatt Müller "Süd"');
  const [named] = await Promise.all([p.waitForEvent('download'), p.getByRole('link', { name: 'Export', exact: true }).click()]);
  assert.equal(named.suggestedFilename(), 'Werkstatt Müller _Süd_.csv');
}));

test('the basket page and the saved baskets fit a phone-sized screen', env.pageTest(async (p) => {
  await p.setViewportSize({ width: 360, height: 740 });
  await p.goto(page('xR=QEL3WebShopV1'));
  await p.waitForSelector('#basket-title');
  let overflow = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the basket page is ${overflow} px wider than the screen`);
  // The list holds at least the session's own basket; its table needs no sideways scrolling.
  await p.goto(page('xR=QEL3WebShopListV1'));
  await p.waitForSelector('table.basket-list tbody tr');
  overflow = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the saved baskets are ${overflow} px wider than the screen`);
  const table = await p.locator('table.basket-list').boundingBox();
  assert.ok(table.x + table.width <= 360, `the table ends at ${table.x + table.width} px`);
  assert.ok(await p.locator('table.basket-list .basket-open').first().isVisible());
}));

// The catalogue as a person uses it, from the default page on, by clicking
// and typing only: a double-acting cylinder of bore 32 found through the
// catalogue's tiles, its data sheet, three of it into the basket, the basket
// printed, the order made and received as PDF, the drive sized from the
// cylinder's page to its report. (A phone's product list, a rotary drive, a
// calculator and the German catalogue: journey-parts.)
// Screenshots of the basket, the order and the sizing result at a desktop
// and a phone width are left in the artifacts folder.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const { WIDTHS, shoot, logInAsAnna, openCylinder } = require('./journey-common')(env);

test('from the main screen to the basket, the order and the sizing', env.pageTest(async (p) => {
  await p.setViewportSize({ width: WIDTHS[0], height: 900 });
  await logInAsAnna(p);

  // The cylinder, its price for a shop user, and its data sheet.
  await openCylinder(p);
  assert.match(await h.text(p, 'dd.price'), /\d+,\d\d EUR/);
  await p.getByRole('link', { name: 'Data sheet', exact: true }).click();
  await h.expectText(p, 'h1', /RZL-32-100-A/);
  await p.goBack();

  // Three pieces into the basket.
  await p.getByLabel('Quantity').fill('3');
  await h.addFromPartPage(p);
  await p.locator('#basket-result').waitFor();
  // The basket's own script looks the typed part numbers up: wait until it runs.
  await h.navigation(p, () => p.getByRole('link', { name: 'Show the basket' }).click());
  await p.locator('#basket-title').waitFor();
  const row = p.locator('tr.basket-row[data-part-no="1530201"]');
  assert.equal(await row.getByLabel('Quantity 1530201').inputValue(), '3');
  assert.match(await row.locator('td.basket-row-total').textContent(), /^\s*\d+,\d\d\s*$/);
  assert.match(await row.locator('td.basket-delivery').textContent(), /^\s*\d\d\.\d\d\.\d{4}\s*$/);
  assert.match(await h.text(p, '#basket-total'), /\d+,\d\d EUR/);

  // A tube sold by the metre in 50 m, typed in by its number: the quantity
  // field starts at 50 m, and 5 m, which do not fill the packing unit, are
  // refused by the form.
  await p.locator('#add-partno').fill('3820101');
  await p.locator('#add-partno').blur();
  await h.expectText(p, '#add-quantity-unit', 'm');
  assert.equal(await p.locator('#add-quantity').inputValue(), '50');
  await p.locator('#add-quantity').fill('5');
  await p.getByRole('button', { name: 'Add', exact: true }).click();
  assert.equal(await p.locator('#add-quantity').evaluate((e) => e.validity.valid), false);
  await p.locator('#add-quantity').fill('50');
  await p.getByRole('button', { name: 'Add', exact: true }).click();
  const tube = p.locator('tr.basket-row[data-part-no="3820101"]');
  await tube.waitFor();
  // 100 m fill it twice and are priced by the metre.
  await tube.getByLabel('Quantity 3820101').fill('100');
  await p.getByRole('button', { name: 'Update basket' }).click();
  await h.expectText(p, 'tr.basket-row[data-part-no="3820101"] td.basket-row-total', '240,00');
  assert.match(await tube.locator('td.basket-delivery').textContent(), /^\s*\d\d\.\d\d\.\d{4}\s*$/);
  await shoot(p, 'basket');

  // The basket printed.
  await h.clickForPdf(p, () => p.getByRole('link', { name: 'Print basket (PDF)' }).click());

  // The order form takes this basket; the final order lists it and comes as PDF.
  await p.getByRole('link', { name: 'Order', exact: true }).click();
  await h.expectText(p, 'h1', 'Order form');
  await p.getByLabel('Company').first().fill('Berg GmbH');
  await p.locator('#shpBillingAddressLine1').fill('Hauptstr. 1');
  await p.getByLabel('Remarks').fill('Gate 4');
  await p.click('#order-next');
  await h.expectText(p, 'h1', 'Order');
  assert.ok((await h.texts(p, '.order-positions tbody td.partno')).includes('1530201'));
  assert.match(await h.text(p, '.order-total'), /\d+,\d\d EUR/);
  assert.doesNotMatch(await p.locator('.order-data').first().textContent(), /\$/);
  await shoot(p, 'order');
  await h.clickForPdf(p, () => p.click('#order-pdf'));
  await h.clickForPdf(p, () => p.click('#order-report'));

  // The cylinder sized from its own page: straight to its system parameters.
  await openCylinder(p);
  await p.getByRole('link', { name: 'Size a drive with this part' }).click();
  await h.expectText(p, 'h1', 'System parameters of the drive');
  await h.expectText(p, '#chosen-cylinder', 'RZL-32-100-A');
  assert.match(await p.getAttribute('#chosen-cylinder', 'data-entry'), /^1530201/);
  await p.fill('#Mass', '5');
  await p.click('#continue');
  await p.waitForURL(/xR=DVWebMainControl/);
  await h.expectText(p, 'h1', 'Sizing result');
  assert.equal((await h.texts(p, '.sizing-components td.partno'))[0], '1530201');
  await p.click('#simulate');
  await p.locator('#result-TotalPosTime').waitFor();
  assert.ok(parseFloat(await h.text(p, '#result-TotalPosTime')) > 0);
  await shoot(p, 'sizing-result');
  await h.clickForPdf(p, () => p.click('#sizing-report'));
  const [parts] = await Promise.all([p.waitForEvent('popup'), p.click('#sizing-parts')]);
  await h.expectText(parts, 'h1', 'Parts list');
  assert.ok((await h.texts(parts, 'table.parts-list tbody tr td:nth-child(4)')).includes('1530201'));
  await parts.close();
  const [diagram] = await Promise.all([p.waitForEvent('popup'), p.click('#sizing-diagram')]);
  await h.expectText(diagram, 'h1', 'Position and speed over time');
  assert.ok(await diagram.locator('svg polyline').count() > 0);
  await diagram.close();
}));

// The catalogue as a person uses it, from the default page on, by clicking
// and typing only: a shop user's prices on a phone's product list, a rotary
// drive chosen from its list and sized to its result, a calculator run from
// a part's page, and a guest's German catalogue.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const { start, WIDTHS, logInAsAnna, openCylinder } = require('./journey-common')(env);

test('on a phone the product list keeps a shop user\'s price on each card', env.pageTest(async (p) => {
  await p.setViewportSize({ width: WIDTHS[1], height: 900 });
  await logInAsAnna(p);
  await start(p);
  await p.locator('a.tile-link', { hasText: /^Cylinders$/ }).click();
  await p.locator('a.tile-link', { hasText: /^Round cylinders$/ }).click();
  await p.locator('a.tile-link', { hasText: /bore 32/ }).click();
  const row = p.locator('table.products tbody tr', { hasText: 'bore 32 mm' });
  const price = row.locator('td.notes .price');
  assert.ok(await price.isVisible(), 'no price on the card');
  assert.match(await price.textContent(), /^\d+,\d\d EUR/);
  // The basket control sits under the texts, not in the picture's narrow column.
  const [picture, basket] = await Promise.all([row.locator('td.pic').boundingBox(), row.locator('td.basket-cell').boundingBox()]);
  assert.ok(basket.x >= picture.x + picture.width, `basket control at x=${basket.x}, picture to ${picture.x + picture.width}`);
  const overflow = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the list is ${overflow} px wider than the screen`);
}));

test('a rotary drive is chosen from its drives and sized', env.pageTest(async (p) => {
  await openCylinder(p);
  await p.getByRole('link', { name: 'Size a drive with this part' }).click();
  await h.expectText(p, 'h1', 'System parameters of the drive');
  // The sizing's first page offers every kind of drive.
  await h.navigation(p, () => p.getByRole('link', { name: 'Drive sizing' }).click());
  await p.getByLabel('Rotary drive').check();
  await p.click('#sizing-accept');
  await h.expectText(p, 'h1', 'System parameters of the drive');
  // The rotary drive's own form: the swivel and the moment of inertia, no stroke.
  assert.equal(await p.locator('#Stroke').count(), 0);
  assert.equal(await p.inputValue('#EndAngle'), '180');
  await p.fill('#JMass', '0.001');
  await p.click('#continue');
  await h.expectText(p, 'h1', /selection/i);
  // The rotary drives of the sample, not the cylinders of the catalogue's root.
  const drives = await p.locator('#cylinder-list tbody tr td:first-child').allTextContents();
  assert.ok(drives.map((d) => d.trim()).includes('1560102'), `rotary drives listed: ${drives}`);
  // The drive chosen goes on to its sizing with the swivel just entered,
  // not back round the system parameters to this list.
  await p.locator('#cylinder-list tbody tr', { has: p.locator('td.partno', { hasText: /^\s*1560102\s*$/ }) })
    .getByRole('button').click();
  await p.waitForURL(/xR=DVWebMainControl/);
  await h.expectText(p, 'h1', 'Sizing result');
  assert.equal((await h.texts(p, '.sizing-components td.partno'))[0], '1560102');
  await p.click('#simulate');
  await p.locator('#result-TotalPosTime').waitFor();
  const time = parseFloat(await h.text(p, '#result-TotalPosTime'));
  assert.ok(time > 0 && time < 5, `travel time ${time} s`);
  assert.equal((await h.texts(p, '.sizing-components td.partno'))[0], '1560102');
}));

test('a calculator is run from a part page', env.pageTest(async (p) => {
  await openCylinder(p);
  await p.getByRole('main').getByRole('link', { name: 'Engineering' }).click();
  await h.expectText(p, 'h1', 'Selection and engineering tools');
  await p.getByRole('link', { name: 'Mass calculator' }).click();
  await h.expectText(p, 'h1', 'Mass');
  await p.selectOption('#MaterialIndex', { label: 'Steel' });
  await p.fill('#seI1', '100');
  await p.fill('#seI2', '50');
  await p.fill('#seI3', '10');
  await p.click('#calculate');
  await h.expectText(p, '#mass', '0.39');
}));

test('a guest switches to German and the catalogue stays German', env.pageTest(async (p) => {
  await start(p);
  await h.expectText(p, 'main', /Cylinders/);
  await p.getByRole('link', { name: 'Deutsch' }).click();
  await h.expectText(p, 'header', /Warenkorb/);
  await h.expectText(p, 'header', /Anmelden/);
  await h.expectText(p, 'main', /Zylinder/);
  // The session keeps the language on the next page.
  await p.locator('header').getByRole('link', { name: 'Produkte', exact: true }).click();
  await h.expectText(p, 'header', /Vorauswahl/);
}));

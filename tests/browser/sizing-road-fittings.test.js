// The fittings of a sized drive in a real browser: the tube to the cylinder
// has its fitting at the valve, and a supply fitting chosen at the valve
// stays through a new flow-control valve.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const { messages, mainPage } = require('./sizing-road-common');

// The tube to the cylinder as the sizing finds it, from the default page: its
// fitting at the valve is named so, carries the valve's thread and needs no
// adapter; the flow-control valve's push-in side takes none. Chosen again on
// its own page, it comes back to the same place and the same time.
test('the fitting of the tube to the cylinder sits at the valve, in German', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/?xL=DE'));
  await h.navigation(p, () => p.getByRole('link', { name: 'Auslegung' }).first().click());
  await p.getByLabel('Doppeltwirkender Zylinder').check();
  await h.navigation(p, () => p.getByRole('button', { name: 'Annehmen' }).click());
  await h.navigation(p, () => p.click('#continue'));
  await h.expectText(p, 'h1', 'Zylinderauswahl');
  await h.navigation(p, () => p.locator('#cylinder-list tbody tr:has(td.partno:text-is("1570101")) button').click());
  await h.navigation(p, () => p.click('#continue'));
  await h.expectText(p, 'h1', 'Ergebnis der Auslegung');
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.deepEqual(await messages(p), []);
  const time = await h.text(p, '#result-TotalPosTime');
  const tubeUnits = async () => Object.fromEntries(await Promise.all(['Tube2FittingL', 'Tube2FittingR']
    .map(async (u) => [u, await p.inputValue(`#sizing-form input[name=${u}]`)])));
  assert.deepEqual(await tubeUnits(), { Tube2FittingL: '', Tube2FittingR: '3710101' });

  await h.navigation(p, () => p.getByRole('button', { name: 'Ändern Schlauch Zylinderseite' }).click());
  await h.expectText(p, 'h1', 'Schlauch wählen');
  assert.equal(await h.text(p, '#fitting-R strong'), 'Verschraubung am Ventil');
  assert.equal(await h.text(p, '#fitting-R-partno'), '3710101');
  assert.equal(await h.text(p, '#fitting-L strong'), 'Verschraubung am Zylinder');
  assert.equal(await h.text(p, '#fitting-L-partno'), '');
  assert.equal(await p.locator('.adapter').count(), 0, 'no thread adapter asked for');

  await h.navigation(p, () => p.click('#change-fitting-R'));
  await h.expectText(p, 'h1', 'Verschraubung am Ventil');
  assert.equal(await p.isChecked('#CanMount'), false);
  assert.deepEqual(await h.texts(p, '#selection-list td.partno'), ['3710101']);
  await h.navigation(p, () => p.click('#choose'));
  await h.expectText(p, '#fitting-R-partno', '3710101');
  await h.navigation(p, () => p.click('#choose'));
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.deepEqual(await tubeUnits(), { Tube2FittingL: '', Tube2FittingR: '3710101' });
  assert.equal(await h.text(p, '#result-TotalPosTime'), time);
}));

test('a supply fitting chosen at the valve stays through a new flow-control valve', env.pageTest(async (p) => {
  await p.goto(env.url(mainPage('DE')));
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  const supplyFitting = 'tr:has(#change-fitting1R) td.partno';
  await h.navigation(p, () => p.getByRole('button', { name: 'Ändern Schlauch Versorgung' }).click());
  await h.navigation(p, () => p.click('#change-fitting-R'));
  await h.expectText(p, 'h1', 'Verschraubung am Ventil');
  await h.navigation(p, () => p.click('#choose'));
  await h.navigation(p, () => p.click('#choose'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.equal(await h.text(p, supplyFitting), '3710111');
  const time = await h.text(p, '#result-TotalPosTime');

  await h.navigation(p, () => p.getByRole('button', { name: 'Ändern Drosselrückschlagventil' }).click());
  await h.navigation(p, () => p.click('#choose'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.deepEqual(await messages(p), []);
  assert.equal(await h.text(p, supplyFitting), '3710111');
  assert.equal(await h.text(p, '#result-TotalPosTime'), time);
  // Each fitting is named after its line, numbered as its line's fittings are
  // shown: the one fitting of each line is its first.
  assert.deepEqual(await h.texts(p, '.sizing-components th[id^=row-fitting]'),
    ['Steckverschraubung Zylinderseite 1', 'Steckverschraubung Versorgung 1']);
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.equal(new URL(p.url()).searchParams.get('Tube1FittingR'), '3710111');
  assert.equal(await h.text(p, '#result-TotalPosTime'), time);

  const report = h.pdfText(await h.clickForPdf(p, () => p.click('#sizing-report')));
  assert.equal(report.split('3710111').length - 1, 2, report);
  const [parts] = await Promise.all([p.waitForEvent('popup'), p.click('#sizing-parts')]);
  await h.expectText(parts, 'h1', 'Stückliste');
  assert.equal((await h.texts(parts, 'table.parts-list tbody td a')).filter((n) => n === '3710111').length, 2);
  await parts.close();

  await p.goto(env.url(mainPage('ENGB')));
  assert.deepEqual(await h.texts(p, '.sizing-components th[id^=row-fitting]'),
    ['Fitting of the tube to the cylinder 1', 'Fitting of the supply tube 1']);
}));

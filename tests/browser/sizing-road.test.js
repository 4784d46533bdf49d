// The sizing road in a real browser, by clicking and typing: a guided drive
// whose only cylinders for the stroke are configurable ones is configured,
// sized and simulated from the "Sizing" link to its report, diagram and
// parts list; a configured variant keeps its stroke through to the basket;
// a configured cylinder that no longer reaches the case is named. (Its
// fittings: sizing-road-fittings; Back, Forward, Reload and refused numbers:
// sizing-road-forms; the language switch: sizing-road-language; the
// shock-absorber page and large drives: sizing-road-absorber.)
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const { messages } = require('./sizing-road-common');

test('a configured guided cylinder is sized from "Sizing" to its parts list', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/'));
  await h.navigation(p, () => p.getByRole('link', { name: 'Sizing' }).first().click());
  await p.getByLabel('Guided cylinder').check();
  await h.navigation(p, () => p.getByRole('button', { name: 'Accept' }).click());
  await h.expectText(p, 'h1', 'System parameters of the drive');
  // A load of 15 kg lifted 300 mm upwards in 1 s.
  await p.fill('#Stroke', '300');
  await p.fill('#Time', '1');
  await p.fill('#Mass', '15');
  await p.fill('#Angle', '90');
  await h.navigation(p, () => p.click('#continue'));
  await h.expectText(p, 'h1', 'Cylinder selection');
  const offered = await h.texts(p, '#cylinder-list tbody td.partno');
  assert.ok(offered.includes('1570901'), offered.join(', '));

  await h.navigation(p, () => p.locator('#cylinder-list tbody tr:has(td.partno:text-is("1570901")) button').click());
  await h.expectText(p, 'h1', 'Choose cylinder');
  await h.navigation(p, () => p.locator('#variant-list tbody tr:has-text("RZLV-32-300-P-G") button').click());
  await h.expectText(p, '#chosen-cylinder', 'RZLV-32-300-P-G');

  // The configured cylinder is taken: the sizing page, not the list again.
  await h.navigation(p, () => p.click('#continue'));
  await p.locator('main#sizing-main').waitFor();
  await h.expectText(p, 'h1', 'Sizing result');
  assert.deepEqual(await messages(p), []);
  const cylinder = p.locator('.sizing-components tbody tr').first();
  assert.equal(await cylinder.locator('td.partno').textContent(), '1570901');
  assert.match(await cylinder.textContent(), /RZLV-32-300-P-G/);
  await h.expectValue(p, '#Mass', '15');

  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.deepEqual(await messages(p), []);
  const time = parseFloat(await p.locator('#result-TotalPosTime').textContent());
  assert.ok(time > 0.5 && time < 2, `positioning time ${time} s`);

  const report = h.pdfText(await h.clickForPdf(p, () => p.click('#sizing-report')));
  for (const text of ['RZLV-32-300-P-G', '1570901', '0.3 m', '15 kg', '90 deg', 'Positioning time'])
    assert.ok(report.includes(text), `report lacks ${text}: ${report}`);

  const [diagram] = await Promise.all([p.waitForEvent('popup'), p.click('#sizing-diagram')]);
  await h.expectText(diagram, 'h1', 'Position and speed over time');
  assert.equal(await diagram.locator('svg polyline').count(), 2);
  await diagram.close();

  const [parts] = await Promise.all([p.waitForEvent('popup'), p.click('#sizing-parts')]);
  await h.expectText(parts, 'h1', 'Parts list');
  const first = parts.locator('table.parts-list tbody tr').first();
  assert.equal((await first.locator('td').nth(3).textContent()).trim(), '1570901');
  assert.equal((await first.locator('td').nth(1).textContent()).trim(), 'RZLV-32-300-P-G');
  await parts.close();
}));

test('a configured variant keeps the stroke it was confirmed with, through to the basket, in German',
  env.pageTest(async (p) => {
    const fs = require('node:fs');
    await p.goto(env.url('/xQEL/?xL=DE'));
    await h.navigation(p, () => p.getByRole('link', { name: 'Auslegung' }).first().click());
    await p.getByLabel('Doppeltwirkender Zylinder').check();
    await h.navigation(p, () => p.getByRole('button', { name: 'Annehmen' }).click());
    await p.fill('#Stroke', '420');
    await h.navigation(p, () => p.click('#continue'));
    await h.navigation(p, () => p.getByRole('button', { name: 'Konfigurieren RZLV-32' }).click());
    await h.navigation(p, () => p.getByRole('button', { name: 'Bestätigen RZLV-32-420-A' }).click());
    // Its own range of 10 to 500 mm, not the guided variant's up to 400 mm.
    await h.expectText(p, '#chosen-cylinder', 'RZLV-32-420-A');
    await h.expectValue(p, '#Stroke', '420');
    assert.equal(await p.getAttribute('#Stroke', 'data-max'), '500');

    await h.navigation(p, () => p.click('#continue'));
    await p.locator('main#sizing-main').waitFor();
    assert.match(await p.locator('.sizing-components tbody tr').first().textContent(), /RZLV-32-420-A/);
    await h.navigation(p, () => p.click('#simulate'));
    await p.locator('#result-TotalPosTime').waitFor();
    assert.deepEqual(await messages(p), []);
    assert.match(await p.locator('.sizing-components tbody tr').first().textContent(), /RZLV-32-420-A/);

    const report = h.pdfText(await h.clickForPdf(p, () => p.click('#sizing-report')));
    assert.ok(report.includes('RZLV-32-420-A') && !report.includes('RZLV-32-400'), report);
    const [parts] = await Promise.all([p.waitForEvent('popup'), p.click('#sizing-parts')]);
    await h.expectText(parts, 'h1', 'Stückliste');
    const first = parts.locator('table.parts-list tbody tr').first();
    assert.equal((await first.locator('td').nth(1).textContent()).trim(), 'RZLV-32-420-A');
    const printed = h.pdfText(await h.clickForPdf(parts, () => parts.getByRole('button', { name: 'Drucken' }).click()));
    assert.ok(printed.includes('RZLV-32-420-A') && !printed.includes('RZLV-32-400'), printed);
    // The basket takes the cylinder as sized, and so does its export.
    await h.navigation(parts, () => parts.locator('table.parts-list .atb-button[data-part-no="1570901"]').click());
    await h.expectText(parts, 'h1', 'Warenkorb');
    assert.match(await parts.locator('main').textContent(), /RZLV-32-420-A/);
    const [download] = await Promise.all([parts.waitForEvent('download'),
      parts.getByRole('link', { name: 'Exportieren', exact: true }).click()]);
    const csv = fs.readFileSync(await download.path(), 'latin1');
    assert.match(csv, /"1570901";"1";"[^"]*";"RZLV-32-420-A"/, csv);
    await parts.close();
  }));

test('a configured cylinder that no longer reaches the case is named in the message', env.pageTest(async (p) => {
  // The system parameters as the variants page hands them on, with a load no RZLV lifts.
  await p.goto(env.url('/xQEL/xQEL.asp?xR=DVWebSysParameter&xL=ENGB&WebCylinderType=Guide&DVTreeNodeID=N_010000'
    + '&DVCylPartNo=1570901%3BP-G%3B300&Stroke_In=0.3&Time_In=1&MassLoad_In=15&Angle=1.5707963267948966'));
  await h.expectText(p, '#chosen-cylinder', 'RZLV-32-300-P-G');
  await p.fill('#Mass', '2000');
  await h.navigation(p, () => p.click('#continue'));
  await h.expectText(p, 'h1', 'Cylinder selection');
  assert.deepEqual(await messages(p), [{
    field: 'DVCylPartNo',
    text: 'Cylinder 1570901: it does not reach these system parameters. Change them or choose another cylinder.',
  }]);
}));

'use strict';
// The road of a shock absorber chosen by clicking, shared by the absorber
// tests of the drive kinds: a drive that hits its end too hard, simulated;
// its result page offers the absorber selection while none is chosen; one
// absorber, then two, come back into the components, the simulation, the
// report and the parts list.
const assert = require('node:assert/strict');
const h = require('./harness');

// Each drive hits its end too hard for the energy its end positions take.
// The notes ask for an absorber; the rotary drive's, with its adjustable
// cushioning, for an absorber or another cushioning setting.
const drives = {
  Double: { what: 'double-acting RZ-20-300-A, 300 mm in 0.6 s with 8 kg',
    units: 'CylPartNo=1570403&Stroke_In=0.3&Time_In=0.6&MassLoad_In=8', note: '~P4Mess2' },
  Guide: { what: 'guided RGF-32-200-A, 200 mm in 0.3 s with 15 kg',
    units: 'CylPartNo=1570802&Stroke_In=0.2&Time_In=0.3&MassLoad_In=15', note: '~P4Mess2' },
  Single: { what: 'single-acting EZ-20-50-D, 50 mm in 0.1 s with 5 kg',
    units: 'CylPartNo=1580116&Stroke_In=0.05&Time_In=0.1&MassLoad_In=5&Drueckend=True', note: '~P4Mess2' },
  Rotary: { what: 'rotary DRV-25-270-PPV, 180° in 0.5 s',
    units: 'CylPartNo=1560103&StartAngle=0&EndAngle=3.141592653589793&Time_In=0.5&JMassLoad_In=0.02',
    note: '~P4Mess3' },
};

// The drive's result page as its cylinder page opens it (the components
// chosen for the case), simulated at once.
const resultPage = (kind) => '/xQEL/xQEL.asp?xR=DVWebMainControl&xL=ENGB&SenderServiceName=DVWebCylSelection'
  + `&NeedSimulation=TRUE&WebCylinderType=${kind}&${drives[kind].units}`;

const notes = (p) => p.locator('.sizing-messages li').evaluateAll((items) => items.map((li) => li.dataset.key));
const absorberRow = (p) => p.locator('.sizing-components tr:has(#row-absorber)');

// From the result page: "Choose" or "Change" on the absorber's row, the
// number of absorbers, the first absorber listed, and back to the result.
// A number changed after the list was made lists the absorbers for it
// first, as a user who chooses at once meets it.
async function chooseAbsorber(p, count) {
  await h.navigation(p, () => p.click('#change-absorber'));
  await h.expectText(p, 'h1', 'Choose the shock absorber');
  if (await p.inputValue('#Count') !== count) {
    await p.selectOption('#Count', count);
    await p.locator('#selection-list input[type=radio]').first().check();
    await h.navigation(p, () => p.click('#choose'));
    await h.expectText(p, 'h1', 'Choose the shock absorber');
  }
  assert.equal(await p.inputValue('#Count'), count);
  const listed = await h.texts(p, '#selection-list tbody td.partno');
  assert.ok(listed.length > 0, `absorbers for ${count}`);
  await p.check(`#pick-${listed[0]}`);
  await h.navigation(p, () => p.click('#choose'));
  await h.expectText(p, 'h1', 'Sizing result');
  await p.locator('#result-TotalPosTime').waitFor();
  return listed[0];
}

// The road for one drive kind; it leaves the parts list of two absorbers
// open and answers it with the absorber's part number.
async function absorberRoad(env, p, kind) {
  const d = drives[kind];
  await p.goto(env.url(resultPage(kind)));
  await h.expectText(p, 'h1', 'Sizing result');
  await p.locator('#result-TotalPosTime').waitFor();
  assert.ok((await notes(p)).includes(d.note), `notes ${await notes(p)}`);
  // No absorber yet, and the row offers one.
  assert.match(await absorberRow(p).textContent(), /Shock absorber\s*none/);
  assert.equal(await h.text(p, '#change-absorber'), 'Choose');

  const one = await chooseAbsorber(p, '1');
  assert.equal((await h.texts(p, '.sizing-components td.partno'))[1], one);
  assert.equal(await p.locator('#absorber-count').count(), 0);
  // The simulation ran with it: the note asks for it no more.
  assert.ok(!(await notes(p)).includes(d.note), `notes ${await notes(p)}`);
  assert.equal(await h.text(p, '#change-absorber'), 'Change');

  const two = await chooseAbsorber(p, '2');
  assert.equal((await h.texts(p, '.sizing-components td.partno'))[1], two);
  assert.equal(await h.text(p, '#absorber-count'), 'x 2');
  const type = (await absorberRow(p).locator('td').first().textContent()).trim();

  const report = h.pdfText(await h.clickForPdf(p, () => p.click('#sizing-report')));
  assert.ok(report.includes(`${type} x 2`) && report.includes(two), report);

  // One row of the parts list for both, so that one click orders both.
  const [parts] = await Promise.all([p.waitForEvent('popup'), p.click('#sizing-parts')]);
  await h.expectText(parts, 'h1', 'Parts list');
  const row = parts.locator('table.parts-list tbody tr', { has: parts.locator(`a:text-is("${two}")`) });
  assert.equal(await row.count(), 1);
  assert.equal((await row.locator('td').nth(1).textContent()).replace(/\s+/g, ' ').trim(), `${type} x 2`);
  assert.equal(await row.locator('input.atb-quantity').inputValue(), '2');
  return { parts, absorber: two };
}

module.exports = { drives, absorberRoad };

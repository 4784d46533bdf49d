// The engineering calculators in a real browser: the tools' overview leads to
// the shock-absorber calculator, which lists the sample's shock absorbers
// that can stop a given load; the mass calculator computes a mass.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

test('the shock-absorber calculator lists the fitting absorbers', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebEngineeringOverviewV1&xL=ENGB'));
  await h.expectText(p, 'h1', 'Selection and engineering tools');
  await p.click('a:has-text("Shock absorber selection")');
  await h.expectText(p, 'h1', 'Shock absorber selection');
  // 5 kg at 1 m/s, half a stroke per second: 2.5 J per stroke.
  await p.fill('#Mass', '5');
  await p.fill('#ImpactVelocity', '1');
  await p.fill('#StrokesPerSecond', '0,5');
  await p.click('button[type=submit]');
  await p.locator('#shock-result table').waitFor();
  const rows = await p.locator('#shock-result tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.cells).map((td) => td.textContent.trim())));
  assert.deepEqual(rows.map((r) => r[0]), ['5930101', '5930102']);
  assert.equal(rows[0][1], 'SD-M8 ★');
  assert.equal(rows[0][4], '8');
  assert.equal(rows[0][7], '83 %');
  assert.equal(rows[1][7], '25 %');
  // A stroke the small absorbers cannot take: the reasons instead of a list.
  await p.fill('#Mass', '200');
  await p.fill('#ImpactVelocity', '2.5');
  await p.click('button[type=submit]');
  await h.expectText(p, '#shock-result [role=alert] li', 'No shock absorber fits this application.');
  assert.equal(await p.locator('#shock-result table').count(), 0);
  // A word instead of a number stays on the page.
  await p.fill('#Mass', 'five');
  await p.click('button[type=submit]');
  await h.expectText(p, '#shock-result .form-message.error', 'Please enter numbers only (for example 1.5).');
  assert.equal(await p.locator('#Mass').getAttribute('aria-invalid'), 'true');
}));

test('the mass calculator computes the mass of a steel cube', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebEngineeringMas&xL=ENGB'));
  await h.expectText(p, 'h1', 'Mass');
  await p.selectOption('#MaterialIndex', { label: 'Steel' });
  assert.equal(await p.inputValue('#DichteValue'), '7800');
  await p.fill('#seI1', '100');
  await p.fill('#seI2', '50');
  await p.fill('#seI3', '10');
  await p.click('#calculate');
  // 0.1 · 0.05 · 0.01 m = 50 cm³; · 7800 kg/m³ = 0.39 kg
  assert.equal(await p.locator('#volume').textContent(), '50');
  assert.equal(await p.locator('#mass').textContent(), '0.39');
  // The sphere uses only the diameter.
  await p.selectOption('#ShapeIndex', { label: 'Sphere' });
  assert.equal(await p.locator('[data-input="2"]').isHidden(), true);
}));

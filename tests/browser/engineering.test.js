// The engineering calculators in a real browser: the tools' overview leads to
// the gripper, separator and shock-absorber calculators, pages of the
// catalogue that ask the calculator services by name and speak the
// session's language with its decimal mark; the shock-absorber calculator
// lists the sample's shock absorbers that can stop a given load; the mass
// calculator computes a mass. (Bad values in every field: engineering-fields.)
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const submit = 'form.calc-form button[type=submit]';

// The rows of a calculator's result table, each as { column: text }.
function resultRows(p) {
  return p.locator('#calc-result tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Object.fromEntries(Array.from(tr.cells).map((td) => [td.dataset.label, td.textContent.trim()]))));
}

test('the shock-absorber calculator lists the fitting absorbers', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebEngineeringOverviewV1&xL=ENGB'));
  await h.expectText(p, 'h1', 'Selection and engineering tools');
  await h.navigation(p, () => p.click('a:has-text("Shock absorber selection")'));
  assert.match(p.url(), /\/engineering\/shockabsorber\.html$/);
  await h.calculatorReady(p);
  await h.expectText(p, 'h1', 'Shock absorber selection');
  // The site's header: search, basket and language as on every page, and
  // the way back to the tools.
  assert.equal(await p.locator('header .search-box').count(), 1);
  assert.equal(await p.locator('header .nav-basket').count(), 1);
  assert.equal(await h.text(p, 'header a.page-back'), 'Selection and engineering tools');
  // 5 kg at 1 m/s, half a stroke per second: 2.5 J per stroke.
  await p.fill('#Mass', '5');
  await p.fill('#ImpactVelocity', '1');
  await p.fill('#StrokesPerSecond', '0.5');
  await p.click(submit);
  await p.locator('#calc-result table').waitFor();
  const rows = await p.locator('#calc-result tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.cells).map((td) => td.textContent.trim())));
  assert.deepEqual(rows.map((r) => r[0]), ['5930101', '5930102']);
  assert.equal(rows[0][1], 'SD-M8 ★');
  assert.equal(rows[0][3], 'Self-adjusting');
  assert.equal(rows[0][4], '8');
  assert.equal(rows[0][5], '2.5');
  assert.equal(rows[0][7], '83 %');
  assert.equal(rows[1][7], '25 %');
  // A stroke the small absorbers cannot take: the reasons instead of a list.
  await p.fill('#Mass', '200');
  await p.fill('#ImpactVelocity', '2.5');
  await p.click(submit);
  await h.expectText(p, '#calc-result [role=alert] p', 'No shock absorber fits these values.');
  assert.equal(await p.locator('#calc-result table').count(), 0);
  // No absorber shares the load, nor two and a half: the field is named with
  // the range it takes, nothing else is shown.
  for (const count of ['0', '2,5']) {
    await p.fill('#ShockAbsorberCount', count);
    await p.click(submit);
    await h.expectText(p, '#calc-result [role=alert] li',
      'Shock absorbers sharing the load: a whole number from 1 to 1000000000');
  }
  assert.equal(await p.locator('#ShockAbsorberCount').getAttribute('aria-invalid'), 'true');
  assert.equal(await p.locator('#calc-result table').count(), 0);
  // The language switch stays on the calculator, which then speaks German
  // with its decimal comma; the session keeps the language.
  await h.navigation(p, () => p.click('header a.language-switch'));
  await h.calculatorReady(p);
  assert.match(p.url(), /\/engineering\/shockabsorber\.html$/);
  await h.expectText(p, 'h1', 'Stoßdämpferauswahl');
  assert.equal(await p.title(), 'Stoßdämpferauswahl');
  assert.equal(await p.inputValue('#StrokesPerSecond'), '0,5');
  await p.fill('#Mass', 'fünf');
  await p.fill('#ImpactVelocity', '1');
  await p.click(submit);
  await h.expectText(p, '#calc-result [role=alert] p', 'Bitte geben Sie einen gültigen Wert ein für:');
  await h.expectText(p, '#calc-result [role=alert] li', 'Bewegte Masse (kg): über 0, bis 1000000000');
  await p.reload();
  await h.calculatorReady(p);
  await h.expectText(p, 'h1', 'Stoßdämpferauswahl');
  assert.equal(await h.text(p, 'header a.language-switch'), 'English');
}));

// The three calculators as a German user on a phone meets them, from the
// default page through the tools' overview: each answers a case worked out
// by hand with the decimal comma and the figure's unit, and names the field
// of a value its service refuses.
test('in German at 390 px the calculators answer with commas and units', env.pageTest(async (p) => {
  await p.setViewportSize({ width: 390, height: 844 });
  await p.goto(env.url('/xQEL/'));
  await h.navigation(p, () => p.locator('header a.language-switch', { hasText: 'Deutsch' }).click());
  await h.navigation(p, () => p.locator('header a.nav-engineering').click());
  await h.expectText(p, 'h1', 'Auslegungs- und Engineering-Tools');
  const CASES = [
    {
      // Vertical, not form-fit: 9.81 · 0.2 kg · 2 / (2 fingers · 0.1) = 19.62 N needed;
      // GP-16 with its 0.12 kg and two fingers of 0.01 kg weighs 0.34 kg in all.
      title: 'Greiferauswahl', prefilled: ['#finger_m', '0,01'],
      fill: [['#part_m', '0,2'], ['#friction', '0,1'], ['#safety', '2']],
      type: 'GP-16', figures: { 'Gesamtmasse (kg)': /^0,34$/, 'Statische Greifkraft (N)': /^19,62 \/ / },
      refused: ['#part_m', '-1', 'Masse des Werkstücks (kg): über 0, bis 1000000000'],
      // At 100 bar a gripper made for 2 to 8 bar does not fit, and says why.
      async extra(page) {
        await page.fill('#pressure', '100');
        await page.click(submit);
        await page.locator('#calc-result table').waitFor();
        const row = (await resultRows(page)).find((r) => r.Typ === 'GP-16');
        assert.equal(row.Geeignet, 'Nein: der Druck liegt über dem Bereich dieses Greifers');
        await page.fill('#pressure', '6');
      },
    },
    {
      // RQM-14-20: 15.4 N/bar · 5.5 bar = 84.7 N; (−0.013 · 5.5 + 0.155) s = 0.0835 s, shown 0.08 s.
      title: 'Vereinzlerauslegung', prefilled: ['#Geschwindigkeit_V', '0,2'],
      fill: [['#Druck_P', '5,5']],
      type: 'RQM-14-20', figures: { 'Hubkraft (N)': /^84,7$/, 'Zykluszeit (s)': /^0,08$/ },
      refused: ['#Abstand_L', '0', 'Abstand L (mm): über 0, bis 1000000000000'],
      // At 0.5 bar no separator holds anything back (P1·p² + P2 < 0), at
      // 14 bar the cycle time of RQM-14-20 comes to 0 or less, at L 8 mm
      // below A3 every dynamic load turns negative: none of those fits, and
      // each says why in words.
      async extra(page) {
        const reasons = [
          ['#Druck_P', '0,5', 'der Druck ist für diesen Typ zu niedrig', 'RQM-14-20'],
          ['#Druck_P', '14', 'der Druck ist für diesen Typ zu hoch (seine Taktzeit wäre 0 oder kleiner)', 'RQM-14-20'],
          ['#Abstand_L', '8',
            'der Abstand L ist für diesen Typ zu kurz (seine dynamischen Lasten wären kleiner als 0)', 'RQM-22-30'],
        ];
        for (const [field, value, reason, type] of reasons) {
          const before = await page.inputValue(field);
          await page.fill(field, value);
          await page.click(submit);
          await page.locator('#calc-result table').waitFor();
          const row = (await resultRows(page)).find((r) => r.Typ === type);
          assert.ok(row, `${value}: no row of ${type}`);
          assert.equal(row.Geeignet, `Nein: ${reason}`, value);
          if (value === '0,5') assert.equal(row['Statische Last'], '–');
          await page.fill(field, before);
        }
      },
    },
    {
      // ½ · 5 kg · (0.8 m/s)² = 1.6 J of kinetic energy per stroke.
      title: 'Stoßdämpferauswahl', prefilled: ['#StrokesPerSecond', '0,5'],
      fill: [['#Mass', '5'], ['#ImpactVelocity', '0,8']],
      type: 'SD-M8 ★', figures: { 'Kinetische Energie (J)': /^1,6$/ },
      refused: ['#StrokesPerSecond', '-1', 'Hübe je Sekunde (1/s): von 0 bis 6'],
      // Drawn back up an incline the load gives the absorber a force below 0:
      // none fits, and the reasons say so.
      async extra(page) {
        await page.selectOption('#LinearCase', '2');
        await page.fill('#Angle', '-30');
        await page.click(submit);
        await page.locator('#calc-result [role=alert]').waitFor();
        assert.match(await h.text(page, '#calc-result [role=alert]'), /Antriebskraft zum Stoßdämpfer hin kleiner als 0/);
        await page.fill('#Angle', '0');
        await page.selectOption('#LinearCase', '0');
      },
    },
  ];
  for (const c of CASES) {
    await h.navigation(p, () => p.getByRole('link', { name: c.title, exact: true }).click());
    await h.calculatorReady(p);
    await h.expectText(p, 'h1', c.title);
    assert.equal(await p.locator('header .search-box').count(), 1, c.title);
    assert.equal(await p.locator('header .nav-basket').count(), 1, c.title);
    assert.equal(await h.text(p, 'header a.language-switch'), 'English', c.title);
    assert.equal(await p.inputValue(c.prefilled[0]), c.prefilled[1], c.title);
    for (const [field, value] of c.fill) await p.fill(field, value);
    await p.click(submit);
    await p.locator('#calc-result table').waitFor();
    const row = (await resultRows(p)).find((r) => r.Typ === c.type);
    assert.ok(row, `${c.title}: no row of ${c.type}`);
    for (const [column, figure] of Object.entries(c.figures)) assert.match(row[column] || '', figure, `${c.title}: ${column}`);
    assert.doesNotMatch(await h.text(p, '#calc-result'), /\d\.\d/, c.title);
    assert.ok(await p.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), `${c.title} is wider than the screen`);
    if (c.extra) await c.extra(p);
    const [field, value, caption] = c.refused;
    await p.fill(field, value);
    await p.click(submit);
    await h.expectText(p, '#calc-result [role=alert] li', caption);
    assert.equal(await p.locator(field).getAttribute('aria-invalid'), 'true', c.title);
    assert.equal(await p.locator('#calc-result table').count(), 0, c.title);
    await h.navigation(p, () => p.locator('header a.page-back').click());
    await h.expectText(p, 'h1', 'Auslegungs- und Engineering-Tools');
  }
}));

test('the mass calculator computes a mass and refuses what is no amount', env.pageTest(async (p) => {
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
  // A refused value leaves no result behind, whichever field holds it.
  for (const value of ['0', '-1', 'abc', '', '1e308', '-1e308', 'NaN', '9'.repeat(400)]) {
    for (const field of ['#seI2', '#DichteValue']) {
      await p.fill('#seI2', '50');
      if (field === '#DichteValue') await p.check('#DensityUserDefined');
      await p.fill(field, value);
      await p.click('#calculate');
      await h.expectText(p, '#mass-error', /^Please enter a number above 0, up to 1000000000, for:/);
      assert.equal(await p.locator(field).getAttribute('aria-invalid'), 'true', `${field}=${value}`);
      assert.equal(await p.locator('#volume').textContent(), '', `${field}=${value}`);
      assert.equal(await p.locator('#mass').textContent(), '', `${field}=${value}`);
      await p.fill(field, field === '#seI2' ? '50' : '7800');
      await p.click('#calculate');
      assert.equal(await p.locator('#mass').textContent(), '0.39');
      assert.ok(await p.locator('#mass-error').isHidden());
    }
  }
  // The largest amounts taken still give finite figures, written out in full:
  // (1e6 m)³ · 1e9 kg/m³ = 1e27 kg.
  for (const f of ['#seI1', '#seI2', '#seI3', '#DichteValue']) await p.fill(f, '1e9');
  await p.click('#calculate');
  assert.equal(await p.locator('#mass').textContent(), '1000000000000000000000000000');
  // A tube whose bore is not smaller than the tube is no tube.
  await p.selectOption('#ShapeIndex', { label: 'Tube' });
  await p.fill('#seI1', '100');
  await p.fill('#seI2', '10');
  await p.fill('#seI3', '12');
  await p.click('#calculate');
  await h.expectText(p, '#mass-error', /^The inside diameter must be smaller than the diameter\./);
  assert.equal(await p.locator('#volume').textContent(), '');
  // The sphere uses only the diameter.
  await p.selectOption('#ShapeIndex', { label: 'Sphere' });
  assert.equal(await p.locator('[data-input="2"]').isHidden(), true);
  // Its one figure is the diameter: 10 mm of steel is 0.524 cm³ and 4.08 g.
  await p.selectOption('#MaterialIndex', { label: 'Steel' });
  await p.uncheck('#DensityUserDefined');
  await p.fill('#seI1', '10');
  await p.click('#calculate');
  assert.equal(await p.locator('#volume').textContent(), '0.524');
  assert.equal(await p.locator('#mass').textContent(), '0.0041');
  // A ball of 1.5 mm: 0.002 cm³ (0.0018) and 0.000014 kg, not 0.
  await p.fill('#seI1', '1.5');
  await p.click('#calculate');
  assert.equal(await p.locator('#volume').textContent(), '0.002');
  assert.equal(await p.locator('#mass').textContent(), '0.000014');
  // With the English marks "1,5" is no number (a group of one digit): refused, never a ball of 1.5 mm.
  await p.fill('#seI1', '1,5');
  await p.click('#calculate');
  await h.expectText(p, '#mass-error', /^Please enter a number above 0, up to 1000000000, for:/);
  assert.equal(await p.locator('#volume').textContent(), '');
}));

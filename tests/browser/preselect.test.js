// The product pre-selector of the sample installation in a real browser: the
// generated cylinder script narrows the part count as the sliders and value
// lists change, and the remaining parts can be listed.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const preselPage = (node, lang) => env.url(`/xQEL/xQEL.asp?xR=QEL3WebPreSelV1&NodeId=${node}&xL=${lang}`);
const count = async (page) => Number(await page.locator('#PreSelCount').getAttribute('data-count'));

async function openCylinders(page, lang = 'ENGB') {
  await page.goto(preselPage(3, lang));
  await page.click('button.ps-open[data-psid="1"]');
  await page.waitForSelector('#PreSelCount[data-count]');
}

test('the cylinder pre-selector narrows the parts as sliders and lists change', env.pageTest(async (page) => {
  await openCylinders(page);
  // Every cylinder of the whole range at first.
  assert.equal(await count(page), 17);
  const legends = await h.texts(page, '#PreSelEditor legend');
  assert.deepEqual(legends, ['Piston diameter', 'Stroke', 'Cushioning']);

  // The bore slider's lower end up to 40 mm: bores 40, 50, 63, 80 remain.
  const lo = page.locator('fieldset[data-feature="BORE"] input.ps-lo');
  const values = await page.evaluate(() => $PS.current.Fs[0].values);
  await lo.fill(String(values.indexOf('40')));
  await lo.dispatchEvent('input');
  const afterBore = await count(page);
  assert.ok(afterBore > 0 && afterBore < 17, `after the bore slider: ${afterBore}`);

  // Ticking elastic cushioning leaves only the parts with both properties.
  await page.check('fieldset[data-feature="CUSHION"] input[type=checkbox] >> nth=0');
  const afterCushion = await count(page);
  assert.ok(afterCushion < afterBore, `after the cushioning: ${afterCushion} (was ${afterBore})`);

  await page.click('#PreSelReset');
  assert.equal(await count(page), 17);
}));

// Values chosen together are any of them: a rule that removes groups acts only
// where every value chosen calls for it, so a further value never finds fewer
// parts than the values before it did.
test('a further value of a feature never finds fewer parts, and the rules act only on what was chosen',
  env.pageTest(async (page) => {
    await openCylinders(page);
    const cushion = (n) => page.locator(`fieldset[data-feature="CUSHION"] input[type=checkbox] >> nth=${n}`);
    await cushion(0).check();  // elastic: the round and the compact cylinders
    assert.equal(await count(page), 9);
    await cushion(1).check();  // and pneumatic: the rule for pneumatic alone stays put
    assert.equal(await count(page), 17);
    await cushion(0).uncheck();  // pneumatic alone: the rule takes the groups without it
    assert.equal(await count(page), 8);
    await page.click('#PreSelList');
    // Pneumatic cushioning goes to the tie-rod cylinders' configurator, for the parts of that group.
    const rows = await page.$$eval('#PreSelParts tr.ps-part', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.innerText)));
    for (const [, group, configurator] of rows)
      assert.equal(/cushioning = .*PPV/.test(configurator), group.startsWith('Tie-rod'), `${group}: ${configurator}`);
    await cushion(0).check();
    const both = await page.$$eval('#PreSelParts tr.ps-part', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.innerText)));
    assert.deepEqual(both.filter(([, g]) => g.startsWith('Tie-rod')), rows.filter(([, g]) => g.startsWith('Tie-rod')));
    await page.click('#PreSelReset');

    // The bore slider from 8 mm up: every further bore keeps the parts before it.
    const bores = await page.evaluate(() => $PS.current.Fs[0].values);
    const hi = page.locator('fieldset[data-feature="BORE"] input.ps-hi');
    let before = 0;
    for (let i = 0; i < bores.length; i++) {
      await hi.fill(String(i));
      await hi.dispatchEvent('input');
      const n = await count(page);
      assert.ok(n >= before, `8 … ${bores[i]} mm: ${n} parts, ${before} up to the bore before`);
      if (bores[i] === '40') assert.equal(n, 12, 'every part of 8 to 40 mm');
      before = n;
    }
  }));

test('a stroke typed in the edit field narrows to the parts of that stroke, and they are listed', env.pageTest(async (page) => {
  await openCylinders(page);
  await page.fill('fieldset[data-feature="STROKE"] input.ps-edit', '100');
  assert.equal(await count(page), 3);
  await page.click('#PreSelList');
  const parts = await h.texts(page, '#PreSelParts tr.ps-part td:first-child');
  assert.deepEqual(parts.sort(), ['1530105', '1530201', '1550101']);
}));

test('the valve pre-selector opens with its hub of pressures', env.pageTest(async (page) => {
  await page.goto(preselPage(12, 'ENGB'));
  await page.click('button.ps-open[data-psid="2"]');
  await page.waitForSelector('#PreSelCount[data-count]');
  assert.equal(await count(page), 11);
  const options = await h.texts(page, 'fieldset[data-feature="PRESSURE"] select.ps-hub option');
  assert.ok(options.includes('6 bar'), options.join(' | '));
  await page.selectOption('fieldset[data-feature="PRESSURE"] select.ps-hub', { label: '6 bar' });
  // 6 bar: the throttles themselves and every valve whose range holds 6 bar.
  assert.equal(await count(page), 11);
  await page.check('fieldset[data-feature="PORT"] input[type=checkbox] >> nth=0');
  assert.ok((await count(page)) < 11);
}));

test('in German the pre-selector speaks German, and on a phone its count stands apart and its list fits',
  env.pageTest(async (page) => {
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto(preselPage(12, 'DE'));
    await page.click('button.ps-open[data-psid="2"]');
    await page.waitForSelector('#PreSelCount[data-count]');
    assert.equal(await h.text(page, '.ps-result .ps-count'), 'Passende Produkte: 11');
    const count = await page.locator('.ps-result .ps-count').boundingBox();
    const show = await page.locator('#PreSelList').boundingBox();
    assert.ok(show.y >= count.y + count.height, `the count ends at ${count.y + count.height}, the button starts at ${show.y}`);
    await page.click('#PreSelList');
    assert.deepEqual(await h.texts(page, '#PreSelParts th'), ['Teilenummer', 'Produktgruppe', 'Konfigurator']);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow} px wider than the screen`);
  }));

test('the pre-selector\'s sizing entry leads to the drive sizing', env.pageTest(async (page) => {
  await page.goto(preselPage(3, 'ENGB'));
  await page.getByRole('link', { name: 'Size a cylinder' }).click();
  await h.expectText(page, 'h1', 'Drive sizing');
  assert.ok(await page.getByLabel('Double-acting cylinder').count() > 0);
}));

// Each ticked-value label says what the count says once that value is ticked,
// rules and all, and follows every choice: with nothing ticked, with another
// value of the same list ticked, and with a value of another editor chosen.
test('a value\'s label counts what ticking it gives, and follows the choices', env.pageTest(async (page) => {
  const labelCount = async (box) =>
    Number((await box.locator('xpath=..').locator('.ps-value-count').innerText()).replace(/[^0-9]/g, ''));
  const checkEveryLabel = async (feature, state) => {
    const boxes = page.locator(`fieldset[data-feature="${feature}"] input[type=checkbox]`);
    const n = await boxes.count();
    assert.ok(n > 0, feature);
    for (let i = 0; i < n; i++) {
      const box = boxes.nth(i);
      const said = await labelCount(box);
      const was = await box.isChecked();
      if (!was) await box.check();
      assert.equal(await count(page), said, `${feature} value ${i} ${state}`);
      if (!was) await box.uncheck();
    }
  };
  for (const [node, psid, features] of [[12, 2, ['PORT']], [3, 1, ['CUSHION']]]) {
    await page.goto(preselPage(node, 'ENGB'));
    await page.click(`button.ps-open[data-psid="${psid}"]`);
    await page.waitForSelector('#PreSelCount[data-count]');
    const all = await page.$$eval('fieldset[data-feature] input[type=checkbox]',
      (boxes) => [...new Set(boxes.map((b) => b.closest('fieldset').dataset.feature))]);
    for (const feature of all) await checkEveryLabel(feature, 'with nothing ticked');
    for (const feature of features) {
      await page.check(`fieldset[data-feature="${feature}"] input[type=checkbox] >> nth=0`);
      for (const other of all) await checkEveryLabel(other, `with the first ${feature} value ticked`);
      await page.click('#PreSelReset');
    }
  }
}));

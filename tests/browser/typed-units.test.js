// Values typed with a unit find their parts, in the property search of the
// round cylinders and in the cylinder pre-selector, on the sample's own data:
// a unit other than the feature's (millimetres) is converted and taken at the
// feature's precision, whole millimetres.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const propertyPage = () => env.url('/xQEL/xQEL.asp?xR=QEL3WebPropertySearchV1&PropertySearchNodeId=2&xL=ENGB');
const preselPage = () => env.url('/xQEL/xQEL.asp?xR=QEL3WebPreSelV1&NodeId=3&xL=ENGB');

// The sample profile's separators: "," for decimals, "." for thousands. The
// examples of docs/finding-parts.md list their parts; the others are counted
// (tests/pages/search/PropertySearchPageTest.cpp lists the parts of each).
const propertyCases = [
  { feature: 'PS_BORE', typed: '16 mm', parts: ['1530104'], list: true },
  { feature: 'PS_BORE', typed: '<= 1 in', parts: ['1530101', '1530102', '1530103', '1530104', '1530105'], list: true },
  { feature: 'PS_BORE', typed: '20 - 10 mm', parts: ['1530102', '1530103', '1530104', '1530105'], shown: '10 - 20 mm',
    list: true },
  { feature: 'PS_BORE', typed: '>= 32', parts: ['1530201', '1530202', '1530203'], shown: '>= 32 mm' },
  { feature: 'PS_STROKE', typed: '0,1 m', parts: ['1530105', '1530201'] },
  { feature: 'PS_STROKE', typed: '3,937 in', parts: ['1530105', '1530201'] },
];

test('the property search finds the parts of values typed with units', env.pageTest(async (page) => {
  for (const c of propertyCases) {
    await page.goto(propertyPage());
    await page.fill(`#ps-${c.feature}`, c.typed);
    await h.navigation(page, () => page.click(`.ps-number[data-feature="${c.feature}"] button[type=submit]`));
    assert.equal(await page.locator('.form-message.error').count(), 0, `${c.typed}: ${await h.text(page, 'main')}`);
    assert.equal(await h.text(page, '#ps-count'), String(c.parts.length), c.typed);
    assert.ok((await h.text(page, '#ps-summary')).includes(c.shown || c.typed), c.typed);
    if (!c.list) continue;
    await h.navigation(page, () => page.click('#ps-show'));
    assert.deepEqual((await h.texts(page, 'table.products td.partno')).sort(), c.parts, c.typed);
  }
}));

// Strokes of the cylinder pre-selector: 10 to 320 mm, 200 mm for 1550102 alone.
const strokeCases = [
  { typed: '200', unit: 'MM', parts: ['1550102'] },
  { typed: '7.874', unit: 'IN', parts: ['1550102'] },
  { typed: '7,874', unit: 'IN', parts: ['1550102'] },
  { typed: '3.937', unit: 'IN', parts: ['1530105', '1530201', '1550101'] },
  { typed: '1', unit: 'IN', parts: ['1530101', '1540103'] },
  { typed: '25.4', unit: 'MM', parts: ['1530101', '1540103'] },
  { typed: '7.9', unit: 'IN', parts: [] },
];

test('the pre-selector finds the stroke typed in inches at whole millimetres', env.pageTest(async (page) => {
  await page.goto(preselPage());
  await page.click('button.ps-open[data-psid="1"]');
  await page.waitForSelector('#PreSelCount[data-count]');
  const stroke = 'fieldset[data-feature="STROKE"]';
  await page.click('#PreSelList');
  for (const c of strokeCases) {
    await page.selectOption(`${stroke} select.ps-unit`, c.unit);
    await page.fill(`${stroke} input.ps-edit`, c.typed);
    const label = `${c.typed} ${c.unit}`;
    assert.equal(await page.locator('#PreSelCount').getAttribute('data-count'), String(c.parts.length), label);
    assert.deepEqual((await h.texts(page, '#PreSelParts tr.ps-part td:first-child')).sort(), c.parts, label);
  }
}));

// What the property search's form does with entries it cannot take: the page
// comes back with the reason, the field keeps the entry, and the corrected
// value takes its place among the choices made before.
test('the property search answers every entry with its page and keeps the field', env.pageTest(async (page) => {
  const field = (feature) => page.locator(`#ps-${feature}`);
  const submit = (feature) => h.navigation(page,
    () => page.click(`.ps-number[data-feature="${feature}"] button[type=submit]`));
  const refusals = [
    ['8;16', 'The entry "8;16" is not a valid value.'],
    ['8 - 10;12', 'The entry "8 - 10;12" is not a valid value.'],
    ['1,2 cm', 'The unit "cm" does not fit this feature.'],
    ['16,0', 'The number "16,0" has too many decimals.'],
    ['abc', 'The entry "abc" is not a valid value.'],
  ];
  for (const [typed, message] of refusals) {
    await page.goto(propertyPage());
    await field('PS_BORE').fill(typed);
    await submit('PS_BORE');
    assert.equal(await h.text(page, '#ps-summary'), message, typed);
    assert.equal(await field('PS_BORE').inputValue(), typed);
    assert.equal(await h.text(page, '#ps-count'), '8', typed);
  }
  // An empty field is refused like any entry that is no value; the search
  // goes on without it.
  await page.goto(propertyPage());
  await submit('PS_BORE');
  assert.equal(await h.text(page, '#ps-summary'), 'The entry "" is not a valid value.');
  assert.equal(await h.text(page, '#ps-count'), '8');
  assert.equal(await field('PS_BORE').getAttribute('aria-invalid'), 'true');
  assert.equal(await field('PS_BORE').isEnabled(), true);

  // A stroke chosen, a bore refused and corrected: both choices count.
  await page.goto(propertyPage());
  await field('PS_STROKE').fill('100');
  await submit('PS_STROKE');
  assert.equal(await h.text(page, '#ps-count'), '2');
  await field('PS_BORE').fill('3x');
  await submit('PS_BORE');
  assert.equal(await h.text(page, '#ps-summary'), 'The unit "x" does not fit this feature.');
  assert.equal(await field('PS_STROKE').inputValue(), '100 mm');
  await field('PS_BORE').fill('20 mm - 1 in');
  await submit('PS_BORE');
  assert.equal(await page.locator('.form-message.error').count(), 0, await h.text(page, 'main'));
  assert.equal(await h.text(page, '#ps-count'), '1');  // 1530105: bore 20, stroke 100
  assert.equal(await field('PS_BORE').inputValue(), '20 mm - 1 in');

  // Choices that find nothing offer no feature; the way back is the choices
  // without the last one.
  await page.goto(propertyPage());
  await field('PS_STROKE').fill('100');
  await submit('PS_STROKE');
  await field('PS_BORE').fill('15');
  await submit('PS_BORE');
  assert.equal(await h.text(page, '#ps-count'), '0');
  assert.equal(await page.locator('.ps-feature').count(), 0);
  await h.navigation(page, () => page.click('#ps-reset-last'));
  assert.equal(await h.text(page, '#ps-count'), '2');
  assert.equal(await field('PS_STROKE').inputValue(), '100 mm');
  assert.equal(await field('PS_BORE').inputValue(), '');
  assert.equal(await page.locator('#ps-reset-last').count(), 0);
}));

test('the pre-selector reads a unit typed in the stroke field and says why it cannot take an entry',
  env.pageTest(async (page) => {
    await page.goto(preselPage());
    await page.click('button.ps-open[data-psid="1"]');
    await page.waitForSelector('#PreSelCount[data-count]');
    const stroke = 'fieldset[data-feature="STROKE"]';
    const message = () => h.text(page, `${stroke} .ps-edit-error`);
    const parts = async () => (await h.texts(page, '#PreSelParts tr.ps-part td:first-child')).sort();
    await page.click('#PreSelList');
    const enter = async (typed, unit) => {
      await page.selectOption(`${stroke} select.ps-unit`, unit);
      await page.fill(`${stroke} input.ps-edit`, typed);
    };
    // A unit word counts over the select: the same parts as typed in the selected unit.
    for (const [typed, unit, same, sameUnit] of [['6,3 in', 'MM', '160', 'MM'], ['40 mm', 'IN', '40', 'MM'],
      ['7,874 IN', 'MM', '200', 'MM']]) {
      await enter(same, sameUnit);
      const expected = await parts();
      assert.ok(expected.length > 0, `${same} ${sameUnit}`);
      await enter(typed, unit);
      assert.deepEqual(await parts(), expected, `${typed} with ${unit} selected`);
      assert.equal(await message(), '');
    }
    const refusals = [
      ['>= 200', 'Type one number, with or without its unit.'],
      ['abc', 'Type one number, with or without its unit.'],
      ['100 - 200', 'Type one number, with or without its unit.'],
      ['12 bar', 'The unit "bar" does not fit this feature.'],
    ];
    for (const [typed, text] of refusals) {
      await enter(typed, 'MM');
      assert.equal(await message(), text, typed);
      assert.equal(await page.locator(`${stroke} input.ps-edit`).getAttribute('aria-invalid'), 'true', typed);
      assert.equal(await page.locator('#PreSelCount').getAttribute('data-count'), '17', typed);
    }
    await enter('', 'MM');
    assert.equal(await message(), '');
  }));

// Feature names compare as the catalogue keeps them, in any case: choices
// that name a feature in another case than its row (a bookmark, another
// page's link) are the choices made, the field shows as chosen, and a value
// typed for it takes the place of its value rather than being added again.
test('the property search takes the choices of features named in another case', env.pageTest(async (page) => {
  const field = (feature) => page.locator(`#ps-${feature}`);
  await page.goto(propertyPage());
  const props = await page.locator('input[name="FeaturePropertiesList"]').first().getAttribute('value');
  const chosen = async (names, values) => {
    await page.goto(`${propertyPage()}&FeatureNameList=${encodeURIComponent(names)}` +
      `&FeatureValueList=${encodeURIComponent(values)}&FeaturePropertiesList=${encodeURIComponent(props)}`);
    return {
      count: await h.text(page, '#ps-count'),
      enabled: await field('PS_BORE').isEnabled(),
      buttons: await page.locator('.ps-number[data-feature="PS_BORE"] button[type=submit]').count(),
    };
  };
  const expected = await chosen('PS_BORE', '16 mm');
  assert.deepEqual(expected, { count: '1', enabled: false, buttons: 0 });
  for (const names of ['ps_bore', 'Ps_Bore']) assert.deepEqual(await chosen(names, '16 mm'), expected, names);

  // A refused value for the feature named in lower case, corrected in its field.
  await chosen('PS_STROKE;ps_bore', '100;3x');
  assert.equal(await h.text(page, '#ps-summary'), 'The unit "x" does not fit this feature.');
  await field('PS_BORE').fill('20 mm - 1 in');
  await h.navigation(page, () => page.click('.ps-number[data-feature="PS_BORE"] button[type=submit]'));
  assert.equal(await page.locator('.form-message.error').count(), 0, await h.text(page, 'main'));
  assert.equal(await h.text(page, '#ps-count'), '1');  // 1530105: bore 20, stroke 100
  const url = new URL(page.url());
  assert.equal(url.searchParams.get('FeatureNameList'), 'PS_STROKE;ps_bore');
  assert.equal(url.searchParams.get('FeatureValueList'), '100 mm;20 mm - 1 in');
}));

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

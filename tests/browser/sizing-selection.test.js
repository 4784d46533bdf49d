// Choosing the drive in a real browser: the system parameters of a catalogue
// node lead to its cylinder list of three pages; a cylinder of the last page
// is chosen, its stroke is fixed on the system parameters, the load is set,
// and the accepted cylinder goes on to the sizing page. A configurable
// cylinder is configured on the variants page on the way.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const start = '/xQEL/xQEL.asp?xR=DVWebSysParameter&WebCylinderType=Double&DVTreeNodeID=N_010100&xL=ENGB';

async function listRows(p) {
  return p.locator('#cylinder-list tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.cells).map((td) => td.textContent.trim())));
}

test('node, pages of cylinders, a choice, the parameters and the sizing page', env.pageTest(async (p) => {
  await p.goto(env.url(start));
  await h.expectText(p, 'h1', 'System parameters of the drive');
  // Half the longest stroke of the node's drives, at most 200 mm.
  assert.equal(await p.inputValue('#Stroke'), '200');
  assert.equal(await p.inputValue('#Pressure'), '6');
  assert.equal(await p.locator('label[for=Stroke]').textContent(), 'Stroke (mm)');

  await p.click('#continue');
  await h.expectText(p, 'h1', 'Cylinder selection');
  assert.match(await p.locator('#record-count').textContent(), /: 25$/);
  let rows = await listRows(p);
  assert.equal(rows.length, 10);
  assert.deepEqual(rows[0].slice(0, 4), ['1570101', 'RZ-10-200-A', 'M5', '200']);
  const pages = await p.locator('nav.pager button[name=ViewPart]').evaluateAll((bs) =>
    bs.map((b) => b.textContent.trim()));
  assert.deepEqual(pages.slice(2, 5), ['1', '2', '3']);

  await h.navigation(p, () => p.click('#next-page'));
  await p.locator('nav.pager button[aria-current=page]:has-text("2")').waitFor();
  assert.equal((await listRows(p))[0][0], '1570303');

  await h.navigation(p, () => p.click('nav.pager button[name=ViewPart][value="3"]'));
  await p.locator('nav.pager button[aria-current=page]:has-text("3")').waitFor();
  rows = await listRows(p);
  assert.deepEqual(rows.map((r) => r[0]), ['1570702', '1570703', '1570901', '1570902', '1571001']);
  // Configurable drives show their stroke range.
  assert.equal(rows[4][3], '10 … 300');

  // A search narrows the list and its fields keep what was searched, also for the next search.
  await p.fill('#SearchPartNo', '15709');
  await h.navigation(p, () => p.getByRole('button', { name: 'Search' }).click());
  assert.deepEqual((await listRows(p)).map((r) => r[0]), ['1570901', '1570902']);
  assert.equal(await p.inputValue('#SearchPartNo'), '15709');
  await p.fill('#SearchTypeCode', 'RZLV-40');
  await h.navigation(p, () => p.getByRole('button', { name: 'Search' }).click());
  assert.deepEqual((await listRows(p)).map((r) => r[0]), ['1570902']);
  assert.deepEqual([await p.inputValue('#SearchPartNo'), await p.inputValue('#SearchTypeCode')], ['15709', 'RZLV-40']);
  await p.fill('#SearchPartNo', '');
  await p.fill('#SearchTypeCode', '');
  await h.navigation(p, () => p.getByRole('button', { name: 'Search' }).click());
  await h.navigation(p, () => p.click('nav.pager button[name=ViewPart][value="3"]'));
  await p.locator('nav.pager button[aria-current=page]:has-text("3")').waitFor();

  // A standard cylinder of the last page goes to the system parameters with its stroke fixed.
  await p.locator('#cylinder-list tbody tr').first().locator('button').click();
  await h.expectText(p, 'h1', 'System parameters of the drive');
  await h.expectText(p, '#chosen-cylinder', 'RZLS-40-200-A');
  assert.equal(await p.getAttribute('#chosen-cylinder', 'data-entry'), '1570702;200');
  assert.equal(await p.locator('#Stroke').evaluate((e) => e.readOnly), true);
  assert.equal(await p.inputValue('#Stroke'), '200');

  // A value out of range keeps the form here.
  await p.fill('#Time', '50');
  await p.click('#continue');
  assert.equal(await p.getAttribute('#Time', 'aria-invalid'), 'true');
  await h.expectText(p, 'h1', 'System parameters of the drive');
  await p.fill('#Time', '0.8');
  await p.fill('#Mass', '5');
  assert.equal(await p.inputValue('input[name=xQELSpinEdit_MassValue]'), '5');
  assert.equal(await p.inputValue('input[name=xQELSpinEdit_TimeValue]'), '0.8');

  // The cylinder fits: the selection goes on to the sizing page by itself.
  await p.click('#continue');
  await p.waitForURL(/xR=DVWebMainControl/);
  await p.locator('main#sizing-main').waitFor();
  const url = new URL(p.url());
  assert.equal(url.searchParams.get('CylPartNo'), '1570702');
  assert.equal(url.searchParams.get('MassLoad_In'), '5');
  assert.equal(url.searchParams.get('Time_In'), '0.8');
  assert.match(await p.locator('main#sizing-main').textContent(), /RZLS-40-200-A/);
}));

test('a configurable cylinder is configured before its parameters', env.pageTest(async (p) => {
  await p.goto(env.url(start));
  await p.fill('#Mass', '3');
  await p.click('#continue');
  await h.expectText(p, 'h1', 'Cylinder selection');
  await h.navigation(p, () => p.click('nav.pager button[name=ViewPart][value="3"]'));
  await p.locator('nav.pager button[aria-current=page]:has-text("3")').waitFor();
  await p.locator('#cylinder-list tbody tr:has(td.partno:text-is("1571001")) button').click();

  await h.expectText(p, 'h1', 'Choose cylinder');
  const variants = await p.locator('#variant-list tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.cells).map((td) => td.textContent.trim())));
  assert.deepEqual(variants.map((r) => r[1]), ['RZT-20-200-A', 'RZT-20-200-P']);
  await p.locator('#variant-list tbody tr').nth(1).locator('button').click();

  // The variant with its stroke; the load entered before travels along.
  await h.expectText(p, 'h1', 'System parameters of the drive');
  await h.expectText(p, '#chosen-cylinder', 'RZT-20-200-P');
  assert.equal(await p.getAttribute('#chosen-cylinder', 'data-entry'), '1571001;P;200');
  assert.equal(await p.locator('#Stroke').evaluate((e) => e.readOnly), true);
  await h.expectValue(p, '#Mass', '3');
  assert.equal(await p.locator('#Stroke-range').textContent(), '10 … 300');
}));

test('on a phone every cylinder row keeps its choose button', env.pageTest(async (p) => {
  await p.setViewportSize({ width: 390, height: 844 });
  await p.goto(env.url(start));
  await p.click('#continue');
  await h.expectText(p, 'h1', 'Cylinder selection');
  const buttons = p.locator('#cylinder-list tbody tr button');
  assert.equal(await buttons.count(), 10);
  for (const b of await buttons.all()) assert.ok(await b.isVisible());
}));

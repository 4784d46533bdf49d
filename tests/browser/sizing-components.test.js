// The component selections of a sized drive in a real browser: the valve page
// opens on the page that holds the drive's valve, filters and pages; the tube
// page changes the diameter and the fittings follow; a fitting is chosen on
// the fitting page and comes back to the tube page. With the main sizing page
// installed, a new valve and a new tube are taken back to it and the sizing
// result changes, and its valve row opens the valve page. (Where the fittings
// sit: sizing-components-ends and sizing-components-kinds; that a component
// page changes only what it chooses: sizing-components-changes.)
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const { drive, pageUrl, mainPageInstalled, result, caseOf } = require('./sizing-components-common')(env);

test('the valve page opens where the drive\'s valve is and pages and filters', env.pageTest(async (p) => {
  // The eleventh G1/8 valve of the list: page 2 of 2.
  await p.goto(pageUrl('DVWebValveSelection', { ...drive, ValvePartNo: '2611110' }));
  await h.expectText(p, 'h1', 'Choose the directional valve');
  assert.equal(await h.text(p, '#view-part'), '2');
  assert.equal(await h.text(p, '#record-count'), '13');
  assert.equal(await h.text(p, '#selection-list tr.current td.partno'), '2611110');
  assert.equal(await p.isChecked('#pick-2611110'), true);
  assert.equal(await p.inputValue('#SelectedThread'), '1/8');
  // No valve of the list sits on a valve terminal: that filter is fixed off.
  assert.equal(await p.locator('#ValveTerminal').isDisabled(), true);

  await p.click('nav.pager button');
  await h.expectText(p, '#view-part', '1');
  assert.equal(await p.locator('#selection-list tbody tr').count(), 10);

  await p.check('#ISO');
  await p.click('#apply-filter');
  await h.expectText(p, '#record-count', '3');
  assert.deepEqual(await h.texts(p, '#selection-list td.partno'), ['2611107', '2611108', '2611109']);
  assert.equal(await p.isChecked('#ISO'), true);
}));

test('the tube page follows a new diameter and takes a fitting from the fitting page', env.pageTest(async (p) => {
  await p.goto(pageUrl('DVWebTube', { ...drive, WhichTube: 'CYLINDERV' }));
  await h.expectText(p, 'h1', 'Choose the tube');
  assert.equal(await h.text(p, '#selection-list tr.current td.partno'), '3820102');
  assert.equal(await p.inputValue('#TubeDia'), '6');
  assert.equal(await h.text(p, '#fitting-R-partno'), '3710111');

  // Opened with the drive's tube, the lists hold its material and colour.
  assert.deepEqual(await p.locator('#TubeDia option').allTextContents(), ['–', '4', '6']);
  await p.selectOption('#TubeGroup', '-ALL-');
  await p.selectOption('#TubeColor', '-ALL-');
  await h.navigation(p, () => p.click('#apply-filter'));
  await p.selectOption('#TubeDia', '8');
  await p.click('#apply-filter');
  // The first 8 mm tube becomes current; the valve-side fitting keeps the
  // valve's G1/8 thread in the new size.
  await h.expectText(p, '#selection-list tr.current td.partno', '3820203');
  assert.equal(await h.text(p, '#fitting-R-partno'), '3710120');

  // The valve-side fitting: the tube's G1/8 fittings of the fitting's design;
  // of any design also the elbow, which is taken.
  await p.click('#change-fitting-R');
  await h.expectText(p, 'h1', 'Fitting at the valve');
  assert.deepEqual(await h.texts(p, '#selection-list td.partno'), ['3710120']);
  await p.selectOption('#FittingTyp', '-ALL-');
  await p.click('#apply-filter');
  await h.expectText(p, '#record-count', '2');
  assert.deepEqual(await h.texts(p, '#selection-list td.partno'), ['3710120', '3720120']);
  await p.check('#pick-3720120');
  await p.click('#choose');
  await h.expectText(p, 'h1', 'Choose the tube');
  assert.equal(await h.text(p, '#fitting-R-partno'), '3720120');
  assert.equal(await h.text(p, '#selection-list tr.current td.partno'), '3820203');
}));

test('from a sized drive, a new valve and a new tube change the sizing result', env.pageTest(async (p, t) => {
  if (!(await mainPageInstalled(p))) {
    t.skip('the main sizing page (DVWebMainControl with its logic service) is not installed');
    return;
  }
  await p.goto(pageUrl('DVWebMainControl', { ...drive, SenderServiceName: 'DVWebCylSelection' }));
  await p.click('#simulate');
  const first = await result(p);

  // Another valve of the same size: slower and narrower.
  const sized = await caseOf(p);
  await p.goto(pageUrl('DVWebValveSelection', sized));
  await h.expectText(p, 'h1', 'Choose the directional valve');
  await h.navigation(p, () => p.click('nav.pager button'));
  await p.check('#pick-2611110');
  await p.click('#choose');
  const second = await result(p);
  assert.ok((await h.texts(p, '.sizing-components td.partno')).includes('2611110'));
  assert.notEqual(second, first);

  // The working line in 4 mm.
  const withValve = await caseOf(p);
  await p.goto(pageUrl('DVWebTube', { ...withValve, WhichTube: 'CYLINDERV' }));
  await h.expectText(p, 'h1', 'Choose the tube');
  await p.selectOption('#TubeDia', '4');
  await p.click('#apply-filter');
  await h.expectText(p, '#selection-list tr.current td.partno', '3820101');
  await p.click('#choose');
  const third = await result(p);
  assert.ok((await h.texts(p, '.sizing-components td.partno')).includes('3820101'));
  assert.notEqual(third, second);
}));

test('the valve row of the main page opens the valve page with the drive\'s valve', env.pageTest(async (p, t) => {
  if (!(await mainPageInstalled(p))) {
    t.skip('the main sizing page (DVWebMainControl with its logic service) is not installed');
    return;
  }
  await p.goto(pageUrl('DVWebMainControl', { ...drive, SenderServiceName: 'DVWebCylSelection' }));
  const valve = await h.text(p, 'tr:has(#change-valve) td.partno');
  await p.getByRole('button', { name: 'Change Directional valve' }).click();
  await h.expectText(p, 'h1', 'Choose the directional valve');
  assert.equal(await h.text(p, '#selection-list tr.current td.partno'), valve);
  assert.equal(await p.isChecked('#pick-' + valve), true);
}));

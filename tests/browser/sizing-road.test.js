// The sizing road in a real browser, by clicking and typing: a guided drive
// whose only cylinders for the stroke are configurable ones is configured,
// sized and simulated from the "Sizing" link to its report, diagram and
// parts list; and the result, the diagram and the parts list stay what the
// user entered through Back, Forward and Reload, never asking to send a form
// again.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

// The messages a page shows, each with the field it names.
const messages = (p) => p.locator('.form-message.error').evaluateAll((ms) =>
  ms.map((m) => ({ field: m.dataset.field || '', text: m.textContent.trim() })));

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

test('Back, Forward and Reload show the result, the diagram and the parts list again, in German',
  env.pageTest(async (p) => {
    const posts = [];
    p.on('request', (r) => {
      if (r.isNavigationRequest() && r.method() === 'POST') posts.push(new URLSearchParams(r.postData()).get('xR'));
    });
    await p.goto(env.url('/xQEL/xQEL.asp?xR=DVWebMainControl&xL=DE&WebCylinderType=Double'
      + '&SenderServiceName=DVWebCylSelection&CylPartNo=1530105&Stroke_In=0.1&Time_In=1&MassLoad_In=3'));
    await h.expectText(p, 'h1', 'Ergebnis der Auslegung');
    await p.fill('#Pressure', '5,5');
    await p.fill('#TubeLength1', '1,5');
    await h.navigation(p, () => p.click('#simulate'));
    await p.locator('#result-TotalPosTime').waitFor();
    const resultUrl = p.url();
    assert.match(resultUrl, /xR=DVWebSimulation&SizingCase=\w+$/);
    const time = await p.locator('#result-TotalPosTime').textContent();
    assert.match(time, /^\d+,\d+ s$/);

    // The result page as the user left it: the values entered, the same result.
    const result = async () => {
      await h.expectText(p, 'h1', 'Ergebnis der Auslegung');
      assert.equal(p.url(), resultUrl);
      await h.expectValue(p, '#Pressure', '5,5');
      await h.expectValue(p, '#TubeLength1', '1,5');
      assert.equal(await p.locator('#result-TotalPosTime').textContent(), time);
      assert.equal(await p.locator('#simulate').isEnabled(), true);
    };
    await p.reload();
    await result();

    // The outputs in this tab (the page opens them in a tab of their own).
    const open = async (form, button) => {
      await p.locator(form).evaluate((f) => f.removeAttribute('target'));
      await h.navigation(p, () => p.click(button));
    };
    const diagram = async () => {
      await h.expectText(p, 'h1', 'Position und Geschwindigkeit über der Zeit');
      assert.match(p.url(), /xR=DVWebDiagram&SizingCase=\w+$/);
      assert.equal(await p.locator('svg polyline').count(), 2);
      // The stroke of 100 mm on an axis up to 110 mm; the time axis with the German mark.
      const labels = await p.locator('svg text').allTextContents();
      assert.ok(labels.includes('110') && labels.some((l) => /^0,\d+$/.test(l)), labels.join(' '));
    };
    await open('#sizing-diagram-form', '#sizing-diagram');
    await diagram();
    await p.reload();
    await diagram();
    await p.goBack();
    await result();
    await p.goForward();
    await diagram();
    await p.goBack();
    await result();

    const partsList = async () => {
      await h.expectText(p, 'h1', 'Stückliste');
      assert.match(p.url(), /xR=DVWebPartsList&SizingCase=\w+$/);
      const tubes = await p.locator('table.parts-list tbody tr').evaluateAll((trs) =>
        trs.map((tr) => tr.cells[2].textContent.replace(/\s+/g, ' ').trim()).filter((t) => t.includes('Länge')));
      assert.deepEqual(tubes.map((t) => t.replace(/^.*Länge: /, '')).sort(), ['1 m', '1,5 m']);
    };
    await open('#sizing-parts-form', '#sizing-parts');
    await partsList();
    await p.reload();
    await partsList();
    await p.goBack();
    await result();
    await p.goForward();
    await partsList();
    // The language switch keeps the case.
    await h.navigation(p, () => p.locator('a.language-switch[hreflang=en]').click());
    await h.expectText(p, 'h1', 'Parts list');
    assert.match(await p.locator('table.parts-list').textContent(), /Length: 1\.5 m/);

    // Each form was sent once; Back, Forward and Reload sent none again.
    assert.deepEqual(posts, ['DVWebSimulation', 'DVWebDiagram', 'DVWebPartsList']);
  }));

// The sizing road in a real browser, by clicking and typing: a guided drive
// whose only cylinders for the stroke are configurable ones is configured,
// sized and simulated from the "Sizing" link to its report, diagram and
// parts list; and the result, the diagram and the parts list stay what the
// user entered through Back, Forward and Reload: their forms are sent with
// GET, so the address the browser shows carries the case and no form is
// ever sent again.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

// A user name or password never goes into an address of the sizing.
const noLogin = (url) => assert.doesNotMatch(url, /[?&]x[UP]=/i, url);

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

// The tube to the cylinder as the sizing finds it, from the default page: its
// fitting at the valve is named so, carries the valve's thread and needs no
// adapter; the flow-control valve's push-in side takes none. Chosen again on
// its own page, it comes back to the same place and the same time.
test('the fitting of the tube to the cylinder sits at the valve, in German', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/?xL=DE'));
  await h.navigation(p, () => p.getByRole('link', { name: 'Auslegung' }).first().click());
  await p.getByLabel('Doppeltwirkender Zylinder').check();
  await h.navigation(p, () => p.getByRole('button', { name: 'Annehmen' }).click());
  await h.navigation(p, () => p.click('#continue'));
  await h.expectText(p, 'h1', 'Zylinderauswahl');
  await h.navigation(p, () => p.locator('#cylinder-list tbody tr:has(td.partno:text-is("1570101")) button').click());
  await h.navigation(p, () => p.click('#continue'));
  await h.expectText(p, 'h1', 'Ergebnis der Auslegung');
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.deepEqual(await messages(p), []);
  const time = await h.text(p, '#result-TotalPosTime');
  const tubeUnits = async () => Object.fromEntries(await Promise.all(['Tube2FittingL', 'Tube2FittingR']
    .map(async (u) => [u, await p.inputValue(`#sizing-form input[name=${u}]`)])));
  assert.deepEqual(await tubeUnits(), { Tube2FittingL: '', Tube2FittingR: '3710101' });

  await h.navigation(p, () => p.getByRole('button', { name: 'Ändern Schlauch Zylinderseite' }).click());
  await h.expectText(p, 'h1', 'Schlauch wählen');
  assert.equal(await h.text(p, '#fitting-R strong'), 'Verschraubung am Ventil');
  assert.equal(await h.text(p, '#fitting-R-partno'), '3710101');
  assert.equal(await h.text(p, '#fitting-L strong'), 'Verschraubung am Zylinder');
  assert.equal(await h.text(p, '#fitting-L-partno'), '');
  assert.equal(await p.locator('.adapter').count(), 0, 'no thread adapter asked for');

  await h.navigation(p, () => p.click('#change-fitting-R'));
  await h.expectText(p, 'h1', 'Verschraubung am Ventil');
  assert.equal(await p.isChecked('#CanMount'), false);
  assert.deepEqual(await h.texts(p, '#selection-list td.partno'), ['3710101']);
  await h.navigation(p, () => p.click('#choose'));
  await h.expectText(p, '#fitting-R-partno', '3710101');
  await h.navigation(p, () => p.click('#choose'));
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.deepEqual(await tubeUnits(), { Tube2FittingL: '', Tube2FittingR: '3710101' });
  assert.equal(await h.text(p, '#result-TotalPosTime'), time);
}));

test('a supply fitting chosen at the valve stays through a new flow-control valve', env.pageTest(async (p) => {
  await p.goto(env.url(mainPage('DE')));
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  const supplyFitting = 'tr:has(#change-fitting1R) td.partno';
  await h.navigation(p, () => p.getByRole('button', { name: 'Ändern Schlauch Versorgung' }).click());
  await h.navigation(p, () => p.click('#change-fitting-R'));
  await h.expectText(p, 'h1', 'Verschraubung am Ventil');
  await h.navigation(p, () => p.click('#choose'));
  await h.navigation(p, () => p.click('#choose'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.equal(await h.text(p, supplyFitting), '3710111');
  const time = await h.text(p, '#result-TotalPosTime');

  await h.navigation(p, () => p.getByRole('button', { name: 'Ändern Drosselrückschlagventil' }).click());
  await h.navigation(p, () => p.click('#choose'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.deepEqual(await messages(p), []);
  assert.equal(await h.text(p, supplyFitting), '3710111');
  assert.equal(await h.text(p, '#result-TotalPosTime'), time);
  // Each fitting is named after its line.
  assert.deepEqual(await h.texts(p, '.sizing-components th[id^=row-fitting]'),
    ['Steckverschraubung Zylinderseite 2', 'Steckverschraubung Versorgung 2']);
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.equal(new URL(p.url()).searchParams.get('Tube1FittingR'), '3710111');
  assert.equal(await h.text(p, '#result-TotalPosTime'), time);

  const report = h.pdfText(await h.clickForPdf(p, () => p.click('#sizing-report')));
  assert.equal(report.split('3710111').length - 1, 2, report);
  const [parts] = await Promise.all([p.waitForEvent('popup'), p.click('#sizing-parts')]);
  await h.expectText(parts, 'h1', 'Stückliste');
  assert.equal((await h.texts(parts, 'table.parts-list tbody td a')).filter((n) => n === '3710111').length, 2);
  await parts.close();

  await p.goto(env.url(mainPage('ENGB')));
  assert.deepEqual(await h.texts(p, '.sizing-components th[id^=row-fitting]'),
    ['Fitting of the tube to the cylinder 2', 'Fitting of the supply tube 2']);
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
      if (r.isNavigationRequest() && r.method() === 'POST') posts.push(r.url());
    });
    await p.goto(env.url('/xQEL/xQEL.asp?xR=DVWebMainControl&xL=DE&WebCylinderType=Double'
      + '&SenderServiceName=DVWebCylSelection&CylPartNo=1530105&Stroke_In=0.1&Time_In=1&MassLoad_In=3'));
    await h.expectText(p, 'h1', 'Ergebnis der Auslegung');
    await p.fill('#Pressure', '5,5');
    await p.fill('#TubeLength1', '1,5');
    await h.navigation(p, () => p.click('#simulate'));
    await p.locator('#result-TotalPosTime').waitFor();
    const resultUrl = p.url();
    // The address carries the case as entered.
    const resultCase = new URL(resultUrl).searchParams;
    assert.equal(resultCase.get('xR'), 'DVWebSimulation');
    assert.equal(resultCase.get('Pressure_In'), '550000');
    assert.equal(resultCase.get('TubeLength1'), '1.5');
    noLogin(resultUrl);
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
      assert.match(p.url(), /[?&]xR=DVWebDiagram&/);
      assert.equal(new URL(p.url()).searchParams.get('TubeLength1'), '1.5');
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
      assert.match(p.url(), /[?&]xR=DVWebPartsList&/);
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

    // No form was posted: Back, Forward and Reload repeat a GET and never send a form again.
    assert.deepEqual(posts, []);
  }));

// The pages of a phone in German and in English.
const languages = [
  { xL: 'DE', lang: 'de', other: 'en', result: 'Ergebnis der Auslegung', parameters: 'Systemparameter des Antriebs' },
  { xL: 'ENGB', lang: 'en', other: 'de', result: 'Sizing result', parameters: 'System parameters of the drive' },
];
const mainPage = (xL) => '/xQEL/xQEL.asp?xR=DVWebMainControl&xL=' + xL + '&WebCylinderType=Double'
  + '&SenderServiceName=DVWebCylSelection&CylPartNo=1530105&Stroke_In=0.1&Time_In=1&MassLoad_In=3';

test('a refused number stays as it was typed, its message names the field, and nothing is sent',
  env.pageTest(async (p) => {
    await p.setViewportSize({ width: 390, height: 844 });
    const sent = [];
    p.on('request', (r) => { if (r.isNavigationRequest()) sent.push(r.url()); });
    for (const l of languages) {
      // The result page of a simulated case, and the system-parameter page.
      await p.goto(env.url(mainPage(l.xL)));
      await h.navigation(p, () => p.click('#simulate'));
      await p.locator('#result-TotalPosTime').waitFor();
      const resultUrl = p.url();
      await p.goto(env.url('/xQEL/xQEL.asp?xR=DVWebSysParameter&xL=' + l.xL
        + '&WebCylinderType=Double&DVTreeNodeID=N_010000'));
      const parameters = p.url();
      const cases = [
        { url: resultUrl, button: '#simulate', typed: { '#Mass': '1e400', '#TubeLength2': '0x10', '#Pressure': '1e-400' } },
        // Numbers out of range: the result page checks them as the main page does.
        { url: resultUrl, button: '#simulate', typed: { '#TubeLength1': '0,0', '#TubeLength2': '-0', '#Pressure': '2' } },
        { url: parameters, button: '#continue', typed: { '#Mass': '1e400', '#Time': 'abc', '#Pressure': '-1e5000' } },
      ];
      for (const c of cases) {
        await p.goto(c.url);
        sent.length = 0;
        for (const [field, text] of Object.entries(c.typed)) await p.fill(field, text);
        await p.click(c.button);
        const shown = await messages(p);
        assert.equal(shown.length, Object.keys(c.typed).length, JSON.stringify(shown));
        for (const [field, text] of Object.entries(c.typed)) {
          await h.expectValue(p, field, text);
          assert.equal(await p.getAttribute(field, 'aria-invalid'), 'true');
          const message = await p.locator(field + '-error');
          const name = await p.getAttribute(field, 'data-field-name');
          assert.ok(name, field);
          assert.ok((await message.textContent()).startsWith(name), await message.textContent());
          assert.equal(await message.getAttribute('data-field'), await p.getAttribute(field, 'data-field'));
        }
        assert.equal(p.url(), c.url);
        assert.deepEqual(sent, []);
        // The messages in the page's language, as the services word them.
        if ('#Mass' in c.typed) {
          if (l.lang === 'de') assert.ok(shown.some((m) => m.text === 'Die bewegte Masse: dieser Wert ist keine gültige Zahl.'));
          else assert.ok(shown.some((m) => m.text === 'The moved mass: this value is not a valid number.'));
        }
        const overflow = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `page is ${overflow} px wider than the screen`);
      }
      // Reload shows the case as it was simulated, never a replaced value.
      await p.goto(resultUrl);
      await h.expectValue(p, '#Mass', '3');
      await h.expectText(p, 'h1', l.result);
      // A text the sizing itself refused (sent without the page's check) comes back as it was sent,
      // also one that reads as a number out of its range.
      // A pressure is sent in Pa and shown in bar also when refused.
      for (const [unit, field, sent, shownAs = sent] of [['MassLoad_In', '#Mass', '1e-400'],
        ['TubeLength1', '#TubeLength1', '0,0'], ['TubeLength1', '#TubeLength1', '-0'], ['TubeLength2', '#TubeLength2', '25'],
        ['Pressure_In', '#Pressure', '200000', '2']]) {
        await p.goto(env.url(mainPage(l.xL).replace('MassLoad_In=3',
          new URLSearchParams({ MassLoad_In: '3', [unit]: sent }).toString())));
        await h.expectValue(p, field, shownAs);
        assert.deepEqual((await messages(p)).map((m) => m.field), [unit]);
      }
    }
  }));

test('the language switch keeps each sizing page with its case, in both directions', env.pageTest(async (p) => {
  await p.setViewportSize({ width: 390, height: 844 });
  // Switches the language and checks that the page and what it shows stay.
  const switchKeeps = async (l, shows) => {
    const id = await p.locator('main').getAttribute('id');
    const before = await shows();
    noLogin(await p.locator('a.language-switch').evaluate((a) => a.href));
    await h.navigation(p, () => p.locator('a.language-switch').click());
    noLogin(p.url());
    assert.equal(await p.getAttribute('html', 'lang'), l.other, p.url());
    assert.equal(await p.locator('main').getAttribute('id'), id, p.url());
    assert.deepEqual(await shows(), before, p.url());
    await h.navigation(p, () => p.locator('a.language-switch').click());
    assert.equal(await p.getAttribute('html', 'lang'), l.lang, p.url());
  };
  for (const l of languages) {
    await p.goto(env.url('/xQEL/xQEL.asp?xR=DVWebCategory&xL=' + l.xL));
    await switchKeeps(l, () => p.locator('main').getAttribute('id'));
    // The system parameters of a guided drive, 300 mm in 1 s with 15 kg, asked
    // for with the sample user's name and password, as a start link may be.
    await p.goto(env.url('/xQEL/xQEL.asp?xR=DVWebSysParameter&xL=' + l.xL + '&xU=Anna&xP=anna'
      + '&WebCylinderType=Guide&DVTreeNodeID=N_010000&Stroke_In=0.3&MassLoad_In=15&Time_In=1'));
    await switchKeeps(l, () => p.inputValue('#Mass'));
    await h.navigation(p, () => p.click('#continue'));
    await switchKeeps(l, () => h.texts(p, '#cylinder-list tbody td.partno'));
    // The variants of the configurable cylinder; their case rides along in the tab.
    await h.navigation(p, () => p.locator('#cylinder-list tbody tr:has(td.partno:text-is("1570901")) button').click());
    await switchKeeps(l, () => h.texts(p, '#variant-list tbody td:nth-child(2)'));
    await h.navigation(p, () => p.locator('#variant-list tbody tr:has-text("RZLV-32-300-P-G") button').click());
    await switchKeeps(l, () => Promise.all([p.inputValue('#Mass'), h.text(p, '#chosen-cylinder')]));
    // The first sizing page, reached by the cylinder selection's own GET.
    await h.navigation(p, () => p.click('#continue'));
    await p.locator('main#sizing-main').waitFor();
    assert.match(p.url(), /xR=DVWebMainControl&/);
    await switchKeeps(l, () => Promise.all([p.inputValue('#Mass'), h.texts(p, '.sizing-components td.partno')]));
    await h.expectText(p, 'h1', l.result);
    // The result of the simulation, and the valve selection of its case.
    await h.navigation(p, () => p.click('#simulate'));
    await p.locator('#result-TotalPosTime').waitFor();
    // The same time, with the language's decimal mark.
    const time = async () => (await h.text(p, '#result-TotalPosTime')).replace(',', '.');
    await switchKeeps(l, () => Promise.all([p.inputValue('#Mass'), time()]));
    await h.navigation(p, () => p.click('#change-valve'));
    await switchKeeps(l, () => h.texts(p, '#selection-list td.partno'));
    noLogin(p.url());
  }
}));

test('the shock-absorber page labels its cycle rate, and a large drive gets the large default parts',
  env.pageTest(async (p) => {
    const absorber = (xL) => '/xQEL/xQEL.asp?xR=DVWebAbsorber&xL=' + xL + '&WebCylinderType=Double'
      + '&SenderServiceName=DVWebMainControl&CylPartNo=1530105&Stroke_In=0.1&Time_In=1&MassLoad_In=3'
      + '&ValvePartNo=2610102&Tube1PartNo=3820102&Tube2PartNo=3820102';
    for (const [xL, rate, hourly, refused] of [
      ['DE', 'Schalthäufigkeit (1/h)', 'Energie je Stunde (J/h)', 'Die Schalthäufigkeit: dieser Wert ist keine gültige Zahl.'],
      ['ENGB', 'Cycle rate (1/h)', 'Energy per hour (J/h)', 'The cycle rate: this value is not a valid number.']]) {
      await p.goto(env.url(absorber(xL)));
      assert.equal((await p.locator('label[for=TimesPerHour]').textContent()).replace(/\s+/g, ' ').trim(), rate);
      assert.equal(await p.locator('#TimesPerHour').getAttribute('name'), 'xQELSpinEdit_TimesPerHourValue');
      assert.ok((await h.texts(p, '#selection-list th')).includes(hourly));
      assert.doesNotMatch(await h.text(p, 'a.page-back'), /~/);
      // A cycle rate that is no number: the form stays, with the text as typed, to be mended.
      await p.fill('#TimesPerHour', '2eabc');
      await h.navigation(p, () => p.click('#apply-filter'));
      assert.deepEqual(await messages(p), [{ field: 'xQELSpinEdit_TimesPerHourValue', text: refused }]);
      await h.expectValue(p, '#TimesPerHour', '2eabc');
      await p.fill('#TimesPerHour', '10');
      await h.navigation(p, () => p.click('#apply-filter'));
      assert.deepEqual(await messages(p), []);
      await h.expectValue(p, '#TimesPerHour', '10');
      assert.match(await h.text(p, '#energy'), xL === 'DE' ? /^\d+(,\d{1,3})?$/ : /^\d+(\.\d{1,3})?$/);
    }

    // A 500 mm stroke of the long cylinder: no standard valve or flow-control
    // valve fits its 3/8 port, so the finder's large defaults are sized.
    await p.goto(env.url('/xQEL/xQEL.asp?xR=DVWebMainControl&xL=ENGB&WebCylinderType=Double'
      + '&SenderServiceName=DVWebCylSelection&CylPartNo=1550202%3BP%3B500&Stroke_In=0.5&Time_In=2&MassLoad_In=20'));
    await h.navigation(p, () => p.click('#simulate'));
    await p.locator('#result-TotalPosTime').waitFor();
    assert.deepEqual(await messages(p), []);
    const parts = await h.texts(p, '.sizing-components td.partno');
    for (const part of ['7319', '624507', '2640106']) assert.ok(parts.includes(part), parts.join(', '));
    assert.match(await p.locator('.sizing-components').textContent(), /MV52-G12-24DC/);
    const [list] = await Promise.all([p.waitForEvent('popup'), p.click('#sizing-parts')]);
    await h.expectText(list, 'h1', 'Parts list');
    const rows = await list.locator('table.parts-list tbody').textContent();
    for (const text of ['7319', 'MV52-G12-24DC', '624507', 'DRV-G38', '2640106']) assert.ok(rows.includes(text), text);
    // They are catalogue parts: the basket takes them with their designation.
    await h.navigation(list, () => list.click('table.parts-list .atb-button[data-part-no="7319"]'));
    assert.match(await list.locator('main').textContent(), /5\/2-way ISO solenoid valve, port G1\/2/);
    await list.close();
  }));

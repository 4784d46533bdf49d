// The sizing's forms in a real browser: the result, the diagram and the
// parts list stay what the user entered through Back, Forward and Reload,
// as their forms are sent with GET, so the address the browser shows carries
// the case and no form is ever sent again; a refused number stays as it was
// typed and nothing is sent.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const { noLogin, messages, languages, mainPage } = require('./sizing-road-common');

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
        { url: resultUrl, button: '#simulate',
          typed: { '#TubeLength1': l.xL === 'DE' ? '0,0' : '0.0', '#TubeLength2': '-0', '#Pressure': '2' } },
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

// The shock-absorber page of the sizing in a real browser, and a large drive
// that gets the finder's large default parts.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const { messages } = require('./sizing-road-common');

test('the shock-absorber page labels its cycle rate, and a large drive gets the large default parts',
  env.pageTest(async (p) => {
    const absorber = (xL) => '/xQEL/xQEL.asp?xR=DVWebAbsorber&xL=' + xL + '&WebCylinderType=Double'
      + '&SenderServiceName=DVWebMainControl&CylPartNo=1530105&Stroke_In=0.1&Time_In=1&MassLoad_In=3'
      + '&ValvePartNo=2610102&Tube1PartNo=3820102&Tube2PartNo=3820102';
    // The rate is per second, as the hourly energy test reads it, in the page's number format.
    for (const [xL, rate, shown, hourly, refused, range] of [
      ['DE', 'Schalthäufigkeit (1/s)', '0,1666666666667', 'Energie je Stunde (J/h)', 'Die Schalthäufigkeit: dieser Wert ist keine gültige Zahl.',
        'Die Schalthäufigkeit muss zwischen 0,00027 und 6 1/s liegen.'],
      ['ENGB', 'Cycle rate (1/s)', '0.1666666666667', 'Energy per hour (J/h)', 'The cycle rate: this value is not a valid number.',
        'The cycle rate must lie between 0.00027 and 6 1/s.']]) {
      await p.goto(env.url(absorber(xL)));
      assert.equal((await p.locator('label[for=TimesPerHour]').textContent()).replace(/\s+/g, ' ').trim(), rate);
      await h.expectValue(p, '#TimesPerHour', shown);
      assert.equal(await p.locator('#TimesPerHour').getAttribute('name'), 'xQELSpinEdit_TimesPerHourValue');
      assert.ok((await h.texts(p, '#selection-list th')).includes(hourly));
      assert.doesNotMatch(await h.text(p, 'a.page-back'), /~/);
      // A cycle rate that is no number: the form stays, with the text as typed, to be mended.
      await p.fill('#TimesPerHour', '2eabc');
      await h.navigation(p, () => p.click('#apply-filter'));
      assert.deepEqual(await messages(p), [{ field: 'xQELSpinEdit_TimesPerHourValue', text: refused }]);
      await h.expectValue(p, '#TimesPerHour', '2eabc');
      // One beyond the range is refused with the range, as it was typed.
      await p.fill('#TimesPerHour', '10');
      await h.navigation(p, () => p.click('#apply-filter'));
      assert.deepEqual(await messages(p), [{ field: 'xQELSpinEdit_TimesPerHourValue', text: range }]);
      await h.expectValue(p, '#TimesPerHour', '10');
      await p.fill('#TimesPerHour', '5');
      await h.navigation(p, () => p.click('#apply-filter'));
      assert.deepEqual(await messages(p), []);
      await h.expectValue(p, '#TimesPerHour', '5');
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

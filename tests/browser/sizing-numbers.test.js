// A number typed on the sizing pages is read as the basket reads a typed
// stroke (the table tests/support/typed-numbers.txt, which the basket, the
// order dialog, the CAD page and the engineering pages are tested with too),
// for a German and an English user: the system-parameter page, the main
// page and the absorber page's cycle rate take the number read, in the
// user's unit and range, and send it in the point form; a text that reading
// refuses is refused in words naming the field, never taken for a thousandth
// of what it says (an English "1,500" is 1500, a German "1.500" too).
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');
const { rows } = require('./typed-numbers');
const { mainPage } = require('./sizing-road-common');
const { read } = require('../../sample/install/www/js/typed-number.js');

const env = h.suite({ server: () => h.startServer() });

const USERS = [
  { who: 'an English user', xL: 'ENGB', thousand: ',', decimal: '.' },
  { who: 'a German user', xL: 'DE', thousand: '.', decimal: ',' },
];
// The table's texts typed on every road by the user, and a German "1.500".
const typedBy = (u) => [
  ...rows.filter((r) => r.everyRoad && r.thousand === u.thousand && r.decimal === u.decimal),
  ...(u.xL === 'DE' ? [{ text: '1.500', number: 1500 }] : []),
];

// Anna (logged in) with the user's marks.
async function asUser(p, u) {
  await h.logIn(p, env.url, 'Anna', 'anna');
  const set = await p.request.post(env.url('/xQEL/xQEL.asp'), { form: { xR: 'QEL3WebProfileSettingsV1',
    Stored: 'true', sysThousandSeparator: u.thousand, sysDecimalSeparator: u.decimal } });
  assert.equal(set.status(), 200);
}

// The message beside a field: the key of its kind, and its words.
async function message(p, field) {
  const note = p.locator(`.form-message.error[data-field="${field}"]`);
  if (!(await note.count())) return null;
  return { key: await note.getAttribute('data-key'), text: (await note.textContent()).trim() };
}

for (const u of USERS) {
  test(`the system-parameter page's mass as ${u.who} types it`, env.pageTest(async (p) => {
    await asUser(p, u);
    await p.goto(env.url(`/xQEL/xQEL.asp?xR=DVWebSysParameter&xL=${u.xL}&WebCylinderType=Double&DVTreeNodeID=N_010000`));
    const name = await p.getAttribute('#Mass', 'data-field-name');
    const noNumber = u.xL === 'DE' ? 'Die bewegte Masse: dieser Wert ist keine gültige Zahl.'
      : 'The moved mass: this value is not a valid number.';
    assert.ok(noNumber.startsWith(name), name);
    for (const r of typedBy(u)) {
      const where = `"${r.text}"`;
      await p.fill('#Mass', r.text);
      if (r.number === null) {
        assert.equal(await p.getAttribute('#Mass', 'aria-invalid'), 'true', where);
        assert.equal(await p.$eval('#Mass', (e) => e.validationMessage), noNumber, where);
      } else {
        // Every number of the table lies within 0 .. 20000 kg: it goes on as read.
        assert.equal(await p.getAttribute('#Mass', 'aria-invalid'), 'false', where);
        assert.equal(Number(await p.inputValue('input[name=xQELSpinEdit_MassValue]')), r.number, where);
      }
    }
    // Sent, a text no number is named beside its field, and the form stays.
    await p.fill('#Mass', u.xL === 'DE' ? '1.012.5' : '1,5');
    await p.click('#continue');
    assert.deepEqual(await message(p, 'MassLoad_In'), { key: '~InputErrNumber', text: noNumber });
  }));

  test(`the main page's supply line as ${u.who} types it`, env.pageTest(async (p) => {
    await asUser(p, u);
    const page = env.url(mainPage(u.xL));
    await p.goto(page);
    const name = await p.getAttribute('#TubeLength1', 'data-field-name');
    for (const r of typedBy(u)) {
      const where = `"${r.text}"`;
      await p.fill('#TubeLength1', r.text);
      if (r.number !== null && r.number >= 0.1 && r.number <= 20) {
        // Taken: the case goes on with the length read, in metres.
        await h.navigation(p, () => p.click('#simulate'));
        assert.equal(Number(new URL(p.url()).searchParams.get('TubeLength1')), r.number, where);
        await p.locator('#result-TotalPosTime').waitFor();
        await p.goto(page);
        continue;
      }
      await p.click('#simulate');
      const shown = await message(p, 'TubeLength1');
      assert.equal(shown && shown.key, r.number === null ? '~InputErrNumber' : '~InputErrRange', `${where}: ${shown && shown.text}`);
      assert.ok(shown.text.startsWith(name), `${where}: ${shown.text}`);
      assert.equal(new URL(p.url()).searchParams.get('xR'), 'DVWebMainControl', where);
      await h.expectValue(p, '#TubeLength1', r.text);
    }
  }));

  test(`the absorber page's cycle rate as ${u.who} types it`, env.pageTest(async (p) => {
    await asUser(p, u);
    await p.goto(env.url('/xQEL/xQEL.asp?xR=DVWebAbsorber&xL=' + u.xL + '&WebCylinderType=Double'
      + '&SenderServiceName=DVWebMainControl&CylPartNo=1530105&Stroke_In=0.1&Time_In=1&MassLoad_In=3'
      + '&ValvePartNo=2610102&Tube1PartNo=3820102&Tube2PartNo=3820102'));
    const [noNumber, range] = u.xL === 'DE'
      ? ['Die Schalthäufigkeit: dieser Wert ist keine gültige Zahl.', 'Die Schalthäufigkeit muss zwischen 0,00027 und 6 1/s liegen.']
      : ['The cycle rate: this value is not a valid number.', 'The cycle rate must lie between 0.00027 and 6 1/s.'];
    for (const r of typedBy(u)) {
      const where = `"${r.text}"`;
      await p.fill('#TimesPerHour', r.text);
      const [request] = await Promise.all([
        p.waitForRequest((q) => q.isNavigationRequest() && q.url().includes('xR=DVWebAbsorber')),
        h.navigation(p, () => p.click('#apply-filter')),
      ]);
      const sent = new URL(request.url()).searchParams.get('xQELSpinEdit_TimesPerHourValue');
      const shown = await message(p, 'xQELSpinEdit_TimesPerHourValue');
      if (r.number === null) {
        // Sent as typed, for the service to refuse in words.
        assert.equal(sent, r.text, where);
        assert.deepEqual(shown, { key: '~InputErrNumber', text: noNumber }, where);
        await h.expectValue(p, '#TimesPerHour', r.text);
        continue;
      }
      assert.equal(sent, String(r.number), where);
      if (r.number > 6) {
        assert.deepEqual(shown, { key: '~InputErrRange', text: range }, where);
      } else {
        assert.equal(shown, null, where);
        // Listed for the rate read, shown with the page's marks.
        assert.equal(read(await p.inputValue('#TimesPerHour'), u.thousand, u.decimal), r.number, where);
        await p.locator('#record-count').waitFor();
      }
    }
  }));
}

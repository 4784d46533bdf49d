// A number typed on the engineering pages is read as the basket reads a typed
// stroke (the table tests/support/typed-numbers.txt, which the basket, the
// order dialog and the CAD page are tested with too), for a German and an
// English user: the services get the number read, and a text that reading
// refuses is refused in words naming the field, never taken for a thousandth
// of what it says. A limit the page names is taken at its value.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');
const { rows } = require('./typed-numbers');

const env = h.suite({ server: () => h.startServer() });
const submit = 'form.calc-form button[type=submit]';

const USERS = [
  { who: 'an English user', language: 'ENGB', thousand: ',', decimal: '.', mass: 'Moving mass (kg): above 0, up to 1000000000' },
  { who: 'a German user', language: 'DE', thousand: '.', decimal: ',', mass: 'Bewegte Masse (kg): über 0, bis 1000000000' },
];
const rowsOf = (u) => rows.filter((r) => r.everyRoad && r.thousand === u.thousand && r.decimal === u.decimal);

// Anna (logged in) takes the user's marks.
async function takeMarks(p, u) {
  const set = await p.request.post(env.url('/xQEL/xQEL.asp'), { form: { xR: 'QEL3WebProfileSettingsV1',
    Stored: 'true', sysThousandSeparator: u.thousand, sysDecimalSeparator: u.decimal } });
  assert.equal(set.status(), 200);
}
// Anna with the user's marks, on a calculator page in the user's language.
async function open(p, u, page) {
  await h.logIn(p, env.url, 'Anna', 'anna');
  await takeMarks(p, u);
  await p.goto(env.url(`/xQEL/engineering/${page}.html?xL=${u.language}`));
  await h.calculatorReady(p);
}

// Sends the form; resolves with the units the service got and what the page then says.
async function send(p, service) {
  const [request] = await Promise.all([
    p.waitForRequest((r) => r.method() === 'POST' && (r.postData() || '').includes(`xR=${service}`)),
    p.click(submit),
  ]);
  await p.locator('#calc-result > *').first().waitFor();
  await p.waitForFunction((s) => !document.querySelector(s).disabled, submit);
  return { sent: new URLSearchParams(request.postData()),
    named: await p.locator('#calc-result [role=alert] li').allTextContents() };
}

for (const u of USERS) {
  test(`the shock absorber's mass as ${u.who} types it`, env.pageTest(async (p) => {
    await open(p, u, 'shockabsorber');
    await p.fill('#ImpactVelocity', '1');
    for (const r of rowsOf(u)) {
      const where = `"${r.text}"`;
      await p.fill('#Mass', r.text);
      const { sent, named } = await send(p, 'QEL3DatEngineeringKzt');
      if (r.number === null) {
        // Sent as typed, for the service to refuse with the field's range.
        assert.equal(sent.get('Mass'), r.text, where);
        assert.deepEqual(named, [u.mass], where);
        assert.equal(await p.getAttribute('#Mass', 'aria-invalid'), 'true', where);
      } else {
        assert.equal(Number(sent.get('Mass')), r.number, where);
        assert.ok(!named.some((n) => n.startsWith(u.mass.split(' (')[0])), `${where}: ${named}`);
      }
    }
  }));
}

test('the incline of a plane takes -90° and 90° as its range says; the separator reads L as typed', env.pageTest(async (p) => {
  const english = USERS[0];
  await open(p, english, 'shockabsorber');
  await p.selectOption('#LinearCase', '2');
  await p.fill('#Mass', '5');
  await p.fill('#ImpactVelocity', '1');
  for (const angle of ['90', '-90', '90.0']) {
    await p.fill('#Angle', angle);
    const { sent, named } = await send(p, 'QEL3DatEngineeringKzt');
    assert.equal(Math.abs(Number(sent.get('Angle'))), Math.PI / 2, angle);
    assert.ok(!named.some((n) => n.startsWith('Incline of the plane')), `${angle}: ${named}`);
  }
  await p.fill('#Angle', '90.001');
  assert.deepEqual((await send(p, 'QEL3DatEngineeringKzt')).named, ['Incline of the plane (°): from -90 to 90']);
  // 100,000 mm is a hundred metres, never 100 mm.
  await p.goto(env.url(`/xQEL/engineering/separator.html?xL=${english.language}`));
  await h.calculatorReady(p);
  await p.fill('#Abstand_L', '100,000');
  const { sent } = await send(p, 'QEL3DatEngineeringRQMV2');
  assert.equal(sent.get('Abstand_L'), '100');
}));

test('the mass calculator reads a dimension as each user types it', env.pageTest(async (p) => {
  await h.logIn(p, env.url, 'Anna', 'anna');
  for (const u of USERS) {
    await takeMarks(p, u);
    await p.goto(env.url(`/xQEL/xQEL.asp?xR=QEL3WebEngineeringMas&xL=${u.language}`));
    await p.fill('#seI2', '10');
    await p.fill('#seI3', '10');
    for (const r of rowsOf(u)) {
      const where = `${u.who}: "${r.text}"`;
      await p.fill('#seI1', r.text);
      await p.click('#calculate');
      // What the print would get: the number read, in the point form, or the text as typed.
      const print = await p.evaluate(() => Object.fromEntries(new FormData(document.querySelector('form.mass-form'))));
      if (r.number === null) {
        assert.equal(await p.getAttribute('#seI1', 'aria-invalid'), 'true', where);
        assert.equal(print.VolumenValue, '', where);
        assert.equal(print.input1Value, r.text.trim(), where);
      } else {
        assert.equal(await p.getAttribute('#seI1', 'aria-invalid'), null, where);
        assert.equal(Number(print.input1Value), r.number, where);
        // A cube of that length by 10 by 10 mm: a tenth of it in cm³.
        const volume = Number(print.VolumenValue);
        assert.ok(Math.abs(volume - r.number / 10) <= 0.0005 + 1e-9 * r.number, `${where}: ${volume}`);
      }
    }
    // The print shows what was read, with the user's mark.
    await p.fill('#seI1', '1,500');
    await h.navigation(p, () => p.click('form.mass-form button[type=submit]'));
    const printed = (await p.locator('dl.mass-print').textContent()).replace(/\s+/g, ' ');
    assert.ok(printed.includes(u.decimal === ',' ? '1,5 mm' : '1500 mm'), printed);
  }
}));

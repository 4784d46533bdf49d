// Every number field of the engineering calculators in a real browser: bad
// values give a message naming the field and no result, in the service's
// answer and on the page.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const submit = 'form.calc-form button[type=submit]';

// Every number field of the three calculators: its rule, and the service's
// request of a case that gives a result. "required": 0 is answered as a
// missing input of the shock absorber's case, named with its range.
const CALCULATORS = [
  {
    label: 'gripper', page: 'gripper', service: 'QEL3DatEngineeringWVLV2', row: 'GripperRow',
    base: { grippertype: 'parallel', gripperfamily: 'all', direction: 'z', position: 'v', external_gripping: '-1',
      part_x: '0.02', part_y: '0', part_m: '0.2', finger_x: '0.01', finger_y: '0', finger_m: '0.01',
      gripping_x: '0.02', gripping_y: '0', lift_needed: '0.002', angle_needed: '0.17', acceleration: '5',
      pressure: '600000', friction: '0.1', safety: '2', finger_angle: '0' },
    fields: { part_x: 'any', part_y: 'any', part_m: 'positive', finger_x: 'any', finger_y: 'any',
      finger_m: 'notNegative', gripping_x: 'positive', gripping_y: 'any', lift_needed: 'notNegative',
      angle_needed: 'notNegative', acceleration: 'any', pressure: 'positive', friction: 'positive',
      safety: 'positive', finger_angle: 'notNegative' },
  },
  {
    label: 'horizontal separator', page: 'separator', service: 'QEL3DatEngineeringRQMV2', row: 'SeperatorRow',
    base: { PartNoList: '716245', Anwendung_Horizontal: '-1', Anzahl_N: '3', Gewicht_W: '1', Abstand_L: '0.03',
      Offset_R: '0.005', Druck_P: '600000', Geschwindigkeit_V: '0.2', Reibung_f: '0.1' },
    fields: { Anzahl_N: 'positive', Gewicht_W: 'positive', Abstand_L: 'positive', Offset_R: 'notNegative',
      Druck_P: 'positive', Geschwindigkeit_V: 'positive', Reibung_f: 'positive' },
  },
  {
    label: 'inclined separator', page: 'separator', service: 'QEL3DatEngineeringRQMV2', row: 'SeperatorRow',
    setup: (p) => p.selectOption('#Anwendung_Horizontal', '0'),
    base: { PartNoList: '716245', Anwendung_Horizontal: '0', Anzahl_N: '3', Gewicht_W: '1', Abstand_L: '0.03',
      Offset_R: '0.005', Druck_P: '600000', Winkel: '0.5', Abstand_H: '0.01' },
    fields: { Winkel: 'positive', Abstand_H: 'notNegative' },
  },
  {
    label: 'linear shock absorber', page: 'shockabsorber', service: 'QEL3DatEngineeringKzt', row: 'dummy',
    setup: async (p) => {
      await p.selectOption('#LinearCase', '2');
      await p.fill('#Mass', '5');
      await p.fill('#ImpactVelocity', '1');
    },
    base: { Configuration: '0', LinearCase: '2', Mass: '5', ImpactVelocity: '1', Angle: '0.1', AdditionalForce: '0',
      StrokesPerSecond: '0.5', ShockAbsorberCount: '1' },
    fields: { Mass: 'required', ImpactVelocity: 'required', Angle: 'any', AdditionalForce: 'notNegative',
      StrokesPerSecond: 'notNegative', ShockAbsorberCount: 'positive' },
  },
  {
    label: 'shock absorber on a driven arm', page: 'shockabsorber', service: 'QEL3DatEngineeringKzt',
    row: 'dummy',
    setup: async (p) => {
      await p.check('input[name=Configuration][value="1"]');
      await p.selectOption('#RotaryCase', '1');
      for (const [f, v] of [['#AngularVelocity', '5'], ['#MomentOfInertia', '0.05'], ['#Torque', '2'],
        ['#RadiusToShockAbsorber', '0.2']]) await p.fill(f, v);
    },
    base: { Configuration: '1', RotaryCase: '1', AngularVelocity: '5', MomentOfInertia: '0.05', Torque: '2',
      RadiusToShockAbsorber: '0.2', StrokesPerSecond: '0.5' },
    fields: { AngularVelocity: 'required', MomentOfInertia: 'required', Torque: 'required',
      RadiusToShockAbsorber: 'required' },
  },
  {
    label: 'shock absorber on a swinging arm', page: 'shockabsorber', service: 'QEL3DatEngineeringKzt',
    row: 'dummy',
    setup: async (p) => {
      await p.check('input[name=Configuration][value="1"]');
      await p.selectOption('#RotaryCase', '0');
      for (const [f, v] of [['#MomentOfInertia', '0.05'], ['#RadiusToShockAbsorber', '0.2'], ['#ImpactVelocity', '1'],
        ['#AdditionalForce', '10'], ['#RadiusToDrive', '0.1']]) await p.fill(f, v);
    },
    base: { Configuration: '1', RotaryCase: '0', MomentOfInertia: '0.05', RadiusToShockAbsorber: '0.2',
      ImpactVelocity: '1', AdditionalForce: '10', RadiusToDrive: '0.1' },
    fields: { RadiusToShockAbsorber: 'positive', RadiusToDrive: 'notNegative' },
  },
];

const BAD = ['0', '-1', 'abc', '', '1e308', '-1e308', 'NaN', '9'.repeat(400)];

// "refused", "missing" or "result" for a value of a field with that rule.
function outcome(rule, value) {
  const v = value === '' ? 0 : (/^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(value) ? Number(value) : NaN);
  if (!(Math.abs(v) <= 1e9)) return 'refused';
  if (rule !== 'any' && v < 0) return 'refused';
  if (rule === 'positive' && v === 0) return 'refused';
  if (rule === 'required' && v === 0) return 'missing';
  return 'result';
}

test('every calculator field: the service answers bad values with a message and no result', env.pageTest(async (p) => {
  const NS = 'urn:xqel:document:1';
  for (const calc of CALCULATORS) {
    for (const [field, rule] of Object.entries(calc.fields)) {
      for (const value of BAD) {
        const where = `${calc.label}: ${field}="${value.slice(0, 12)}"`;
        const query = new URLSearchParams({ ...calc.base, [field]: value, xR: calc.service });
        const res = await p.request.get(env.url(`/xQEL/xQEL.asp?${query}`));
        assert.equal(res.status(), 200, where);
        const text = await res.text();
        const answer = await p.evaluate(([xml, ns, row]) => {
          const doc = new DOMParser().parseFromString(xml, 'application/xml');
          const app = doc.getElementsByTagNameNS(ns, 'ApplicationParameter')[0];
          const units = (name) => Array.from(app ? app.children : []).filter((e) => e.localName === name)
            .map((e) => e.getAttribute('Value'));
          return { ok: !!app && !doc.getElementsByTagNameNS(ns, 'ErrInfo').length, messages: units('Message'),
            invalid: units('InvalidInput'), rows: units(row).length };
        }, [text, NS, calc.row]);
        assert.ok(answer.ok, `${where}: ${text.slice(0, 300)}`);
        assert.doesNotMatch(text, /Infinity|NaN|INF"/, where);
        const expected = outcome(rule, value);
        if (expected === 'refused') {
          assert.deepEqual(answer.messages, ['~InvalidValueFor'], where);
          assert.deepEqual(answer.invalid, [field], where);
        } else if (expected === 'missing') {
          assert.equal(answer.messages[0], '~InputOfDataIsRequiredFor', where);
          assert.deepEqual(answer.invalid, [field], where);
        }
        assert.equal(answer.rows > 0, expected === 'result', where);
      }
    }
  }
}));

test('every calculator field: the page names a bad value and shows no result', env.pageTest(async (p) => {
  for (const calc of CALCULATORS) {
    await p.goto(env.url(`/xQEL/engineering/${calc.page}.html?xL=ENGB`));
    await h.calculatorReady(p);
    if (calc.setup) await calc.setup(p);
    // The case as set up is answered (the rotary one: no absorber fits).
    await p.click(submit);
    await p.locator('#calc-result > *').first().waitFor();
    assert.equal(await p.locator('form.calc-form [aria-invalid]').count(), 0, calc.label);
    // Each value typed into its field and the form sent, in the page itself
    // (the same script as a click runs, without a round trip per step): what
    // the page then shows.
    const seen = await p.evaluate(async ([fields, values]) => {
      const form = document.querySelector('form.calc-form');
      const out = document.getElementById('calc-result');
      const button = form.querySelector('button[type=submit]');
      const answered = () => new Promise((resolve) => {
        const done = () => out.firstElementChild && !button.disabled;
        if (done()) return resolve();
        const watch = new MutationObserver(() => { if (done()) { watch.disconnect(); resolve(); } });
        watch.observe(form.parentNode, { subtree: true, childList: true, attributes: true });
      });
      const all = [];
      for (const field of fields) {
        const input = form.elements[field];
        const good = input.value;
        const label = document.querySelector(`label[for=${field}]`).textContent.trim();
        for (const value of values) {
          input.value = value;
          form.requestSubmit();
          await answered();
          all.push({ field, value, label, text: out.textContent, tables: out.querySelectorAll('table').length,
            named: Array.from(out.querySelectorAll('[role=alert] li')).map((li) => li.textContent),
            marked: Array.from(form.querySelectorAll('[aria-invalid]')).map((e) => e.name) });
        }
        input.value = good;
      }
      return all;
    }, [Object.keys(calc.fields), BAD]);
    assert.equal(seen.length, Object.keys(calc.fields).length * BAD.length);
    for (const s of seen) {
      const where = `${calc.label}: ${s.field}="${s.value.slice(0, 12)}"`;
      assert.doesNotMatch(s.text, /Infinity|NaN|~/, where);
      if (outcome(calc.fields[s.field], s.value) === 'result') {
        assert.deepEqual(s.marked, [], where);
      } else {
        assert.equal(s.tables, 0, where);
        // The field; a refused value with the range it takes in the field's own unit.
        assert.equal(s.named.length, 1, where);
        // A missing input too, with the range its case takes it in.
        assert.match(s.named[0], new RegExp(`^${s.label.replace(/[()]/g, '\\$&')}: .*\\d.* \\d`), where);
        assert.deepEqual(s.marked, [s.field], where);
      }
    }
  }
}));

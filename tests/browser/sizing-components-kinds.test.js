// The fittings of every drive kind in a real browser, as its sizing finds
// them: named where they sit, fitting there.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

// The fittings of every drive kind as its sizing finds them, each end on the
// tube page and on its own fitting page: named where it sits, with an adapter
// note only where its thread is not that of the part it sits at. A fitting
// the finder chose is listed by its end's thread without an adapter; a
// push-in port (the flow-control valves') and the supply take none.
test('every drive kind\'s fittings are named where they sit and fit there', env.pageTest(async (p) => {
  const main = (units) => '/xQEL/xQEL.asp?xR=DVWebMainControl&xL=ENGB&SenderServiceName=DVWebCylSelection&' + units;
  const valve = 'Fitting at the valve', cylinder = 'Fitting at the cylinder', supply = 'Fitting at the supply';
  // Per line: [left end, its fitting], [right end, its fitting].
  const ends = (cylinderLine, valveFitting) => ({
    tube2: [[cylinder, cylinderLine], [valve, valveFitting]],
    tube1: [[supply, ''], [valve, valveFitting]],
  });
  const kinds = [
    ['double-acting', 'WebCylinderType=Double&CylPartNo=1530105&Stroke_In=0.1&Time_In=1&MassLoad_In=3',
      ends('', '3710111')],
    ['double-acting without a flow-control valve',
      'WebCylinderType=Double&CylPartNo=1530105&Stroke_In=0.1&Time_In=1&MassLoad_In=3&WithFCValve=0',
      ends('3710102', '3710102')],
    ['guided', 'WebCylinderType=Guide&CylPartNo=1570801&Stroke_In=0.2&Time_In=1&MassLoad_In=2',
      ends('', '3710111')],
    ['single-acting', 'WebCylinderType=Single&CylPartNo=1540101&Stroke_In=0.01&Time_In=0.2&MassLoad_In=0.5'
      + '&Drueckend=True', ends('', '3710101')],
    ['rotary', 'WebCylinderType=Rotary&CylPartNo=1560102&MassLoad_In=0&JMassLoad_In=0.001&Time_In=1',
      ends('', '3710101')],
  ];
  for (const [kind, units, lines] of kinds) {
    await p.goto(env.url(main(units)));
    await h.expectText(p, 'h1', 'Sizing result');
    const sizing = p.url();
    for (const [line, [[leftName, leftPart], [rightName, rightPart]]] of Object.entries(lines)) {
      // Each page is loaded again only where the road leaves it.
      if (p.url() !== sizing) await p.goto(sizing);
      await h.navigation(p, () => p.click('#change-' + line));
      await h.expectText(p, 'h1', 'Choose the tube');
      const tubePage = p.url();
      for (const [end, name, part] of [['L', leftName, leftPart], ['R', rightName, rightPart]]) {
        const where = `${kind}, ${line}, ${end}`;
        assert.equal(await h.text(p, `#fitting-${end} strong`), name, where);
        assert.equal(await h.text(p, `#fitting-${end}-partno`), part, where);
        assert.equal(await p.locator(`#fitting-${end} .adapter`).count(), 0, where);
        await h.navigation(p, () => p.click(`#change-fitting-${end}`));
        await h.expectText(p, 'h1', name);
        assert.equal(await p.isChecked('#CanMount'), false, where);
        const listed = await h.texts(p, '#selection-list td.partno');
        assert.deepEqual(listed.filter((n) => n === part), part ? [part] : [], `${where}: ${listed}`);
        if (!part) assert.deepEqual(listed, [], where);
        if (end === 'L') await p.goto(tubePage);
      }
    }
  }
}));

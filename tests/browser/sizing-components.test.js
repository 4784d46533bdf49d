// The component selections of a sized drive in a real browser: the valve page
// opens on the page that holds the drive's valve, filters and pages; the tube
// page changes the diameter and the fittings follow; a fitting is chosen on
// the fitting page and comes back to the tube page. With the main sizing page
// installed, a new valve and a new tube are taken back to it and the sizing
// result changes.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

// A 20 mm cylinder moving 2 kg 100 mm in 1 s with its G1/8 valve, the
// exhaust-side flow-control valve and 6 mm tubes, as the main page carries it.
const drive = {
  xL: 'ENGB', WebCylinderType: 'Double', SenderServiceName: 'DVWebMainControl',
  Pressure_In: '600000', MassLoad_In: '2', Stroke_In: '0.1', Time_In: '1', TubeLength1: '1', TubeLength2: '1',
  Direction: '1', WithFCValve: '1',
  CylPartNo: '1530105', ValvePartNo: '2610102', SilencerPartNo: '2640102', FlowValvePartNo: '2630102',
  Tube1PartNo: '3820102', Tube1FittingL: '3710111', Tube1FittingR: '3710111',
  Tube2PartNo: '3820102', Tube2FittingL: '3710111', Tube2FittingR: '3710111',
};

function pageUrl(service, units) {
  const q = new URLSearchParams({ xR: service, ...units });
  return env.url('/xQEL/xQEL.asp?' + q.toString());
}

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

// Each end of a tube line is named where its fitting sits, on the tube page
// and as the title of its fitting page, in English and German: every line
// ends at the valve on its right.
test('the ends of both tube lines are named where their fittings sit', env.pageTest(async (p) => {
  const names = {
    ENGB: { valve: 'Fitting at the valve', cylinder: 'Fitting at the cylinder', supply: 'Fitting at the supply' },
    DE: { valve: 'Verschraubung am Ventil', cylinder: 'Verschraubung am Zylinder', supply: 'Verschraubung an der Versorgung' },
  };
  for (const [xL, name] of Object.entries(names)) {
    for (const [line, left, right] of [['CYLINDERV', name.cylinder, name.valve], ['VALVEV', name.supply, name.valve]]) {
      await p.goto(pageUrl('DVWebTube', { ...drive, xL, WhichTube: line }));
      assert.equal(await h.text(p, '#fitting-L strong'), left, `${xL} ${line} left`);
      assert.equal(await h.text(p, '#fitting-R strong'), right, `${xL} ${line} right`);
      for (const [end, title] of [['R', right], ['L', left]]) {
        await h.navigation(p, () => p.click(`#change-fitting-${end}`));
        await h.expectText(p, 'h1', title);
        await h.navigation(p, () => p.locator('form.sizing-back button').click());
        await h.expectText(p, '#fitting-L strong', left);
      }
    }
  }
}));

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
      await p.goto(sizing);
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
        await p.goto(tubePage);
      }
    }
  }
}));

// The main page is another folder's: without it the selection pages are
// tested alone (above).
async function mainPageInstalled(p) {
  const response = await p.request.get(pageUrl('DVWebMainControl', { ...drive, SenderServiceName: 'DVWebCylSelection' }));
  return response.status() === 200 && (await response.text()).includes('id="sizing-form"');
}

async function result(p) {
  await p.locator('#result-TotalPosTime').waitFor();
  await p.waitForLoadState('domcontentloaded');
  const values = await h.texts(p, '.sizing-values dd');
  const setting = (await p.locator('#fc-setting').count()) ? await h.text(p, '#fc-setting') : '';
  return values.join('|') + '|' + setting;
}

// The case of the main page's form, for a selection page opened from it.
async function caseOf(p) {
  const units = await p.evaluate(() => {
    const all = {};
    for (const input of document.querySelectorAll('#sizing-form input[type=hidden]')) all[input.name] = input.value;
    return all;
  });
  delete units.xR;
  return { ...units, SenderServiceName: 'DVWebMainControl', xL: 'ENGB' };
}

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

// Each component page changes what it chooses and nothing else: a drive with
// every component set (two shock absorbers) goes through the page, through
// its own filter request, to the sized drive. A new valve or flow-control
// valve has its tubes and fittings found again, as the sizing does after
// such a change: each end at a threaded port gets a fitting, the end at a
// push-in port none, and the supply end keeps its fitting or, on a new tube,
// gets that fitting's like.
test('a component page changes only what it chooses', env.pageTest(async (p, t) => {
  if (!(await mainPageInstalled(p))) {
    t.skip('the main sizing page (DVWebMainControl with its logic service) is not installed');
    return;
  }
  const units = ['CylPartNo', 'ValvePartNo', 'FlowValvePartNo', 'SilencerPartNo', 'AbsorberPartNo', 'AbsorberCount',
    'Tube1PartNo', 'Tube1FittingL', 'Tube1FittingR', 'Tube2PartNo', 'Tube2FittingL', 'Tube2FittingR'];
  const every = { ...drive, AbsorberPartNo: '5930112', AbsorberCount: '2', Reselection: 'TRUE', FCValveSetting: '0.4' };
  const filter = async (set) => {
    await set();
    await h.navigation(p, () => p.click('#apply-filter'));
  };
  const choose = (part) => h.navigation(p, async () => {
    await p.check('#pick-' + part);
    await p.click('#choose');
  });
  const next = () => h.navigation(p, () => p.click('#choose'));
  const fitting = (line, end) => async () => {
    await p.goto(pageUrl('DVWebTube', { ...every, WhichTube: line }));
    await h.navigation(p, () => p.click(`#change-fitting-${end}`));
    await filter(async () => {
      await p.check('#CanMount');
      await p.selectOption('#FittingDia', '-ALL-');
    });
    await choose('3710110');
    await next();
  };
  const tube = (line) => async () => {
    await p.goto(pageUrl('DVWebTube', { ...every, WhichTube: line }));
    await filter(async () => {
      await p.selectOption('#TubeGroup', '-ALL-');
      await p.selectOption('#TubeColor', '-ALL-');
    });
    await choose('3820201');
  };
  const cases = [
    ['valve', async () => {
      await p.goto(pageUrl('DVWebValveSelection', every));
      await h.navigation(p, () => p.click('#next-page'));
      await choose('2611111');
    }, { ValvePartNo: '2611111', Tube2FittingL: '' }],
    ['flow-control valve', async () => {
      await p.goto(pageUrl('DVWebFCValve', every));
      await filter(async () => {
        await p.check('#Adapter');
        await p.selectOption('#DRTube', '-ALL-');
      });
      await choose('2630105');
    }, { FlowValvePartNo: '2630105', Tube1PartNo: '3820103', Tube1FittingL: '3710120', Tube1FittingR: '3710120',
      Tube2PartNo: '3820103', Tube2FittingL: '', Tube2FittingR: '3710120' }],
    ['shock absorber', async () => {
      await p.goto(pageUrl('DVWebAbsorber', every));
      // The page offers the drive's number of absorbers.
      assert.equal(await p.inputValue('#Count'), '2');
      await filter(() => p.check('#ShowAll'));
      await choose('5930101');
    }, { AbsorberPartNo: '5930101' }],
    ['supply tube', tube('VALVEV'), { Tube1PartNo: '3820201' }],
    ['tube to the cylinder', tube('CYLINDERV'), { Tube2PartNo: '3820201' }],
    ['fitting at the supply', fitting('VALVEV', 'L'), { Tube1FittingL: '3710110' }],
    ['supply fitting at the valve', fitting('VALVEV', 'R'), { Tube1FittingR: '3710110' }],
    ['cylinder line fitting, left', fitting('CYLINDERV', 'L'), { Tube2FittingL: '3710110' }],
    ['cylinder line fitting, right', fitting('CYLINDERV', 'R'), { Tube2FittingR: '3710110' }],
  ];
  for (const [name, change, changed] of cases) {
    await change();
    await p.locator('#result-TotalPosTime').waitFor();
    const got = await p.locator('#sizing-form input[type=hidden]').evaluateAll((inputs, names) =>
      Object.fromEntries(inputs.filter((i) => names.includes(i.name)).map((i) => [i.name, i.value])), units);
    const expected = Object.fromEntries(units.map((u) => [u, u in changed ? changed[u] : every[u]]));
    assert.deepEqual(got, expected, name);
  }
}));

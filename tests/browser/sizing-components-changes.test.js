// The component pages of a sized drive in a real browser, with the main
// sizing page installed: a component page changes only what it chooses.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const { drive, pageUrl, mainPageInstalled } = require('./sizing-components-common')(env);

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

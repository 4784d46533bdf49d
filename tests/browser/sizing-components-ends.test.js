// The ends of the tube lines of a sized drive in a real browser, named where
// their fittings sit, on the tube page and on the fitting pages.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const { drive, pageUrl } = require('./sizing-components-common')(env);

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

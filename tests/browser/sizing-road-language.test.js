// The language switch of the sizing pages in a real browser: each page keeps
// its case in both directions, and no login goes into an address.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const { noLogin, languages } = require('./sizing-road-common');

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
    // The page's own script fills its fields from the case: read them after it ran.
    await p.waitForLoadState('domcontentloaded');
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

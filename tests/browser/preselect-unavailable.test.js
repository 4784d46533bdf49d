// A pre-selector whose prepared script cannot be run (damaged, cut short,
// empty, or answered with an error) says "not available" in the page's
// language, as a missing one does, instead of an empty editor.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const cases = [
  ['damaged', { status: 200, contentType: 'application/javascript',
                body: 'function oS(s,a){return a.containsScalar(s)\n$PS.Selector_Show1(' }],
  ['cut short', { status: 200, contentType: 'application/javascript', body: 'function t1(n) {\nswitch (n) {\n' }],
  ['empty', { status: 200, contentType: 'application/javascript', body: '' }],
  ['not readable', { status: 500, contentType: 'text/html', body: '' }],
];

for (const [lang, words] of [['ENGB', 'Pre-selector not available.'], ['DE', 'Vorauswahl nicht verfügbar.']]) {
  for (const [what, answer] of cases) {
    // A damaged script's own error is what the page must weather.
    test(`a pre-selector script ${what} is not available (${lang})`, env.pageTest(async (page) => {
      await page.route('**/data/PreSel/PreSel_*.js', (route) => route.fulfill(answer));
      await page.goto(env.url(`/xQEL/xQEL.asp?xR=QEL3WebPreSelV1&NodeId=3&xL=${lang}`));
      await page.click('button.ps-open[data-psid="1"]');
      await page.waitForFunction((w) => (document.getElementById('PreSelEditor') || {}).textContent === w, words);
      assert.equal(await page.locator('#PreSelEditor').textContent(), words);
    }, { allowPageErrors: true }));
  }
}

// The sound script still opens its editor.
test('a sound pre-selector script opens its editor', env.pageTest(async (page) => {
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebPreSelV1&NodeId=3&xL=ENGB'));
  await page.click('button.ps-open[data-psid="1"]');
  await page.waitForSelector('#PreSelCount[data-count]');
  assert.notEqual(await page.locator('#PreSelEditor').textContent(), 'Pre-selector not available.');
}));

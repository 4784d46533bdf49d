// The program's own texts come with the program: a catalogue database from
// elsewhere has no row of them. The server here runs on a copy of the sample
// whose text table lacks every key of the program's texts (built into the
// translator from catalog/ProgramTexts.xml), and the pages that show those
// texts (a refused input, a form sent twice, the basket's quantities, the
// calculators, the sizing pages) show them in English and in German, never a
// key.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const h = require('./harness');

// The program's texts by language and key, as the program's own file gives them.
let programTexts = null;

function dropProgramTextsFromCatalogue(root) {
  const file = fs.readFileSync(path.join(__dirname, '../../catalog/ProgramTexts.xml'), 'utf8');
  const unquote = (s) => s.replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  programTexts = { DE: new Map(), ENGB: new Map() };
  for (const m of file.matchAll(/<Item Language="([^"]*)" Theme="[^"]*" Key="([^"]*)" Value="([^"]*)"\/>/g)) {
    if (m[1] === 'DE') programTexts.DE.set(m[2], unquote(m[3]));
    if (m[1] === '*') programTexts.ENGB.set(m[2], unquote(m[3]));
  }
  const keys = [...programTexts.DE.keys()];
  assert.ok(keys.length > 100, `${keys.length} program texts`);
  const list = keys.map((k) => `'${k.replace(/'/g, "''")}'`).join(',');
  execFileSync('sqlite3', [path.join(root, 'data/tables/ado/QEL3Run.sqlite'),
    `DELETE FROM X_PROGRAMSTRINGS WHERE TEXTID_ IN (${list})`]);
}

const env = h.suite({ server: () => h.startServer({ prepare: dropProgramTextsFromCatalogue }) });
const asp = (query) => env.url(`/xQEL/xQEL.asp?${query}`);

// The program's text of a key, up to its first placeholder.
function said(lang, key) {
  const text = programTexts[lang].get(key);
  assert.ok(text, `${key} has no ${lang} program text`);
  return text.split(/\{|%1/)[0].trim();
}

// No key reaches the user: not in the page's text, nor in what a control or
// a picture says.
async function assertNoRawKeys(p, where) {
  const shown = await p.evaluate(() => [document.title, document.body.innerText,
    ...Array.from(document.querySelectorAll('[title],[placeholder],[aria-label],[alt],input[type=submit],button'))
      .flatMap((e) => ['title', 'placeholder', 'aria-label', 'alt', 'value'].map((a) => e.getAttribute(a) || ''))]
    .join('\n'));
  const key = shown.match(/~[A-Za-z][A-Za-z0-9_]*/);
  assert.equal(key, null, `${where} shows the key ${key && key[0]}`);
}

async function assertShows(p, lang, keys, where) {
  const shown = await p.locator('body').innerText();
  for (const key of keys) assert.ok(shown.includes(said(lang, key)), `${where} lacks the text of ${key}`);
  await assertNoRawKeys(p, where);
}

// Forms sent without the browser's own checks, as any client may send them.
const unchecked = (p) => p.evaluate(() => document.querySelectorAll('form').forEach((f) => { f.noValidate = true; }));

for (const lang of ['ENGB', 'DE']) {
  test(`a refused sizing input names its field (${lang})`, env.pageTest(async (p) => {
    const mainPage = `xR=DVWebMainControl&xL=${lang}&WebCylinderType=Double&SenderServiceName=DVWebCylSelection`
      + '&CylPartNo=1530105&Stroke_In=0.1&Time_In=1';
    // Refused by the sizing itself, and by the page's own check.
    await p.goto(asp(`${mainPage}&MassLoad_In=1e-400`));
    await assertShows(p, lang, ['~InputFieldMassLoad_In'], 'the refused mass');
    await p.goto(asp(`${mainPage}&MassLoad_In=3`));
    await p.fill('#Pressure', '15');
    await p.fill('#TubeLength1', 'long');
    await p.click('#simulate');
    await p.locator('#Pressure-error').waitFor();
    await assertShows(p, lang, ['~InputFieldPressure_In', '~InputFieldTubeLength1'], 'the refused pressure');
    // Put right, the case is simulated.
    await p.fill('#Pressure', '6');
    await p.fill('#TubeLength1', '1');
    await p.click('#simulate');
    await p.locator('#result-TotalPosTime').waitFor();
    await assertNoRawKeys(p, 'the simulation result');
  }));

  test(`the single-acting cylinder list says why nothing fits (${lang})`, env.pageTest(async (p) => {
    await p.goto(asp(`xR=DVWebCategory&xL=${lang}`));
    await assertNoRawKeys(p, 'the drive kinds');
    await p.locator('input[type=radio][value=Single]').check();
    await h.navigation(p, () => p.click('#sizing-accept'));
    await assertNoRawKeys(p, 'the system parameters');
    await p.fill('#Stroke', '200');
    await p.fill('#Mass', '20');
    await p.check('#CKDrueckend');
    await h.navigation(p, () => p.click('#continue'));
    assert.equal(await p.getAttribute('#no-fit', 'data-reason'), '~NoFitStroke');
    await assertShows(p, lang, ['~NoFitStroke'], 'the empty cylinder list');
  }));

  test(`the basket tells a quantity it took as 1 and a form sent twice (${lang})`, env.pageTest(async (p) => {
    const words = lang === 'DE' ? { quantity: 'Menge', add: 'In den Warenkorb' } : { quantity: 'Quantity', add: 'Add to basket' };
    await p.goto(asp(`xR=QEL3WebDetailViewV1&PartNo=1530201&xL=${lang}`));
    await unchecked(p);
    await p.getByLabel(words.quantity).fill('0');
    await h.addFromPartPage(p, { before: unchecked });
    await p.locator('#basket-result .form-message').waitFor();
    await assertShows(p, lang, ['~Shop_QuantityTakenAsOne'], 'the part page');

    // A quantity the packing unit does not divide, and the basket's update form
    // sent once more after it went.
    await p.goto(asp('xR=QEL3WebShopV1'));
    await h.navigation(p, () => p.locator('#basket-import-link').click());
    await p.locator('#import-text').fill('3820101;5');
    await h.navigation(p, () => p.locator('#import-paste-form button[type=submit]').click());
    await h.navigation(p, () => p.locator('#import-back').click());
    await p.locator('tr.basket-row .position-problem').first().waitFor();
    await assertNoRawKeys(p, 'the basket');
    const update = p.locator('#basket-form');
    await update.evaluate((f) => fetch(f.action, { method: 'POST', body: new URLSearchParams(new FormData(f)) }));
    await h.navigation(p, () => update.locator('button[type=submit]').first().click());
    await assertShows(p, lang, ['~FormSentBefore'], 'the basket after a form sent twice');
  }));

  test(`the calculators speak the session's language (${lang})`, env.pageTest(async (p) => {
    await p.goto(asp(`xR=QEL3WebEngineeringOverviewV1&xL=${lang}`));
    await assertNoRawKeys(p, 'the tools');
    const pages = [
      { page: 'gripper.html', shown: ['~CalcGripperIntro', '~CalcGripperCaption'], refused: ['#part_m', '-1'] },
      { page: 'separator.html', shown: ['~CalcSeparatorIntro', '~CalcStrokeForce'], refused: ['#Abstand_L', '0'] },
      { page: 'shockabsorber.html', shown: ['~CalcShockIntro', '~CalcShockCaption'], refused: ['#StrokesPerSecond', '-1'],
        fill: [['#Mass', '5'], ['#ImpactVelocity', '1']] },
    ];
    for (const c of pages) {
      await p.goto(env.url(`/xQEL/engineering/${c.page}`));
      await h.calculatorReady(p);
      for (const [field, value] of c.fill || []) await p.fill(field, value);
      await p.click('form.calc-form button[type=submit]');
      await p.locator('#calc-result table').waitFor();
      await assertShows(p, lang, c.shown, c.page);
      await p.fill(...c.refused);
      await p.click('form.calc-form button[type=submit]');
      await p.locator('#calc-result [role=alert]').waitFor();
      await assertNoRawKeys(p, `${c.page} with a refused value`);
    }
  }));
}

// An installation and a user override single texts of the program through the
// translator's settings file (TemporaryTranslations/Item): the installation
// ships a QEL3TranslatorV1.xml of its own holding one entry (the gripper
// calculator's caption), the user's settings folder one holding another (the
// name of the pressure field in a refusal). Those two texts change; every
// other text of the program stays in force, in English and in German.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const h = require('./harness');

const overrides = {
  installation: { theme: 'VACUUM', key: '~CalcGripperCaption', value: 'Grippers of this installation' },
  user: { theme: 'DIMVALO', key: '~InputFieldPressure_In', value: 'The working pressure' },
};
const settingsFile = ({ theme, key, value }) => '<?xml version="1.0" encoding="UTF-8"?>\n<xQELSettings>'
  + `<TemporaryTranslations><Item Language="*" Theme="${theme}" Key="${key}" Value="${value}"/>`
  + '</TemporaryTranslations></xQELSettings>\n';

const env = h.suite({
  server: () => h.startServer({
    prepare: (root, userDir) => {
      fs.writeFileSync(path.join(root, 'settings/QEL3TranslatorV1.xml'), settingsFile(overrides.installation));
      fs.mkdirSync(path.join(userDir, 'settings'), { recursive: true });
      fs.writeFileSync(path.join(userDir, 'settings/QEL3TranslatorV1.xml'), settingsFile(overrides.user));
    },
  }),
});

// The program's texts: theme -> key -> { '*': English and every language, DE }.
function programTexts() {
  const file = fs.readFileSync(path.join(__dirname, '../../catalog/ProgramTexts.xml'), 'utf8');
  const unquote = (s) => s.replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  const texts = {};
  for (const m of file.matchAll(/<Item Language="([^"]*)" Theme="([^"]*)" Key="([^"]*)" Value="([^"]*)"\/>/g)) {
    ((texts[m[2]] ??= {})[m[3]] ??= {})[m[1]] = unquote(m[4]);
  }
  return texts;
}

async function translate(theme, keys, language) {
  const esc = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
  const body = '<?xml version="1.0" encoding="UTF-8"?><xQEL:Document xmlns:xQEL="urn:xqel:document:1">'
    + '<xQEL:Header Receiver="QEL3TranslatorV1"/><xQEL:ApplicationParameter>'
    + `<TranslateTheme Value="${theme}"/><TranslateKey Value="${esc(keys.join('@;@'))}"/>`
    + `<TranslateSeparator Value="@;@"/><TranslateLanguage Value="${language}"/>`
    + '</xQEL:ApplicationParameter></xQEL:Document>';
  const res = await fetch(env.url('/xQEL/xQELXMLHTTP.asp'), {
    method: 'POST', headers: { 'Content-Type': 'text/xml' }, body,
  });
  const m = (await res.text()).match(/<TranslateResponse Value="([^"]*)"/);
  assert.ok(m, `no answer for ${theme}`);
  const unquote = (s) => s.replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&#10;/g, '\n')
    .replace(/&amp;/g, '&');
  return unquote(m[1]).split('@;@').slice(0, keys.length);
}

for (const lang of ['ENGB', 'DE']) {
  test(`the translator keeps every program text but the two overridden (${lang})`, async (t) => {
    if (env.skipReason) return t.skip(env.skipReason);
    let compared = 0;
    for (const [theme, keys] of Object.entries(programTexts())) {
      const list = Object.keys(keys);
      const answers = await translate(theme, list, lang);
      list.forEach((key, i) => {
        const override = Object.values(overrides).find((o) => o.theme === theme && o.key === key);
        const want = override ? override.value : (lang === 'DE' && keys[key].DE) || keys[key]['*'];
        assert.equal(answers[i], want, `${theme} ${key} in ${lang}`);
        compared += 1;
      });
    }
    assert.ok(compared > 150, `${compared} keys compared`);
  });
}

test('a refusal names the field in the user\'s words, the other field in the program\'s', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/xQEL.asp?xR=DVWebMainControl&xL=ENGB&WebCylinderType=Double'
    + '&SenderServiceName=DVWebCylSelection&CylPartNo=1530105&Stroke_In=0.1&Time_In=1&MassLoad_In=3'));
  await p.evaluate(() => document.querySelectorAll('form').forEach((f) => { f.noValidate = true; }));
  await p.fill('#Pressure', '15');
  await p.fill('#TubeLength1', 'long');
  await p.click('#simulate');
  await h.expectText(p, '#Pressure-error', 'The working pressure must lie between 3 and 10 bar.');
  const tube = await h.text(p, '#TubeLength1-error');
  assert.ok(tube.startsWith('The length of the supply line'), tube);
}));

test('the calculators show the installation\'s caption and the program\'s others', env.pageTest(async (p) => {
  for (const [page, caption] of [['gripper.html', 'Grippers of this installation'],
    ['shockabsorber.html', 'Fitting shock absorbers (★ proposed)']]) {
    await p.goto(env.url(`/xQEL/engineering/${page}`));
    await h.calculatorReady(p);
    if (page === 'shockabsorber.html') {
      await p.fill('#Mass', '5');
      await p.fill('#ImpactVelocity', '1');
    }
    await p.click('form.calc-form button[type=submit]');
    await p.locator('#calc-result table').waitFor();
    const shown = await p.locator('body').innerText();
    assert.ok(shown.includes(caption), `${page} lacks "${caption}"`);
    assert.ok(!/~[A-Za-z]/.test(shown), `${page} shows a key`);
  }
}));

// The country and language choice of the settings page and the header's
// language switch, in a real browser, with a third language that a maker
// added to the installation: French texts and the country profile "France
// (Français)". A guest's choices; the header's languages; the settings page
// reached by clicking. (Anna, whose choice holds for the session only:
// country-language-anna; an individual user, whose choice is stored:
// country-language-individual.)
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');
const common = require('./country-language-common');

const env = h.suite({ server: () => h.startServer({ prepare: common.addFrenchAndIda }) });
const { page, lang, switches, logIn, users, choiceTests } = common(env);

choiceTests(users.find((u) => !u.user));

test('the header offers the installed languages but the page\'s own, each named in itself', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebMainV1'));
  assert.deepEqual(await switches(p), ['Deutsch', 'Français']);
  await h.navigation(p, () => p.click('.page-header a.language-switch:text-is("Français")'));
  assert.equal(await lang(p), 'fr');
  assert.deepEqual(await switches(p), ['Deutsch', 'English']);
  assert.equal(await p.getAttribute('.page-header a.language-switch:text-is("English")', 'hreflang'), 'en');
  await p.goto(page('xR=QEL3WebProfileSettingsV1'));
  await h.expectText(p, 'h1', 'Paramètres');
  await h.navigation(p, () => p.click('.page-header a.language-switch:text-is("Deutsch")'));
  assert.equal(await lang(p), 'de');
  assert.deepEqual(await switches(p), ['English', 'Français']);
}));

test('the settings page is reached by clicking, by a guest and by a user', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/'));
  await h.navigation(p, () => p.locator('.page-header a.login-link').click());
  await h.navigation(p, () => p.click('a.profile-settings-link'));
  await h.expectText(p, 'h1', 'Settings');
  await p.selectOption('#txtCountryLang', { label: 'France (Français)' });
  await h.navigation(p, () => p.click('#settings-form button[type=submit]'));
  await h.navigation(p, () => p.locator('.page-header a.page-back').click());
  assert.equal(await lang(p), 'fr');
  await logIn(p, 'Anna', 'anna');
  await h.navigation(p, () => p.click('.page-header a.actual-user'));
  await h.navigation(p, () => p.click('a.profile-settings-link'));
  assert.equal(await p.inputValue('#txtCountryLang'), 'United Kingdom (English)');
}));

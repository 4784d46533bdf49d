// The country and language choice of Anna in a real browser: it holds for
// the session only, and a session in another language that sends the
// settings form with the shown choice takes that choice's language.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');
const common = require('./country-language-common');

const env = h.suite({ server: () => h.startServer({ prepare: common.addFrenchAndIda }) });
const { page, lang, logIn, users, choiceTests } = common(env);

choiceTests(users.find((u) => u.user === 'Anna'));

test('a session in another language that sends the form with the shown choice takes that choice\'s language', env.pageTest(async (p) => {
  await logIn(p, 'Anna', 'anna');
  await h.navigation(p, () => p.click('.page-header a.language-switch:text-is("Deutsch")'));
  assert.equal(await lang(p), 'de');
  await p.goto(page('xR=QEL3WebProfileSettingsV1'));
  assert.equal(await p.inputValue('#txtCountryLang'), 'United Kingdom (English)');
  await p.fill('#shpBillingCustomerNo', 'K-1');
  await h.navigation(p, () => p.click('#settings-form button[type=submit]'));
  await h.expectText(p, 'h1', 'Settings');
  assert.equal(await p.inputValue('#shpBillingCustomerNo'), 'K-1');
  await p.goto(page('xR=QEL3WebMainV1'));
  assert.equal(await lang(p), 'en');
}));

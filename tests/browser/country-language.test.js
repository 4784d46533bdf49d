// The country and language choice of the settings page and the header's
// language switch, in a real browser, for a guest, Anna (whose choice holds
// for the session only) and an individual user (whose choice is stored), with
// a third language that a maker added to the installation: French texts and
// the country profile "France (Français)".
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { test } = require('node:test');
const h = require('./harness');

// The maker's third language: every English text again under FR, a few of
// them in French, the language's name in itself; its country profile 20; and
// the individual user Ida (password "anna") with her own profile 21.
function addFrenchAndIda(root) {
  const tables = path.join(root, 'data/tables/ado');
  execFileSync('sqlite3', [path.join(tables, 'QEL3Run.sqlite'),
    "INSERT INTO X_PRODUCTSTRINGS SELECT XYNO_, THEME_, 'FR', TXT_ FROM X_PRODUCTSTRINGS WHERE LNGID_='ENGB';" +
    "INSERT INTO X_PROGRAMSTRINGS SELECT 'FR', GROUP_, TEXTID_, TXT_ FROM X_PROGRAMSTRINGS WHERE LNGID_='ENGB';" +
    "UPDATE X_PROGRAMSTRINGS SET TXT_='Paramètres' WHERE LNGID_='FR' AND TEXTID_='~Settings:';" +
    "UPDATE X_PROGRAMSTRINGS SET TXT_='Enregistrer' WHERE LNGID_='FR' AND TEXTID_='~Save';" +
    "INSERT OR REPLACE INTO X_PROGRAMSTRINGS VALUES ('FR', 'PROGRAM', '~P_LANGUAGE_ISO_FR', 'Français');"]);
  execFileSync('sqlite3', [path.join(tables, 'xQELKernel.sqlite'),
    "INSERT INTO U_PROFILE VALUES (20, 'sysProfileComment', 'France, French'), (20, 'txtCountryLang', 'France (Français)')," +
    " (20, 'sysPreferredLanguage', 'FR'), (20, 'usrCountry', 'FR');" +
    "INSERT INTO U_PROFILE VALUES (21, 'sysProfileComment', 'Ida'), (21, 'sysUserIsIndividual', '1'), (21, 'sysWithLogin', '1');" +
    'INSERT INTO U_USER (USERNAME_, PASSWORD_, USERID_, PROFILEIDS_, USERGROUPNAME_) ' +
    "SELECT 'Ida', PASSWORD_, '', '21;9;8;0', 'Users' FROM U_USER WHERE USERNAME_='Anna';"]);
}

const env = h.suite({ server: () => h.startServer({ prepare: addFrenchAndIda }) });
const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);
const lang = (p) => p.getAttribute('html', 'lang');
const switches = (p) => h.texts(p, '.page-header a.language-switch');

// The login page's fields by id: their labels are in the session's language.
async function logIn(p, user, password) {
  await p.goto(page('xR=QEL3WebLoginV1'));
  await p.fill('#loginusername', user);
  await p.fill('#loginpassword', password);
  await h.navigation(p, () => p.click('#login-form button[type=submit]'));
  await p.waitForSelector('.page-header .actual-user');
}

// The log-out leads to the login page.
async function logOut(p) {
  await h.navigation(p, () => p.click('.page-header .logout-form button'));
  await p.waitForSelector('#login-form');
}

async function choose(p, choice) {
  await p.goto(page('xR=QEL3WebProfileSettingsV1'));
  await p.selectOption('#txtCountryLang', { label: choice });
  await h.navigation(p, () => p.click('#settings-form button[type=submit]'));
}

const users = [
  { who: 'a guest' },
  { who: 'Anna', user: 'Anna', password: 'anna' },
  { who: 'the individual user Ida', user: 'Ida', password: 'anna', individual: true },
];
const choices = [
  { choice: 'Deutschland (Deutsch)', lang: 'de', title: 'Einstellungen' },
  { choice: 'France (Français)', lang: 'fr', title: 'Paramètres' },
  { choice: 'United Kingdom (English)', lang: 'en', title: 'Settings' },
];

for (const u of users) {
  for (const c of choices) {
    test(`${u.who} chooses ${c.choice}`, env.pageTest(async (p) => {
      if (u.user) await logIn(p, u.user, u.password);
      await choose(p, c.choice);
      // The page after the store and the next ones speak the chosen language.
      await h.expectText(p, 'h1', c.title);
      assert.equal(await lang(p), c.lang);
      assert.equal(await p.inputValue('#txtCountryLang'), c.choice);
      await p.goto(page('xR=QEL3WebMainV1'));
      assert.equal(await lang(p), c.lang);
      if (!u.user) {
        // A guest's choice is the session's: a new visitor starts in English.
        const other = await p.context().browser().newContext();
        const q = await other.newPage();
        await q.goto(page('xR=QEL3WebMainV1'));
        assert.equal(await lang(q), 'en');
        await other.close();
        return;
      }
      // After a log-out and a new login only a stored choice holds.
      await logOut(p);
      assert.equal(await lang(p), 'en');
      await logIn(p, u.user, u.password);
      await p.goto(page('xR=QEL3WebProfileSettingsV1'));
      assert.equal(await lang(p), u.individual ? c.lang : 'en');
      assert.equal(await p.inputValue('#txtCountryLang'), u.individual ? c.choice : 'United Kingdom (English)');
    }));
  }
}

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

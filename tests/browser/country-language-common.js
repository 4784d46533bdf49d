// What the browser tests of the country and language choice share: the
// installation with a third language and an individual user, the pages
// they open, and the choices of every kind of user.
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

module.exports = (env) => {
  const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);
  const lang = (p) => p.getAttribute('html', 'lang');
  const switches = (p) => h.texts(p, '.page-header a.language-switch');

  // The login page's fields by id: their labels are in the session's language.
  const logIn = (p, user, password) => h.logIn(p, env.url, user, password);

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

  // The three choices of a user, each a test: the page after the store and
  // the next ones speak the chosen language, and only a stored choice holds
  // over a new login.
  function choiceTests(u) {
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

  return { page, lang, switches, logIn, logOut, choose, users, choices, choiceTests };
};

module.exports.addFrenchAndIda = addFrenchAndIda;

// The user's own pages and the user administration in a real browser against
// the sample installation, without script on the pages; and the offline data
// container across a restart of the server. The sample server keeps one
// session, so the tests of this file run in order and each logs in first.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);

async function logIn(p, user, password, url = page) {
  await p.goto(url('xR=QEL3WebLoginV1'));
  const logout = p.locator('#logout-form button');
  if (await logout.count()) {
    await logout.click();
    await p.waitForSelector('#login-form');
  }
  await p.getByLabel('User name').fill(user);
  await p.getByLabel('Password').fill(password);
  await p.getByRole('button', { name: 'Log in' }).click();
  await p.waitForSelector('.catalog-tree');
}

// The user names of the users view: each row offers its name for renaming.
const userNames = (p) => p.locator('#users tbody th input').evaluateAll((es) => es.map((e) => e.value));

async function searchUsers(p, text, wildcard) {
  await p.getByLabel('User name').fill(text);
  await p.getByLabel('Use * as a wildcard').setChecked(wildcard);
  await h.navigation(p, () => p.getByRole('button', { name: 'Search' }).click());
}

test('an administrator adds users, finds them by wildcard and edits group and chain', env.pageTest(async (p) => {
  await logIn(p, 'Admin', 'xqel-admin');
  await p.goto(page('xR=QEL3WebUserV1'));
  await h.expectText(p, 'h1', 'User administration');
  await p.getByRole('link', { name: 'Edit some user(s)' }).first().click();
  await h.expectText(p, '#view-title', 'Edit some user(s)');
  for (const name of ['miller', 'mixer', 'mitre']) {
    await p.getByLabel("New user's name").fill(name);
    await p.getByLabel("New user's password").fill(`${name}-pw`);
    await p.getByLabel("New user's profile chain").fill('2;0');
    await p.getByLabel("New user's group").fill('Guests');
    await h.navigation(p, () => p.getByRole('button', { name: 'Add user' }).click());
    await p.waitForSelector(`#users th input[value="${name}"]`);
  }
  // No password and no hash is ever on the page.
  assert.equal(await p.locator('#users input[type=password]').evaluateAll((es) => es.filter((e) => e.value).length), 0);
  assert.doesNotMatch(await p.content(), /pbkdf2/);

  await searchUsers(p, 'Mi*er', true);
  assert.deepEqual(await userNames(p), ['miller', 'mixer']);
  assert.equal(await p.getByLabel('User name').inputValue(), 'Mi*er');

  await searchUsers(p, 'Anna', false);
  assert.deepEqual(await userNames(p), ['Anna']);
  await p.getByLabel('Profile chain of Anna').fill('11;9;0');
  await p.getByLabel('Group of Anna').fill('Administrators');
  await h.navigation(p, () => p.getByRole('button', { name: 'Save Anna' }).click());
  // The view comes back with the same search and the stored values.
  assert.deepEqual(await userNames(p), ['Anna']);
  assert.equal(await p.getByLabel('Profile chain of Anna').inputValue(), '11;9;0');
  assert.equal(await p.getByLabel('Group of Anna').inputValue(), 'Administrators');

  await p.getByLabel('Profile chain of Anna').fill('11;0');
  await p.getByLabel('Group of Anna').fill('Users');
  await h.navigation(p, () => p.getByRole('button', { name: 'Save Anna' }).click());
  assert.equal(await p.getByLabel('Group of Anna').inputValue(), 'Users');

  // A deleted user is gone from the list.
  await searchUsers(p, 'mitre', false);
  await h.navigation(p, () => p.getByRole('button', { name: 'Delete mitre' }).click());
  assert.equal(await p.locator('#users tbody th').count(), 0);

  // The profiles of a user and the chains in use.
  await p.goto(page('xR=QEL3WebUserV1&UserAction=EditCombinedProfile&Username3=Anna'));
  await h.expectText(p, '#view-title', 'Edit a combined profile');
  await p.getByLabel('Value of regLastName in profile 11').fill('Berg-Lund');
  await h.navigation(p, () => p.getByRole('button', { name: 'Save regLastName in profile 11' }).click());
  assert.equal(await p.getByLabel('Value of regLastName in profile 11').inputValue(), 'Berg-Lund');
  assert.ok((await h.texts(p, '#combined-profiles td')).includes('11;0'));
}));

test('an administrator renames a user, never to a name another user has', env.pageTest(async (p) => {
  await logIn(p, 'Admin', 'xqel-admin');
  await p.goto(page('xR=QEL3WebUserV1&UserAction=EditSomeUser'));
  for (const name of ['walker', 'wagner']) {
    await p.getByLabel("New user's name").fill(name);
    await p.getByLabel("New user's password").fill(`${name}-pw`);
    await h.navigation(p, () => p.getByRole('button', { name: 'Add user' }).click());
  }
  await searchUsers(p, 'wa*', true);
  await p.getByLabel('Name of walker').fill('Walker-Lund');
  await h.navigation(p, () => p.getByRole('button', { name: 'Save walker' }).click());
  // The view comes back with the same search and the new name.
  assert.deepEqual(await userNames(p), ['Walker-Lund', 'wagner']);

  // A name another user has, in any case, is refused and changes nothing.
  await p.getByLabel('Name of Walker-Lund').fill('WAGNER');
  await h.navigation(p, () => p.getByRole('button', { name: 'Save Walker-Lund' }).click());
  assert.match(await h.text(p, '.form-message'), /This user name is already taken by another user/);
  assert.equal(await p.locator('#user-administration').count(), 1);
  await p.goto(page('xR=QEL3WebUserV1&UserAction=EditSomeUser&Username1=w*&CBWildcard1=1'));
  assert.deepEqual(await userNames(p), ['Walker-Lund', 'wagner']);

  // The renamed user logs in by the new name.
  await logIn(p, 'Walker-Lund', 'walker-pw');
}));

// On a phone the users' and the profiles' tables scroll in their own boxes:
// the page keeps the screen's width, and every row's buttons are reached.
test('the administration\'s tables keep a phone\'s width and their buttons', env.pageTest(async (p) => {
  await logIn(p, 'Admin', 'xqel-admin');
  await p.setViewportSize({ width: 390, height: 844 });
  const width = () => p.evaluate(() => document.documentElement.scrollWidth);
  await p.goto(page('xR=QEL3WebUserV1&UserAction=EditSomeUser&Username1=*&CBWildcard1=1'));
  await p.waitForLoadState('load');
  assert.ok(await width() <= 390, `the users are ${await width()} px wide`);
  for (const name of ['Save Anna', 'Delete Anna']) {
    const button = p.getByRole('button', { name, exact: true });
    await button.scrollIntoViewIfNeeded();
    const box = await button.boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= 390, `${name}: ${JSON.stringify(box)}`);
  }
  await p.goto(page('xR=QEL3WebUserV1&UserAction=EditCombinedProfile&Username3=Anna'));
  await p.waitForLoadState('load');
  assert.ok(await width() <= 390, `the profiles are ${await width()} px wide`);
}));

test('in German every refusal answers the users page in German and changes nothing', env.pageTest(async (p) => {
  await logIn(p, 'Admin', 'xqel-admin');
  await p.goto(page('xR=QEL3WebUserV1&UserAction=EditSomeUser&xL=DE'));
  await h.expectText(p, 'h1', 'Benutzerverwaltung');
  await h.expectText(p, '#view-title', 'Benutzer bearbeiten');
  assert.equal(await p.getByRole('button', { name: 'Suchen' }).count(), 1);
  const main = await h.text(p, 'main');
  for (const english of ['User name', 'Profile chain', 'Add user', 'Search']) assert.ok(!main.includes(english), english);
  const before = await userNames(p);
  const refusals = [
    // a new user without a password
    [async () => { await p.getByLabel('Name des neuen Benutzers').fill('carl'); },
      () => p.getByRole('button', { name: 'Benutzer hinzufügen' }), /braucht einen Benutzernamen und ein Passwort/],
    // a name another user has
    [async () => { await p.getByLabel('Name von Anna').fill('GUEST'); },
      () => p.getByRole('button', { name: 'Anna speichern' }), /bereits an einen anderen Benutzer vergeben/],
    // an empty name
    [async () => { await p.getByLabel('Name von Anna').fill(''); },
      () => p.getByRole('button', { name: 'Anna speichern' }), /braucht einen Benutzernamen/],
    // a rename of the anonymous user's row
    [async () => { await p.locator('input[aria-label="Name von "]').fill('gast2'); },
      () => p.locator('button[aria-label=" speichern"]'), /ohne Namen/],
    // a chain that is not profile ids only
    [async () => { await p.getByLabel('Profilkette von Anna').fill('abc'); },
      () => p.getByRole('button', { name: 'Anna speichern' }), /nur Profilnummern/],
    // a name with a zero-width space
    [async () => { await p.getByLabel('Name von Anna').fill('An\u200Bna'); },
      () => p.getByRole('button', { name: 'Anna speichern' }), /Zeichen, die man nicht sieht/],
  ];
  for (const [fill, button, message] of refusals) {
    await fill();
    await h.navigation(p, () => button().click());
    assert.equal(await p.locator('#user-administration').count(), 1);
    assert.match(await h.text(p, '.form-message'), message);
    assert.deepEqual(await userNames(p), before);
  }
  // The anonymous user's chain may change, and back.
  const anonymousChain = p.locator('input[aria-label="Profilkette von "]');
  const chain = await anonymousChain.inputValue();
  for (const next of ['2;8;0', chain]) {
    await anonymousChain.fill(next);
    await h.navigation(p, () => p.locator('button[aria-label=" speichern"]').click());
    assert.equal(await p.locator('.form-message').count(), 0);
    assert.equal(await anonymousChain.inputValue(), next);
  }
  // A rename (with a blank at its end, which is not kept): the new name logs in.
  await p.getByLabel("Name des neuen Benutzers").fill('carl');
  await p.getByLabel("Passwort des neuen Benutzers").fill('carl-pw');
  await h.navigation(p, () => p.getByRole('button', { name: 'Benutzer hinzufügen' }).click());
  await p.getByLabel('Name von carl').fill('carlo ');
  await h.navigation(p, () => p.getByRole('button', { name: 'carl speichern' }).click());
  assert.equal(await p.locator('.form-message').count(), 0);
  assert.ok((await userNames(p)).includes('carlo'));
  await logIn(p, 'carlo', 'carl-pw');
}));

test('a user without the administration privilege gets no administration page', env.pageTest(async (p) => {
  await logIn(p, 'Anna', 'anna');
  await p.goto(page('xR=QEL3WebUserV1&UserAction=EditSomeUser'));
  assert.equal(await p.locator('#users').count(), 0);
  assert.doesNotMatch(await p.content(), /miller|Edit some user/);
  await p.goto(page('xR=QEL3WebUserV1'));
  assert.equal(await p.locator('#user-administration').count(), 0);
}));

test('the settings page changes the user\'s values and keeps them', env.pageTest(async (p) => {
  await logIn(p, 'Anna', 'anna');
  await p.goto(page('xR=QEL3WebProfileSettingsV1'));
  await h.expectText(p, 'h1', 'Settings');
  // The catalog's page frame says who is logged in.
  await h.expectText(p, '.page-header .actual-user', 'Anna');
  await p.getByLabel('E-mail address for CAD models').fill('cad@example.com');
  await p.getByLabel('Customer number').fill('K-4711');
  await p.getByLabel('Thousands separator').selectOption("'");
  await h.navigation(p, () => p.getByRole('button', { name: 'Save' }).click());
  // The page says what was saved: no word of a new language, which was not chosen.
  await h.expectText(p, '#settings-saved', 'Saved: Thousands separator, E-mail address for CAD models, Customer number');
  assert.equal(await p.locator('#settings-language').count(), 0);
  await p.goto(page('xR=QEL3WebProfileSettingsV1'));
  assert.equal(await p.getByLabel('E-mail address for CAD models').inputValue(), 'cad@example.com');
  assert.equal(await p.getByLabel('Customer number').inputValue(), 'K-4711');
  assert.equal(await p.getByLabel('Thousands separator').inputValue(), "'");
  assert.equal(await p.getByLabel('Country and language').locator('option').count(), 2);
}));

test('the texts page shows the profile\'s text in the session\'s language', env.pageTest(async (p) => {
  await logIn(p, 'Anna', 'anna');
  await p.goto(page('xR=QEL3WebShowProfileTxtV1&option=termsandconds'));
  await h.expectText(p, 'h1', 'Terms and conditions');
  assert.equal(await p.getAttribute('html', 'lang'), 'en');
  assert.match(await h.text(p, '.profile-text'), /^General terms and conditions of sale/);
  await p.goto(page('xR=QEL3WebShowProfileTxtV1&option=grouptxt'));
  await h.expectText(p, 'h1', '');
}));

test('the portal login page offers the portal\'s form without script', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebPortLoginV1&ShowRegisterButton=1'));
  await h.expectText(p, 'h1', 'Log in');
  const form = p.locator('#portal-login-form');
  assert.match(await form.getAttribute('action'), /^https:\/\/portal\.invalid\/rmq\/de_de\/login\?/);
  assert.equal(await p.getByLabel('Password').getAttribute('type'), 'password');
  assert.equal(await p.getByLabel('Password').inputValue(), '');
  assert.equal(await p.getByLabel('User name').getAttribute('name'), 'l_user');
  // Back from the portal the page comes to this page of the catalogue, by a
  // one-time token in place of the session id.
  assert.match(await form.locator('input[name=redirectURL]').getAttribute('value'),
               /^xQEL\.asp\?xR=QEL3WebPortLoginV1&ReturnToken=[A-Za-z0-9]{33}&ReturningFromLogin=X&Id=&ShowRegisterButton=1$/);
  assert.ok(await p.getByRole('link', { name: 'Register' }).isVisible());
  await p.goto(page('xR=QEL3WebPortLoginV1&ReturningFromLogin=X'));
  assert.equal(await p.locator('#portal-login-form').count(), 0);
}));

test('a value of the offline data container is read back after a restart', async () => {
  const userDir = fs.mkdtempSync(path.join(os.tmpdir(), 'xqel-container-'));
  // The file's browser: a context of its own for each round.
  const browser = env.browser;
  const container = (server, query) => server.url(
    `/xQEL/xQEL.asp?xR=QEL3DatPortInfoV1&xQEL_NoHTMLTransformation=1&Container=Notes${query}`);
  try {
    for (const round of [1, 2]) {
      const server = await h.startServer({ env: { XQEL_USER_DIR: userDir } });
      const context = await browser.newContext();
      try {
        const p = await context.newPage();
        await logIn(p, 'Anna', 'anna', (q) => server.url(`/xQEL/xQEL.asp?${q}`));
        if (round === 1) {
          const stored = await context.request.get(container(server, '&mode=SetData&Data=hello%20again'));
          assert.match(await stored.text(), /<Data>hello again<\/Data>/);
        }
        const read = await (await context.request.get(container(server, ''))).text();
        assert.match(read, /<Container name="Notes"><Data>hello again<\/Data>/);
        assert.match(read, /<UserInfo [^>]*FirstName="Anna"/);
      } finally {
        await context.close();
        await server.stop();
      }
    }
  } finally {
    fs.rmSync(userDir, { recursive: true, force: true });
  }
});

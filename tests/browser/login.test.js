// Logging in and out, registering and getting access back, in a real browser
// against the sample installation. Each test starts by logging out.
const assert = require('node:assert/strict');
const { test, after } = require('node:test');
const h = require('./harness');
const { startSmtpServer, useSmtpServer } = require('./smtp-server');

let smtp;
const env = h.suite({
  server: async () => {
    smtp = await startSmtpServer();
    return h.startServer({
      // The login service mails through the test's own loopback server.
      prepare: (root) => useSmtpServer(root, smtp.port),
    });
  },
});
after(() => smtp && smtp.stop());

const loginPage = (query = '') => env.url(`/xQEL/xQEL.asp?xR=QEL3WebLoginV1${query}`);
const message = (page, form) => h.text(page, `#${form} .form-message`);

async function logOut(page) {
  // A fresh browser context has no session cookie yet: its first page starts
  // the browser's session, the next one sees who is logged in there.
  await page.goto(loginPage());
  await page.goto(loginPage());
  const button = page.locator('#logout-form button');
  if (await button.count()) {
    await button.click();
    await page.waitForSelector('#login-form');
  }
}

async function logIn(page, user, password) {
  await page.goto(loginPage());
  await page.getByLabel('User name').fill(user);
  await page.getByLabel('Password').fill(password);
  await page.getByRole('button', { name: 'Log in' }).click();
}

test('the catalogue links to the login page, which renders its form', env.pageTest(async (page) => {
  await logOut(page);
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebTreeV1&CurrentNode=2'));
  await page.getByRole('link', { name: 'Log in' }).click();
  await h.expectText(page, 'h1', 'Log in');
  assert.equal(await page.getAttribute('html', 'lang'), 'en');
  assert.equal(await page.getByLabel('User name').getAttribute('autocomplete'), 'username');
  assert.equal(await page.getByLabel('Password').getAttribute('type'), 'password');
  assert.ok(await page.getByRole('link', { name: 'Register as a new user' }).isVisible());
  assert.ok(await page.getByRole('link', { name: 'Forgotten your user name or password?' }).isVisible());
  assert.equal(await page.locator('.session').count(), 0);
}));

test('a wrong password shows the error and keeps the user out', env.pageTest(async (page) => {
  await logOut(page);
  await logIn(page, 'Anna', 'wrong');
  await h.expectText(page, '#login-form .form-message', 'The user name or the password is wrong.');
  assert.equal(await page.getAttribute('#login-form .form-message', 'role'), 'alert');
  assert.equal(await page.getByLabel('Password').inputValue(), '');
  await page.reload();
  assert.equal(await page.locator('.session').count(), 0);
}));

test('the sample user logs in, reaches the start page and logs out', env.pageTest(async (page) => {
  await logOut(page);
  // From a catalogue page: after the login the user is back on it.
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebTreeV1&CurrentNode=2'));
  await page.getByRole('link', { name: 'Log in' }).click();
  await page.getByLabel('User name').fill('Anna');
  await page.getByLabel('Password').fill('anna');
  await page.getByRole('button', { name: 'Log in' }).click();
  await page.waitForURL(/xR=QEL3WebTreeV1&CurrentNode=2$/);
  await h.expectText(page, '.catalog-tree [aria-current="page"]', 'Round cylinders');

  // Straight from the login page: the start page, at the catalog's entry
  // address (the sample's entry shows the catalogue tree).
  await logOut(page);
  await logIn(page, 'Anna', 'anna');
  await page.waitForURL(/\/xQEL\/xQEL\.asp$/);
  await page.waitForSelector('.catalog-tree');

  await page.goto(loginPage());
  await h.expectText(page, '.session .actual-user', 'Anna');
  await page.getByRole('button', { name: 'Log out' }).click();
  await page.waitForSelector('#login-form');
  assert.equal(await page.locator('.session').count(), 0);
  // The session is the guest's now: no settings to change.
  await page.goto(loginPage('&PageType=ChangeSettings'));
  assert.ok(await page.locator('.notice').isVisible());
  assert.equal(await page.locator('#register-form').count(), 0);
}));

test('a new user registers from the template user and logs in', env.pageTest(async (page) => {
  await logOut(page);
  await page.goto(loginPage());
  await page.getByRole('link', { name: 'Register as a new user' }).click();
  await h.expectText(page, 'h1', 'Register');
  await page.getByLabel('User name').fill('Bernd');
  await page.getByLabel('E-mail address').fill('Bernd@Example.com');
  await page.getByLabel('Password', { exact: true }).fill('bernd-pw');
  await page.getByLabel('Repeat the password').fill('bernd-px');
  await page.getByLabel('Country and language').selectOption({ label: 'United Kingdom (English)' });
  await page.getByLabel('Salutation').selectOption('Mr');
  await page.getByLabel('First name').fill('Bernd');
  await page.getByLabel('Last name').fill('Brandt');
  await page.getByLabel('City').fill('Esslingen');
  await page.getByRole('button', { name: 'Register' }).click();
  await h.expectText(page, '#register-form .form-message', 'The two passwords do not match.');
  await page.getByLabel('Repeat the password').fill('bernd-pw');
  await page.getByRole('button', { name: 'Register' }).click();
  await h.expectText(page, '#register-form .form-message', /^Thank you for registering\. You are now logged in\./);
  // The result takes the place of the filled form.
  assert.equal(await page.getByLabel('User name').isVisible(), false);
  assert.equal(await page.getByRole('button', { name: 'Register' }).isVisible(), false);
  await page.getByRole('link', { name: 'Continue' }).click();
  await page.waitForSelector('.catalog-tree');

  // A second registration with the same name is refused.
  await page.goto(loginPage('&PageType=Register'));
  await page.getByLabel('User name').fill('bernd');
  await page.getByLabel('E-mail address').fill('other@example.com');
  await page.getByLabel('Last name').fill('Other');
  await page.getByRole('button', { name: 'Register' }).click();
  await h.expectText(page, '#register-form .form-message', 'This user name is already taken.');
  // A name with a character that draws nothing is refused for what it is,
  // not as a name someone has: "Ad<U+034F>min" would show as "Admin".
  for (const name of ['Ad\u034Fmin', 'Ev\u200Ba']) {
    await page.getByLabel('User name').fill(name);
    await page.getByRole('button', { name: 'Register' }).click();
    await h.expectText(page, '#register-form .form-message', /^This user name holds characters that cannot be seen/);
  }

  // Logged out and in again with the new credentials.
  await logOut(page);
  await logIn(page, 'Bernd', 'bernd-pw');
  await page.waitForSelector('.catalog-tree');
  await page.goto(loginPage());
  await h.expectText(page, '.session .actual-user', 'Bernd');
  // The settings page shows the registration, never a password.
  await h.navigation(page, () => page.getByRole('link', { name: 'Change your settings' }).click());
  assert.equal(await page.getByLabel('E-mail address').inputValue(), 'bernd@example.com');
  assert.equal(await page.getByLabel('Last name').inputValue(), 'Brandt');
  assert.equal(await page.getByLabel('Password', { exact: true }).inputValue(), '');
  assert.equal(await page.getByLabel('Password', { exact: true }).getAttribute('value'), null);
}));

test('a forgotten password is mailed as a one-time password that must be replaced', env.pageTest(async (page) => {
  await logOut(page);
  const before = smtp.messages.length;
  await page.goto(loginPage());
  await page.getByRole('link', { name: 'Forgotten your user name or password?' }).click();
  const form = page.locator('#password-forgotten-form');
  await form.getByLabel('User name').fill('Anna');
  await form.getByLabel('E-mail address').fill('someone@example.com');
  await form.getByRole('button').click();
  await h.expectText(page, '#password-forgotten-form .form-message',
    'The user name and the e-mail address do not belong to the same registration.');
  assert.equal(smtp.messages.length, before);
  await form.getByLabel('E-mail address').fill('anna@example.com');
  await form.getByRole('button').click();
  await h.expectText(page, '#password-forgotten-form .form-message',
    'A one-time password has been sent to your e-mail address.');

  assert.equal(smtp.messages.length, before + 1);
  const mail = smtp.messages[before];
  assert.deepEqual(mail.to, ['anna@example.com']);
  assert.equal(mail.from, 'catalogue@example.com');
  assert.equal(mail.subject, 'Your password for the product catalogue');
  const found = /Your one-time password is: (\S+)\r\n/.exec(mail.body);
  assert.ok(found, mail.body);
  const oneTime = found[1];
  assert.equal(mail.body, [
    'Dear Ms Anna Berg,', '',
    'You have asked for a new password for the product catalogue.',
    `Your one-time password is: ${oneTime}`, '',
    'After logging in with it you will be asked to choose a new password.', '',
    'If you did not ask for a new password, please tell us.', '',
    'Our hotline is glad to help you:',
    'https://www.example.com/support or phone +44 20 7946 0000', '',
    'Kind regards, your product catalogue team', '', '',
    'Example Pneumatics Ltd, 1 Sample Street, Sample Town',
  ].join('\r\n'));
  assert.match(oneTime, /^[A-Za-z0-9]{11}$/);

  // The old password is gone; the one-time password leads to the new-password form.
  await logIn(page, 'Anna', 'anna');
  await h.expectText(page, '#login-form .form-message', 'The user name or the password is wrong.');
  await logIn(page, 'Anna', oneTime);
  await h.expectText(page, '#change-password-heading', 'Please choose a new password');
  assert.equal(await page.locator('#login-form').count(), 0);
  await page.getByLabel('Current password').fill(oneTime);
  await page.getByLabel(/^New password/).fill('anna-2');
  await page.getByLabel('Repeat the password').fill('anna-2');
  await page.getByRole('button', { name: 'Save the new password' }).click();
  await h.expectText(page, '#change-password-form .form-message', /^Your new password has been saved\./);
  await page.goto(loginPage());
  assert.equal(await page.locator('#change-password-form').count(), 0);

  await logOut(page);
  await logIn(page, 'Anna', 'anna-2');
  await page.waitForSelector('.catalog-tree');
}));

test('user input with markup or quotes appears escaped on every page', env.pageTest(async (page) => {
  const hostile = `<img src=x onerror="window.__xss=1">"O'Brien" & <b>Co</b>`;
  await logOut(page);
  await page.goto(loginPage('&PageType=Register'));
  await page.getByLabel('User name').fill(hostile);
  await page.getByLabel('E-mail address').fill('hostile@example.com');
  await page.getByLabel('Password', { exact: true }).fill('pw-hostile');
  await page.getByLabel('Repeat the password').fill('pw-hostile');
  await page.getByLabel('Last name').fill(hostile);
  await page.getByLabel('Company').fill(hostile);
  await page.getByRole('button', { name: 'Register' }).click();
  await h.expectText(page, '#register-form .form-message', /^Thank you for registering/);

  // The login page greets the user with the name as text.
  await page.goto(loginPage());
  await h.expectText(page, '.session .actual-user', hostile);
  assert.equal(await page.locator('main img, main b').count(), 0);
  // The settings page keeps every value as it was typed.
  await page.goto(loginPage('&PageType=ChangeSettings'));
  assert.equal(await page.getByLabel('User name').inputValue(), hostile);
  assert.equal(await page.getByLabel('Last name').inputValue(), hostile);
  assert.equal(await page.getByLabel('Company').inputValue(), hostile);
  assert.equal(await page.locator('main img, main b').count(), 0);
  // A wanted page with markup stays an attribute's text and leads nowhere else.
  await page.goto(loginPage(`&WantedOperation=${encodeURIComponent('"><script>window.__xss=1</script>')}`));
  assert.equal(await page.getAttribute('#login-page', 'data-wanted'), '"><script>window.__xss=1</script>');
  assert.equal(await page.getAttribute('#login-page', 'data-wanted-page'), 'xQEL.asp');
  // A failed login with markup in the name shows only the page's own text.
  await logOut(page);
  await logIn(page, hostile, 'wrong');
  await h.expectText(page, '#login-form .form-message', 'The user name or the password is wrong.');
  assert.equal(await page.evaluate(() => window.__xss), undefined);
}));

test('without script the forms still work', env.pageTest(async () => {
  const context = await env.browser.newContext({ javaScriptEnabled: false });
  try {
    const page = await context.newPage();
    await logOut(page);
    await page.getByLabel('User name').fill('Anna');
    await page.getByLabel('Password').fill('wrong');
    await page.getByRole('button', { name: 'Log in' }).click();
    await h.expectText(page, '#login-answer .form-message', 'The user name or the password is wrong.');
    await page.goto(loginPage());
    await page.getByLabel('User name').fill('Admin');
    await page.getByLabel('Password').fill('xqel-admin');
    await page.getByRole('button', { name: 'Log in' }).click();
    // The answer page sends the browser on to the start page.
    await page.waitForSelector('.catalog-tree');
    await page.goto(loginPage());
    await h.expectText(page, '.session .actual-user', 'Admin');
  } finally {
    await context.close();
  }
}));

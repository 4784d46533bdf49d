// A mail whose result is unknown is never shown as sent. Behind every form
// that mails (the user name, a forgotten password, a registration without a
// password, a direct order), a mail server that takes the message and never
// confirms it, and one that resets the connection once it took it, make the
// page say that the result is unknown, naming what was sent, never in the
// words or the look of success.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');
const { startServerWithMail } = require('./smtp-server');

// Anna's stored basket of the sample: two positions.
const basket = 'A00000000000000000000000WERKSTATT';

const env = h.suite({
  // Anna orders directly.
  server: () => startServerWithMail({
    prepare: (root) => h.setProfileValues(root, 11, { sysWithDirectOrder: '1',
      regEMailShopDirectSender: 'shop@example.com', regEMailShopDirectSubject: 'Catalogue order',
      regEMailShopDirectReceiver: 'orders@example.com' }),
  }),
});
const smtp = () => env.server.smtp;
const loginPage = (query = '') => env.url(`/xQEL/xQEL.asp?xR=QEL3WebLoginV1${query}`);

const unknown = {
  username: 'The mail server took the mail with your user name but did not confirm it in time: '
    + 'whether it was sent is unknown. If none arrives, please ask again later.',
  password: 'The mail server took the mail with your password but did not confirm it in time: '
    + 'whether it was sent is unknown. If it arrives, the password in it is the one that works; '
    + 'if none arrives, please ask again later.',
  order: 'The mail server took your order but did not confirm it in time: whether it was sent is unknown. '
    + 'Please ask the receiver before you send it again, so that it does not arrive twice.',
};
// The words of success the pages would use.
const sent = [
  'Your user name has been sent to your e-mail address.',
  'A one-time password has been sent to your e-mail address.',
  'Thank you for registering. Your password has been sent to your e-mail address.',
  'Your order has been sent.',
];

// The message a page shows: its text once it is there, and whether it looks
// like success.
async function shown(page, selector, expected) {
  // The mail's whole wait is 10 s; room for a loaded machine.
  await h.expectText(page, selector, expected, 30000);
  const cls = await page.locator(selector).getAttribute('class');
  assert.doesNotMatch(cls, /success/, `${selector} looks like success`);
  assert.match(cls, /error/);
  for (const words of sent) assert.notEqual(await h.text(page, selector), words);
}

async function freshLoginPage(page) {
  await page.goto(loginPage());
  await page.goto(loginPage());
  const logout = page.locator('#logout-form button');
  if (await logout.count()) {
    await logout.click();
    await page.waitForSelector('#login-form');
  }
}

const forms = [
  {
    name: 'send my user name',
    async run(page) {
      await freshLoginPage(page);
      await page.getByRole('link', { name: 'Forgotten your user name or password?' }).click();
      const form = page.locator('#username-forgotten-form');
      await form.getByLabel('E-mail address').fill('anna@example.com');
      await form.getByRole('button').click();
      await shown(page, '#username-forgotten-form .form-message', unknown.username);
    },
  },
  {
    name: 'a registration without a password',
    async run(page, round) {
      await freshLoginPage(page);
      await page.goto(loginPage('&PageType=Register'));
      const name = `Carla${round}`;
      await page.getByLabel('User name').fill(name);
      await page.getByLabel('E-mail address').fill(`${name.toLowerCase()}@example.com`);
      await page.getByLabel('Country and language').selectOption({ label: 'United Kingdom (English)' });
      await page.getByLabel('Last name').fill('Rossi');
      await page.getByRole('button', { name: 'Register' }).click();
      await shown(page, '#register-form .form-message', unknown.password);
    },
  },
  {
    // The user the registration made (Anna's password stays as it is, for her order).
    name: 'a forgotten password',
    async run(page, round) {
      await freshLoginPage(page);
      await page.getByRole('link', { name: 'Forgotten your user name or password?' }).click();
      const form = page.locator('#password-forgotten-form');
      await form.getByLabel('User name').fill(`Carla${round}`);
      await form.getByLabel('E-mail address').fill(`carla${round}@example.com`);
      await form.getByRole('button').click();
      await shown(page, '#password-forgotten-form .form-message', unknown.password);
    },
  },
  {
    name: 'a direct order',
    async run(page) {
      await freshLoginPage(page);
      await page.getByLabel('User name').fill('Anna');
      await page.getByLabel('Password').fill('anna');
      await Promise.all([page.waitForNavigation(), page.getByRole('button', { name: 'Log in' }).click()]);
      await page.goto(env.url(`/xQEL/xQEL.asp?xR=QEL3WebShopOrderInformationV1&ShopID=${basket}`));
      await page.locator('#shpBillingAddressLine1').fill('Hauptstr. 1');
      await h.navigation(page, () => page.click('#order-next'));
      await h.navigation(page, () => page.click('#order-send'));
      await page.waitForSelector('#order-send-direct');
      await h.navigation(page, () => page.click('#order-send-direct'));
      await shown(page, '#order-result-unknown', unknown.order);
      assert.equal(await page.locator('#order-sent').count(), 0);
    },
  },
];

for (const [round, behaviour] of ['never-confirm', 'reset'].entries()) {
  for (const form of forms) {
    test(`${form.name}: a mail server that ${behaviour === 'reset' ? 'resets after taking the mail' : 'never confirms'}`,
      env.pageTest(async (page) => {
        smtp().behave(behaviour);
        try {
          const before = smtp().messages.length;
          await form.run(page, round);
          // The mail was handed over: it may arrive.
          assert.equal(smtp().messages.length, before + 1);
        } finally {
          smtp().behave('confirm');
        }
      }));
  }
}

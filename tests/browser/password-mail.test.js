// Asking for a forgotten password when its mail cannot be sent (the sample
// installation names no mail server) locks nobody out: the page says the
// mail failed, and the user's own password still works, with no new one
// forced on the next login.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

test('a password mail that cannot be sent leaves the own password working', env.pageTest(async (page) => {
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1'));
  await page.getByRole('link', { name: 'Forgotten your user name or password?' }).click();
  const form = page.locator('#password-forgotten-form');
  await form.getByLabel('User name').fill('Anna');
  await form.getByLabel('E-mail address').fill('anna@example.com');
  await form.getByRole('button').click();
  await h.expectText(page, '#password-forgotten-form .form-message', 'The mail could not be sent. Please try again later.');
  // Asked twice: still nobody is locked out.
  await form.getByRole('button').click();
  await h.expectText(page, '#password-forgotten-form .form-message', 'The mail could not be sent. Please try again later.');

  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1'));
  await page.getByLabel('User name').fill('Anna');
  await page.getByLabel('Password').fill('anna');
  await page.getByRole('button', { name: 'Log in' }).click();
  await page.waitForURL(/\/xQEL\/xQEL\.asp$/);
  await h.expectText(page, '.actual-user', 'Anna');
  assert.equal(await page.locator('#change-password-form').count(), 0);
}));

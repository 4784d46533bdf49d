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

// A mail server that takes the whole message but never confirms it: the mail
// may still arrive, so the page says its result is unknown, and the password
// in it is the one that works.
function unconfirmingMailServer() {
  const net = require('node:net');
  const messages = [];
  const server = net.createServer((socket) => {
    let buffer = '';
    let inData = false;
    let data = '';
    socket.write('220 localhost test ESMTP\r\n');
    socket.on('data', (chunk) => {
      buffer += chunk.toString('latin1');
      let at;
      while ((at = buffer.indexOf('\r\n')) >= 0) {
        const line = buffer.slice(0, at);
        buffer = buffer.slice(at + 2);
        if (inData) {
          if (line === '.') {
            inData = false;
            messages.push(data);  // taken, and never confirmed
          } else data += line + '\r\n';
          continue;
        }
        const verb = line.split(' ')[0].toUpperCase();
        if (verb === 'EHLO') socket.write('250-localhost\r\n250 8BITMIME\r\n');
        else if (verb === 'DATA') {
          inData = true;
          socket.write('354 go ahead\r\n');
        } else if (verb === 'QUIT') socket.end('221 bye\r\n');
        else socket.write('250 OK\r\n');
      }
    });
    socket.on('error', () => {});
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, messages })));
}

test('a password mail taken but not confirmed says its result is unknown and its password works', async () => {
  const mail = await unconfirmingMailServer();
  const fs = require('node:fs');
  const path = require('node:path');
  const server = await h.startServer({
    prepare: (root) => {
      const file = path.join(root, 'settings', 'QEL3DatLoginV1.xml');
      let text = fs.readFileSync(file, 'utf8');
      text = text.replace(/<SMTP_Host>[^<]*<\/SMTP_Host>/, '<SMTP_Host>127.0.0.1</SMTP_Host>')
        .replace(/<SMTP_Port>[^<]*<\/SMTP_Port>/, `<SMTP_Port>${mail.server.address().port}</SMTP_Port>`)
        .replace(/<SMTP_Security>[^<]*<\/SMTP_Security>/, '<SMTP_Security>None</SMTP_Security>');
      fs.writeFileSync(file, text);
    },
  });
  // The file's browser, in a context of its own.
  const context = await env.browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(server.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1'));
    await page.getByRole('link', { name: 'Forgotten your user name or password?' }).click();
    const form = page.locator('#password-forgotten-form');
    await form.getByLabel('User name').fill('Anna');
    await form.getByLabel('E-mail address').fill('anna@example.com');
    await form.getByRole('button').click();
    await h.expectText(page, '#password-forgotten-form .form-message',
      'The mail server took the mail with your password but did not confirm it in time: whether it was sent is unknown. ' +
      'If it arrives, the password in it is the one that works; if none arrives, please ask again later.', 30000);
    assert.equal(mail.messages.length, 1);
    const body = mail.messages[0].split('\r\n\r\n').slice(1).join('').replace(/\r\n/g, '');
    const password = /one-time password is: (\S+)/.exec(Buffer.from(body, 'base64').toString('utf8'))[1];

    await page.goto(server.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1'));
    await page.getByLabel('User name').fill('Anna');
    await page.getByLabel('Password').fill(password);
    await page.getByRole('button', { name: 'Log in' }).click();
    // The mailed one-time password works and asks for a new one.
    await page.locator('#change-password-form').waitFor({ timeout: 15000 });
  } finally {
    await context.close();
    await server.stop();
    mail.server.close();
  }
});

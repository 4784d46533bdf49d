// A session or login handed over in a page's address. A browser's own
// navigation is sent to the address without it (the session cookie carries
// on); a program that keeps no cookie and sends no fetch headers (the
// portal's return, a configurator's hook) gets the page itself, in the
// session it named, page after page.
const assert = require('node:assert/strict');
const http = require('node:http');
const { test } = require('node:test');
const h = require('./harness');
const credentialForms = require('./credential-forms');

const env = h.suite({ server: () => h.startServer() });

// A GET without cookies: its status, headers and body, no redirect followed.
function get(path, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get(env.url(path), { headers }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    }).on('error', reject);
  });
}

const sessionOf = (res) => /xQELSessionID=([^;]+)/.exec([].concat(res.headers['set-cookie'] ?? []).join('\n'))?.[1];
const userOf = (body) => /<a class="actual-user"[^>]*>([^<]*)<\/a>/.exec(body)?.[1];
const NAVIGATION = { 'Sec-Fetch-Mode': 'navigate', 'Sec-Fetch-Dest': 'document' };

test('credentials in the address: a navigation is redirected, a program gets the page in that session', async () => {
  const sid = sessionOf(await get('/xQEL/xQEL.asp?xR=QEL3WebMainV1&xU=Anna&xP=anna'));
  assert.ok(sid, 'no session cookie');
  const forms = credentialForms(sid);
  const clients = [
    { name: 'browser navigation', headers: NAVIGATION, redirected: true },
    { name: 'program without cookies or fetch headers', headers: {}, redirected: false },
    { name: "a script's request", headers: { 'Sec-Fetch-Mode': 'cors', 'Sec-Fetch-Dest': 'empty' }, redirected: false },
  ];
  for (const client of clients) {
    for (const { form, session } of forms) {
      const what = `${client.name} with ${form}`;
      const path = `/xQEL/xQEL.asp?xR=QEL3WebMainV1&${form}&CurrentNode=0`;
      const answer = await get(path, client.headers);
      assert.equal(answer.headers['referrer-policy'], 'same-origin', what);
      const cookie = sessionOf(answer);
      assert.ok(cookie, what);
      if (session) assert.equal(cookie, sid, what);
      let page = answer;
      if (client.redirected) {
        assert.equal(answer.status, 302, what);
        assert.equal(answer.headers.location, './xQEL.asp?xR=QEL3WebMainV1&CurrentNode=0', what);
        page = await get('/xQEL/xQEL.asp?xR=QEL3WebMainV1&CurrentNode=0', { ...NAVIGATION, Cookie: `xQELSessionID=${cookie}` });
      } else {
        assert.equal(answer.headers.location, undefined, what);
      }
      assert.equal(page.status, 200, what);
      assert.equal(userOf(page.body), 'Anna', what);
    }
  }
});

test("a program keeps the session of a user logged in in the browser, whose navigation is still redirected", env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1'));
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await p.getByRole('button', { name: 'Log in' }).click();
  await p.waitForURL(/\/xQEL\/xQEL\.asp$/);
  await h.expectText(p, '.actual-user', 'Anna');
  const sid = (await p.context().cookies()).find((c) => c.name === 'xQELSessionID').value;

  // The program asks twice with her session in the address and keeps no cookie.
  for (const node of ['0', '18']) {
    const answer = await get(`/xQEL/xQEL.asp?xR=QEL3WebMainV1&xS=${sid}&CurrentNode=${node}`);
    assert.equal(answer.status, 200, node);
    assert.equal(userOf(answer.body), 'Anna', node);
    assert.equal(sessionOf(answer), sid, node);
  }

  // The browser following such an address lands on it without the session id, still hers.
  await p.goto(env.url(`/xQEL/xQEL.asp?xR=QEL3WebMainV1&xS=${sid}&CurrentNode=0`));
  assert.equal(p.url(), env.url('/xQEL/xQEL.asp?xR=QEL3WebMainV1&CurrentNode=0'));
  await h.expectText(p, '.actual-user', 'Anna');
  assert.equal((await p.context().cookies()).find((c) => c.name === 'xQELSessionID').value, sid);
}));

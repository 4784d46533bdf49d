// A user name, password or session id in a page's address logs in (or takes
// the session) and the page is then shown at the address without them: they
// stay in no address bar, history, link or Referer. The language switch
// leads back to the address the browser shows without them, on this server
// also when the browser shows a path beginning with "//".
const assert = require('node:assert/strict');
const http = require('node:http');
const { test } = require('node:test');
const h = require('./harness');
const credentialForms = require('./credential-forms');

const env = h.suite({ server: () => h.startServer() });

// Every name that logs in or takes a session, and the packed forms.
const CREDENTIALS = ['xu', 'xp', 'xs', 'xqel_username', 'xqel_password', 'xqel_sessionid', 'xt', 'xqel_portal'];

// What of a URL (absolute or relative to the page) names credentials or holds
// the secret; empty when nothing does.
function carried(url, secrets) {
  const u = new URL(url, env.url('/xQEL/'));
  const names = Array.from(u.searchParams.keys()).filter((n) => CREDENTIALS.includes(n.toLowerCase()));
  return names.concat(secrets.filter((s) => decodeURIComponent(url).includes(s)));
}

// Every address the page leads to: links, forms and their hidden fields'
// names, scripts, style sheets and pictures.
const addresses = (p) => p.evaluate(() => [
  ...Array.from(document.querySelectorAll('a[href]'), (a) => a.href),
  ...Array.from(document.querySelectorAll('form'), (f) => f.action),
  ...Array.from(document.querySelectorAll('form input[name]'), (i) => '?' + encodeURIComponent(i.name) + '=x'),
  ...Array.from(document.querySelectorAll('[src]'), (e) => e.src),
  ...Array.from(document.querySelectorAll('link[href]'), (l) => l.href),
]);

// The answer to a browser's navigation (a GET whose redirect is not followed).
function get(path) {
  return new Promise((resolve, reject) => {
    http.get(env.url(path), { headers: { 'Sec-Fetch-Mode': 'navigate', 'Sec-Fetch-Dest': 'document' } }, (res) => {
      res.resume();
      res.on('end', () => resolve({
        status: res.statusCode,
        headers: { get: (name) => [].concat(res.headers[name.toLowerCase()] ?? []).join(', ') || null },
      }));
    }).on('error', reject);
  });
}

const sessionOf = (res) => /xQELSessionID=([^;]+)/.exec(res.headers.get('set-cookie') || '')?.[1];

test('credentials in the address log in and the page shows at the address without them', env.pageTest(async (p) => {
  const login = await get('/xQEL/xQEL.asp?xR=QEL3WebMainV1&xU=Anna&xP=anna');
  const sid = sessionOf(login);
  assert.ok(sid, 'no session cookie');
  const forms = credentialForms(sid);
  // The main screen, and a sizing page with its case in the address.
  const pages = [
    ['xR=QEL3WebMainV1', 'CurrentNode=0'],
    ['xR=DVWebSysParameter&xL=ENGB',
      'WebCylinderType=Guide&DVTreeNodeID=N_010000&Stroke_In=0.3&MassLoad_In=15&Time_In=1'],
  ];
  for (const [before, after] of pages) {
    for (const { form, session } of forms) {
      const what = `${before} with ${form}`;
      const path = `/xQEL/xQEL.asp?${before}&${form}&${after}`;
      const clean = `/xQEL/xQEL.asp?${before}&${after}`;
      const answer = await get(path);
      assert.equal(answer.status, 302, what);
      assert.equal(answer.headers.get('location'), '.' + clean.slice('/xQEL'.length), what);
      assert.equal(answer.headers.get('referrer-policy'), 'same-origin', what);
      if (session) assert.equal(sessionOf(answer), sid, what);

      await p.context().clearCookies();
      await p.goto(env.url(path));
      assert.equal(p.url(), env.url(clean), what);
      await h.expectText(p, '.actual-user', 'Anna');
      const cookie = (await p.context().cookies()).find((c) => c.name === 'xQELSessionID');
      if (session) assert.equal(cookie.value, sid, what);
      const secrets = session ? [sid] : ['xP=', 'anna'];
      for (const url of await addresses(p)) assert.deepEqual(carried(url, secrets), [], `${what}: ${url}`);
      const switches = await p.locator('a.language-switch').evaluateAll((as) => as.map((a) => a.href));
      assert.ok(switches.length > 0, what);
      for (const url of switches) assert.deepEqual(carried(url, secrets), [], `${what}: ${url}`);
    }
  }
}));

test('a link to another site is sent no Referer', env.pageTest(async (p) => {
  let referer = 'not asked';
  const other = http.createServer((req, res) => {
    // The page's own requests (its icon) name the page itself.
    if (req.url === '/elsewhere.html') referer = req.headers.referer ?? '';
    res.writeHead(200, { 'Content-Type': 'text/html' }).end('<html><body>elsewhere</body></html>');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  try {
    await p.goto(env.url('/xQEL/xQEL.asp?xR=DVWebCategory&xL=ENGB&Case=1'));
    const target = `http://127.0.0.1:${other.address().port}/elsewhere.html`;
    await p.evaluate((href) => {
      const a = document.createElement('a');
      a.id = 'away';
      a.href = href;
      a.textContent = 'away';
      document.body.append(a);
    }, target);
    await h.navigation(p, () => p.click('#away'));
    assert.equal(referer, '');
  } finally {
    other.close();
  }
}));

test('the language switch of a page opened as //xQEL/... stays on this server', env.pageTest(async (p) => {
  const origin = new URL(env.url('/')).origin;
  // Blank credentials and a packed parameter without any keep the address:
  // the switch leaves them out itself.
  await p.goto(env.url('//xQEL/xQEL.asp?xR=DVWebCategory&xL=ENGB&XS=&xqel_password=&xt=Tag%3Done&Keep=1'));
  assert.equal(await p.getAttribute('html', 'lang'), 'en');
  const href = await p.locator('a.language-switch[hreflang="de"]').evaluate((a) => a.href);
  assert.equal(href, origin + '/xQEL/xQEL.asp?xR=DVWebCategory&Keep=1&xL=DE');
  await h.navigation(p, () => p.locator('a.language-switch[hreflang="de"]').click());
  assert.equal(new URL(p.url()).origin, origin);
  assert.equal(await p.getAttribute('html', 'lang'), 'de');
  assert.equal(await p.locator('main').getAttribute('id'), 'sizing-categorychoose');

  // A login by such an address: the redirect keeps the path the browser shows.
  await p.context().clearCookies();
  await p.goto(env.url('//xQEL/xQEL.asp?xR=DVWebCategory&xU=Anna&xP=anna&xL=DE'));
  assert.equal(p.url(), env.url('//xQEL/xQEL.asp?xR=DVWebCategory&xL=DE'));
  await h.expectText(p, '.actual-user', 'Anna');
  const back = await p.locator('a.language-switch[hreflang="en"]').evaluate((a) => a.href);
  assert.equal(back, origin + '/xQEL/xQEL.asp?xR=DVWebCategory&xL=ENGB');
}));

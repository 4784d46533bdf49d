// What other sites may send the catalogue through the user's browser. The
// product configurator posts its result from its own site to the hook it was
// given, without the session cookie: the hook's one-time token brings the
// configured product back into the user's session once, in time, and on into
// the basket. The portal sends the user back to the log-in page, the CAD part
// library posts its order data from its configured origin, and a link of
// another site opens a part page; everything else another site sends is
// refused. The other site is a page of another host (localhost against the
// catalogue's 127.0.0.1), or of another port of the same host.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, test } = require('node:test');
const h = require('./harness');

const otherRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'xqel-other-site-'));
fs.writeFileSync(path.join(otherRoot, 'index.html'),
  '<!DOCTYPE html><html lang="en"><head><title>Another site</title></head><body><h1>Another site</h1></body></html>');
let other = null;
// A site of its own (another host name) and a sibling of the catalogue (the
// same host, another port).
const otherSite = (p = '/') => `http://localhost:${other.port}${p}`;
const siblingSite = (p = '/') => `http://127.0.0.1:${other.port}${p}`;

// The CAD part library's pages live on the other site: the catalogue's CAD
// server addresses name it.
const withCadOrigin = (root) => {
  const database = path.join(root, 'data/tables/ado/QEL3Run.sqlite');
  const sql = [['C_S_DIRECTDOWNLOADURLS', 'DIRECTDOWNLOADURL_'], ['C_S_EMAILDOWNLOADURLS', 'EMAILDOWNLOADURL_'],
    ['C_S_PREVIEWURLS', 'PREVIEWURL_'], ['C_S_PREVIEWFASTURLS', 'PREVIEWFASTURL_'],
    ['C_S_DIRECTTOCADURLS', 'DIRECTTOCADURL_']]
    .map(([table, column]) => `UPDATE ${table} SET ${column} = replace(${column}, 'https://cad.example.com', '${otherSite('')}');`)
    .join(' ');
  fs.chmodSync(database, 0o644);
  execFileSync('sqlite3', [database, sql]);
};

const env = h.suite({
  server: async () => {
    other = await h.startStaticServer({ root: otherRoot });
    return h.startServer({ prepare: withCadOrigin });
  },
  // Two sites in turn.
  browserArgs: h.ONE_RENDERER,
});
after(async () => {
  if (other) await other.stop();
  fs.rmSync(otherRoot, { recursive: true, force: true });
});

const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);
const row = (p, partNo) => p.locator(`tr.basket-row[data-part-no="${partNo}"]`);

async function logInAsAnna(p, url = page) {
  await p.goto(url('xR=QEL3WebLoginV1'));
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await h.navigation(p, () => p.getByRole('button', { name: 'Log in' }).click());
}

// Opens the other site's page at site, then sends a form from it (a post)
// or follows a link (a GET); resolves with the catalogue's answer.
async function fromOtherSite(p, site, target, fields = null) {
  await p.goto(site);
  const [response] = await Promise.all([
    p.waitForNavigation({ waitUntil: 'domcontentloaded' }),
    fields ? p.evaluate(({ target, fields }) => {
      const form = document.createElement('form');
      form.method = 'post';
      form.action = target;
      for (const [name, value] of Object.entries(fields)) {
        const input = document.createElement('input');
        input.type = 'hidden';
        input.name = name;
        input.value = value;
        form.appendChild(input);
      }
      document.body.appendChild(form);
      form.submit();
    }, { target, fields }) : h.clickAddedLink(p, target),
  ]);
  return response;
}

// What the configurator server posts back to the catalogue's hook.
const result = '<Face><Parameters><Overview><b>Length 250 mm</b></Overview></Parameters>'
  + '<Product><Property Name="PRODUCTID" Value="000000000003710103"/><IDCODE1>SG-4-G14-250</IDCODE1>'
  + '<IDCODE2>K7</IDCODE2></Product>'
  + '<Config><Property Name="CONFIGURED" Value="1"/><Property Name="STATE" Value="1"/></Config>'
  + '<Price><Property Name="PRICE" Value="1234.5 EUR"/></Price></Face>';

// The hook the configurator page gives the configurator server for a part.
async function hookOf(p, url, partNo) {
  await p.goto(url(`xR=QEL3WebDetailViewV1&PartNo=${partNo}`));
  await h.navigation(p, () => p.click('a.configurator-link'));
  return p.locator('#configurator-start input[name=HOOKURL]').getAttribute('value');
}

async function refused(response, p) {
  assert.equal(response.status(), 403);
  await h.expectText(p, 'body', /A page of another site may not send requests to the catalog|Eine Seite einer anderen Website/);
}

test('the configured product comes back from the configurator\'s site once, in time, and goes into the basket',
  env.pageTest(async (p) => {
    await logInAsAnna(p);
    await h.navigation(p, () => p.getByRole('link', { name: 'Deutsch' }).click());
    const hook = await hookOf(p, page, '3710103');
    assert.match(hook, /[?&]ReturnToken=[A-Za-z0-9]{33}$/);
    const session = (await p.context().cookies()).find((c) => c.name === 'xQELSessionID').value;

    // Without its token the post is another site's like any other.
    await refused(await fromOtherSite(p, otherSite(), hook.replace(/&ReturnToken=[^&]*/, ''), { xmlParam: result }), p);

    // With it: the configured product, in Anna's German session, although
    // the browser sent no cookie with the other site's post.
    const back = await fromOtherSite(p, otherSite(), hook, { xmlParam: result });
    assert.equal(back.status(), 200);
    assert.equal((await back.request().allHeaders()).cookie, undefined);
    assert.equal(await h.text(p, '#configured-partno'), '3710103');
    assert.equal(await h.text(p, '#configured-idcode1'), 'SG-4-G14-250');
    assert.equal(await h.text(p, '#configured-price'), '1.234,50 EUR');
    await h.expectText(p, '#configured-to-basket .message', 'Ihr Produkt wird in den Warenkorb gelegt.');
    assert.equal((await p.context().cookies()).find((c) => c.name === 'xQELSessionID').value, session);
    // ... and on into her basket.
    await h.navigation(p, () => p.locator('#configured-proceed').click());
    await h.navigation(p, () => p.locator('#basket-show').click());
    await p.locator('#basket-title').waitFor();
    assert.equal(await h.text(row(p, '3710103'), '.basket-type'), 'SG-4-G14-250');

    // The same post again, or from the catalogue's sibling site: the token was spent.
    await refused(await fromOtherSite(p, otherSite(), hook, { xmlParam: result }), p);
    await refused(await fromOtherSite(p, siblingSite(), hook, { xmlParam: result }), p);
    // A result for another part than the hook's shows nothing of it and
    // leads back to the part the configuration started from.
    const second = await hookOf(p, page, '3710103');
    const foreign = await fromOtherSite(p, otherSite(), second,
      { xmlParam: result.replace('000000000003710103', '000000000001540102') });
    assert.equal(foreign.status(), 200);
    assert.equal(await h.text(p, '#configured-partno'), '3710103');
    assert.equal(await h.text(p, '#configured-idcode1'), '');
    assert.equal(await p.locator('#configured-to-basket').count(), 0);
    await p.locator('#configured-unfinished').waitFor();
    assert.match(await p.locator('#configured-back').getAttribute('href'), /PartNo=3710103$/);
    // Another site's post to the basket stays refused.
    await refused(await fromOtherSite(p, otherSite(), page('xR=QEL3WebAddToBasket'),
      { PartNo: '3710103', Amount: '1' }), p);
  }));

test('the portal sends the user back, the CAD library its order data, and a link opens a part page',
  env.pageTest(async (p) => {
    await logInAsAnna(p);
    const session = async () => (await p.context().cookies()).find((c) => c.name === 'xQELSessionID').value;
    const anna = await session();
    // The portal's return, a link from the portal's site or a sibling, and a
    // post: each by the token of a return address the log-in page made.
    for (const [site, language, post] of [[otherSite, 'English', false], [siblingSite, 'Deutsch', false],
      [otherSite, 'Deutsch', true]]) {
      await p.goto(page(`xR=QEL3WebPortLoginV1&ShowRegisterButton=1&xL=${language === 'Deutsch' ? 'DE' : 'ENGB'}`));
      const address = await p.locator('#portal-login-form input[name=redirectURL]').getAttribute('value');
      assert.match(address, /^xQEL\.asp\?xR=QEL3WebPortLoginV1&ReturnToken=[A-Za-z0-9]{33}&ReturningFromLogin=X/);
      assert.doesNotMatch(address, new RegExp(anna));
      const target = new URL(address, env.url('/xQEL/')).href;
      const back = await fromOtherSite(p, site(), target, post ? { l_user: 'anna' } : null);
      assert.equal(back.status(), 200, `${site('')} ${language}`);
      await h.expectText(p, '#portal-login .form-message.success', language === 'Deutsch' ? 'Abmelden' : 'Log out');
      assert.equal(await session(), anna);
    }

    // The CAD part library's order data from its configured site, in a
    // session of its own: the browser keeps Anna's.
    const ordered = await fromOtherSite(p, otherSite(), page('xR=QEL3DatCADV2&PartNo=1530101'),
      { CADVim: 'CADOrderData' });
    assert.equal(ordered.status(), 200);
    await h.expectText(p, 'body', /Thank you. Your CAD data is on its way.|Vielen Dank. Ihre CAD-Daten sind unterwegs./);
    assert.equal(await session(), anna);
    // Not from another site, and no export.
    await refused(await fromOtherSite(p, siblingSite(), page('xR=QEL3DatCADV2&PartNo=1530101'),
      { CADVim: 'CADOrderData' }), p);
    await refused(await fromOtherSite(p, otherSite(), page('xR=QEL3DatCADV2&PartNo=1530101'),
      { CADVim: 'CADOrderData', ExportCAD: '1' }), p);

    // A maker's link to a part page opens it in Anna's session; links that
    // act are refused.
    const link = await fromOtherSite(p, otherSite(), page('xR=QEL3WebDetailViewV1&PartNo=3710103'));
    assert.equal(link.status(), 200);
    await p.locator('a.configurator-link').waitFor();
    assert.equal(await session(), anna);
    for (const query of ['xR=QEL3WebDetailViewV1&PartNo=3710103&xU=Max&xP=max',
      'xR=QEL3WebAddToBasket&PartNo=3710103&Amount=1', 'xR=QEL3WebLoginV1&Logout=1']) {
      await refused(await fromOtherSite(p, otherSite(), page(query)), p);
    }
  }));

// Follows a link of the other site's page, in a tab of its own of the same
// browser, and resolves with the catalogue's answer: also one the browser
// takes for a download (a missing file of no known type) rather than a page.
async function followFromOtherSite(p, site, target) {
  const tab = await p.context().newPage();
  try {
    await tab.goto(site);
    const [response] = await Promise.all([
      tab.waitForResponse((r) => r.request().isNavigationRequest() && r.url().startsWith(env.url('/'))),
      h.clickAddedLink(tab, target),
    ]);
    return { status: response.status(), url: response.url() };
  } finally {
    await tab.close();
  }
}

test('links of a page on another port that spell an action otherwise change nothing', env.pageTest(async (p) => {
  await logInAsAnna(p);
  const session = async () => (await p.context().cookies()).find((c) => c.name === 'xQELSessionID').value;
  const anna = await session();
  const kernel = path.join(env.server.userDir, 'db/xQELKernel.sqlite');
  const stored = () => execFileSync('sqlite3', [kernel,
    "SELECT USERNAME_, PROFILEIDS_ FROM U_USER ORDER BY USERID_; SELECT * FROM S_SESSIONVAR ORDER BY 1, 2;"]).toString();
  const basket = async () => {
    await p.goto(page('xR=QEL3WebShopV1'));
    return h.texts(p, 'tr.basket-row td.partno');
  };
  const inBasket = await basket();
  const before = stored();
  // An encoded "?", a receiver's name in capitals, a backslash behind the
  // page, a program's name with one, text behind a library's name, a
  // language the catalogue lacks: each a plain link on the other page.
  for (const target of [
    '/xQEL/xQEL.asp%3FxR=QEL3WebAddToBasket%26PartNo=1530101',
    '/xQEL/xQEL.asp%3fxR=QEL3WebMainV1%26xU=Guest%26xP=guest',
    '/xQEL/xQEL.asp?XR=QEL3WebMainV1&CountrySelection=Deutschland%20(Deutsch)',
    '/xQEL/xQEL.asp?xr=QEL3WebMainV1&CountrySelection=Deutschland%20(Deutsch)',
    '/xQEL/xQEL.asp%5C?CountrySelection=United%20Kingdom%20(English)',
    '/xQEL/xQEL.asp%5C.%5C?xR=QEL3WebAddToBasket&PartNo=1530101',
    '/xQEL/xQELXMLHTTP.asp%5C?CountrySelection=Deutschland%20(Deutsch)',
    '/xQEL/xQEL.asp/x.css?xR=QEL3WebAddToBasket&PartNo=1530101',
    '/xQEL/xQEL.asp?xR=QEL3WebTreeV1&xL=XX',
    '/xQEL/xQEL.asp?xR=QEL3WebDataSheetV1&PartNo=1530101&writePDF=true',
  ]) {
    const response = await followFromOtherSite(p, siblingSite(), env.url(target));
    assert.ok([403, 404].includes(response.status), `${target}: ${response.status}`);
    assert.equal(await session(), anna, target);
  }
  assert.equal(stored(), before);
  assert.deepEqual(await basket(), inBasket);
  // Anna's pages still speak English, with texts and not their keys.
  await p.goto(page('xR=QEL3WebTreeV1'));
  await h.expectText(p, 'html', /Log out/);
  assert.doesNotMatch(await p.locator('body').innerText(), /~[A-Za-z]+_[A-Za-z0-9]+/);
}));

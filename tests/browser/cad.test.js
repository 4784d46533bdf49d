// The CAD download page of a sample part in a real browser: the formats the
// user's CAD group may fetch, and a download link that goes to the CAD
// service (a loopback fake standing in for the CAD part library's server).
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const http = require('node:http');
const path = require('node:path');
const { test, after } = require('node:test');
const h = require('./harness');

// The fake CAD service: records every request and answers a small model file.
const cadRequests = [];
let cadServer;
let cadUrl = '';
async function startCadService() {
  cadServer = http.createServer((req, res) => {
    cadRequests.push(req.url);
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    res.end('ISO-10303-21; fake model');
  });
  await new Promise((resolve) => cadServer.listen(0, '127.0.0.1', resolve));
  cadUrl = `http://127.0.0.1:${cadServer.address().port}/cadserver/download`;
}
after(() => cadServer && cadServer.close());

// The copy's CAD servers point at the fake, started before the catalogue server.
const env = h.suite({
  server: () => h.startServer({
    prepare: async (root) => {
      await startCadService();
      const db = path.join(root, 'data', 'tables', 'ado', 'QEL3Run.sqlite');
      execFileSync('sqlite3', [db, `UPDATE C_S_DIRECTDOWNLOADURLS SET DIRECTDOWNLOADURL_ = '${cadUrl}'`]);
    },
  }),
});

const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);

test('the CAD page offers the formats and downloads from the CAD service', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebCadenasV2&PartNo=1530101&xL=ENGB'));
  await h.expectText(p, 'h1', 'CAD download');
  assert.equal(await p.locator('#cad-partno').innerText(), '1530101');
  // The standard group may fetch the neutral formats; the native one is listed as not allowed.
  assert.deepEqual(await h.texts(p, '#cad-format option'), ['STEP AP214', 'IGES', 'DXF 2D']);
  assert.match(await p.locator('#cad-no-rights').innerText(), /Native 3D/);
  const href = await p.locator('#cad-download').getAttribute('href');
  assert.ok(href.startsWith(`${cadUrl}?M_FAMILY=RZ&M_GROUP=01&M_PARTNO=1530101&IDCODE1=RZ-8-25-A`), href);
  assert.ok(href.endsWith('&FORMAT=STEP-AP214'), href);

  // Choosing another format moves the link; following it reaches the CAD service.
  await p.selectOption('#cad-format', { label: 'DXF 2D' });
  const chosen = await p.locator('#cad-download').getAttribute('href');
  assert.ok(chosen.endsWith('&FORMAT=DXF2D'), chosen);
  await p.click('#cad-download');
  await p.waitForFunction(() => document.body && document.body.innerText.includes('fake model'));
  const downloads = cadRequests.filter((u) => u.startsWith('/cadserver/'));
  const last = downloads[downloads.length - 1];
  assert.match(last, /^\/cadserver\/download\?M_FAMILY=RZ&M_GROUP=01&M_PARTNO=1530101&/);
  assert.match(last, /FORMAT=DXF2D$/);
}));

test('the CAD page of a part of variable stroke asks the stroke and fetches the model of it', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebCadenasV2&PartNo=1550201&xL=ENGB'));
  // Until one is given, the least stroke, and the link fetches that one.
  assert.equal(await p.locator('#cad-stroke').inputValue(), '10');
  const href = () => p.locator('#cad-download').getAttribute('href');
  assert.match(await href(), /&IDCODE1=NZT-40-10-PPV&.*&HUB=10&FORMAT=STEP-AP214$/);
  for (const stroke of ['40', '63']) {
    await p.fill('#cad-stroke', stroke);
    await h.navigation(p, () => p.click('form.cad-stroke button[type=submit]'));
    assert.equal(await p.locator('#cad-stroke').inputValue(), stroke);
    assert.match(await href(), new RegExp(`&IDCODE1=NZT-40-${stroke}-PPV&.*&HUB=${stroke}&FORMAT=`));
    await p.click('#cad-download');
    await p.waitForFunction(() => document.body && document.body.innerText.includes('fake model'));
    const last = cadRequests.filter((u) => u.startsWith('/cadserver/')).pop();
    assert.match(last, new RegExp(`IDCODE1=NZT-40-${stroke}-PPV&.*HUB=${stroke}&`), last);
    await p.goBack();
  }
  // A stroke the part has not: said so, and nothing to fetch.
  await p.fill('#cad-stroke', '900');
  await h.navigation(p, () => p.click('form.cad-stroke button[type=submit]'));
  await h.expectText(p, '#cad-stroke-invalid', 'The stroke is not valid for this part.');
  assert.equal(await p.locator('#cad-download').count(), 0);
}));

// A guest's stroke refused, then OK again untouched: the field gives back the
// number read in the guest's marks (a German "100.000" is a hundred thousand),
// so the second OK is refused too, never a model of another stroke.
test('a refused stroke sent again untouched stays refused', env.pageTest(async (p) => {
  const cases = [
    { language: 'DE', typed: '100.000', shown: '100000', invalid: 'Der Hub ist für dieses Teil nicht zulässig.' },
    { language: 'DE', typed: '20.000', shown: '20000', invalid: 'Der Hub ist für dieses Teil nicht zulässig.' },
    { language: 'ENGB', typed: '20,000', shown: '20000', invalid: 'The stroke is not valid for this part.' },
  ];
  for (const c of cases) {
    await p.goto(page(`xR=QEL3WebCadenasV2&PartNo=1550201&xL=${c.language}`));
    await p.fill('#cad-stroke', c.typed);
    for (let ok = 1; ok <= 2; ok++) {
      await h.navigation(p, () => p.click('form.cad-stroke button[type=submit]'));
      await h.expectText(p, '#cad-stroke-invalid', c.invalid);
      assert.equal(await p.locator('#cad-download').count(), 0, `${c.language} ${c.typed}: OK number ${ok}`);
      assert.equal(await p.locator('#cad-stroke').inputValue(), c.shown, `${c.language} ${c.typed}: OK number ${ok}`);
    }
  }
}));

test('a part without CAD data says so', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebCadenasV2&PartNo=1530103&xL=ENGB'));
  await h.expectText(p, 'h1', 'CAD download');
  assert.equal(await p.locator('#cad-format').count(), 0);
  assert.equal(await p.locator('#cad-message').count(), 1);
}));

test('the configurator page starts the configurator for a part', env.pageTest(async (p) => {
  // The page that opens the configurator names the catalogue's own address.
  const own = encodeURIComponent(env.url('/xQEL/xQEL.asp'));
  await p.goto(page(`xR=QEL3DatConfiguratorV1&PartNo=1530201&QELURL=${own}&xL=ENGB`));
  assert.equal(await p.locator('#configurator-part').innerText(), '1530201');
  const form = p.locator('#configurator-start');
  assert.equal(await form.getAttribute('action'), 'https://configurator.example.com/bxh/start');
  assert.equal(await form.locator('input[name=PRODUCTID]').getAttribute('value'), '000000000001530201');
  const hook = await form.locator('input[name=HOOKURL]').getAttribute('value');
  assert.match(hook, new RegExp(`^http://127\\.0\\.0\\.1:${env.server.port}/`), hook);
  assert.doesNotMatch(hook, /SessionID/i);
}));

test('the configurator reached by its link hands the user back to the catalogue', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebDetailViewV1&PartNo=3710103&xL=ENGB'));
  await h.navigation(p, () => p.click('a.configurator-link'));
  const hook = await p.locator('#configurator-start input[name=HOOKURL]').getAttribute('value');
  // The address the page came in on, its folder included.
  assert.match(hook, new RegExp(`^http://127\\.0\\.0\\.1:${env.server.port}/xqel/xQEL\\.asp\\?`, 'i'), hook);
  // What the configurator server would call with its result is a page of the catalogue.
  const back = await p.goto(hook);
  assert.equal(back.status(), 200);
  await h.expectText(p, 'h1', 'Product configurator');
}));

test('the reduced CAD pages and the offline CAD page without a library', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebCadenasV2&PartNo=1530101&CADVim=CADPrecalcOnly&CADCurrentFormat=1&xL=ENGB'));
  // The lookup by ID code asks no group: the file comes once per group that may fetch the format.
  assert.deepEqual([...new Set(await h.texts(p, '#cad-precalc li'))], ['precalc/1530101/rz-8-25-a.stp']);
  await p.goto(page('xR=QEL3WebCadenasV2&PartNo=1530101&CADVim=CADPreviewOnly&xL=ENGB'));
  assert.equal(await p.locator('#cad-preview').getAttribute('src'), 'preview/1530101.png');
  await p.goto(page('xR=QEL3WebCADOfflineV1&part=' + encodeURIComponent('{DATA=a=1}') + '&xL=ENGB'));
  await h.expectText(p, '#cad-offline-missing', 'The CAD library is not installed on this computer.');
}));

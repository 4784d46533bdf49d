// Links of another site to the pages that only show, each display parameter
// carrying another request ("&xQEL_Receiver=QEL3WebAddToBasket&PartNo=...")
// or markup: no address, form action, address-bearing hidden field or script
// of the answer gains a parameter or markup, also where the same values come
// as the user's own typed address, and one click on every link of the pages
// changes neither users, profiles nor the positions of a basket.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, test } = require('node:test');
const h = require('./harness');

const otherRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'xqel-planting-site-'));
fs.writeFileSync(path.join(otherRoot, 'index.html'),
  '<!DOCTYPE html><html lang="en"><head><title>Another site</title></head><body><h1>Links</h1></body></html>');
let other = null;
const otherSite = () => `http://localhost:${other.port}/`;

const env = h.suite({
  server: async () => {
    other = await h.startStaticServer({ root: otherRoot });
    return h.startServer();
  },
  // A tab for each click, and two sites in turn.
  browserArgs: h.ONE_RENDERER,
});
after(async () => {
  if (other) await other.stop();
  fs.rmSync(otherRoot, { recursive: true, force: true });
});

const planted = ['&xQEL_Receiver=QEL3WebAddToBasket&PartNo=1530101&x=', '\'"><x>'];

// Each page a link may open, with values of its own for what it shows.
const pages = [
  ['QEL3WebMainV1', { NodeId: '18', EXTID: 'E18', CurrentNode: '18', PartNo: '3710101' }],
  ['QEL3WebTreeV1', { NodeId: '18', CurrentNode: '18' }],
  ['QEL3WebListViewV1', { CurrentNode: '18', NodeId: '18', SortBy: 'PartNo', SortDirection: 'up', ViewSelection: '1' }],
  ['QEL3WebDetailViewV1', { PartNo: '3710103', IDCODE1: 'SG-4-G14-250', IDCODE2: 'K7' }],
  ['QEL3WebSearchV1', { QueryString: 'GRM' }],
  ['QEL3WebDataSheetV1', { PartNo: '1530101', IDCODE1: 'RZ-8-25-A', IDCODE2: 'X' }],
  ['QEL3WebPhotoViewV1', { PartNo: '1530101' }],
  ['QEL3WebProductNfoV1', { PartNo: '1530101', IDCODE1: 'RZ-8-25-A', IDCODE2: 'X' }],
  ['QEL3WebInfoV1', {}],
  ['QEL3WebShowProfileTxtV1', { option: 'eula' }],
  ['QEL3WebCadenasV2', { PartNo: '1530101', IDCODE1: 'RZ-8-25-A', IDCODE2: 'X' }],
  ['QEL3WebPortLoginV1', { Id: 'box', ShowRegisterButton: '1', LoginError: 'X' }],
];

// Every page address with one value planted: for each page each parameter,
// and a page without parameters once.
function plantedAddresses() {
  const out = [];
  for (const [receiver, shows] of pages) {
    const names = Object.keys(shows);
    for (const name of names.length ? names : [null]) {
      for (const plant of names.length ? planted : ['']) {
        const query = new URLSearchParams({ xR: receiver });
        for (const [n, v] of Object.entries(shows)) query.append(n, n === name ? v + plant : v);
        out.push({ what: `${receiver} ${name || ''} ${JSON.stringify(plant)}`, address: `/xQEL/xQEL.asp?${query}` });
      }
    }
  }
  return out;
}

// What the page in the browser writes into addresses and scripts.
function written(p) {
  return p.evaluate(() => {
    const addresses = [];
    const add = (kind, value) => { if (value) addresses.push({ kind, value }); };
    for (const e of document.querySelectorAll('a[href], area[href], link[href]')) add('link', e.getAttribute('href'));
    for (const e of document.querySelectorAll('form[action]')) add('form action', e.getAttribute('action'));
    for (const e of document.querySelectorAll('[formaction]')) add('form action', e.getAttribute('formaction'));
    for (const e of document.querySelectorAll('img[src], iframe[src], script[src], source[src], image[href]')) {
      add('source', e.getAttribute('src') || e.getAttribute('href'));
    }
    for (const e of document.querySelectorAll('meta[http-equiv="refresh" i]')) {
      add('refresh', (e.getAttribute('content') || '').replace(/^[^;]*;\s*url=/i, ''));
    }
    // Hidden fields whose value becomes an address further on.
    for (const e of document.querySelectorAll('input[type=hidden]')) {
      if (/^(WantedOperation|WantedOperationForWebLogin|redirectURL|errorURL|HOOKURL|ServiceCaller)$/i.test(e.name)) {
        add(`hidden ${e.name}`, e.value.replace(/^[A-Za-z0-9_]+\?/, 'xQEL.asp?'));
      }
    }
    const scripts = [...document.querySelectorAll('script:not([src])')].map((s) => s.textContent);
    for (const e of document.querySelectorAll('*')) {
      for (const a of e.attributes) if (/^on/i.test(a.name)) scripts.push(a.value);
    }
    return { addresses, scripts, markup: document.querySelectorAll('x').length, links: [...document.links].map((a) => a.href) };
  });
}

// Nothing planted went further than the value it was given for.
function assertHolds(what, page, origin) {
  assert.equal(page.markup, 0, `${what}: planted markup`);
  for (const { kind, value } of page.addresses) {
    let url;
    try {
      url = new URL(value.replace(/~\*~[A-Za-z]+~#~/g, 'xQEL.asp'), `${origin}/xQEL/`);
    } catch {
      continue;
    }
    if (url.origin !== origin) continue;
    const names = [...url.searchParams.keys()];
    assert.ok(!names.some((n) => /^(xQEL_Receiver|x)$/.test(n)), `${what}: ${kind} ${value}`);
    assert.ok(names.filter((n) => n === 'PartNo').length <= 1, `${what}: ${kind} ${value}`);
  }
  for (const script of page.scripts) {
    assert.doesNotMatch(script, /xQEL_Receiver|<x>/, `${what}: script`);
  }
}

// Follows a link of the other site's page (Chromium sends it as another
// site's top-level navigation); resolves with the catalogue's answer.
async function followFromOtherSite(p, target) {
  await p.goto(otherSite());
  const [response] = await Promise.all([
    p.waitForNavigation({ waitUntil: 'domcontentloaded' }),
    h.clickAddedLink(p, target),
  ]);
  return response;
}

// One click on the link to href of the page p shows, which it opens in a tab
// of its own, so that p stays as it is for its other links and a page that
// goes on by itself (the log-in page to its wanted page) holds up no other.
// The request is the click's on p's page: the same site's, with p's address
// as its referrer.
async function clickInTab(p, href) {
  const target = new URL(href);
  target.hash = '';
  const here = new URL(p.url());
  here.hash = '';
  // A link within the page asks the server for nothing.
  if (target.href === here.href) return;
  const there = await p.evaluate((wanted) => {
    const a = [...document.links].find((l) => l.href === wanted);
    if (a) a.setAttribute('target', '_blank');
    return Boolean(a);
  }, href);
  if (!there) return;
  const context = p.context();
  const [tab, response] = await Promise.all([
    context.waitForEvent('page'),
    context.waitForEvent('response', { predicate: (r) => r.url() === target.href, timeout: 30000 }),
    p.evaluate((wanted) => [...document.links].find((l) => l.href === wanted).click(), href),
  ]);
  try {
    assert.ok(response.status() < 500, `${href}: ${response.status()}`);
    await tab.waitForLoadState('domcontentloaded');
  } finally {
    await tab.close();
  }
}

test('planted values reach no address, form or script, and no link of the pages changes anything',
  env.pageTest(async (p) => {
    await h.logIn(p, env.url, 'Anna', 'anna');
    const origin = new URL(env.url('/')).origin;
    const kernel = path.join(env.server.userDir, 'db/xQELKernel.sqlite');
    const baskets = path.join(env.server.userDir, 'db/QEL3UserBaskets.sqlite');
    const state = () => execFileSync('sqlite3', [kernel, '.timeout 10000',
      'SELECT * FROM U_USER ORDER BY USERID_; SELECT * FROM U_PROFILE ORDER BY 1, 2;']).toString()
      // The positions of every basket (a page's pricing stamp aside).
      + (fs.existsSync(baskets) ? execFileSync('sqlite3', [baskets, '.timeout 10000',
        'SELECT * FROM U_WEBSHOP ORDER BY 1, 2;']).toString() : '');
    const before = state();

    // Each address from another site and as typed by the user.
    const toClick = new Map();
    for (const { what, address } of plantedAddresses()) {
      const crossSite = await followFromOtherSite(p, env.url(address));
      // A page whose subject the planted value was answers as without one.
      assert.ok([200, 404].includes(crossSite.status()), `${what} from another site: ${crossSite.status()}`);
      const seen = await written(p);
      assertHolds(`${what} from another site`, seen, origin);
      for (const link of seen.links) {
        const url = new URL(link);
        // Each address once: from the page of another site's link it first was on.
        if (url.origin === origin && !toClick.has(url.href)) toClick.set(url.href, env.url(address));
      }
      const typed = await p.goto(env.url(address));
      assert.ok([200, 404].includes(typed.status()), `${what} typed: ${typed.status()}`);
      assertHolds(`${what} typed`, await written(p), origin);
    }
    assert.ok(toClick.size > 20, `links found: ${toClick.size}`);

    // One click on every link, on the page another site's link opened: the
    // page opened once, each of its links clicked into a tab of its own.
    const byPage = new Map();
    for (const [href, from] of toClick) byPage.set(from, [...(byPage.get(from) || []), href]);
    for (const [from, hrefs] of byPage) {
      await followFromOtherSite(p, from);
      for (const href of hrefs) await clickInTab(p, href);
    }
    assert.equal(state(), before, 'users, profiles and basket positions as they were');
  }));

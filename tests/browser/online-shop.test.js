// The catalogue online with the portal: the portal, the shop platform and the
// business system are loopback fakes. The start page answers, a product
// list's and a parts list's add go to the platform's basket, the header
// counts that basket and leads to it, and the part page asks for its price.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { test, after } = require('node:test');
const h = require('./harness');

const portalProgram = process.env.XQEL_SAMPLE_DIR
  ? path.join(process.env.XQEL_SAMPLE_DIR, '..', 'tests', 'xqel_fake_portal') : '';

// The platform and the business system: canned answers, every post kept.
const posts = [];
// What the business system and the platform answer of a price; a test may
// make them other, and puts them back.
const PEER_TEXTS = { erpCurrency: 'EUR', erpPrice: '0.00', currency: 'EUR', salesUnit: '1 PC' };
const peerTexts = { ...PEER_TEXTS };
const peers = http.createServer((req, res) => {
  let body = '';
  req.on('data', (d) => { body += d; });
  req.on('end', () => {
    posts.push({ path: req.url, body });
    const xml = (text) => { res.writeHead(200, { 'Content-Type': 'text/xml' }); res.end(text); };
    if (req.url === '/add') {
      xml('<VLQ_Service><IDENTIFICATION><SESSIONID>ctx-1</SESSIONID></IDENTIFICATION>'
        + '<RETURN><item><TYPE>S</TYPE></item></RETURN><COUNT_ITEMS>3</COUNT_ITEMS></VLQ_Service>');
    } else if (req.url === '/count') {
      xml('<A><COUNT_ITEMS>3</COUNT_ITEMS></A>');
    } else if (req.url === '/price') {
      xml('<A><BASKETPOSITION><item><LIST_PRICE_DISP>1</LIST_PRICE_DISP><LIST_PRICE_PU>12.50</LIST_PRICE_PU>'
        + '<YOUR_PRICE_DISP>1</YOUR_PRICE_DISP><YOUR_PRICE_PU>9.90</YOUR_PRICE_PU>'
        + `<CURRENCY>${peerTexts.currency}</CURRENCY><SALES_UNIT>${peerTexts.salesUnit}</SALES_UNIT>`
        + '</item></BASKETPOSITION></A>');
    } else if (req.url.startsWith('/erp/')) {
      // A price of 0.00 unless a test names one: the business system has none.
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ outputparam: { deliv_DATE_SAP: 20260120, currency: peerTexts.erpCurrency,
        net_PRICE: peerTexts.erpPrice, order_QTY: '1', s_UNIT_ISO: 'PCE' } }));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
});
const addPosts = () => posts.filter((p) => p.path === '/add');

let portal = null;
let portalUrl = '';
// The fakes, started with the server (its settings name their addresses).
async function startPeers() {
  await new Promise((resolve) => peers.listen(0, '127.0.0.1', resolve));
  if (!fs.existsSync(portalProgram)) throw new Error(`no fake portal at ${portalProgram}`);
  portal = spawn(portalProgram, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  portalUrl = await new Promise((resolve, reject) => {
    let out = '';
    portal.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/ServerURL="([^"]+\/soap\/A)"/);
      if (m) resolve(m[1]);
    });
    portal.on('exit', () => reject(new Error(`the fake portal ended: ${out}`)));
  });
}
after(() => {
  if (portal) portal.kill();
  peers.close();
});

function online(root) {
  const peer = `http://127.0.0.1:${peers.address().port}`;
  const settings = (name) => path.join(root, 'settings', name);
  const edit = (name, from, to) => {
    const text = fs.readFileSync(settings(name), 'utf8');
    assert.ok(text.includes(from), `${name} holds ${from}`);
    fs.writeFileSync(settings(name), text.replace(from, to));
  };
  edit('xQELFramework.xml', '</xQELSettings>', '<RuntimeMode>OnlineWithPortal</RuntimeMode></xQELSettings>');
  edit('QEL3DatPortInfoV1.xml', '<PortalServer Name="sample" ServiceType="" ServerURL=""/>',
    `<PortalServer Name="sample" ServiceType="A" ServerURL="${portalUrl}"/>`);
  edit('QEL3DatPortInfoV1.xml', '<QEL3DatPortInfoV1User></QEL3DatPortInfoV1User>',
    '<QEL3DatPortInfoV1User>max</QEL3DatPortInfoV1User>');
  for (const [name, url] of [['QEL3WebAddToBasket.xml', '/add'], ['QEL3WebGetNrPartsInBasket.xml', '/count'],
    ['QEL3WebGetPrice.xml', '/price']]) {
    edit(name, '<QEL3BasketServer Name="Shop" ServerURL=""', `<QEL3BasketServer Name="Shop" ServerURL="${peer}${url}"`);
  }
  edit('QEL3DatDeliveryDateV1.xml', 'https://business-system.invalid/delivery/[country]', `${peer}/erp/[country]`);
  // The guest's chain asks prices (the portal user is a shop user).
  h.setProfileValues(root, 0, { shpAllowPriceRequest: '1' });
}

const env = h.suite({
  server: async () => {
    if (process.env.XQEL_SAMPLE_DIR) await startPeers();
    return h.startServer({ prepare: online });
  },
});

test('the start page answers online, and a product list adds to the platform\'s basket', env.pageTest(async (p) => {
  for (const address of ['/xQEL/', '/xQEL/xQEL.asp?xR=QEL3WebMainV1']) {
    const res = await p.goto(env.url(address));
    assert.equal(res.status(), 200, address);
    assert.equal(await p.locator('.part-failed').count(), 0, 'every part of the page is there');
  }
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebListViewV1&CurrentNode=18'));
  const fitting = p.locator('table.products tbody tr', { has: p.locator('td.partno a:text-is("3710101")') });
  const before = addPosts().length;
  await fitting.getByLabel('Quantity').fill('20');
  await h.navigation(p, () => fitting.getByRole('button', { name: 'Add to basket' }).click());
  await h.expectText(p, '#basket-result .basket-result', 'The products were added to the basket.');
  assert.equal(addPosts().length, before + 1);
  assert.match(addPosts().at(-1).body, /<MATNR>000000000003710101<\/MATNR>/);
  assert.match(addPosts().at(-1).body, /<MENGE_D>20\.000<\/MENGE_D>/);
  // The basket the page leads to is the one the header counts.
  assert.equal(await p.getByRole('link', { name: 'Show the basket' }).getAttribute('href'), 'https://shop.invalid/basket');
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebMainV1'));
  await h.expectText(p, '.nav-basket .basket-count-badge', '3');
  assert.equal(await p.locator('.nav-basket').getAttribute('href'), 'https://shop.invalid/basket');
  // One basket: the footer's link leads where the header's does.
  assert.equal(await p.locator('a.footer-basket').getAttribute('href'), 'https://shop.invalid/basket');
  assert.ok(posts.some((x) => x.path === '/count' && x.body.includes('<SESSIONID>ctx-1</SESSIONID>')),
    'the header counts the basket the platform named');
}));

test('a sizing parts list adds to the platform\'s basket', env.pageTest(async (p) => {
  // A drive of a cylinder and its valve.
  const drive = 'WebCylinderType=Double&CylPartNo=1530105&ValvePartNo=2610102';
  await p.goto(env.url(`/xQEL/xQEL.asp?xR=DVWebPartsList&xL=ENGB&${drive}`));
  const valve = p.locator('table.parts-list tbody tr', { hasText: '2610102' }).first();
  const before = addPosts().length;
  await h.navigation(p, () => valve.getByRole('button', { name: 'Add to basket' }).click());
  await h.expectText(p, '#basket-result .basket-result', 'The products were added to the basket.');
  assert.equal(addPosts().length, before + 1);
  assert.match(addPosts().at(-1).body, /<MATNR>000000000002610102<\/MATNR>/);
}));

test('the part page asks for its price, and no price shows as none', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=3710101'));
  const request = p.getByRole('link', { name: 'Request price' });
  await h.navigation(p, () => request.click());
  assert.match(p.url(), /WithPrice=X/);
  await h.expectText(p, 'dd.partno', '3710101');
  assert.ok(posts.some((x) => x.path.startsWith('/erp/')), 'the business system was asked');
  const facts = await h.text(p, '.part-facts');
  assert.doesNotMatch(facts, /-1/);
  assert.doesNotMatch(facts, /EUR/);
  assert.equal(await p.getByRole('link', { name: 'Request price' }).count(), 0);
}));

// Texts a peer sends are shown cut, whatever their length: a currency of
// 12 KB and a price unit of 6 KB widen neither the part page nor the price
// page of a phone.
test('a peer\'s long currency and price unit keep the pages within a phone\'s width', env.pageTest(async (p) => {
  Object.assign(peerTexts, { erpCurrency: 'C'.repeat(12000), erpPrice: '12.50', currency: 'D'.repeat(12000),
    salesUnit: 'U'.repeat(6000) });
  try {
    await p.setViewportSize({ width: 390, height: 844 });
    const width = () => p.evaluate(() => document.documentElement.scrollWidth);
    await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=3710101&WithPrice=X'));
    await p.waitForLoadState('load');
    const price = await h.text(p, 'dd.price');
    assert.match(price, /^12[.,]50 C{16}…(\s|$)/);
    assert.ok(await width() <= 390, `the part page is ${await width()} px wide`);

    await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebGetPrice&PartNo=3710101'));
    await p.waitForLoadState('load');
    const prices = await h.texts(p, '.online-price dd');
    assert.deepEqual(prices.map((t) => t.trim()), [`12.50 ${'D'.repeat(16)}… / ${'U'.repeat(16)}…`,
      `9.90 ${'D'.repeat(16)}… / ${'U'.repeat(16)}…`]);
    assert.ok(await width() <= 390, `the price page is ${await width()} px wide`);
  } finally {
    Object.assign(peerTexts, PEER_TEXTS);
  }
}));

// Single sign-on as the portal's users meet it: the fake portal signs them on
// (its ticket cookie in the browser), the business system and the platform
// are loopback fakes. Portal users whose ids differ in letter case only
// ("max" and "Max", "anna" and "ANNA") sign on in turn in one browser and
// each in a browser of their own; each sees their own name, e-mail address
// and price.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { test, after } = require('node:test');
const h = require('./harness');

const portalProgram = process.env.XQEL_SAMPLE_DIR
  ? path.join(process.env.XQEL_SAMPLE_DIR, '..', 'tests', 'xqel_fake_portal') : '';

const USERS = [
  { id: 'max', lastName: 'Miller', email: 'max@example.com', map: 'max.map', price: '41.20' },
  { id: 'Max', lastName: 'Moor', email: 'maxine@example.com', map: 'maxine.map', price: '38.70' },
  { id: 'anna', lastName: 'Lind', email: 'anna.lind@example.com', map: 'anna.map', price: '12.10' },
  { id: 'ANNA', lastName: 'Nash', email: 'annabel@example.com', map: 'ANNA.map', price: '13.30' },
];

// The business system prices by the map user it is sent; the platform
// counts the basket of the page's header. Every post is kept.
const posts = [];
const peers = http.createServer((req, res) => {
  let body = '';
  req.on('data', (d) => { body += d; });
  req.on('end', () => {
    posts.push({ path: req.url, body });
    if (req.url === '/count') {
      res.writeHead(200, { 'Content-Type': 'text/xml' });
      res.end('<A><COUNT_ITEMS>1</COUNT_ITEMS></A>');
    } else if (req.url.startsWith('/erp/')) {
      const user = USERS.find((u) => body.includes(`"shop_MAPUSER":"${u.map}"`));
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ outputparam: { deliv_DATE_SAP: 20260120, currency: 'EUR',
        net_PRICE: user ? user.price : '0.00', order_QTY: '1', s_UNIT_ISO: 'PCE' } }));
    } else {
      res.writeHead(404);
      res.end();
    }
  });
});

let portal = null;
let sso = null;
async function startPeers() {
  await new Promise((resolve) => peers.listen(0, '127.0.0.1', resolve));
  if (!fs.existsSync(portalProgram)) throw new Error(`no fake portal at ${portalProgram}`);
  portal = spawn(portalProgram, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  sso = await new Promise((resolve, reject) => {
    let out = '';
    portal.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/ServerURLFast="([^"]+)" ServerURLDetailed="([^"]+)"/);
      if (m) resolve({ fast: m[1], detailed: m[2] });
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
  edit('QEL3DatPortInfoV1.xml', '<PortalSystemType></PortalSystemType>', '<PortalSystemType>SAML2</PortalSystemType>');
  edit('QEL3DatPortInfoV1.xml', 'ServerURLFast="" ServerURLDetailed=""',
    `ServerURLFast="${sso.fast}" ServerURLDetailed="${sso.detailed}"`);
  // Time enough for a busy machine: a late answer would sign nobody on.
  edit('QEL3DatPortInfoV1.xml', '<SAML2ReadTimeoutFast>1000<', '<SAML2ReadTimeoutFast>15000<');
  edit('QEL3DatPortInfoV1.xml', '<SAML2ReadTimeoutDetailed>2000<', '<SAML2ReadTimeoutDetailed>15000<');
  edit('QEL3WebGetNrPartsInBasket.xml', '<QEL3BasketServer Name="Shop" ServerURL=""',
    `<QEL3BasketServer Name="Shop" ServerURL="${peer}/count"`);
  edit('QEL3DatDeliveryDateV1.xml', 'https://business-system.invalid/delivery/[country]', `${peer}/erp/[country]`);
  h.setProfileValues(root, 0, { shpAllowPriceRequest: '1' });
}

const env = h.suite({
  server: async () => {
    if (process.env.XQEL_SAMPLE_DIR) await startPeers();
    return h.startServer({ prepare: online });
  },
});

// The portal signs the user on: its ticket cookie, as its log-in leaves it.
async function signOn(context, user) {
  const { hostname } = new URL(env.url('/'));
  await context.addCookies([{ name: 'CPSSESSIONID', value: `T-${user.id}`, domain: hostname, path: '/' }]);
}

async function cell(p, label) {
  const row = p.locator('#portal-user tr', { has: p.locator('th', { hasText: new RegExp(`^${label}$`) }) });
  return (await row.locator('td').innerText()).trim();
}

// What the user meets: the information page with the portal user's details
// and the part page with the business system's price. (That each add goes to
// the platform as its own user is PortalUsersHttp's, in C++.)
async function expectOwn(p, user) {
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebInfoV1&xL=ENGB'));
  await h.expectText(p, 'h1', 'System information');
  assert.equal(await cell(p, 'UserID'), user.id);
  assert.equal(await cell(p, 'LastName'), user.lastName);
  assert.equal(await cell(p, 'Email'), user.email);
  assert.equal(await cell(p, 'MapUser'), user.map);
  assert.equal(await p.locator('.portal-not-reached').count(), 0);

  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=3710101&WithPrice=X&xL=ENGB'));
  await p.waitForLoadState('load');
  assert.match(await h.text(p, 'dd.price'), new RegExp(`^${user.price.replace('.', '[.,]')} EUR`));
  assert.ok(posts.filter((x) => x.path.startsWith('/erp/')).at(-1).body.includes(`"shop_MAPUSER":"${user.map}"`),
    'the business system was asked for the user\'s own map user');
}

test('portal users whose ids differ in letter case only, in turn in one browser', env.pageTest(async (p) => {
  for (let round = 0; round < 2; round += 1) {
    for (const user of USERS) {
      await signOn(p.context(), user);
      await expectOwn(p, user);
    }
  }
}));

test('portal users whose ids differ in letter case only, each in a browser of their own', env.pageTest(async () => {
  const contexts = [];
  try {
    for (const user of USERS) {
      const context = await env.browser.newContext();
      contexts.push(context);
      await signOn(context, user);
    }
    for (let i = 0; i < USERS.length; i += 1) await expectOwn(await contexts[i].newPage(), USERS[i]);
  } finally {
    for (const c of contexts) await c.close();
  }
}));

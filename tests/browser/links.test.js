// Pages a user reaches only by a link, followed by clicking from the default
// page: a part's CAD page from the list's CAD tag, a configurable part's
// configurator from its detail page, and the user administration from an
// administrator's own page; a user without the administration privilege gets
// no such link and is refused at the address.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const start = () => env.url('/xQEL/');

// From the default page down the tree to the straight push-in fittings.
async function openFittings(p) {
  await p.goto(start());
  await h.navigation(p, () => p.click('.catalog-tree a[data-node-id="16"]'));
  await h.navigation(p, () => p.click('.tiles .tile-link[data-node-id="17"]'));
  await h.navigation(p, () => p.click('.tiles .tile-link[data-node-id="18"]'));
  await p.waitForSelector('table.products tbody tr');
}

const row = (p, partNo) => p.locator('table.products tbody tr', { has: p.locator(`td.partno >> text="${partNo}"`) });

test('the list\'s CAD tag opens the CAD page; a configurable part opens its configurator', env.pageTest(async (p) => {
  await openFittings(p);
  // Only the parts with a CAD model carry the link.
  assert.equal(await row(p, '3710101').locator('a.cad-link').count(), 1);
  assert.equal(await row(p, '3710102').locator('a.cad-link').count(), 0);
  assert.equal(await row(p, '3710101').locator('a.cad-link').getAttribute('title'), 'Open the CAD model');
  await h.navigation(p, () => row(p, '3710101').locator('a.cad-link').click());
  await h.expectText(p, 'h1', 'CAD download');
  assert.equal(await h.text(p, '#cad-partno'), '3710101');
  assert.ok((await p.locator('#cad-format option').count()) > 0, 'the CAD page offers formats');

  // A part with the configurator button (and a variable length): its detail
  // page starts the configurator, which hands the user over to the
  // configurator server and takes the result back on this catalogue's address.
  await h.navigation(p, () => p.goBack());
  await h.navigation(p, () => row(p, '3710103').locator('td.partno a').click());
  await p.waitForSelector('.part-links');
  assert.equal(await p.locator('.part-links a.cad-link').count(), 0, 'no CAD model, no CAD link');
  await h.navigation(p, () => p.getByRole('link', { name: 'Configure this product' }).click());
  await h.expectText(p, 'h1', 'Product configurator');
  assert.equal(await h.text(p, '#configurator-part'), '3710103');
  const form = p.locator('#configurator-start');
  assert.equal(await form.getAttribute('action'), 'https://configurator.example.com/bxh/start');
  assert.equal(await form.locator('input[name=PRODUCTID]').getAttribute('value'), '000000000003710103');
  const hook = await form.locator('input[name=HOOKURL]').getAttribute('value');
  assert.match(hook, new RegExp(`^http://127\\.0\\.0\\.1:${env.server.port}/`), hook);
}));

// Logs in through the header's link on the default page, then opens the
// user's own page by the header's name.
async function ownPage(p, user, password) {
  await p.goto(start());
  if (user) {
    await h.navigation(p, () => p.click('.page-header a.login-link'));
    await p.getByLabel('User name').fill(user);
    await p.getByLabel('Password').fill(password);
    await p.getByRole('button', { name: 'Log in' }).click();
    await p.waitForSelector('.catalog-tree');
    await h.navigation(p, () => p.click('.page-header a.actual-user'));
    await h.expectText(p, '.session .actual-user', user);
  } else {
    await h.navigation(p, () => p.click('.page-header a.login-link'));
    await p.waitForSelector('#login-form');
  }
}

test('the administrator\'s own page leads to the user administration', env.pageTest(async (p) => {
  await ownPage(p, 'Admin', 'xqel-admin');
  await h.navigation(p, () => p.getByRole('link', { name: 'User administration' }).click());
  await h.expectText(p, 'h1', 'User administration');
  assert.ok(await p.getByRole('link', { name: 'Edit some user(s)' }).first().isVisible());
}));

test('without the administration privilege: no link, and the address is refused', env.pageTest(async (p) => {
  const cases = [
    { who: 'Anna, a user with a login', user: 'Anna', password: 'anna' },
    { who: 'a guest', user: '', password: '' },
  ];
  for (const c of cases) {
    await ownPage(p, c.user, c.password);
    assert.equal(await p.locator('a.user-administration-link').count(), 0, c.who);
    assert.equal(await p.getByRole('link', { name: 'User administration' }).count(), 0, c.who);
    // The page service checks the privilege itself: the typed address shows no users.
    const response = await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebUserV1&UserAction=EditSomeUser'));
    assert.equal(response.status(), 200, c.who);
    assert.equal(await p.getAttribute('p.error', 'data-code'), '6', c.who);
    assert.equal(await p.locator('table').count(), 0, c.who);
    assert.doesNotMatch(await p.content(), /Anna|xqel-admin/, c.who);
    // The next case starts as a guest again.
    if (c.user) {
      await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1'));
      await h.navigation(p, () => p.click('#logout-form button'));
    }
  }
}));

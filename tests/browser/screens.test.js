// The first screens as a new user meets them: who is logged in, the login
// page of a logged-in user, "Back" to where the user came from, keyboard
// use and tap targets on a phone. Each test starts by logging out.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const treePage = (node) => env.url(`/xQEL/xQEL.asp?xR=QEL3WebTreeV1&CurrentNode=${node}&xL=ENGB`);
const loginPage = (query = '') => env.url(`/xQEL/xQEL.asp?xR=QEL3WebLoginV1${query}`);
const currentNode = (page) => h.text(page, '.catalog-tree [aria-current="page"]');

async function logOut(page) {
  // A fresh browser context has no session cookie yet: its first page starts
  // the browser's session, the next one sees who is logged in there.
  await page.goto(loginPage());
  await page.goto(loginPage());
  const button = page.locator('#logout-form button');
  if (await button.count()) {
    await button.click();
    await page.waitForSelector('#login-form');
  }
}

async function logInFromNode(page, node) {
  await page.goto(treePage(node));
  await page.getByRole('link', { name: 'Log in' }).click();
  await page.getByLabel('User name').fill('Anna');
  await page.getByLabel('Password').fill('anna');
  await page.getByRole('button', { name: 'Log in' }).click();
  await page.waitForURL(new RegExp(`xR=QEL3WebTreeV1&CurrentNode=${node}$`));
}

test('a logged-in user sees the name and "Log out" on the catalogue pages', env.pageTest(async (page) => {
  await logOut(page);
  await page.goto(treePage(2));
  assert.equal(await page.locator('.page-header .actual-user').count(), 0);
  assert.ok(await page.getByRole('link', { name: 'Log in' }).isVisible());

  await logInFromNode(page, 2);
  await h.expectText(page, '.page-header .actual-user', 'Anna');
  const logout = page.locator('.page-header').getByRole('button', { name: 'Log out' });
  assert.ok(await logout.isVisible());
  assert.equal(await page.getByRole('link', { name: 'Log in' }).count(), 0);
  // The page has one main heading: the node it stands on.
  assert.deepEqual(await h.texts(page, 'h1'), ['Round cylinders']);

  // "Log out" ends the login; back on the node, the login is offered again.
  await logout.click();
  await page.waitForSelector('#login-form');
  await page.getByRole('link', { name: 'Back' }).click();
  await h.expectText(page, '.catalog-tree [aria-current="page"]', 'Round cylinders');
  assert.ok(await page.getByRole('link', { name: 'Log in' }).isVisible());
}));

test('the login page offers a logged-in user the settings and the logout only', env.pageTest(async (page) => {
  await logOut(page);
  await logInFromNode(page, 2);
  await page.goto(loginPage());
  await h.expectText(page, '.session .actual-user', 'Anna');
  assert.ok(await page.getByRole('button', { name: 'Log out' }).isVisible());
  assert.ok(await page.getByRole('link', { name: 'Change your settings' }).isVisible());
  assert.equal(await page.locator('#login-form').count(), 0);
  assert.equal(await page.getByRole('link', { name: 'Register as a new user' }).count(), 0);
  assert.equal(await page.getByRole('link', { name: 'Forgotten your user name or password?' }).count(), 0);
  // Only the settings besides the logout: the registration's and the session's.
  const links = await page.locator('main a, main button').allTextContents();
  assert.deepEqual(links.map((t) => t.trim()), ['Log out', 'Change your settings', 'Country, units and addresses']);
}));

test('"Back" returns to the node the user came from', env.pageTest(async (page) => {
  await logOut(page);
  // From the login page.
  await page.goto(treePage(18));
  assert.equal(await currentNode(page), 'Straight male connectors');
  await page.getByRole('link', { name: 'Log in' }).click();
  await h.expectText(page, 'h1', 'Log in');
  await page.getByRole('link', { name: 'Back' }).click();
  await h.expectText(page, '.catalog-tree [aria-current="page"]', 'Straight male connectors');

  // From the registration page reached through the login page.
  await page.goto(treePage(10));
  await page.getByRole('link', { name: 'Log in' }).click();
  await page.getByRole('link', { name: 'Register as a new user' }).click();
  await h.expectText(page, 'h1', 'Register');
  await page.getByRole('link', { name: 'Back' }).click();
  await h.expectText(page, '.catalog-tree [aria-current="page"]', 'Valves');

  // From the settings page of a logged-in user.
  await logInFromNode(page, 17);
  await page.locator('.page-header .actual-user').click();
  await page.getByRole('link', { name: 'Change your settings' }).click();
  await page.waitForSelector('#register-form');
  await page.getByRole('link', { name: 'Back' }).click();
  await h.expectText(page, '.catalog-tree [aria-current="page"]', 'Push-in fittings');
  await h.expectText(page, '.page-header .actual-user', 'Anna');
}));

// Tabs through the page from its start; the links and buttons reached, in order.
async function tabThrough(page) {
  const reached = [];
  for (let i = 0; i < 200; i++) {
    await page.keyboard.press('Tab');
    const key = await page.evaluate(() => {
      const el = document.activeElement;
      if (!el || el === document.body) return null;
      if (!el.dataset.tabSeen) el.dataset.tabSeen = String(Math.random());
      return el.dataset.tabSeen;
    });
    if (key === null || reached.includes(key)) break;
    reached.push(key);
  }
  return reached;
}

test('a keyboard-only user reaches every link', env.pageTest(async (page) => {
  await logOut(page);
  for (const address of [treePage(2), loginPage()]) {
    await page.goto(address);
    await tabThrough(page);
    const missed = await page.evaluate(() => [...document.querySelectorAll('a[href], button')]
      .filter((el) => el.offsetParent !== null && !el.dataset.tabSeen)
      .map((el) => el.textContent.trim()));
    assert.deepEqual(missed, [], address);
  }
  // Enter on a focused tree link opens that node.
  await page.goto(treePage(0));
  await page.locator('.catalog-tree a[data-node-id="10"]').focus();
  await page.keyboard.press('Enter');
  await h.expectText(page, '.catalog-tree [aria-current="page"]', 'Valves');
}));

test('links and buttons are at least 24 px high on a 390-px-wide screen', env.pageTest(async (page) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await logOut(page);
  const tooSmall = () => page.evaluate(() => [...document.querySelectorAll('a[href], button, summary')]
    .filter((el) => el.offsetParent !== null)
    .map((el) => ({ text: el.textContent.trim(), height: el.getBoundingClientRect().height }))
    .filter((t) => t.height < 24));
  for (const address of [treePage(2), treePage(17), loginPage(), loginPage('&PageType=Register')]) {
    await page.goto(address);
    assert.deepEqual(await tooSmall(), [], address);
  }
  await logInFromNode(page, 2);
  assert.deepEqual(await tooSmall(), [], 'logged in');
  // The markers stay out of the link names.
  const names = await page.locator('.catalog-tree a').evaluateAll((links) => links.map((a) => a.textContent));
  assert.ok(names.every((n) => !/[▸▾]/.test(n)), names.join(' | '));
  assert.equal(await page.locator('.catalog-tree .marker[aria-hidden="true"]').count(),
    await page.locator('.catalog-tree .marker').count());
}));

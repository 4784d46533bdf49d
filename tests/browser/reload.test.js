// Reload and Back never repeat a change: a form that changes data is
// answered by a redirect to the page of its result, so the browser's reload
// fetches that page again. (The order pages: order.test.js.)
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

// Every page the tests see: none may be an error page of the browser.
function watchNavigations(page) {
  const failed = [];
  page.on('requestfailed', (r) => { if (r.isNavigationRequest()) failed.push(`${r.url()}: ${r.failure().errorText}`); });
  return failed;
}

const rows = (p) => p.locator('tr.basket-row');

async function logInAsAnna(p) {
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1'));
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await Promise.all([p.waitForNavigation(), p.getByRole('button', { name: 'Log in' }).click()]);
}

test('an add from the product list is done once, however often the basket is reloaded', env.pageTest(async (p) => {
  const failed = watchNavigations(p);
  await h.openCatalogue(p, env.url);
  await p.locator('a.tile-link', { hasText: /^Grippers$/ }).click();
  await p.locator('a.tile-link', { hasText: /^Parallel grippers$/ }).click();
  const row = p.locator('table.products tbody tr').first();
  const partNo = (await row.locator('td.partno a').textContent()).trim();
  await row.getByLabel('Quantity').fill('4');
  await row.getByRole('button', { name: 'Add to basket' }).click();
  await p.waitForSelector('#basket-title');
  assert.equal(await rows(p).count(), 1);
  for (let i = 0; i < 2; i++) {
    await p.reload();
    await p.waitForSelector('#basket-title');
    assert.equal(await rows(p).count(), 1);
    assert.equal(await p.getByLabel(`Quantity ${partNo}`).inputValue(), '4');
  }
  // Back leads to the list, fetched again: its next add is a change of its own.
  await p.goBack();
  await p.waitForSelector('table.products');
  await p.locator('table.products tbody tr').nth(1).getByRole('button', { name: 'Add to basket' }).click();
  await p.waitForSelector('#basket-title');
  assert.equal(await rows(p).count(), 2);
  assert.deepEqual(failed, []);
}));

test('a basket stored under a name keeps its message after the redirect, and a reload stores nothing again',
  env.pageTest(async (p) => {
    await logInAsAnna(p);
    await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebShopV1'));
    await p.locator('#add-partno').fill('3710101');
    await p.getByRole('button', { name: 'Add', exact: true }).click();
    await p.waitForSelector('tr.basket-row');
    await p.getByLabel('Basket name').fill('Reload');
    await p.getByRole('button', { name: 'Save', exact: true }).click();
    await h.expectText(p, '.form-message.success', 'Basket saved: Reload');
    assert.doesNotMatch(p.url(), /Reload/, 'the message does not travel in the address');
    await p.reload();
    await h.expectText(p, '.form-message.success', 'Basket saved: Reload');
    await h.expectText(p, '.basket-name', 'Reload');
    await p.getByRole('link', { name: 'Saved baskets' }).click();
    assert.equal(await p.locator('td.basket-list-name', { hasText: /^Reload$/ }).count(), 1);
  }));

// Each browser keeps a session of its own: the header of every page names
// the user its session is logged in as and counts its basket, and the last
// searches of one browser never show in another.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const url = (query) => env.url('/xQEL/xQEL.asp?' + query);

test('the header names the session\'s user on every page, and only in its own browser', env.pageTest(async (page) => {
  await page.goto(url('xR=QEL3WebLoginV1&xL=ENGB'));
  await page.getByLabel('User name').fill('Anna');
  await page.getByLabel('Password').fill('anna');
  await Promise.all([page.waitForNavigation(), page.getByRole('button', { name: 'Log in' }).click()]);
  // The header counts the session's basket.
  await page.goto(url('xR=QEL3WebMainV1'));
  const before = Number(await h.text(page, '.nav-basket .basket-count-badge'));
  await page.goto(url('xR=QEL3WebAddToBasket&PartNo=1530101'));
  await page.goto(url('xR=QEL3WebMainV1'));
  await h.expectText(page, '.nav-basket .basket-count-badge', String(before + 1));
  // Pages that know nothing of logins show who is logged in all the same.
  for (const query of ['xR=QEL3WebMainV1', 'xR=QEL3WebDetailViewV1&PartNo=1530101', 'xR=QEL3WebSearchV1&QueryString=RZL']) {
    await page.goto(url(query));
    await h.expectText(page, '.page-header .actual-user', 'Anna');
    assert.equal(await page.locator('.page-header .login-link').count(), 0, query);
  }

  const other = await env.browser.newContext();
  try {
    const second = await other.newPage();
    await second.goto(url('xR=QEL3WebSearchV1&QueryString=grippers'));
    assert.equal(await second.locator('.page-header .actual-user').count(), 0);
    assert.ok(await second.locator('.page-header .login-link').isVisible());
    // Its last searches are its own.
    const last = await h.texts(second, '.last-search-list button');
    assert.deepEqual(last, ['grippers']);
  } finally {
    await other.close();
  }
  await page.goto(url('xR=QEL3WebSearchV1&QueryString=valves'));
  assert.deepEqual(await h.texts(page, '.last-search-list button'), ['valves', 'RZL']);
}));

test('the photo view is a page of its own that never shows the session', env.pageTest(async (page) => {
  const response = await page.goto(url('xR=QEL3WebPhotoViewV1&PartNo=1530101'));
  assert.match(response.headers()['content-type'], /^text\/html/);
  const session = (await page.context().cookies()).find((c) => c.name === 'xQELSessionID');
  assert.ok(session, 'no session cookie');
  assert.ok(!(await page.content()).includes(session.value), 'the page shows the session id');
  const photo = page.locator('img.part-photo-large');
  const src = await photo.getAttribute('src');
  const picture = await page.request.get(new URL(src, page.url()).toString());
  assert.ok(picture.ok() && (await picture.body()).length > 0, src);
  await Promise.all([page.waitForNavigation(), page.click('.page-back')]);
  await page.waitForURL(/xR=QEL3WebDetailViewV1&PartNo=1530101$/);
}));

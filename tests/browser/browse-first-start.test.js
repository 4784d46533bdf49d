// The first start in a browser: the country choice with its terms, then the
// catalogue in the chosen country's language. A server of its own, since the
// choice changes the sample's anonymous user for good.
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { test } = require('node:test');
const h = require('./harness');

// A first start is pending for the anonymous user, whose chain holds the
// country profile "United Kingdom (English)" that a choice replaces.
const env = h.suite({
  server: () => h.startServer({
    prepare: (root) => {
      execFileSync('sqlite3', [path.join(root, 'data/tables/ado/xQELKernel.sqlite'),
        "INSERT INTO U_PROFILE VALUES (0, 'usrFirstStart', '1');" +
        "UPDATE U_USER SET PROFILEIDS_ = '13;8;2;0' WHERE USERNAME_ = '';"]);
    },
  }),
});

test('a first start asks for the country, then leads to the catalogue', env.pageTest(async (page) => {
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=ENGB'));
  const options = await h.texts(page, '#country option');
  assert.ok(options.includes('Deutschland (Deutsch)'), options.join(' | '));
  await page.selectOption('#country', 'Deutschland (Deutsch)');
  await page.check('input[name=EulaAccepted]');
  await page.click('.country-form button[type=submit]');
  await page.waitForSelector('a.open-catalogue');
  await page.click('a.open-catalogue');
  await page.waitForSelector('.main-columns .list-view');
  assert.equal(await page.getAttribute('html', 'lang'), 'de');
  // Once chosen, the start page is the normal one.
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebStartPageV1'));
  assert.equal(await page.locator('#country').count(), 0);
}));


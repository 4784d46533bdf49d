// Forms of the user pages and the first start in two tabs of one browser: a
// change in the first tab, a later one in the second, then the first tab
// reloaded. Each post was answered by the address of its result, so the
// reload fetches that page again and the later change stands. A server of its
// own: the first start changes the sample's anonymous user for good.
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer({ firstStart: true }) });
const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);
const kernel = (sql) => execFileSync('sqlite3', [path.join(env.server.userDir, 'db/xQELKernel.sqlite'), sql])
  .toString().trim();

// The first tab's change, the second tab's, then the first tab reloaded.
async function twoTabs(first, change, state) {
  const second = await first.context().newPage();
  await change(first, 'first');
  assert.equal(await state(), 'first');
  await change(second, 'second');
  assert.equal(await state(), 'second');
  await first.reload();
  await first.waitForLoadState('load');
  assert.equal(await state(), 'second', 'the first tab\'s reload put its older state back');
  await second.close();
}

test('the first start\'s choice of a second tab after the first start ended switches the country again',
  env.pageTest(async (p) => {
    const second = await p.context().newPage();
    for (const tab of [p, second]) await tab.goto(env.url('/xQEL/'));
    const choose = async (tab, country) => {
      await tab.selectOption('#country', country);
      await tab.check('input[name=EulaAccepted]');
      await h.navigation(tab, () => tab.click('.country-form button[type=submit]'));
      await tab.waitForSelector('a.open-catalogue');
      assert.equal(await tab.locator('.form-message.error').count(), 0);
    };
    const chain = () => kernel("SELECT PROFILEIDS_ FROM U_USER WHERE USERNAME_=''");
    await choose(p, 'Deutschland (Deutsch)');
    assert.equal(chain(), '13;2;7;0');
    await choose(second, 'United Kingdom (English)');
    assert.equal(chain(), '13;2;8;0');
    // The first tab's reload fetches its result page again: the later choice stands.
    await p.reload();
    await p.waitForSelector('a.open-catalogue');
    assert.equal(chain(), '13;2;8;0');
    await second.close();
  }));

test('a user\'s group set in two tabs keeps the later one', env.pageTest(async (p) => {
  await h.logIn(p, env.url, 'Admin', 'xqel-admin');
  await twoTabs(p, async (tab, value) => {
    await tab.goto(page('xR=QEL3WebUserV1&UserAction=EditSomeUser&Username1=Anna'));
    await tab.getByLabel('Group of Anna').fill(`Group-${value}`);
    await h.navigation(tab, () => tab.getByRole('button', { name: 'Save Anna' }).click());
    assert.equal(await tab.getByLabel('Group of Anna').inputValue(), `Group-${value}`);
  }, () => kernel("SELECT USERGROUPNAME_ FROM U_USER WHERE USERNAME_='Anna'").replace('Group-', ''));
}));

test('a customer number saved in two tabs keeps the later one', env.pageTest(async (p) => {
  await h.logIn(p, env.url, 'Anna', 'anna');
  await twoTabs(p, async (tab, value) => {
    await tab.goto(page('xR=QEL3WebProfileSettingsV1'));
    await tab.fill('#shpBillingCustomerNo', `K-${value}`);
    await h.navigation(tab, () => tab.locator('#settings-form button[type=submit]').click());
    await tab.waitForSelector('#settings-saved');
    assert.equal(await tab.inputValue('#shpBillingCustomerNo'), `K-${value}`);
  }, () => kernel("SELECT APROFILEVALUE_ FROM U_PROFILE WHERE PROFILEID_=11 AND APROFILEKEY_='shpBillingCustomerNo'")
    .replace('K-', ''));
}));

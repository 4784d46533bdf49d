// The settings page sent back as it is shown changes nothing stored: for a
// guest, Anna and a registered user with values of her own and of her
// group's profile, every profile value and chain stays as it was, and so do
// the numbers of a sizing form, the basket, the quick add's look-up and the
// countries of the order form. A select whose value the user never chose
// shows it as the language has it. A field the user changes is stored alone.
const assert = require('node:assert/strict');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { test } = require('node:test');
const h = require('./harness');

// Ida, a registered user (password "anna"): her own profile 21 holds a decimal
// mark, an e-mail address and a billing country; the registered users'
// profile 9 gives her a thousands mark and a company she never set herself.
function addIda(root) {
  execFileSync('sqlite3', [path.join(root, 'data/tables/ado/xQELKernel.sqlite'),
    "INSERT INTO U_PROFILE VALUES (21, 'sysProfileComment', 'Ida'), (21, 'sysWithLogin', '1')," +
    " (21, 'sysDecimalSeparator', '.'), (21, 'cadEMail', 'ida@example.com'), (21, 'shpBillingCountry', 'AT')," +
    " (9, 'sysThousandSeparator', ''''), (9, 'shpBillingCompanyName', 'Registered Ltd');" +
    'INSERT INTO U_USER (USERNAME_, PASSWORD_, USERID_, PROFILEIDS_, USERGROUPNAME_) ' +
    "SELECT 'Ida', PASSWORD_, '', '21;9;8;0', 'Users' FROM U_USER WHERE USERNAME_='Anna';"]);
}

const env = h.suite({ server: () => h.startServer({ prepare: addIda }) });
const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);

// Every stored profile value and every user's chain (the kernel's database
// lives in the user folder).
function stored() {
  return execFileSync('sqlite3', [path.join(env.server.userDir, 'db/xQELKernel.sqlite'),
    'SELECT PROFILEID_, APROFILEKEY_, quote(APROFILEVALUE_) FROM U_PROFILE ORDER BY 1, 2;' +
    'SELECT USERNAME_, PROFILEIDS_ FROM U_USER ORDER BY 1;']).toString().split('\n');
}

const logIn = (p, user, password) => h.logIn(p, env.url, user, password);

// What the user sees of numbers and defaults on the pages the settings touch.
async function shown(p) {
  await p.goto(page('xR=DVWebSysParameter&WebCylinderType=Single'));
  const sizing = await h.text(p, '#Time-range');
  await p.goto(page('xR=QEL3WebShopV1'));
  const basket = await h.texts(p, 'tr.basket-row td, #basket-total');
  const res = await p.request.get(page('xR=QEL3DatAddToBasketV1&JSONOnly=1&PartNo=3710101'));
  assert.equal(res.status(), 200);
  const { loc, parts } = await res.json();
  await p.goto(page('xR=QEL3WebShopOrderInformationV1'));
  const countries = [await p.inputValue('#shpBillingCountry'), await p.inputValue('#shpDeliveryCountry')];
  return { sizing, basket, loc, packing: parts[0].pu, countries };
}

const selects = ['txtCountryLang', 'sysDecimalSeparator', 'sysThousandSeparator', 'sysUnitsUseUsInsteadOfSi'];

async function fields(p) {
  const out = {};
  for (const id of selects) {
    out[id] = await p.locator(`#${id} option:checked`).textContent();
  }
  for (const input of await p.locator('#settings-form input[type=text], #settings-form input[type=email]').all()) {
    out[await input.getAttribute('id')] = await input.inputValue();
  }
  return out;
}

const asTheLanguage = 'As the language has it';
const users = [
  { who: 'a guest', shows: { sysDecimalSeparator: asTheLanguage, sysThousandSeparator: asTheLanguage,
    sysUnitsUseUsInsteadOfSi: asTheLanguage, shpBillingCountry: '' }, sizing: '0.1 … 40', countries: ['GB', 'GB'] },
  { who: 'Anna', user: 'Anna', shows: { sysDecimalSeparator: asTheLanguage, sysThousandSeparator: asTheLanguage,
    sysUnitsUseUsInsteadOfSi: asTheLanguage, shpBillingCountry: '' }, sizing: '0.1 … 40', countries: ['GB', 'GB'] },
  { who: 'the registered user Ida', user: 'Ida', shows: { sysDecimalSeparator: '.', sysThousandSeparator: "'",
    sysUnitsUseUsInsteadOfSi: asTheLanguage, shpBillingCountry: 'AT', cadEMail: 'ida@example.com',
    shpBillingCompanyName: 'Registered Ltd' }, sizing: '0.1 … 40', countries: ['AT', 'GB'] },
];

for (const u of users) {
  test(`${u.who} saves the settings page unchanged and nothing stored changes`, env.pageTest(async (p) => {
    if (u.user) await logIn(p, u.user, 'anna');
    // A position worth more than a thousand, where prices are shown.
    await p.goto(page('xR=QEL3WebShopV1'));
    await p.fill('#add-partno', '3710101');
    await p.fill('#add-quantity', '1500');
    await h.navigation(p, () => p.locator('form.basket-add button[type=submit]').click());
    await p.locator('tr.basket-row[data-part-no="3710101"]').waitFor();

    const before = { stored: stored(), shown: await shown(p) };
    assert.equal(before.shown.sizing, u.sizing);
    assert.deepEqual(before.shown.countries, u.countries);
    assert.equal(before.shown.packing, '10');

    await p.goto(page('xR=QEL3WebProfileSettingsV1'));
    const form = await fields(p);
    for (const [id, value] of Object.entries(u.shows)) assert.equal(form[id], value, id);
    await h.navigation(p, () => p.click('#settings-form button[type=submit]'));
    await p.waitForSelector('.form-message.success');
    assert.deepEqual(await fields(p), form, 'the page after the store shows what it showed');
    assert.deepEqual(stored(), before.stored);
    assert.deepEqual(await shown(p), before.shown);
  }));
}

test('a field Anna changes is stored alone, and the mark she chose is then shown as chosen', env.pageTest(async (p) => {
  await logIn(p, 'Anna', 'anna');
  const before = stored();
  await p.goto(page('xR=QEL3WebProfileSettingsV1'));
  await p.selectOption('#sysThousandSeparator', { label: "'" });
  await p.fill('#shpDeliveryCountry', 'IE');
  await h.navigation(p, () => p.click('#settings-form button[type=submit]'));
  await p.waitForSelector('.form-message.success');
  const after = stored();
  assert.deepEqual(after.filter((row) => !before.includes(row)).sort(),
    ["11|shpDeliveryCountry|'IE'", "11|sysThousandSeparator|''''"]);
  assert.deepEqual(before.filter((row) => !after.includes(row)), []);
  assert.deepEqual(await h.texts(p, '#sysThousandSeparator option'), [asTheLanguage, '␣', ',', '.', "'"]);
  assert.equal(await p.locator('#sysThousandSeparator option:checked').textContent(), "'");
  assert.equal(await p.locator('#sysDecimalSeparator option:checked').textContent(), asTheLanguage);
  const res = await p.request.get(page('xR=QEL3DatAddToBasketV1&JSONOnly=1&PartNo=3710101'));
  assert.deepEqual((await res.json()).loc, { xtsd: "'", xdsd: ',' });
}));

test('Anna gives her thousands mark back to the language, and only that row goes', env.pageTest(async (p) => {
  await logIn(p, 'Anna', 'anna');
  const before = stored().filter((row) => !row.startsWith('11|sysThousandSeparator|'));
  await p.goto(page('xR=QEL3WebProfileSettingsV1'));
  await p.selectOption('#sysThousandSeparator', { label: "'" });
  await h.navigation(p, () => p.click('#settings-form button[type=submit]'));
  await p.waitForSelector('.form-message.success');
  await p.selectOption('#sysThousandSeparator', { label: asTheLanguage });
  await h.navigation(p, () => p.click('#settings-form button[type=submit]'));
  await p.waitForSelector('.form-message.success');
  assert.deepEqual(stored(), before);
  assert.equal(await p.locator('#sysThousandSeparator option:checked').textContent(), asTheLanguage);
  assert.deepEqual(await h.texts(p, '#sysThousandSeparator option'), [asTheLanguage, '␣', ',', '.', "'"]);
  const res = await p.request.get(page('xR=QEL3DatAddToBasketV1&JSONOnly=1&PartNo=3710101'));
  assert.deepEqual((await res.json()).loc, { xtsd: '.', xdsd: ',' });
}));

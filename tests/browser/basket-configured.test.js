// A part takes into the basket only what the part has: a stroke of a compact
// cylinder KZ-32 (1540103, 5 to 100 mm in steps of 1 mm) given on the
// position's configuration page makes the order code with the number read
// ("50.0" gives KZ-32-50-A), and a stroke outside the limits, sent past the
// browser's check, leaves the position incomplete with the reason. A product
// configured in the product configurator from its part page comes back to the
// catalogue and goes on into the basket with its codes, its price in the
// page's number format.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);
const row = (p, partNo) => p.locator(`tr.basket-row[data-part-no="${partNo}"]`);
const oneLine = (text) => text.replace(/\s+/g, ' ').trim();

async function logInAsAnna(p) {
  await p.goto(page('xR=QEL3WebLoginV1'));
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await h.navigation(p, () => p.getByRole('button', { name: 'Log in' }).click());
}

test('a stroke keeps to the part and the order code carries the number read', env.pageTest(async (p) => {
  await logInAsAnna(p);
  // By its number, without a stroke: the position waits for its configuration.
  await p.goto(page('xR=QEL3WebShopV1'));
  await p.locator('#add-partno').fill('1540103');
  await h.navigation(p, () => p.getByRole('button', { name: 'Add', exact: true }).click());
  const cell = row(p, '1540103').locator('.basket-incomplete');
  assert.match(oneLine(await cell.innerText()), /^Incomplete: Please configure the position\./);

  await h.navigation(p, () => row(p, '1540103').getByRole('link', { name: 'Configure 1540103' }).click());
  const stroke = p.locator('#conf-stroke');
  assert.deepEqual([await stroke.getAttribute('min'), await stroke.getAttribute('max'), await stroke.getAttribute('step')],
    ['5', '100', '1']);
  await stroke.fill('50.0');
  await h.navigation(p, () => p.getByRole('button', { name: 'OK' }).click());
  await p.locator('#basket-title').waitFor();
  assert.equal(await row(p, '1540103').locator('.basket-incomplete').count(), 0);
  assert.equal(await h.text(row(p, '1540103'), '.basket-type'), 'KZ-32-50-A');

  // 150 mm, which the field refuses, sent as another client would: incomplete, and it says why.
  await h.navigation(p, () => row(p, '1540103').getByRole('link', { name: 'Configure 1540103' }).click());
  await p.locator('#configure-form').evaluate((f) => f.setAttribute('novalidate', 'novalidate'));
  await p.locator('#conf-stroke').fill('150');
  await h.navigation(p, () => p.getByRole('button', { name: 'OK' }).click());
  await p.locator('#basket-title').waitFor();
  assert.equal(oneLine(await cell.innerText()),
    'Incomplete: The stroke is not valid for this part. (150) Configure 1540103');
  assert.doesNotMatch(await p.content(), /KZ-32-150-A/);
  // German: the same reason in the page's language.
  await h.navigation(p, () => p.getByRole('link', { name: 'Deutsch' }).click());
  assert.equal(oneLine(await cell.innerText()),
    'Unvollständig: Der Hub ist für dieses Teil nicht zulässig. (150) Konfigurieren 1540103');
  await h.navigation(p, () => p.getByRole('link', { name: 'English' }).click());
}));

// What the configurator server posts back to the catalogue's hook.
const result = (price) => '<Face><Parameters><Overview><b>Length 250 mm</b></Overview></Parameters>'
  + '<Product><Property Name="PRODUCTID" Value="000000000003710103"/><IDCODE1>SG-4-G14-250</IDCODE1>'
  + '<IDCODE2>K7</IDCODE2></Product>'
  + '<Config><Property Name="CONFIGURED" Value="1"/><Property Name="STATE" Value="1"/></Config>'
  + `<Price><Property Name="PRICE" Value="${price} EUR"/></Price>`
  + '<Cstic Name="LENGTH"><Value>250</Value></Cstic></Face>';

test('the configured product comes back from the configurator and goes into the basket', env.pageTest(async (p) => {
  await logInAsAnna(p);
  await h.navigation(p, () => p.getByRole('link', { name: 'Deutsch' }).click());
  await p.goto(page('xR=QEL3WebDetailViewV1&PartNo=3710103'));
  await h.navigation(p, () => p.click('a.configurator-link'));
  const hook = await p.locator('#configurator-start input[name=HOOKURL]').getAttribute('value');
  // The configurator server sends its result to the hook as a form post.
  await h.navigation(p, () => p.evaluate(({ action, xml }) => {
    const form = document.createElement('form');
    form.method = 'post';
    form.action = action;
    const field = document.createElement('input');
    field.type = 'hidden';
    field.name = 'xmlParam';
    field.value = xml;
    form.appendChild(field);
    document.body.appendChild(form);
    form.submit();
  }, { action: hook, xml: result('1234.5') }));
  assert.equal(await h.text(p, '#configured-partno'), '3710103');
  assert.equal(await h.text(p, '#configured-idcode1'), 'SG-4-G14-250');
  assert.equal(await h.text(p, '#configured-idcode2'), 'K7');
  assert.equal(await h.text(p, '#configured-price'), '1.234,50 EUR');
  assert.deepEqual(await h.texts(p, '#configured-product th'), ['Teilenummer', 'Identcode 1', 'Identcode 2', 'Preis']);
  await h.expectText(p, '#configured-to-basket .message', 'Ihr Produkt wird in den Warenkorb gelegt.');
  const quantity = await h.quantityField(p.locator('#configured-quantity'));
  assert.equal(quantity.value, '10');

  await h.navigation(p, () => p.locator('#configured-proceed').click());
  await h.navigation(p, () => p.locator('#basket-show').click());
  await p.locator('#basket-title').waitFor();
  assert.equal(await h.text(row(p, '3710103'), '.basket-type'), 'SG-4-G14-250');
  assert.equal(await row(p, '3710103').locator('.basket-incomplete').count(), 0);
}));

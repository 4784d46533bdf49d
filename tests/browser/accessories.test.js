// The accessories screen of the sample installation in a real browser: from
// a part's accessories the tree shows its interface groups, a group lists
// its accessories with their pictures, and the path leads back to the part.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const screen = (query) => env.url(`/xQEL/xQEL.asp?xR=QEL3WebMainAccV1&${query}&xL=ENGB`);

// Every picture of the selector has loaded a real image.
const loadedPictures = (page, selector) => page.locator(selector).evaluateAll((images) =>
  images.map((img) => ({ src: img.getAttribute('src'), ok: img.complete && img.naturalWidth > 0 })));

async function fromPartToGroupAndBack(page) {
  await page.goto(screen('PartNo=1530201'));
  // The tree: the part with its interface groups, the recommended group first.
  assert.equal(await h.text(page, '.acc-tree [aria-current="page"]'), 'RZL-32-100-A');
  assert.deepEqual(await h.texts(page, '.acc-tree .acc-children a'),
    ['Recommended accessories', 'Mountings', 'Proximity sensors', 'Piston rod attachments', 'Fittings']);
  // The list: the same groups, each with its picture.
  assert.deepEqual(await h.texts(page, '.acc-groups .acc-group-name'),
    ['Recommended accessories', 'Mountings', 'Proximity sensors', 'Piston rod attachments', 'Fittings']);
  const groupPictures = await loadedPictures(page, '.acc-groups img');
  assert.equal(groupPictures.length, 5);
  assert.ok(groupPictures.every((p) => p.ok && !p.src.includes('nopic')), JSON.stringify(groupPictures));

  // Choosing a group in the tree lists its accessories with pictures.
  await page.click('.acc-tree a[data-node-id="1530201/I1,2"]');
  await h.expectText(page, '.acc-tree [aria-current="page"]', 'Mountings');
  assert.deepEqual(await h.texts(page, '.acc-part .acc-part-no'), ['6110101', '6110201']);
  assert.deepEqual(await h.texts(page, '.acc-part .acc-part-name'),
    ['Foot mounting HB for bore 32 mm', 'Flange mounting FB for bore 32 mm']);
  const partPictures = await loadedPictures(page, '.acc-part img');
  assert.equal(partPictures.length, 2);
  assert.ok(partPictures.every((p) => p.ok && p.src.startsWith('data/SI0/ACC_')), JSON.stringify(partPictures));

  // A group of the list opens the same way.
  await page.goBack();
  await page.click('.acc-groups a[data-node-id="1530201/I3"]');
  await h.expectText(page, '.acc-tree [aria-current="page"]', 'Proximity sensors');
  assert.deepEqual(await h.texts(page, '.acc-part .acc-part-no'), ['6120101', '6120102']);

  // The path leads back to the part and its groups.
  assert.deepEqual(await h.texts(page, '.acc-path a'), ['RZL-32-100-A']);
  await page.click('.acc-path a[data-node-id="1530201"]');
  await h.expectText(page, '.acc-tree [aria-current="page"]', 'RZL-32-100-A');
  assert.equal(await page.locator('.acc-groups .acc-group').count(), 5);
}

test('from a part\'s accessories to a group and back', env.pageTest(fromPartToGroupAndBack));

test('the same on a phone-sized screen, in one column', env.pageTest(async (page) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await fromPartToGroupAndBack(page);
  // The last page's text can stand before its style sheet applies: measure the laid-out page.
  await page.waitForLoadState('load');
  // Tree above list, nothing wider than the screen, links at least 24 px high.
  const layout = await page.evaluate(() => {
    const tree = document.querySelector('.acc-tree').getBoundingClientRect();
    const list = document.querySelector('.acc-list').getBoundingClientRect();
    const small = [...document.querySelectorAll('main a[href]')]
      .filter((a) => a.offsetParent !== null && a.getBoundingClientRect().height < 24)
      .map((a) => a.textContent.trim());
    return { stacked: list.top >= tree.bottom, width: document.documentElement.scrollWidth, small };
  });
  assert.ok(layout.stacked, JSON.stringify(layout));
  assert.ok(layout.width <= 390, JSON.stringify(layout));
  assert.deepEqual(layout.small, []);
}));

test('an accessory with accessories of its own opens further', env.pageTest(async (page) => {
  await page.goto(screen('PartNo=2610102'));
  await page.click('.acc-groups a[data-node-id="2610102/I9"]');
  await h.expectText(page, '.acc-tree [aria-current="page"]', 'Sub-bases');
  await page.click('.acc-part a[data-node-id="2610102/I9/6140101"]');
  await h.expectText(page, '.acc-tree [aria-current="page"]', 'AP-52-G18');
  assert.deepEqual(await h.texts(page, '.acc-path a'), ['MV52-G18-24DC', 'Sub-bases']);
  assert.deepEqual(await h.texts(page, '.acc-groups .acc-group-name'), ['Fittings']);
}));

// ---- adding accessories to the basket ----------------------------------------------

// The fitting 3710111 is sold in tens; the mountings have no price for Anna.
const FITTINGS = '1530201/I5';
const MOUNTINGS = '1530201/I1,2';

async function logInAsAnna(page) {
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1&xL=ENGB'));
  await page.getByLabel('User name').fill('Anna');
  await page.getByLabel('Password').fill('anna');
  await h.navigation(page, () => page.getByRole('button', { name: 'Log in' }).click());
}

const accessory = (page, partNo) => page.locator(`.acc-part[data-part-no="${partNo}"]`);

const quantityField = h.quantityField;

async function basketRows(page) {
  await page.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebShopV1'));
  await page.locator('#basket-title').waitFor();
  return page.locator('tr.basket-row').evaluateAll((trs) => trs.map((tr) => ({
    partNo: tr.dataset.partNo,
    quantity: tr.querySelector('input.basket-quantity').value,
    total: tr.querySelector('td.basket-row-total') ? tr.querySelector('td.basket-row-total').textContent.trim() : '',
    incomplete: Boolean(tr.querySelector('.basket-incomplete')),
  })));
}

test('an accessory goes into the basket at its packing unit with one click, and the screen says so',
  env.pageTest(async (page) => {
    await logInAsAnna(page);
    await page.goto(screen('PartNo=1530201'));
    await h.navigation(page, () => page.click(`.acc-groups a[data-node-id="${FITTINGS}"]`));
    const fitting = accessory(page, '3710111');
    assert.deepEqual(await quantityField(fitting.getByLabel('Quantity')),
      { value: '10', min: '10', step: '10', described: ['pc', 'Packing unit: 10 pc'] });
    assert.equal(await h.text(page, '.acc-part[data-part-no="3710111"] .acc-part-price'), '7,87 EUR / pc');

    // One click: back on the same screen, which tells what the basket did.
    await h.navigation(page, () => fitting.getByRole('button', { name: 'Add to basket' }).click());
    const added = new URL(page.url());
    assert.equal(added.searchParams.get('xR'), 'QEL3WebMainAccV1');
    assert.equal(added.searchParams.get('CurrentNode'), FITTINGS);
    await h.expectText(page, '.acc-messages .form-message.success', 'The products were added to the basket.');
    await h.expectText(page, '.acc-tree [aria-current="page"]', 'Fittings');

    // Reload, Back and Forward show screens again and add nothing.
    await h.navigation(page, () => page.reload());
    await h.expectText(page, '.acc-messages .form-message', 'The products were added to the basket.');
    await h.navigation(page, () => page.goBack());
    await h.expectText(page, '.acc-tree [aria-current="page"]', 'Fittings');
    assert.equal(await page.locator('.acc-messages').count(), 0);
    await h.navigation(page, () => page.goForward());
    await h.expectText(page, '.acc-messages .form-message', 'The products were added to the basket.');

    const rows = await basketRows(page);
    assert.equal(rows.length, 1, JSON.stringify(rows));
    assert.equal(rows[0].partNo, '3710111');
    assert.equal(rows[0].quantity, '10');
    assert.equal(rows[0].incomplete, false);
    assert.equal(rows[0].total, '78,70', 'ten at 7,87');
  }));

test('an accessory without a price says "on request", and leads to its part page', env.pageTest(async (page) => {
  await logInAsAnna(page);
  await page.goto(screen(`CurrentNode=${MOUNTINGS}`));
  const foot = accessory(page, '6110101');
  assert.equal(await h.text(page, '.acc-part[data-part-no="6110101"] .acc-part-price'), 'on request');
  // A piece at a time: no packing unit to name.
  assert.deepEqual(await quantityField(foot.getByLabel('Quantity')),
    { value: '1', min: '1', step: '1', described: ['pc'] });
  await h.navigation(page, () => foot.getByRole('link', { name: '6110101' }).click());
  await h.expectText(page, 'dd.partno', '6110101');
}));

test('in German on a phone-sized screen: the units, the message and the page fit', env.pageTest(async (page) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(env.url(`/xQEL/xQEL.asp?xR=QEL3WebMainAccV1&CurrentNode=${FITTINGS}&xL=DE`));
  const fitting = accessory(page, '3710111');
  assert.deepEqual((await quantityField(fitting.getByLabel('Menge'))).described, ['Stück', 'Verpackungseinheit: 10 Stück']);
  // A guest sees no prices.
  assert.equal(await page.locator('.acc-part-price').count(), 0);
  await h.navigation(page, () => fitting.getByRole('button', { name: 'In den Warenkorb' }).click());
  await h.expectText(page, '.acc-messages .form-message.success', 'Die Produkte wurden in den Warenkorb gelegt.');
  await page.waitForLoadState('load');
  const layout = await page.evaluate(() => {
    const small = [...document.querySelectorAll('main a[href], main button, main input:not([type=hidden])')]
      .filter((e) => e.offsetParent !== null && e.getBoundingClientRect().height < 24)
      .map((e) => e.outerHTML.slice(0, 80));
    return { width: document.documentElement.scrollWidth, small };
  });
  assert.ok(layout.width <= 390, JSON.stringify(layout));
  assert.deepEqual(layout.small, []);
}));

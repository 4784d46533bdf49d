// The part pages of the sample installation in a real browser: from the tree
// a product row opens the part's detail page with its picture and features;
// its data sheet comes as a PDF; only a drive of the sizing data offers to
// size a drive with it; two parts are compared; a part imported into
// the favourites shows on the favourites page and as the part's customer
// part number.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const page_ = (query) => env.url('/xQEL/xQEL.asp?' + query);

// Every picture of the selector has loaded a real image.
const loadedPictures = (page, selector) => page.locator(selector).evaluateAll((images) =>
  images.map((img) => ({ src: img.getAttribute('src'), ok: img.complete && img.naturalWidth > 0 })));

async function openDetailFromTree(page) {
  await page.goto(page_('xR=QEL3WebMainV1&xL=ENGB'));
  await page.click('.catalog-tree a[data-node-id="1"]');
  await page.click('.tiles .tile-link[data-node-id="2"]');
  await page.click('.tiles .tile-link[data-node-id="3"]');
  await page.waitForSelector('table.products tbody tr');
  await Promise.all([page.waitForNavigation(), page.click('table.products td.partno a >> text="1530101"')]);
  await h.expectText(page, 'h1', 'Round cylinder RZ, double-acting, bore 8 mm, stroke 25 mm RZ-8-25-A');
}

test('a product row opens its detail page with its picture and features', env.pageTest(async (page) => {
  await openDetailFromTree(page);
  const pictures = await loadedPictures(page, '.part-pictures img');
  assert.ok(pictures.length >= 1 && pictures.every((p) => p.ok), JSON.stringify(pictures));
  assert.equal(pictures[0].src, 'data/PIC/4711.jpg');
  assert.equal(await h.text(page, '.part-ids .partno'), '1530101');
  assert.deepEqual(await h.texts(page, '.part-stx'), [
    'Piston rod of stainless steel, barrel of stainless steel.',
    'Maintenance-free through lifetime lubrication.']);
  const sheet = page.frameLocator('iframe.datasheet-frame');
  await sheet.locator('table.features').waitFor();
  const rows = await sheet.locator('table.features tbody tr').evaluateAll((trs) =>
    trs.map((tr) => [tr.querySelector('th').textContent.trim(), tr.querySelector('td').textContent.trim()]));
  assert.deepEqual(rows.slice(0, 3), [['Piston diameter', '8 mm'], ['Stroke', '25 mm'], ['Cushioning', 'elastic, both ends']]);
  assert.ok(rows.some(([name, value]) => name === 'Operating pressure' && value.startsWith('1')), JSON.stringify(rows));
}));

test('the data sheet opens as a PDF', env.pageTest(async (page) => {
  await page.goto(page_('xR=QEL3WebDetailViewV1&PartNo=1530101&xL=ENGB'));
  const href = await page.getAttribute('.part-links a.datasheet-pdf', 'href');
  const response = await page.request.get(new URL(href, page.url()).toString());
  assert.equal(response.status(), 200);
  assert.match(response.headers()['content-type'], /^application\/pdf/);
  const body = await response.body();
  assert.equal(body.subarray(0, 5).toString('latin1'), '%PDF-');
}));

test('only a drive of the sizing data offers to size a drive with it', env.pageTest(async (page) => {
  // A cylinder, a rotary drive; a tube and a valve have sizing data but are no drive.
  for (const [partNo, offered] of [['1530101', true], ['1560101', true], ['3820101', false], ['2610101', false]]) {
    await page.goto(page_(`xR=QEL3WebDetailViewV1&PartNo=${partNo}&xL=ENGB`));
    await page.locator('.part-links').waitFor();
    assert.equal(await page.locator('.part-links a.sizing-link').count(), offered ? 1 : 0, partNo);
  }
}));

test('two parts are compared, the differing rows marked', env.pageTest(async (page) => {
  await page.goto(page_('xR=QEL3WebDetailViewV1&PartNo=1530101&xL=ENGB'));
  await page.fill('#compare-with', '1530101;1530103');
  await Promise.all([page.waitForNavigation(), page.press('#compare-with', 'Enter')]);
  await h.expectText(page, 'h1', 'Product comparison');
  assert.deepEqual(await h.texts(page, '.compare-table thead .partno'), ['1530101', '1530103']);
  const marks = await page.locator('.compare-table tbody tr').evaluateAll((trs) =>
    Object.fromEntries(trs.map((tr) => [tr.querySelector('th').textContent.trim(), tr.classList.contains('different')])));
  assert.equal(marks['Stroke'], true);
  assert.equal(marks['Operating medium'], false);
  // The part columns lead back to the detail pages.
  await Promise.all([page.waitForNavigation(), page.click('.compare-table thead a >> text="1530103"')]);
  await h.expectText(page, '.part-ids .partno', '1530103');
}));

test('a part added to the favourites shows on the favourites page', env.pageTest(async (page) => {
  const favourites = page_('xR=QEL3WebFavoritesV1&Compute=true&xL=ENGB');
  await page.goto(favourites);
  // The page is named as the header's link names it.
  assert.deepEqual(await h.texts(page, 'h1'), ['Favourites']);
  const before = await h.texts(page, '.fav-node a');
  assert.ok(!before.includes('5/2-way solenoid valves'), JSON.stringify(before));

  await page.click('a.fav-import');
  await h.expectText(page, 'h1', 'Import favourites');
  await page.setInputFiles('#fav-file', {
    name: 'favourites.csv', mimeType: 'text/plain', buffer: Buffer.from('MY-VALVE;2610101;MV52-M5-24DC;;\r\n'),
  });
  await Promise.all([page.waitForNavigation(), page.click('main form button[type=submit]')]);
  await h.expectText(page, '.form-message.success', 'Imported: 1 changes.');

  await page.goto(favourites);
  assert.ok((await h.texts(page, '.fav-node a')).includes('5/2-way solenoid valves'));
  // The detail page shows the new customer part number.
  await page.goto(page_('xR=QEL3WebDetailViewV1&PartNo=2610101&xL=ENGB'));
  await h.expectText(page, '.part-ids .custno', 'MY-VALVE');
}));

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

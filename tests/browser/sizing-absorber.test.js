// The shock absorber of a double-acting and of a guided drive, chosen by
// clicking on their result pages, one and then two (sizing-absorber-road.js);
// two reach the basket as two, and the parts list hands the count back.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');
const { drives, absorberRoad } = require('./sizing-absorber-road');

const env = h.suite({ server: () => h.startServer() });

test(`${drives.Double.what}: one absorber, then two, chosen by clicking and ordered as two`,
  env.pageTest(async (p) => {
    const { parts, absorber } = await absorberRoad(env, p, 'Double');
    await h.navigation(parts, () => parts.locator(`table.parts-list .atb-button[data-part-no="${absorber}"]`).click());
    await h.expectText(parts, 'h1', 'Basket');
    const quantities = await parts.locator(`tr.basket-row[data-part-no="${absorber}"] input.basket-quantity`)
      .evaluateAll((inputs) => inputs.map((i) => i.value));
    assert.deepEqual(quantities, ['2']);
    // The way back from the parts list keeps the drive's two.
    await h.navigation(parts, () => parts.goBack());
    await h.expectText(parts, 'h1', 'Parts list');
    await h.navigation(parts, () => parts.locator('nav.sizing-nav button[value=DVWebMainControl]').click());
    await h.expectText(parts, 'h1', 'Sizing result');
    assert.equal((await h.texts(parts, '.sizing-components td.partno'))[1], absorber);
    assert.equal(await h.text(parts, '#absorber-count'), 'x 2');
    await parts.close();
  }));

test(`${drives.Guide.what}: one absorber, then two, chosen by clicking`, env.pageTest(async (p) => {
  const { parts } = await absorberRoad(env, p, 'Guide');
  await parts.close();
}));

// The part detail page of a German session on a phone-sized screen: German
// texts, nothing wider than the screen, the links reachable by keyboard. The
// browser's session speaks the language its first request sets.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const page_ = (query) => env.url('/xQEL/xQEL.asp?' + query);

test('the detail page in German on a phone-sized screen', env.pageTest(async (page) => {
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(page_('xR=QEL3WebDetailViewV1&PartNo=1530101&xL=DE'));
  await h.expectText(page, 'h1', 'Rundzylinder RZ, doppeltwirkend, Kolben-Ø 8 mm, Hub 25 mm RZ-8-25-A');
  const wide = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  assert.ok(wide <= 0, `the page is ${wide} px wider than the screen`);
  // The keyboard reaches the data sheet link.
  let reached = false;
  for (let i = 0; i < 30 && !reached; i++) {
    await page.keyboard.press('Tab');
    reached = await page.evaluate(() => document.activeElement && document.activeElement.classList.contains('datasheet-link'));
  }
  assert.ok(reached, 'the data sheet link is reachable by keyboard');
}));

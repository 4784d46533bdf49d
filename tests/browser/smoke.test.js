'use strict';
// The harness against a static page served by the harness itself: the page
// renders, the DOM can be queried, clicks and form input work, and a failing
// page test leaves a screenshot.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startStaticServer({ root: path.join(__dirname, 'fixtures', 'smoke') }) });

test('the page renders and its DOM can be queried', env.pageTest(async (page) => {
  const res = await page.goto(env.url('/index.html'));
  assert.equal(res.status(), 200);
  assert.equal(await page.title(), 'Harness smoke page');
  assert.equal(await h.text(page, 'h1'), 'Catalog');
  assert.deepEqual(await h.texts(page, '#groups li'), ['Cylinders', 'Valves', 'Grippers']);
}));

test('clicks and form input reach the page', env.pageTest(async (page) => {
  await page.goto(env.url('/'));
  await page.click('#more');
  await page.click('#more');
  await h.expectText(page, '#status', 'Clicked 2 times');
  await page.fill('#q', '<b>"DSBC"</b>');
  await page.click('#go');
  await h.expectText(page, '#echo', 'You searched for <b>"DSBC"</b>');
  assert.equal(await page.locator('#echo b').count(), 0);
}));

test('a failing page test leaves a screenshot', async () => {
  const failing = env.pageTest(async (page) => {
    await page.goto(env.url('/index.html'));
    await h.expectText(page, 'h1', 'Something else', 200);
  });
  await assert.rejects(failing({ name: 'deliberate failure' }), /text of h1/);
  assert.ok(env.lastScreenshot && fs.statSync(env.lastScreenshot).size > 1000, 'screenshot written');
  assert.equal(fs.readFileSync(env.lastScreenshot).subarray(1, 4).toString(), 'PNG');
  fs.rmSync(env.lastScreenshot);
});

test('script errors on the page fail a page test', async () => {
  const failing = env.pageTest(async (page) => {
    await page.goto(env.url('/index.html'));
    // Waits for the error itself: on a busy machine it can take longer than any fixed pause.
    const thrown = page.waitForEvent('pageerror');
    await page.evaluate(() => setTimeout(() => { throw new Error('broken script'); }, 0));
    await thrown;
  });
  await assert.rejects(failing({ name: 'script error' }), /broken script/);
  fs.rmSync(env.lastScreenshot, { force: true });
});

test('the static server keeps to its folder', async () => {
  assert.equal(await h.probe(env.url('/missing.html')), 404);
  assert.equal(await h.probe(env.url('/..%2f..%2fharness.js')), 403);
});

// The result page of the search box lists its hits in the search engine's own
// order, page by page: the groups the engine puts first stand first; a hit the
// product lists would not show is left out of the pages and the count.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

// The engine's answer for the search box's query (the group "Nodes" in the
// guest's part-number subset 0), asked in the page's session.
async function engineHits(page, text) {
  return page.evaluate(async (query) => {
    const escape = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
    const body = '<?xml version="1.0" encoding="UTF-8"?><xQEL:Document xmlns:xQEL="urn:xqel:document:1">'
      + '<xQEL:Header Receiver="QEL3SearchV2"/><xQEL:ApplicationParameter>'
      + `<String Value="${escape(query)}"/><AllWords Value="0"/><RangeCount Value="0"/>`
      + '<Groups><Group Name="Nodes"/></Groups><Filters><Filter Name="S0"/></Filters>'
      + '</xQEL:ApplicationParameter></xQEL:Document>';
    const res = await fetch('xQELXMLHTTP.asp', { method: 'POST', headers: { 'Content-Type': 'text/xml' }, body });
    const doc = new DOMParser().parseFromString(await res.text(), 'text/xml');
    return Array.from(doc.getElementsByTagName('Doc'), (d) => d.getAttribute('Id'));
  }, text);
}

// The hits of the page shown: "N" + node id or "P" + part number.
async function shownHits(page) {
  const links = await page.locator('ol.hits .hit-link').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
  return links.map((href) => {
    const node = href.match(/[?&]CurrentNode=([^&]+)/);
    const part = href.match(/[?&]PartNo=([^&]+)/);
    return node ? `N${node[1]}` : part ? `P${part[1]}` : href;
  });
}

test('the result pages follow the engine\'s order', env.pageTest(async (page) => {
  await page.goto(env.url('/xQEL/'));  // the default document
  for (const text of ['cylinder', 'tube', 'push-in fitting']) {
    await page.fill('#search-box-text', text);
    await h.navigation(page, () => page.click('.search-box button[type=submit]'));
    // Every part of the sample has its row in the priority list, so the
    // product lists show every hit the engine gives.
    const expected = await engineHits(page, text);
    assert.ok(expected.length > 20, `${text}: ${expected.length} hits`);
    assert.equal(await h.text(page, '#hit-count'), String(expected.length), text);
    // The first pages, reached by the page's own "next" link; page 1 sets the
    // page size.
    let size = 0;
    for (let p = 1; p <= 2; p++) {
      if (p > 1) await h.navigation(page, () => page.click('nav.paging a[rel=next]'));
      const shown = await shownHits(page);
      if (p === 1) size = shown.length;
      assert.ok(size > 0 && size < expected.length, `${text}: ${size} hits on page 1`);
      assert.deepEqual(shown, expected.slice((p - 1) * size, p * size), `${text}, page ${p}`);
    }
  }
}));

// A maker's catalogue that writes its keys in lower case where the sample
// writes them in capitals: the themes of the parts' texts and pictures
// (X_PARTNOXYNO.THEME_), the unit ids of the features, the x-items and the
// property search, the SI ids of the units table, the names of the features. The catalogue declares all
// of them COLLATE NOCASE, so the copy shows what the sample shows: the texts,
// the pictures, the units, the property search and the pre-selector, with
// its scripts generated from the copy.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const h = require('./harness');

const lowerCase = [
  'UPDATE X_PARTNOXYNO SET THEME_ = lower(THEME_);',
  'UPDATE X_PARTNOXYNOLNG SET THEME_ = lower(THEME_);',
  'UPDATE X_FEATURENAMES SET UNITID_ = lower(UNITID_);',
  'UPDATE X_FEATUREVALUES SET UNITIDMIN_ = lower(UNITIDMIN_), UNITIDMAX_ = lower(UNITIDMAX_);',
  'UPDATE X_PSSUBSETFEATURENAME SET STARTUNITID_ = lower(STARTUNITID_), UNITIDSET_ = lower(UNITIDSET_);',
  'UPDATE X_PARTNOVALUES SET UNITID_ = lower(UNITID_);',
  'UPDATE P_PROPERTYSEARCH2 SET UNITID_ = lower(UNITID_), UNITIDSHOW_ = lower(UNITIDSHOW_);',
  'UPDATE X_FEATUREUNITS SET UNITSI_ = lower(UNITSI_);',
  // Feature names in the names, subset and values tables (the pre-selector's
  // part values keep the sample's spelling).
  'UPDATE X_FEATURENAMES SET NAME_ = lower(NAME_);',
  'UPDATE X_PSSUBSETFEATURENAME SET FEATURENAME_ = lower(FEATURENAME_);',
  'UPDATE X_FEATUREVALUES SET FEATURENAME_ = lower(FEATURENAME_);',
].join('\n');

const buildDir = () => process.env.XQEL_BUILD_DIR || path.resolve(process.env.XQEL_SAMPLE_DIR || '.', '..');

async function prepareLowerCase(root) {
  const catalogue = path.join(root, 'data/tables/ado/QEL3Run.sqlite');
  execFileSync('sqlite3', ['-bail', catalogue, lowerCase]);
  // The pre-selector scripts of the copy, from its own catalogue.
  execFileSync(path.join(buildDir(), 'pages/preselect/xqel_preselgen'), [root]);
}

// The copy under test, and the sample beside it as the measure.
const env = h.suite({
  server: async () => {
    const [sample, lower] = await Promise.all([h.startServer(), h.startServer({ prepare: prepareLowerCase })]);
    const stopLower = lower.stop;
    lower.sample = sample;
    lower.stop = async () => {
      await stopLower();
      await sample.stop();
    };
    return lower;
  },
});
// The sample's answer and the copy's to the same steps, each in a fresh
// browser context (both servers listen on 127.0.0.1, and cookies do not tell
// ports apart; a page may depend on what the session saw before).
async function both(page, p, steps) {
  const run = async (server) => {
    const context = await env.browser.newContext();
    try {
      return await steps(await context.newPage(), server.url(p));
    } finally {
      await context.close();
    }
  };
  return [await run(env.server.sample), await run(env.server)];
}

// What a page shows: its main text and its pictures.
async function shown(page, url) {
  await page.goto(url);
  return page.evaluate(() => ({
    text: (document.querySelector('main') || document.body).innerText,
    pictures: [...document.querySelectorAll('img')].map((i) => new URL(i.src).pathname + new URL(i.src).search),
  }));
}

const pages = [
  ['the detail view', '/xQEL/xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=1530101&xL=ENGB',
    ['Piston rod of stainless steel, barrel of stainless steel.', 'Maintenance-free through lifetime lubrication.']],
  ['the data sheet', '/xQEL/xQEL.asp?xR=QEL3WebDataSheetV1&PartNo=1530101&xL=ENGB',
    ['Piston rod of stainless steel, barrel of stainless steel.']],
  ['the comparison', '/xQEL/xQEL.asp?xR=QEL3WebProdCompareV1&PartNoList=1530101;1550101;3710103&xL=ENGB', []],
  ['the list of a group', '/xQEL/xQEL.asp?xR=QEL3WebMainV1&CurrentNode=2&xL=ENGB', []],
  ['the search result', '/xQEL/xQEL.asp?xR=QEL3WebSearchV1&QueryString=RZ&xL=ENGB', []],
  ['the property search', '/xQEL/xQEL.asp?xR=QEL3WebPropertySearchV1&PropertySearchNodeId=2&xL=ENGB', ['[mm]']],
  ['a variable stroke', '/xQEL/xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=1540103&xL=ENGB', []],
];

test('the copy\'s pages show the sample\'s texts, pictures and units', env.pageTest(async (page) => {
  for (const [what, url, texts] of pages) {
    const [expected, actual] = await both(page, url, shown);
    for (const t of texts) assert.ok(expected.text.includes(t), `${what} of the sample: ${t}`);
    assert.deepEqual(actual, expected, what);
  }
}));

test('the search tells the copy\'s parts with pictures as the sample\'s', env.pageTest(async (page) => {
  const pictures = async (p, url) => {
    const xml = await (await p.request.get(url)).text();
    return [...xml.matchAll(/PartNo="(\d+)"[^>]*?HasPIC="(\w+)"|HasPIC="(\w+)"[^>]*?PartNo="(\d+)"/g)]
      .map((m) => (m[1] ? `${m[1]}:${m[2]}` : `${m[4]}:${m[3]}`)).sort();
  };
  const [expected, actual] =
    await both(page, '/xQEL/xQEL.asp?xR=QEL3WebSearchV1&QueryString=RZ&xL=ENGB&xQEL_NoHTMLTransformation=1', pictures);
  assert.ok(expected.includes('1530101:yes'), expected.join(' '));
  assert.deepEqual(actual, expected);
}));

test('typed values with units find the sample\'s parts in the property search', env.pageTest(async (page) => {
  for (const [feature, typed, found] of [['PS_BORE', '16 mm', '1'], ['PS_BORE', '<= 1 in', '5'],
    ['PS_STROKE', '0,1 m', '2']]) {
    const count = async (p, base) => {
      await p.goto(base);
      await p.fill(`#ps-${feature}`, typed);
      await h.navigation(p, () => p.click(`.ps-number[data-feature="${feature}"] button[type=submit]`));
      return { count: await h.text(p, '#ps-count'), summary: await h.text(p, '#ps-summary') };
    };
    const [expected, actual] =
      await both(page, '/xQEL/xQEL.asp?xR=QEL3WebPropertySearchV1&PropertySearchNodeId=2&xL=ENGB', count);
    assert.equal(expected.count, found, `${typed} in the sample`);
    assert.deepEqual(actual, expected, typed);
  }
}));

test('the copy\'s pre-selector reads a stroke in inches as the sample\'s', env.pageTest(async (page) => {
  for (const typed of ['6,3 in', '160', '25,4 mm']) {
    const parts = async (p, base) => {
      await p.goto(base);
      await p.click('button.ps-open[data-psid="1"]');
      await p.waitForSelector('#PreSelCount[data-count]');
      await p.click('#PreSelList');
      await p.fill('fieldset[data-feature="STROKE"] input.ps-edit', typed);
      return {
        count: await p.locator('#PreSelCount').getAttribute('data-count'),
        parts: (await h.texts(p, '#PreSelParts tr.ps-part td:first-child')).sort(),
        message: await h.text(p, 'fieldset[data-feature="STROKE"] .ps-edit-error'),
        units: await h.texts(p, 'fieldset[data-feature="STROKE"] select.ps-unit option'),
      };
    };
    const [expected, actual] = await both(page, '/xQEL/xQEL.asp?xR=QEL3WebPreSelV1&NodeId=3&xL=ENGB', parts);
    assert.equal(expected.message, '', `${typed} in the sample`);
    assert.ok(expected.parts.length > 0 && expected.parts.length < 17, `${typed} in the sample: ${expected.count}`);
    assert.deepEqual(actual, expected, typed);
  }
}));

// Another program writes the catalogue while the server runs: an update tool
// committing with its own connection (rollback journal or WAL, also one that
// keeps its connection open so that its WAL is not checkpointed), a changed
// copy written over the file or renamed into its place. Each shows on the next
// request on every page that keeps catalogue rows (the tree, the list view,
// the main screen) and in the translator's texts, asked directly and as the
// pages keep them: two pages of one session never name a node differently.
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test, after } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const catalogue = () => path.join(env.server.root, 'data/tables/ado/QEL3Run.sqlite');

let cookie = '';
async function page(query) {
  const res = await fetch(env.url(`/xQEL/xQEL.asp?${query}&xL=ENGB`), { headers: cookie ? { Cookie: cookie } : {} });
  const set = res.headers.get('set-cookie');
  if (set) cookie = set.split(';')[0];
  assert.equal(res.status, 200, query);
  return res.text();
}

// The translator over XML-HTTP, for a list of keys (the texts it keeps).
async function translate(keys) {
  const body = '<?xml version="1.0" encoding="UTF-8"?><xQEL:Document xmlns:xQEL="urn:xqel:document:1">'
    + '<xQEL:Header Receiver="QEL3TranslatorV1"/><xQEL:ApplicationParameter><TranslateTheme Value="PROGRAM"/>'
    + `<TranslateKey Value="${keys}"/><TranslateLanguage Value="ENGB"/></xQEL:ApplicationParameter></xQEL:Document>`;
  const res = await fetch(env.url('/xQEL/xQELXMLHTTP.asp'), {
    method: 'POST', headers: { 'Content-Type': 'text/xml', Cookie: cookie }, body,
  });
  const text = await res.text();
  const m = text.match(/<TranslateResponse Value="([^"]*)"/);
  assert.ok(m, text);
  return m[1];
}

// What each page shows of node 18 (its name) and of the program texts ~Katalog
// (the tree's heading) and ~Picture (the list's column), as the pages keep
// their translations.
const pages = [
  { name: 'the tree', query: 'xR=QEL3WebTreeV1&CurrentNode=18', texts: ['~Katalog'] },
  { name: 'the list view', query: 'xR=QEL3WebListViewV1&CurrentNode=18', texts: ['~Picture'] },
  { name: 'the main screen', query: 'xR=QEL3WebMainV1&CurrentNode=18', texts: ['~Katalog', '~Picture'] },
];

async function expectShown(name, texts, way) {
  for (const p of pages) {
    const html = await page(p.query);
    assert.ok(html.includes(name), `${p.name} after ${way} lacks "${name}"`);
    for (const key of p.texts) {
      assert.ok(html.includes(`>${texts[key]}<`), `${p.name} after ${way} lacks "${texts[key]}"`);
    }
  }
  assert.equal(await translate('~Katalog;~Picture;~Ja'), `${texts['~Katalog']};${texts['~Picture']};Yes;`,
    `the translator after ${way}`);
}

const change = (name, texts) => `UPDATE X_PRODUCTSTRINGS SET TXT_='${name}' WHERE XYNO_='N18' AND THEME_='TRZ' `
  + "AND LNGID_='ENGB';" + Object.entries(texts).map(([key, text]) => ` UPDATE X_PROGRAMSTRINGS SET TXT_='${text}' `
  + `WHERE LNGID_='ENGB' AND GROUP_='PROGRAM' AND TEXTID_='${key}';`).join('');
const sqlite3 = (file, sql) => execFileSync('sqlite3', ['-bail', file, sql]);

function changedCopy(sql) {
  const copy = `${catalogue()}.new`;
  fs.copyFileSync(catalogue(), copy);
  sqlite3(copy, sql);
  return copy;
}

// The sqlite3 program kept running with its connection open.
let writer = null;
function keptWriter(sql) {
  if (!writer) {
    writer = spawn('sqlite3', ['-batch', '-bail', catalogue()], { stdio: ['pipe', 'pipe', 'pipe'] });
    writer.said = '';
    writer.stdout.on('data', (d) => { writer.said += d; });
    writer.stderr.on('data', (d) => { writer.said += d; });
  }
  writer.said = '';
  writer.stdin.write(`${sql}\n.print --done--\n`);
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const look = () => {
      if (writer.said.includes('--done--')) return resolve();
      if (writer.exitCode !== null || Date.now() - started > 15000) return reject(new Error(`sqlite3: ${writer.said}`));
      setTimeout(look, 20);
    };
    look();
  });
}
after(() => writer && writer.kill());

const ways = [
  ['the sqlite3 program (rollback journal)', (sql) => sqlite3(catalogue(), sql)],
  ['a changed copy written over the file', (sql) => {
    const copy = changedCopy(sql);
    execFileSync('cp', [copy, catalogue()]);
    fs.rmSync(copy);
  }],
  ['a changed copy renamed over the file', (sql) => fs.renameSync(changedCopy(sql), catalogue())],
  ['the sqlite3 program in WAL mode', (sql) => sqlite3(catalogue(), `PRAGMA journal_mode=WAL; ${sql}`)],
  ['a program in WAL mode that keeps its connection open', keptWriter],
  ['the same program once more', keptWriter],
];

ways.forEach(([way, write], i) => {
  test(`${way}: shown on the next request`, async (t) => {
    if (env.skipReason) return t.skip(env.skipReason);
    // Every page has read (and kept) what stands now.
    for (const p of pages) await page(p.query);
    await translate('~Katalog;~Picture;~Ja');
    const name = `Straight connectors ${i}`;
    const texts = { '~Katalog': `Catalogue ${i}`, '~Picture': `Picture ${i}` };
    await write(change(name, texts));
    if (way.includes('keeps its connection')) {
      assert.ok(fs.statSync(`${catalogue()}-wal`).size > 0, 'the WAL holds the change');
    }
    await expectShown(name, texts, way);
  });
});

test('a user sees the new name on the main screen after a reload', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebMainV1&CurrentNode=18&xL=ENGB'));
  await h.expectText(p, '.catalog-tree [aria-current="page"]', 'Straight connectors 5');
  await keptWriter(change('Straight male connectors', { '~Katalog': 'Catalogue', '~Picture': 'Picture' }));
  await p.reload();
  await h.expectText(p, '.catalog-tree [aria-current="page"]', 'Straight male connectors');
  assert.ok((await p.locator('body').innerText()).includes('Straight male connectors'));
  assert.ok(!(await p.locator('body').innerText()).includes('Straight connectors 5'));
}));

// An updater replaces a catalogue in WAL mode by a new file while the server
// runs. Programs that committed in WAL mode and exited left their log beside
// the catalogue (the server's open handles keep them from removing it), and
// SQLite reads a log by the file's path whichever file stands there. The
// updater's road of docs/framework.md empties the log first; then the server,
// a fresh reader and a reader after the server stopped all read exactly the
// new file.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const h = require('./harness');

const catalogueIn = (root) => path.join(root, 'data/tables/ado/QEL3Run.sqlite');
const run = (args) => execFileSync('sqlite3', args).toString().trim();
const sqlite3 = (file, ...commands) => run(['-bail', file, ...commands]);

const env = h.suite({
  server: () => h.startServer({ prepare: (root) => sqlite3(catalogueIn(root), 'PRAGMA journal_mode=WAL;') }),
});
const catalogue = () => catalogueIn(env.server.root);
const log = () => `${catalogue()}-wal`;
const logSize = () => (fs.existsSync(log()) ? fs.statSync(log()).size : 0);

// What a reader in another process finds: the hash of every table's rows and
// the file's own check. The new file is read by its only connection, which
// leaves no log of its own beside it.
function contentOf(file, { onlyConnection = false } = {}) {
  const [hash, check] = run([...(onlyConnection ? [] : ['-readonly']), file, '.sha3sum', 'PRAGMA integrity_check;'])
    .split('\n');
  return { hash, check };
}

let cookie = '';
async function treePage() {
  const res = await fetch(env.url('/xQEL/xQEL.asp?xR=QEL3WebTreeV1&CurrentNode=18&xL=ENGB'), {
    headers: cookie ? { Cookie: cookie } : {},
  });
  const set = res.headers.get('set-cookie');
  if (set) cookie = set.split(';')[0];
  assert.equal(res.status, 200);
  return res.text();
}

const rename = (name) => `UPDATE X_PRODUCTSTRINGS SET TXT_='${name}' WHERE XYNO_='N18' AND THEME_='TRZ' AND LNGID_='ENGB';`;

// The updater's new file: the catalogue as it stands, with node 18 renamed and
// a table of its own, so that its pages lie elsewhere than the old file's.
function buildNewFile(name, journalMode) {
  const file = `${catalogue()}.new`;
  fs.rmSync(file, { force: true });
  sqlite3(catalogue(), `VACUUM INTO '${file}';`);
  sqlite3(file, `PRAGMA journal_mode=${journalMode};`, rename(name),
    'DROP TABLE IF EXISTS X_UPDATE_NOTES; CREATE TABLE X_UPDATE_NOTES(NOTE_ TEXT);',
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
      + "INSERT INTO X_UPDATE_NOTES SELECT 'note ' || i FROM n;");
  // The sqlite3 program was the file's only connection: nothing of it stays in
  // a log of its own, which a rename would not take along.
  assert.equal(fs.existsSync(`${file}-wal`), false);
  return file;
}

// Empties the catalogue's log, waiting for pages that read it, and only then
// puts the new file in its place.
function checkpointAndRename(file) {
  assert.equal(sqlite3(catalogue(), '.timeout 15000', 'PRAGMA wal_checkpoint(TRUNCATE);'), '0|0|0');
  assert.equal(logSize(), 0);
  fs.renameSync(file, catalogue());
}

// Writes the new file's content into the catalogue through SQLite: one commit.
function restoreThroughSqlite(file) {
  sqlite3(catalogue(), '.timeout 15000', `.restore '${file}'`);
  fs.rmSync(file);
}

const roads = [
  ['a new file in rollback mode renamed over it once its log is empty', 'DELETE', checkpointAndRename],
  ['a new file in WAL mode renamed over it once its log is empty', 'WAL', checkpointAndRename],
  ['the new file restored into it through SQLite', 'DELETE', restoreThroughSqlite],
];

// Two runs of a program that commits in WAL mode and exits, each seen by the
// server; the second leaves its log, as the server holds the file open in WAL
// mode by then.
async function commitTwice(name) {
  await treePage();
  for (const pass of ['a', 'b']) {
    sqlite3(catalogue(), 'PRAGMA journal_mode=WAL;', rename(`${name}${pass}`));
    assert.ok((await treePage()).includes(`${name}${pass}`), `the server shows commit ${name}${pass}`);
  }
  assert.ok(logSize() > 0, 'the committing program left its log beside the catalogue');
}

let expected = null;
roads.forEach(([road, journalMode, putInPlace], i) => {
  test(`${road}: the server and every reader read the new file`, async (t) => {
    if (env.skipReason) return t.skip(env.skipReason);
    await commitTwice(`Committed ${i}`);

    const file = buildNewFile(`Replaced ${i}`, journalMode);
    expected = contentOf(file, { onlyConnection: true });
    assert.equal(expected.check, 'ok');
    putInPlace(file);

    const html = await treePage();
    assert.ok(html.includes(`Replaced ${i}`), 'the server shows the new file on the next request');
    assert.ok(!html.includes(`Committed ${i}`), 'the server shows nothing of the old file');
    assert.deepEqual(contentOf(catalogue()), expected, 'a fresh reader reads exactly the new file');
  });
});

// The unsafe road: a rollback-mode file renamed over the catalogue while its
// log still holds frames. What pages show then is SQLite's to say; the next
// commit through SQLite by another program is seen by the next page.
test('after an unsafe rename over a log with frames, the next commit by another program is seen', async (t) => {
  if (env.skipReason) return t.skip(env.skipReason);
  await commitTwice('Before unsafe ');
  fs.renameSync(buildNewFile('Unsafely replaced', 'DELETE'), catalogue());
  assert.ok(logSize() > 0, 'the old log stays beside the renamed file');
  await treePage();
  for (const name of ['Committed after unsafe a', 'Committed after unsafe b']) {
    sqlite3(catalogue(), '.timeout 15000', rename(name));
    assert.ok((await treePage()).includes(name), `the server shows ${name}`);
  }
  // Leave the catalogue whole for the tests after this one.
  const file = buildNewFile(`Replaced ${roads.length - 1}`, 'DELETE');
  checkpointAndRename(file);
  assert.ok((await treePage()).includes(`Replaced ${roads.length - 1}`));
});

test('a user sees the replaced catalogue on the main screen after a reload', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebMainV1&CurrentNode=18&xL=ENGB'));
  await h.expectText(p, '.catalog-tree [aria-current="page"]', `Replaced ${roads.length - 1}`);
  await commitTwice('Committed by hand ');
  const file = buildNewFile('Straight male connectors', 'DELETE');
  expected = contentOf(file, { onlyConnection: true });
  checkpointAndRename(file);
  await p.reload();
  await h.expectText(p, '.catalog-tree [aria-current="page"]', 'Straight male connectors');
  assert.ok(!(await p.locator('body').innerText()).includes('Committed by hand'));
  assert.deepEqual(contentOf(catalogue()), expected, 'a fresh reader reads exactly the new file');
}));

test('after the server stopped, a reader still reads the last new file', async (t) => {
  if (env.skipReason) return t.skip(env.skipReason);
  const { process: server } = env.server;
  const ended = new Promise((resolve) => server.once('exit', resolve));
  server.kill('SIGTERM');
  await ended;
  assert.deepEqual(contentOf(catalogue()), expected);
});

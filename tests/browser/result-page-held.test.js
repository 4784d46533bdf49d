// The basket stored under a name while another program holds the catalogue:
// the store goes through, the page that shows its result cannot read the
// catalogue and says that it was done, with the way back to it, never that
// nothing was changed; once the catalogue is free that way shows the basket
// saved. At a desktop's width and a phone's.
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);

// The sqlite3 program holding the catalogue's lock, readers kept out, until released.
async function holdCatalogue() {
  const holder = spawn('sqlite3', ['-batch', '-bail', path.join(env.server.root, 'data/tables/ado/QEL3Run.sqlite')],
    { stdio: ['pipe', 'pipe', 'pipe'] });
  let said = '';
  holder.stdout.on('data', (d) => { said += d; });
  holder.stderr.on('data', (d) => { said += d; });
  holder.stdin.write('.timeout 15000\nBEGIN EXCLUSIVE;\n.print --held--\n');
  const started = Date.now();
  while (!said.includes('--held--')) {
    if (holder.exitCode !== null || Date.now() - started > 15000) throw new Error(`sqlite3: ${said}`);
    await new Promise((r) => setTimeout(r, 20));
  }
  return {
    release: () => new Promise((resolve) => {
      holder.on('exit', resolve);
      holder.stdin.end('ROLLBACK;\n.quit\n');
    }),
  };
}

for (const [width, height] of [[1280, 900], [390, 844]]) {
  test(`a basket stored while the catalogue is held, ${width} px`, env.pageTest(async (p) => {
    await p.setViewportSize({ width, height });
    await h.logIn(p, env.url, 'Anna', 'anna');
    await p.goto(page('xR=QEL3WebListViewV1&CurrentNode=18'));
    const row = p.locator('table.products tbody tr', { has: p.locator('td.partno a:text-is("3710102")') });
    await row.getByLabel('Quantity').fill('10');
    await h.navigation(p, () => row.getByRole('button', { name: 'Add to basket' }).click());
    await p.waitForSelector('#basket-title');

    const name = `Lager ${width}`;
    await p.getByLabel('Basket name').fill(name);
    const other = await holdCatalogue();
    let released = false;
    try {
      await h.navigation(p, () => p.getByRole('button', { name: 'Save', exact: true }).click());
      await p.waitForSelector('#show-again');
      assert.match(await h.text(p, 'h1'), /What you asked for has been done/);
      const body = await h.text(p, 'body');
      assert.ok(!body.includes('Nothing was changed'), body);
      assert.ok(body.includes('QEL3Run.sqlite'), body);
      const back = p.getByRole('link', { name: 'Show the page again' });
      assert.equal(await back.count(), 1);
      // Nothing of the page runs off its width.
      assert.ok(await p.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth));
      await other.release();
      released = true;
      await h.navigation(p, () => back.click());
    } finally {
      if (!released) await other.release();
    }
    await h.expectText(p, '.form-message.success', `Basket saved: ${name}`);
    await h.expectText(p, '.basket-name', name);
  }));
}

// What the journey's browser tests share: where a person starts, the widths
// of the screens, the login and the road to the bore-32 cylinder's page.
const assert = require('node:assert/strict');
const h = require('./harness');

module.exports = (env) => {
  // Where a person starts: the default document, the start page, and its way into the main screen.
  const START = '/xQEL/';
  const start = (p) => h.openCatalogue(p, env.url);

  const WIDTHS = [1280, 390];

  // Full-page screenshots of the page at both widths, back at the desktop width after.
  async function shoot(p, name) {
    for (const width of WIDTHS) {
      await p.setViewportSize({ width, height: 900 });
      const file = await h.screenshot(p, `journey-${name}-${width}`);
      process.stderr.write(`screenshot: ${file}\n`);
      const overflow = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `${name} is ${overflow} px wider than a ${width} px screen`);
    }
    await p.setViewportSize({ width: WIDTHS[0], height: 900 });
  }

  async function logInAsAnna(p) {
    await start(p);
    await p.getByRole('link', { name: /Log in/ }).first().click();
    await p.getByLabel('User name').fill('Anna');
    await p.getByLabel('Password').fill('anna');
    await Promise.all([p.waitForNavigation(), p.getByRole('button', { name: 'Log in' }).click()]);
  }

  // From the main screen through the tiles to the bore-32 cylinder's page.
  async function openCylinder(p) {
    await start(p);
    await p.locator('a.tile-link', { hasText: /^Cylinders$/ }).click();
    await p.locator('a.tile-link', { hasText: /^Round cylinders$/ }).click();
    await p.locator('a.tile-link', { hasText: /bore 32/ }).click();
    const row = p.locator('table.products tbody tr', { hasText: 'bore 32 mm' });
    await row.locator('td.partno a').click();
    await h.expectText(p, 'h1', /double-acting, bore 32 mm/);
    assert.equal(await h.text(p, 'dd.partno'), '1530201');
  }

  return { START, start, WIDTHS, shoot, logInAsAnna, openCylinder };
};

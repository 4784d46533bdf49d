// Sizing a double-acting drive in a real browser: the main sizing page of a
// sample cylinder chooses its components, the user sets load and pressure and
// simulates, and the result page shows the travel time and the charts.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

// The main page as the cylinder page opens it for the 20 mm sample cylinder
// moving a load of 3 kg 100 mm in 1 s (the load is entered with the system
// parameters; the main page shows it as a fixed value).
const mainPage = '/xQEL/xQEL.asp?xR=DVWebMainControl&xL=ENGB&WebCylinderType=Double'
  + '&SenderServiceName=DVWebCylSelection&CylPartNo=1530105&Stroke_In=0.1&Time_In=1&MassLoad_In=3';

test('a double-acting drive is sized and simulated to its result page', env.pageTest(async (p, t) => {
  await p.goto(env.url(mainPage));
  await h.expectText(p, 'h1', 'Sizing result');
  const parts = await h.texts(p, '.sizing-components td.partno');
  assert.equal(parts[0], '1530105');
  assert.ok(parts.includes('2610102'), `the default valve is chosen: ${parts}`);
  // The flow-control valve is set for the wanted time, in turns.
  assert.match(await p.locator('#fc-setting').textContent(), /^\s*\d+(\.\d+)?\s+turns\s*$/);
  assert.equal(await p.locator('.sizing-results').count(), 0);
  await h.expectValue(p, '#Pressure', '6');
  assert.equal(await p.locator('label[for=Pressure] .unit').textContent(), 'bar');

  await h.expectValue(p, '#Mass', '3');
  assert.equal(await p.locator('#Mass').isEditable(), false);

  // Not a number, or a pressure out of range, stays on the page with its
  // message, which names the field as the sizing's own messages do.
  await p.fill('#TubeLength1', 'long');
  await p.click('#simulate');
  await h.expectText(p, '#TubeLength1-error', 'The length of the supply line: this value is not a valid number.');
  assert.equal(await p.getAttribute('#TubeLength1-error', 'data-field'), 'TubeLength1');
  assert.equal(await p.locator('#TubeLength1').getAttribute('aria-invalid'), 'true');
  await p.fill('#TubeLength1', '1.5');
  // RZ-20-100-A takes no more than its own 10 bar.
  await p.fill('#Pressure', '15');
  await p.click('#simulate');
  await h.expectText(p, '#Pressure-error', 'The operating pressure must lie between 3 and 10 bar.');
  assert.equal(await p.getAttribute('#Pressure-error', 'data-field'), 'Pressure_In');

  await p.fill('#Pressure', '5');
  await p.click('#simulate');
  await p.locator('#result-TotalPosTime').waitFor();
  const time = parseFloat(await p.locator('#result-TotalPosTime').textContent());
  assert.ok(time > 0.3 && time < 3, `travel time ${time} s`);
  // The case simulated is the one entered.
  await h.expectValue(p, '#Mass', '3');
  await h.expectValue(p, '#Pressure', '5');
  await h.expectValue(p, '#TubeLength1', '1.5');
  assert.equal(await p.locator('#results-heading').textContent(), 'Simulation results');

  // The position-and-speed chart is a GIF of the small size.
  const chart = p.locator('img.chart[data-chart="Lalala"]');
  const src = await chart.getAttribute('src');
  assert.match(src, /xB=Lalala/);
  const response = await p.request.get(env.url('/xQEL/' + src));
  assert.equal(response.status(), 200);
  if ((response.headers()['content-type'] || '').startsWith('image/gif')) {
    await p.waitForFunction((img) => img.complete && img.naturalWidth > 0, await chart.elementHandle());
    assert.equal(await chart.evaluate((img) => img.naturalWidth), 260);
  } else {
    // The chart maker is another folder's; without it the page still works.
    t.diagnostic('no chart maker in this installation: ' + response.headers()['content-type']);
  }
}));

test('the main page fits a phone-sized screen', env.pageTest(async (p) => {
  await p.setViewportSize({ width: 360, height: 740 });
  await p.goto(env.url(mainPage));
  await h.expectText(p, 'h1', 'Sizing result');
  const overflow = await p.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `page is ${overflow} px wider than the screen`);
}));

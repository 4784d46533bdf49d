// Sizing a single-acting cylinder and a rotary drive in a real browser: the
// main sizing page of a sample drive chooses its components, the user
// simulates, and the page shows the travel time of the local engine; a
// single-acting cylinder is also reached from the sizing entry by clicking.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

// The pushing compact cylinder KZ-16 moving 0.5 kg over its 10 mm in 0.2 s.
const singlePage = '/xQEL/xQEL.asp?xR=DVWebMainControl&xL=ENGB&WebCylinderType=Single'
  + '&SenderServiceName=DVWebCylSelection&CylPartNo=1540101&Stroke_In=0.01&Time_In=0.2&MassLoad_In=0.5'
  + '&Drueckend=True';
// The rotary drive DRV-16 turning 0.001 kg*m^2 through half a turn in 1 s.
const rotaryPage = '/xQEL/xQEL.asp?xR=DVWebMainControl&xL=ENGB&WebCylinderType=Rotary'
  + '&SenderServiceName=DVWebCylSelection&CylPartNo=1560102&MassLoad_In=0&JMassLoad_In=0.001&Time_In=1';

async function sizeAndSimulate(p, page, drive, valveFamily) {
  await p.goto(env.url(page));
  await h.expectText(p, 'h1', 'Sizing result');
  const parts = await h.texts(p, '.sizing-components td.partno');
  assert.equal(parts[0], drive);
  assert.ok(parts.some((no) => no.startsWith(valveFamily)), `a default valve is chosen: ${parts}`);
  assert.equal(await p.locator('.sizing-results').count(), 0);

  await p.click('#simulate');
  await p.locator('#result-TotalPosTime').waitFor();
  const time = parseFloat(await p.locator('#result-TotalPosTime').textContent());
  assert.ok(time > 0 && time < 5, `travel time ${time} s`);
  // The same drive was simulated.
  assert.equal((await h.texts(p, '.sizing-components td.partno'))[0], drive);
  return time;
}

test('a single-acting cylinder is sized and simulated to its result', env.pageTest(async (p) => {
  // A 3/2 valve drives the spring-return cylinder.
  await sizeAndSimulate(p, singlePage, '1540101', '26102');
}));

test('a rotary drive is sized and simulated to its result', env.pageTest(async (p) => {
  await sizeAndSimulate(p, rotaryPage, '1560102', '2610');
}));

test('a single-acting cylinder is sized from the sizing entry, every field named', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/'));
  await Promise.all([p.waitForNavigation(), p.locator('.site-nav a.nav-sizing').click()]);
  await p.getByLabel('Single-acting cylinder').check();
  await Promise.all([p.waitForNavigation(), p.click('#sizing-accept')]);
  await h.expectText(p, 'h1', 'System parameters of the drive');
  const labels = (await h.texts(p, 'main label')).filter((l) => /~[A-Za-z]/.test(l));
  assert.deepEqual(labels, [], 'labels left as text keys');
  assert.ok(await p.getByLabel(/^Mounting angle/).isVisible());
  await p.fill('#Mass', '2');
  await Promise.all([p.waitForNavigation(), p.click('#continue')]);
  await h.expectText(p, 'h1', 'Cylinder selection');
  // The chosen drive comes back with the parameters, and goes on to its sizing.
  await Promise.all([p.waitForNavigation(), p.locator('#cylinder-list tbody tr').first().getByRole('button').click()]);
  const drive = (await p.getAttribute('#chosen-cylinder', 'data-entry')).split(';')[0];
  await Promise.all([p.waitForNavigation(), p.click('#continue')]);
  await h.expectText(p, 'h1', 'Sizing result');
  assert.equal((await h.texts(p, '.sizing-components td.partno'))[0], drive);
}));

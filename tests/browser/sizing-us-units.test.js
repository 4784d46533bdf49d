// Sizing with US units set, in a real browser: the main page and the result
// page after "Simulate" show psi, lb and ft; each field takes the limit it
// shows and refuses one digit past it, naming the range in its own unit; the
// system-parameter page does the same with its own fields.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

// Every session of this installation reads US units (the guest's profile).
const env = h.suite({
  server: () => h.startServer({ prepare: (root) => h.setProfileValues(root, 0, { sysUnitsUseUsInsteadOfSi: '1' }) }),
});

// RZ-20-100-A (10 bar at most) moving 3 kg 100 mm in 1 s, components proposed.
const mainPage = '/xQEL/xQEL.asp?xR=DVWebMainControl&xL=ENGB&WebCylinderType=Double'
  + '&SenderServiceName=DVWebCylSelection&CylPartNo=1530105&Stroke_In=0.1&Time_In=1&MassLoad_In=3';

async function units(p) {
  const out = {};
  for (const id of ['Pressure', 'Mass', 'TubeLength1']) {
    out[id] = (await p.locator(`label[for=${id}] .unit`).textContent()).trim();
  }
  return out;
}

test('the main page and the result page show psi, lb and ft before and after "Simulate"', env.pageTest(async (p) => {
  await p.goto(env.url(mainPage));
  assert.deepEqual(await units(p), { Pressure: 'psi', Mass: 'lb', TubeLength1: 'ft' });
  // 6 bar and 3 kg with the units table's factors.
  await h.expectValue(p, '#Pressure', '87.0235');
  await h.expectValue(p, '#Mass', '6.61386');
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.deepEqual(await units(p), { Pressure: 'psi', Mass: 'lb', TubeLength1: 'ft' });
  await h.expectValue(p, '#Pressure', '87.0235');
  await h.expectValue(p, '#Mass', '6.61386');
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.deepEqual(await units(p), { Pressure: 'psi', Mass: 'lb', TubeLength1: 'ft' });
}));

test('each field takes the limit it shows and refuses one digit past it, in its unit', env.pageTest(async (p) => {
  // The drive's own 10 bar: 145.039 psi; 3 bar: 43.5117 psi; 0.1 and 20 m: 0.328084 and 65.6168 ft.
  const cases = [
    ['Pressure', '145.039', '145.04', 'The operating pressure must lie between 43.5117 and 145.039 psi.'],
    ['Pressure', '43.5117', '43.5116', 'The operating pressure must lie between 43.5117 and 145.039 psi.'],
    ['TubeLength1', '65.6168', '65.6169', 'between 0.328084 and 65.6168 ft.'],
    ['TubeLength1', '0.328084', '0.328083', 'between 0.328084 and 65.6168 ft.'],
  ];
  for (const [field, limit, past, says] of cases) {
    await p.goto(env.url(mainPage));
    await p.fill(`#${field}`, past);
    await p.click('#simulate');
    const message = await h.text(p, `#${field}-error`);
    assert.ok(message.endsWith(says), `${field} ${past}: ${message}`);
    await p.fill(`#${field}`, limit);
    await h.navigation(p, () => p.click('#simulate'));
    await p.locator('#result-TotalPosTime').waitFor();
    assert.equal(await p.locator('.form-message.error').count(), 0, `${field} ${limit}`);
    await h.expectValue(p, `#${field}`, limit);
  }
}));

test('the system-parameter page takes its shown maxima and sends them on as its limits', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/xQEL.asp?xR=DVWebSysParameter&xL=ENGB&WebCylinderType=Double&DVTreeNodeID=N_010101'));
  assert.ok((await p.locator('label[for=Pressure]').textContent()).trim().endsWith('(psi)'));
  assert.ok((await p.locator('#Mass-range').textContent()).includes('44092.4'));
  await p.fill('#Mass', '44092.5');
  await p.fill('#Mass', '44092.5');
  await p.locator('#Mass').dispatchEvent('input');
  assert.equal(await p.locator('#Mass').getAttribute('aria-invalid'), 'true');
  await p.fill('#Mass', '44092.4');
  assert.equal(await p.locator('#Mass').getAttribute('aria-invalid'), 'false');
  assert.equal(await p.inputValue('input[name=xQELSpinEdit_MassValue]'), String(44092.4 * 0.4535927083333333));
  await p.fill('#TubeLength1', '65.6168');
  assert.equal(await p.inputValue('input[name=xQELSpinEdit_TubeLength1Value]'), '20');
  await p.fill('#Pressure', '174.047');
  assert.equal(await p.inputValue('input[name=xQELSpinEdit_PressureValue]'), '1200000');
}));

// The separator page keeps its distances in mm whatever the unit system: at
// L = 28.8 mm, the RQM-22-30's own distance, its dynamic loads are 0 %, typed
// with the decimal mark of English and of German.
test('the separator at its own distance L shows 0 % in English and German', env.pageTest(async (p) => {
  for (const [language, typed] of [['ENGB', '28.8'], ['DE', '28,8']]) {
    await p.goto(env.url(`/xQEL/engineering/separator.html?xL=${language}`));
    await h.calculatorReady(p);
    await p.fill('#Abstand_L', typed);
    await p.click('form.calc-form button[type=submit]');
    const row = p.locator('#calc-result tr', { hasText: 'RQM-22-30' });
    await row.waitFor();
    const cells = await row.locator('td').allTextContents();
    assert.deepEqual(cells.slice(3, 5), ['0 %', '0 %'], `${language}: ${cells}`);
  }
}));

test('a field left as shown sends the case itself, so that US units size as SI does', env.pageTest(async (p) => {
  // 4 bar is shown as 58.0156 psi, and went back as its rounding, 399999.7 Pa.
  const exact = { Pressure_In: 400000, MassLoad_In: 3, TubeLength1: 1, TubeLength2: 1 };
  const si = `${mainPage.replace('MassLoad_In=3', 'MassLoad_In=3&Pressure_In=400000')}`;
  await p.goto(env.url(si));
  await h.expectValue(p, '#Pressure', '58.0156');
  const figures = async () => {
    const out = {};
    for (const id of ['TotalPosTime', 'EmpactSpeed', 'MaxSpeed', 'AirConsumption']) {
      out[id] = (await p.locator(`#result-${id}`).textContent()).trim();
    }
    return out;
  };
  const sent = () => Object.fromEntries(Object.keys(exact).map((k) => [k, Number(new URL(p.url()).searchParams.get(k))]));
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.deepEqual(sent(), exact);
  const first = await figures();
  // Again from the result page, the field typed over with what it shows.
  await p.fill('#Pressure', '58.0156');
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.deepEqual(sent(), exact);
  assert.deepEqual(await figures(), first);
  // The same case as an SI user's page sends it: the same figures.
  const direct = await p.context().request.get(p.url());
  const body = await direct.text();
  for (const [id, shown] of Object.entries(first)) {
    assert.ok(body.includes(`id="result-${id}">${shown}<`), `${id} ${shown}`);
  }
  // A value typed is converted from the unit the field shows.
  await p.fill('#Pressure', '60');
  await h.navigation(p, () => p.click('#simulate'));
  await p.locator('#result-TotalPosTime').waitFor();
  assert.equal(Number(new URL(p.url()).searchParams.get('Pressure_In')), 60 * 6894.692128938946);
}));

// Sizing a single-acting cylinder in a real browser, as a user does it: from
// the main screen's header "Sizing", the drive kind, the system parameters,
// the cylinder list of the EZ series, the sizing result, its simulation, the
// report, the diagram and the parts list, in English on a desktop and in
// German on a phone; and a case no cylinder fits names the limit that rules
// them out.
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const words = {
  ENGB: { start: '/xQEL/', syspar: 'System parameters of the drive', list: 'Cylinder selection',
    result: 'Sizing result', diagram: 'Position and speed over time', parts: 'Parts list', time: 'Time (s)',
    speed: 'Speed', mark: '.' },
  DE: { start: '/xQEL/xQEL.asp?xL=DE', syspar: 'Systemparameter des Antriebs', list: 'Zylinderauswahl',
    result: 'Ergebnis der Auslegung', diagram: 'Position und Geschwindigkeit über der Zeit', parts: 'Stückliste',
    time: 'Zeit (s)', speed: 'Geschwindigkeit', mark: ',' },
};

// No text key may reach the user.
async function assertNoRawKeys(p, where) {
  const text = await p.locator('body').innerText();
  assert.doesNotMatch(text, /~[A-Za-z][A-Za-z0-9_]+/, `a text key is shown on the ${where}`);
}

// From the main screen to the filled system parameters of a pushing cylinder.
async function systemParameters(p, lang, { stroke, mass }) {
  const w = words[lang];
  await p.goto(env.url(w.start));
  await Promise.all([p.waitForNavigation(), p.locator('.site-nav a.nav-sizing').click()]);
  await p.locator('input[type=radio][value=Single]').check();
  await Promise.all([p.waitForNavigation(), p.click('#sizing-accept')]);
  await h.expectText(p, 'h1', w.syspar);
  await assertNoRawKeys(p, 'system parameters');
  // The ranges read with the user's decimal mark.
  assert.equal(await h.text(p, '#Time-range'), `0${w.mark}1 … 40`);
  assert.equal(await h.text(p, '#Stroke-range'), '1 … 5000');
  await p.fill('#Stroke', stroke);
  await p.fill('#Mass', mass);
  // A number typed with the user's decimal mark.
  await p.fill('#TubeLength2', `0${w.mark}5`);
  await p.check('#CKDrueckend');
  await Promise.all([p.waitForNavigation(), p.click('#continue')]);
  await h.expectText(p, 'h1', w.list);
  await assertNoRawKeys(p, 'cylinder selection');
}

// The text of a PDF through pdftotext; null where poppler is not installed.
function pdfText(bytes) {
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'xqel-report-')), 'report.pdf');
  fs.writeFileSync(file, bytes);
  try {
    return execFileSync('pdftotext', ['-layout', file, '-']).toString();
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw e;
  } finally {
    fs.rmSync(path.dirname(file), { recursive: true, force: true });
  }
}

// A page that a button opens in a tab of its own.
async function opened(p, selector) {
  const [tab] = await Promise.all([p.context().waitForEvent('page'), p.click(selector)]);
  await tab.waitForLoadState('domcontentloaded');
  return tab;
}

async function sizeThrough(p, lang, width, t) {
  const w = words[lang];
  await p.setViewportSize({ width, height: 900 });
  await systemParameters(p, lang, { stroke: '25', mass: '1' });

  // Pushing EZ cylinders of the wanted stroke.
  const rows = await p.locator('#cylinder-list tbody tr').evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.cells).map((td) => td.textContent.trim())));
  assert.ok(rows.length >= 5, `${rows.length} cylinders`);
  for (const r of rows) {
    assert.match(r[1], /^EZ-\d+-25-D$/);
    assert.equal(r[3], '25');
  }

  // The chosen cylinder comes back with its designation and its stroke fixed.
  await Promise.all([p.waitForNavigation(), p.locator('#cylinder-list tbody tr').first().getByRole('button').click()]);
  await h.expectText(p, 'h1', w.syspar);
  const designation = await h.text(p, '#chosen-cylinder');
  assert.equal(designation, rows[0][1]);
  const partNo = (await p.getAttribute('#chosen-cylinder', 'data-entry')).split(';')[0];
  assert.equal(partNo, rows[0][0]);

  await Promise.all([p.waitForNavigation(), p.click('#continue')]);
  await h.expectText(p, 'h1', w.result);
  const cylinder = p.locator('.sizing-components tbody tr').first();
  assert.deepEqual((await cylinder.locator('td').allTextContents()).slice(0, 2), [designation, partNo]);
  assert.equal(await h.text(p, '#case-stroke'), '25 mm');
  assert.equal(await h.text(p, '#case-time'), `0${w.mark}2 s`);
  await assertNoRawKeys(p, 'sizing result');

  await p.click('#simulate');
  await p.locator('#result-TotalPosTime').waitFor();
  const time = await h.text(p, '#result-TotalPosTime');
  assert.match(time, new RegExp(`^\\d+\\${w.mark}\\d{3} s$`));
  assert.ok(Number(time.replace(',', '.').split(' ')[0]) > 0.05);
  await assertNoRawKeys(p, 'simulation result');
  // The page's script shows the case's numbers with the user's mark.
  await h.expectValue(p, '#TubeLength2', `0${w.mark}5`);

  const chosen = await h.texts(p, '.sizing-components td.partno');
  const form = async () => p.locator('#sizing-form input').evaluateAll((inputs) =>
    inputs.filter((i) => i.name !== 'SenderServiceName').map((i) => `${i.name}=${i.value}`));
  const entered = await form();

  // The report is a PDF of the case, its numbers with the user's decimal mark.
  const pdf = await p.evaluate(async () => {
    const form = document.querySelector('#sizing-report-form');
    const res = await fetch(form.action + '?' + new URLSearchParams(new FormData(form)));
    return { type: res.headers.get('content-type'), bytes: Array.from(new Uint8Array(await res.arrayBuffer())) };
  });
  assert.match(pdf.type, /application\/pdf/);
  const report = pdfText(Buffer.from(pdf.bytes));
  if (report === null) {
    t.diagnostic('pdftotext is not installed: the report is checked as a PDF only');
    assert.equal(Buffer.from(pdf.bytes).subarray(0, 5).toString(), '%PDF-');
  } else {
    const stroke = report.match(/(\d+[.,]\d+) m\b/);
    assert.ok(stroke, report);
    assert.equal(stroke[1], `0${w.mark}025`);
    assert.match(report, new RegExp(`${time.split(' ')[0]} s`));
    assert.doesNotMatch(report, /~[A-Za-z]/);
  }

  // The diagram: the request's language, its decimal mark, within the screen.
  const diagram = await opened(p, '#sizing-diagram');
  await diagram.setViewportSize({ width, height: 900 });
  await h.expectText(diagram, 'h1', w.diagram);
  const labels = await diagram.locator('svg text').allTextContents();
  assert.ok(labels.includes(w.time), labels.join('|'));
  assert.ok(labels.some((l) => l.includes(w.mark) && /\d/.test(l)), labels.join('|'));
  assert.ok(!labels.some((l) => /\d[.,]\d/.test(l) && !l.includes(w.mark)), labels.join('|'));
  assert.ok((await diagram.locator('figcaption').innerText()).includes(w.speed));
  const box = await diagram.locator('svg').boundingBox();
  assert.ok(box.x >= 0 && box.x + box.width <= width, `diagram ${box.x}+${box.width} on ${width} px`);
  await assertNoRawKeys(diagram, 'diagram');
  await diagram.close();

  // The parts list holds every chosen component, the cylinder first with its
  // catalogue designation, and fits the screen.
  const parts = await opened(p, '#sizing-parts');
  await parts.setViewportSize({ width, height: 900 });
  await h.expectText(parts, 'h1', w.parts);
  const first = await parts.locator('table.parts-list tbody tr').first().locator('td').allTextContents();
  assert.ok(first.includes(partNo), first.join('|'));
  assert.ok(first.some((t) => /EZ/.test(t) && /(pushing|drückend)/.test(t)), first.join('|'));
  const listed = await h.texts(parts, 'table.parts-list tbody tr td:nth-child(4)');
  assert.deepEqual([...listed].sort(), [...chosen].sort());
  const pageWidth = await parts.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(pageWidth <= width, `the parts list is ${pageWidth} px wide on ${width} px`);
  await assertNoRawKeys(parts, 'parts list');

  // Back to the result: the case comes back whole (but for the cylinder
  // page's entry, which would skip the cylinder list).
  await h.navigation(parts, () => parts.locator('nav.sizing-nav button[value=DVWebMainControl]').click());
  await h.expectText(parts, 'h1', w.result);
  assert.deepEqual(await h.texts(parts, '.sizing-components td.partno'), chosen);
  const back = await parts.locator('#sizing-form input').evaluateAll((inputs) =>
    inputs.filter((i) => i.name !== 'SenderServiceName').map((i) => `${i.name}=${i.value}`));
  assert.deepEqual(back.filter((u) => !u.startsWith('DVCylPartNo=')), entered.filter((u) => !u.startsWith('DVCylPartNo=')));
  await parts.close();
}

test('a single-acting cylinder is sized from the header through to its outputs (English, desktop)',
  env.pageTest(async (p, t) => { await sizeThrough(p, 'ENGB', 1280, t); }));

test('a single-acting cylinder is sized from the header through to its outputs (German, phone)',
  env.pageTest(async (p, t) => { await sizeThrough(p, 'DE', 390, t); }));

test('when no cylinder fits, the list names the limit that rules them out', env.pageTest(async (p) => {
  // A stroke above the series' longest pushing stroke.
  await systemParameters(p, 'ENGB', { stroke: '200', mass: '20' });
  await h.expectText(p, '#record-count', /: 0$/);
  assert.equal(await p.getAttribute('#no-fit', 'data-reason'), '~NoFitStroke');
  assert.equal(await h.text(p, '#no-fit'),
    'The stroke of 200 mm is longer than the longest stroke of these cylinders, 100 mm.');

  // A load beyond the air force of the largest bore, in German with its decimal mark.
  await systemParameters(p, 'DE', { stroke: '25', mass: '2000' });
  assert.equal(await p.getAttribute('#no-fit', 'data-reason'), '~NoFitForce');
  assert.match(await h.text(p, '#no-fit'), /^Die Last braucht eine Luftkraft von 2892,3 N; der größte dieser Zylinder bringt bei diesem Druck 1103 N\./);
}));

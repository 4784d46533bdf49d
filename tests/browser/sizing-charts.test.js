// The sizing's diagram page and parts list in a real browser: the diagram of
// a sample drive's stroke with its turned axis captions, and the parts list
// with its rows, basket actions and its PDF.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

const drive = new URLSearchParams({
  WebCylinderType: 'Double', CylPartNo: '1530105', ValvePartNo: '2610102', SilencerPartNo: '2640102',
  Tube1PartNo: '3820102', Tube2PartNo: '3820102', Tube2FittingL: '3710111', Tube2FittingR: '3710111',
  Pressure_In: '600000', MassLoad_In: '2', Stroke_In: '0.1', Time_In: '1', TubeLength1: '1', TubeLength2: '1',
  Direction: '1',
}).toString();

test('the diagram page draws position and speed of the stroke', env.pageTest(async (p) => {
  await p.goto(env.url(`/xQEL/xQEL.asp?xR=DVWebDiagram&xL=ENGB&${drive}`));
  await h.expectText(p, 'h1', 'Position and speed over time');
  const lines = await p.locator('svg polyline').evaluateAll((ps) =>
    ps.map((l) => ({ stroke: l.getAttribute('stroke'), points: l.getAttribute('points').trim().split(/\s+/).length })));
  assert.deepEqual(lines.map((l) => l.stroke), ['#008080', '#FF0000']);
  assert.ok(lines[0].points > 10, `${lines[0].points} points`);
  // The captions of the vertical axes are pictures the page wrote.
  const pictures = await p.locator('svg image').evaluateAll((is) => is.map((i) => i.getAttribute('href')));
  assert.equal(pictures.length, 2);
  for (const src of pictures) {
    const res = await p.request.get(env.url(`/xQEL/${src}`));
    assert.equal(res.status(), 200, src);
    assert.equal((await res.body()).subarray(0, 3).toString(), 'GIF');
  }
  // Without a drive the page says so.
  await p.goto(env.url('/xQEL/xQEL.asp?xR=DVWebDiagram&xL=ENGB'));
  await h.expectText(p, '.form-message', 'No drive has been chosen yet, so there is no diagram.');
}));

test('the parts list shows the components and prints them', env.pageTest(async (p) => {
  await p.goto(env.url(`/xQEL/xQEL.asp?xR=DVWebPartsList&xL=ENGB&${drive}`));
  await h.expectText(p, 'h1', 'Parts list');
  const numbers = await h.texts(p, 'table.parts-list tbody tr td:nth-child(4)');
  assert.deepEqual(numbers, ['1530105', '3710111', '3820102', '3710111', '2610102', '2640102', '3820102']);
  assert.equal(await p.locator('table.parts-list .add-to-basket').count(), 7);
  const res = await p.request.get(env.url(`/xQEL/xQEL.asp?xR=DVWebPartsList&xL=ENGB&Print=Do&${drive}`));
  assert.equal(res.status(), 200);
  assert.match(res.headers()['content-type'], /application\/pdf/);
  assert.equal((await res.body()).subarray(0, 5).toString(), '%PDF-');
}));

// A drive sized and simulated on its result page: its parts list holds every
// component the page shows, each tube with its length, and the way back to
// the result keeps the case (the guided drive's guide loads too).
for (const [kind, cylinder, more] of [['Double', '1570101', ''], ['Guide', '1570801', '&Force3_X=5&Force3_LZ=0.1']]) {
  test(`the parts list of a sized ${kind} drive holds every component`, env.pageTest(async (p) => {
    await p.goto(env.url(`/xQEL/xQEL.asp?xR=DVWebMainControl&xL=ENGB&WebCylinderType=${kind}`
      + `&SenderServiceName=DVWebCylSelection&CylPartNo=${cylinder}&Stroke_In=0.2&Time_In=1&MassLoad_In=1${more}`));
    await h.expectText(p, 'h1', 'Sizing result');
    await p.fill('#TubeLength1', '1.5');
    // The fields read below are filled by the page's deferred script: wait for it.
    await h.navigation(p, () => p.click('#simulate'));
    await p.locator('#result-TotalPosTime').waitFor();
    const chosen = await h.texts(p, '.sizing-components td.partno');
    assert.equal(chosen[0], cylinder);
    const caseUnits = (page) => page.locator('#sizing-form input').evaluateAll((inputs) =>
      inputs.filter((i) => i.name !== 'SenderServiceName').map((i) => `${i.name}=${i.value}`));
    const entered = await caseUnits(p);
    if (more) assert.ok(entered.includes('Force3_X=5') && entered.includes('Force3_LZ=0.1'), entered.join('&'));
    const [parts] = await Promise.all([p.waitForEvent('popup'), p.click('#sizing-parts')]);
    await h.expectText(parts, 'h1', 'Parts list');
    const rows = await parts.locator('table.parts-list tbody tr').evaluateAll((trs) =>
      trs.map((tr) => ({ no: tr.cells[3].textContent.trim(), text: tr.cells[2].textContent.replace(/\s+/g, ' ').trim() })));
    assert.deepEqual(rows.map((r) => r.no).sort(), [...chosen].sort());
    for (const r of rows) assert.ok(r.text !== '' && !r.text.includes('~'), `${r.no}: ${r.text}`);
    // The supply tube and the tube to the cylinder, told apart by length.
    const tubes = rows.filter((r) => r.no.startsWith('382')).map((r) => r.text.replace(/^.*Length: /, ''));
    assert.deepEqual(tubes, ['1 m', '1.5 m']);
    await h.navigation(parts, () => parts.locator('nav.sizing-nav button[value=DVWebMainControl]').click());
    await h.expectText(parts, 'h1', 'Sizing result');
    assert.deepEqual(await h.texts(parts, '.sizing-components td.partno'), chosen);
    assert.deepEqual(await caseUnits(parts), entered);
    await parts.close();
  }));
}

// A sized configured cylinder goes from the parts list into the basket as it
// was sized, with its type code (and, of a variable stroke, its stroke), and
// keeps it in the basket's row, its print and the order's PDFs. The round
// cylinder has no price (on request); the tie-rod cylinder has a variable
// stroke and a price.
test('a configured cylinder reaches the basket and the order with its type code', env.pageTest(async (p) => {
  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1&xL=ENGB'));
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await Promise.all([p.waitForNavigation(), p.getByRole('button', { name: 'Log in' }).click()]);
  const cylinders = [
    { entry: '1570902;P;250', partNo: '1570902', type: 'RZLV-40-250-P', price: 'on request' },
    { entry: '1550201;P;250', partNo: '1550201', type: 'NZT-40-250-P', price: '346,56', stroke: '250' },
  ];
  for (const c of cylinders) {
    await p.goto(env.url('/xQEL/xQEL.asp?' + new URLSearchParams({
      xR: 'DVWebMainControl', xL: 'ENGB', WebCylinderType: 'Double', SenderServiceName: 'DVWebCylSelection',
      CylPartNo: c.entry, Stroke_In: '0.25', Time_In: '1', MassLoad_In: '5' })));
    await h.navigation(p, () => p.click('#simulate'));
    await p.locator('#result-TotalPosTime').waitFor();
    const [parts] = await Promise.all([p.waitForEvent('popup'), p.click('#sizing-parts')]);
    await h.expectText(parts, 'h1', 'Parts list');
    const row = parts.locator('table.parts-list tbody tr').first();
    assert.equal((await row.locator('td').nth(1).textContent()).trim(), c.type);
    const form = row.locator('form.add-to-basket');
    const sent = await form.evaluate((f) => Object.fromEntries(new FormData(f)));
    assert.equal(sent.DataPartNo_1, c.partNo);
    assert.equal(sent.DataID1_1, c.type);
    assert.equal(sent.DataXITEM_1, c.stroke || '');
    await h.navigation(parts, () => form.getByRole('button', { name: 'Add to basket' }).click());
    const added = parts.locator(`tr.basket-row[data-part-no="${c.partNo}"]`);
    await h.expectText(parts, `tr.basket-row[data-part-no="${c.partNo}"] .basket-type`, c.type);
    assert.equal((await added.locator('td.basket-row-total').textContent()).trim(), c.price);
    await parts.close();
  }

  await p.goto(env.url('/xQEL/xQEL.asp?xR=QEL3WebShopV1&xL=ENGB'));
  await p.locator('#basket-title').waitFor();
  assert.equal((await h.text(p, '#basket-total')).trim(), 'on request');
  const print = h.pdfText(await h.clickForPdf(p, () => p.locator('#basket-print-link').click()));
  await h.navigation(p, () => p.getByRole('link', { name: 'Order', exact: true }).click());
  await h.navigation(p, () => p.click('#order-next'));
  await h.expectText(p, 'h1', 'Order');
  const orderPdf = h.pdfText(await h.clickForPdf(p, () => p.click('#order-pdf')));
  const report = h.pdfText(await h.clickForPdf(p, () => p.click('#order-report')));
  // The report breaks a type code after a hyphen in its narrow column; the
  // text of the PDF then joins the lines without it.
  const unbroken = (text) => text.replace(/-/g, '');
  for (const [name, text, read] of [['basket print', print, String], ['order PDF', orderPdf, String],
    ['order report', report, unbroken]])
    for (const c of cylinders) assert.ok(read(text).includes(read(c.type)), `no ${c.type} in the ${name}:\n${text}`);
}));

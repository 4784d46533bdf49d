// What the two browser tests of number separators share: the case each pair
// of marks goes through, in every kind of answer that shows a number: the
// quick add's JSON look-up, the basket page and its XML answer, the basket
// print and the order report (PDF), the basket export (CSV), the calculators,
// a sizing form and numbers typed into them and into the property search.
// Each answer is valid and its number reads back.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { test } = require('node:test');
const h = require('./harness');

const NBSP = '\u00a0';

// A number shown with the thousands mark t and the decimal mark d.
function readBack(text, t, d) {
  const plain = text.split(t).join('').split(d).join('.');
  assert.match(plain, /^-?\d+(\.\d+)?$/, `"${text}" is no number with "${t}" and "${d}"`);
  return Number(plain);
}

// qpdf's check of a PDF: its exit code and what it says.
function qpdfCheck(body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'xqel-separators-'));
  try {
    const file = path.join(dir, 'file.pdf');
    fs.writeFileSync(file, body);
    const r = spawnSync('qpdf', ['--check', file], { encoding: 'utf8' });
    return { status: r.status, output: r.stdout + r.stderr };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The marks of the ANSI export: those Windows-1252 lacks give way to ones it holds.
const inCp1252 = (c) => c.codePointAt(0) < 0x100;
const ansiMarks = (t, d) => {
  const dd = inCp1252(d) ? d : (t === ',' ? '.' : ',');
  return { t: inCp1252(t) ? t : (dd === NBSP ? "'" : NBSP), d: dd };
};
// Anna's price of 3710101 is 7,06: 1500 of them cost 10 590,00.
const total = 10590;

// One test for each pair of marks, against the server of env.
function separatorTests(env, pairs) {
  const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);
  const logIn = (p) => h.logIn(p, env.url, 'Anna', 'anna');
  for (const { t, d } of pairs) {
    const name = `thousands "${t === NBSP ? 'no-break space' : t}", decimals "${d}"`;
    test(name, env.pageTest(async (p) => {
      await logIn(p);
      const set = await p.request.post(page(''), { form: { xR: 'QEL3WebProfileSettingsV1', Stored: 'true',
        sysThousandSeparator: t, sysDecimalSeparator: d } });
      assert.equal(set.status(), 200);

      // JSON: the quick add's look-up.
      const lookup = await p.request.get(page('xR=QEL3DatAddToBasketV1&JSONOnly=1&PartNo=3710101'));
      assert.equal(lookup.status(), 200, await lookup.text());
      const json = JSON.parse(await lookup.text());
      assert.deepEqual(json.loc, { xtsd: t, xdsd: d });

      // HTML: the basket, whose quick add takes the packing unit.
      await p.goto(page('xR=QEL3WebShopV1'));
      await p.fill('#add-partno', '3710101');
      await p.locator('#add-partno').blur();
      await h.expectValue(p, '#add-quantity', '10');
      await p.fill('#add-quantity', '1500');
      await h.navigation(p, () => p.locator('form.basket-add button[type=submit]').click());
      const shown = (await h.text(p, '#basket-total')).replace(/ EUR$/, '');
      assert.equal(readBack(shown, t, d), total);
      assert.equal(shown, `10${t}590${d}00`);

      // XML: the basket page's answer document.
      const xml = await (await p.request.get(page('xR=QEL3WebShopV1&xQEL_NoHTMLTransformation=1'))).text();
      const xmlOk = await p.evaluate((text) => !new DOMParser().parseFromString(text, 'application/xml')
        .querySelector('parsererror'), xml);
      assert.ok(xmlOk, 'the XML answer parses');
      const xmlTotal = await p.evaluate(([text, want]) => [...new DOMParser().parseFromString(text, 'application/xml')
        .querySelectorAll('*')].some((e) => [...e.attributes].some((a) => a.value === want)), [xml, shown]);
      assert.ok(xmlTotal, 'the XML answer holds the total');

      // PDF: the basket print and the order report. pdftotext reads a no-break space as a blank.
      const inPdf = shown.replace(NBSP, ' ');
      const print = await p.request.get(new URL(await p.getAttribute('#basket-print-link', 'href'), p.url()).href);
      assert.equal(qpdfCheck(await print.body()).status, 0);
      const printText = h.pdfText(await print.body());
      assert.ok(printText.includes(`Total: ${inPdf} EUR`), 'the print holds the total');
      assert.ok(printText.includes(`7${d}06 EUR`), 'the price per unit carries its currency');

      // CSV: the export (in the ANSI code page the sample's settings choose).
      const csv = await p.request.get(new URL(await p.getAttribute('#basket-export-link', 'href'), p.url()).href);
      const lines = (await csv.body()).toString('latin1').split('\r\n');
      const cells = (line) => line.split(';').map((c) => c.replace(/^"|"$/g, ''));
      const column = cells(lines[0]).indexOf('Total price');
      const ansi = ansiMarks(t, d);
      assert.equal(readBack(cells(lines[1])[column], ansi.t, ansi.d), total);

      await p.goto(page('xR=QEL3WebShopOrderInformationV1'));
      await h.navigation(p, () => p.click('#order-next'));
      const fields = await p.locator('#order-report').evaluate((b) => Object.fromEntries(new FormData(b.form)));
      const report = await p.request.post(page(''), { form: fields });
      assert.equal(qpdfCheck(await report.body()).status, 0);
      assert.ok(h.pdfText(await report.body()).includes(`Total ${inPdf} EUR`), 'the report holds the total');

      // The calculators and a sizing form show decimals with the mark, and a
      // number typed with it reads as the user meant it.
      await p.goto(page('xR=QEL3WebEngineeringFriction'));
      assert.ok((await h.texts(p, 'td')).includes(`0${d}55`));
      // ½ · 5 kg · (0.8 m/s)² = 1.6 J of kinetic energy per stroke.
      await p.goto(env.url('/xQEL/engineering/shockabsorber.html'));
      await h.calculatorReady(p);
      assert.equal(await p.inputValue('#StrokesPerSecond'), `0${d}5`);
      await p.fill('#Mass', '5');
      await p.fill('#ImpactVelocity', `0${d}8`);
      await p.click('form.calc-form button[type=submit]');
      await p.locator('#calc-result table').waitFor();
      assert.equal(await p.locator('#calc-result tbody tr:first-child td:nth-child(6)').textContent(), `1${d}6`);
      // A cube of 10 × 10 × 2.5 mm holds 0.25 cm³.
      await p.goto(page('xR=QEL3WebEngineeringMas'));
      for (const [field, value] of [['#seI1', '10'], ['#seI2', '10'], ['#seI3', `2${d}5`]]) await p.fill(field, value);
      await p.click('#calculate');
      assert.equal(await p.locator('#volume').textContent(), `0${d}25`);
      await h.navigation(p, () => p.click('form.mass-form button[type=submit]'));
      const printed = (await p.locator('dl.mass-print').textContent()).replace(/\s+/g, ' ');
      assert.ok(printed.includes(`2${d}5 mm`) && printed.includes(`0${d}25 cm³`), printed);
      await p.goto(page('xR=DVWebSysParameter&WebCylinderType=Single'));
      assert.equal(await h.text(p, '#Time-range'), `0${d}1 … 40`);
      await p.fill('#Time', `2${d}5`);
      assert.equal(await p.getAttribute('#Time', 'aria-invalid'), 'false');
      assert.equal(await p.inputValue('input[type=hidden][name=xQELSpinEdit_TimeValue]'), '2.5');

      // A number typed with the marks reads as the user meant it.
      await p.goto(page('xR=QEL3WebPropertySearchV1&PropertySearchNodeId=2'));
      await p.fill('#ps-PS_BORE', `<= 1${t}000`);
      await h.navigation(p, () => p.click('.ps-number[data-feature="PS_BORE"] button[type=submit]'));
      assert.equal(await h.text(p, '#ps-summary'), `Piston diameter: <= 1${t}000 mm`);
      assert.equal(await h.text(p, '#ps-count'), '8');
    }));
  }
}

module.exports = { NBSP, separatorTests };

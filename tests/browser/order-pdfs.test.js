// The PDFs of Anna's German order road, each opened by clicking: the basket
// print, the order as PDF, the order report and the fax form. Long names and
// German compound words, typed into the order form or read from the
// catalogue, come back from pdftotext whole, or broken at the end of a line
// where the word alone is wider than its room (a word may break after its
// hyphen), and qpdf finds nothing wrong with the files.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const page = (query) => env.url(`/xQEL/xQEL.asp?${query}`);

const COMPANY = 'Maschinenbau Vogt GmbH & Co. KG Zweigniederlassung Süd';
const REMARKS = 'Anlieferung ausschließlich werktags, Kolbenstangenverlängerungen separat verpacken';
const DESIGNATION = 'Gerade Steckverschraubung, Schlauch-Ø 4 mm, Gewinde M5';
const HEADINGS = ['Teilenummer', 'Meine Teilenummer', 'Ihr Preis pro Einheit'];

// What each document must hold whole.
const DOCUMENTS = {
  'basket print': [DESIGNATION, ...HEADINGS],
  'order as PDF': [COMPANY, REMARKS, DESIGNATION, ...HEADINGS],
  'order report': [COMPANY, REMARKS, DESIGNATION, ...HEADINGS],
  'fax form': [COMPANY, REMARKS, DESIGNATION, ...HEADINGS],
};

// The words pdftotext reads from the file, after qpdf's check of it.
function pdfWords(body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'xqel-order-pdf-'));
  try {
    const file = path.join(dir, 'file.pdf');
    fs.writeFileSync(file, body);
    const check = spawnSync('qpdf', ['--check', file], { encoding: 'utf8' });
    if (!check.error) assert.equal(check.status, 0, `qpdf --check: ${check.stdout}${check.stderr}`);
    const text = spawnSync('pdftotext', ['-enc', 'UTF-8', file, '-'], { encoding: 'utf8' });
    assert.equal(text.status, 0, `pdftotext: ${text.stderr}`);
    assert.equal(text.stderr, '', 'pdftotext warns');
    return text.stdout.split(/\s+/).filter((w) => w !== '');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Every word of every text is held by a word read, split after its hyphens
// as a line may break there, or by two words read one after the other where
// a word too wide for its room goes on in the next line; a word held by
// neither was cut.
function assertWhole(name, body) {
  const read = pdfWords(body);
  const held = (piece) =>
    read.some((w, i) => w.includes(piece) || (i + 1 < read.length && (w + read[i + 1]).includes(piece)));
  for (const text of DOCUMENTS[name])
    for (const word of text.split(' '))
      for (const piece of word.split(/(?<=-)/))
        assert.ok(held(piece), `"${piece}" of "${text}" is lost in the ${name}:\n${read.join(' ')}`);
}

test('every text of the order\'s PDFs stays whole', env.pageTest(async (p) => {
  await p.goto(page('xR=QEL3WebLoginV1'));
  await p.getByLabel('User name').fill('Anna');
  await p.getByLabel('Password').fill('anna');
  await h.navigation(p, () => p.getByRole('button', { name: 'Log in' }).click());
  await p.goto(page('xR=QEL3WebShopV1&xL=DE'));
  await p.locator('#add-partno').fill('3710101');
  await p.locator('#add-quantity').fill('10');
  await h.navigation(p, () => p.locator('form.basket-add button[type=submit]').click());
  await p.locator('tr.basket-row[data-part-no="3710101"]').waitFor();

  assertWhole('basket print', await h.clickForPdf(p, () => p.locator('#basket-print-link').click()));

  await h.navigation(p, () => p.locator('#basket-order-link').click());
  await p.locator('#shpBillingCompanyName').fill(COMPANY);
  await p.locator('#remarks').fill(REMARKS);
  await h.navigation(p, () => p.click('#order-next'));
  assertWhole('order as PDF', await h.clickForPdf(p, () => p.click('#order-pdf')));
  assertWhole('order report', await h.clickForPdf(p, () => p.click('#order-report')));

  await h.navigation(p, () => p.click('#order-send'));
  await h.navigation(p, () => p.locator('table.order-receivers input[name=option][value=fax] ~ button').first().click());
  assertWhole('fax form', await h.clickForPdf(p, () => p.click('#order-fax-pdf')));
}));

// The pages' reading of a typed number (www/js/typed-number.js) against the
// table the basket's reading is tested with (tests/support/typed-numbers.txt):
// one text, one number or none, on the page as in the basket. No browser.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const { read, pointText } = require('../../sample/install/www/js/typed-number.js');
const { rows } = require('./typed-numbers');

test('every text of the table reads as the basket reads it', () => {
  assert.ok(rows.length > 50);
  for (const r of rows) {
    const where = `"${r.text.slice(0, 20)}" with "${r.thousand}" and "${r.decimal}"`;
    assert.equal(read(r.text, r.thousand, r.decimal), r.number, where);
  }
});

test('a number read goes to the services in the point form, without exponent or grouping', () => {
  const cases = [[1500, '1500'], [1.5, '1.5'], [1012.5, '1012.5'], [1e-7, '0.0000001'], [1e9, '1000000000'],
    [-0.5, '-0.5']];
  for (const [value, text] of cases) assert.equal(pointText(value), text, String(value));
});

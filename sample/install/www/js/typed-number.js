// A number typed on a page, read as the basket reads a typed stroke
// (support/StrokeReading.h, ReadStrokeNumber): with the user's marks, its
// digits grouped in threes by the thousands mark, at most one decimal mark
// and a sign in front; else in the point form of number fields ("55.0",
// "1e2"). The whole text, blanks around it aside. Anything else is no
// number: a mark alone, "5 5", a group that is not three digits ("1,5" with a
// thousands comma), so no text is ever read at a thousandth of what it says.
(function (root) {
  'use strict';
  const BLANKS = /^[ \t\r\n\v\f]+|[ \t\r\n\v\f]+$/g;
  const POINT_FORM = /^-?\d+(\.\d+)?([eE][+-]?\d+)?$/;
  const isDigit = (c) => c !== undefined && c >= '0' && c <= '9';

  // The text's characters read with the marks (each its first character,
  // none when empty): the number, or null.
  function withMarks(chars, thousand, decimal) {
    let digitSeen = false, signSeen = false, decimalSeen = false, groupingSeen = false;
    let kept = '', keptDigits = 0, firstIsDigit = false, firstDigit = '';
    // Exactly three digits follow the character at i.
    const groupFollows = (i) => isDigit(chars[i + 1]) && isDigit(chars[i + 2]) && isDigit(chars[i + 3]) &&
      !isDigit(chars[i + 4]);
    for (let i = 0; i < chars.length; i++) {
      const c = chars[i];
      // A blank that is the thousands mark groups digits where a group can
      // stand; any other blank ends the number before the text's end.
      const blankGroups = c === ' ' && thousand === ' ' && digitSeen && !decimalSeen &&
        (groupingSeen || (keptDigits <= 3 && !(firstIsDigit && firstDigit === '0'))) && groupFollows(i);
      if (c === ' ' && !blankGroups) return null;
      if (isDigit(c)) {
        if (!digitSeen && kept === '') {
          firstIsDigit = true;
          firstDigit = c;
        }
        digitSeen = true;
        if (!decimalSeen && !groupingSeen) keptDigits++;
        kept += c;
      } else if (c === '+' || c === '-') {
        if (digitSeen || signSeen || decimalSeen || groupingSeen) return null;
        signSeen = true;
        kept += c;
      } else if (c === decimal) {
        if (decimalSeen) return null;
        decimalSeen = true;
        kept += '.';
      } else if (c === thousand) {
        if (!digitSeen || decimalSeen) return null;
        if (!groupingSeen && (keptDigits < 1 || keptDigits > 3 || (firstIsDigit && firstDigit === '0'))) return null;
        if (!groupFollows(i)) return null;
        groupingSeen = true;
      } else {
        return null;
      }
    }
    return digitSeen ? number(kept) : null;
  }

  // The number of a text of digits, a point and an exponent, or null where it
  // is none a double holds (too large, or so small that it would read 0).
  function number(text) {
    const v = Number(text);
    if (!Number.isFinite(v) || (v === 0 && /[1-9]/.test(text.split(/[eE]/)[0]))) return null;
    return v;
  }

  // The number a text says with the user's thousands and decimal marks, or null.
  function read(text, thousand, decimal) {
    const t = String(text).replace(BLANKS, '');
    if (t === '') return null;
    const first = (mark) => Array.from(String(mark || ''))[0] || '';
    const v = withMarks(Array.from(t), first(thousand), first(decimal));
    if (v !== null) return v;
    return POINT_FORM.test(t) ? number(t) : null;
  }

  // A number in the point form the services read: no grouping and no
  // exponent ("1500", "0.0000001"), as many digits as it needs.
  function pointText(value) {
    return value.toLocaleString('en-US', { useGrouping: false, maximumFractionDigits: 20 });
  }

  root.xqelTypedNumber = { read, pointText };
  if (typeof module === 'object' && module.exports) module.exports = { read, pointText };
})(typeof window !== 'undefined' ? window : globalThis);

// The number fields of the sizing forms, checked in the page as the sizing
// services check them: what the user types is read as the basket reads a
// typed number (typed-number.js, loaded before this) with the marks the page
// shows numbers with, and a field refused for being no number or out of its
// range gets a message beside it that names it in the page's language,
// worded as the services' messages (the texts come with the page:
// data-msg-number and data-msg-range on the element holding the fields,
// data-field-name on the field), and data-field, the unit of the case the
// field holds. The page sends the number read in the point form.
window.xQELSizingFields = (function () {
  'use strict';

  // A Number text of the services (the case's values, a field's limits), read
  // as the services read it: an optional sign, digits with a point (a comma
  // stands for it in a text without one), an optional exponent. NaN for any
  // other text and for one whose value is no finite number of its own (1e400,
  // or 1e-400 read as 0), so that such a text is never taken as a number put
  // in its place.
  function number(text) {
    let t = String(text).trim();
    if (!t.includes('.')) t = t.replace(/,/g, '.');
    if (t.startsWith('+')) t = t.slice(1);
    if (!/^-?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t)) return NaN;
    const v = Number(t);
    if (!Number.isFinite(v) || (v === 0 && /[1-9]/.test(t.split(/[eE]/)[0]))) return NaN;
    return v;
  }

  // The element that carries the page's marks.
  function marked(input) {
    return input.closest('[data-decimal]');
  }

  // The decimal mark of the page's numbers (any single character).
  function mark(input) {
    const h = marked(input);
    return (h && h.dataset.decimal) || '.';
  }

  // The thousands mark a typed number is read with beside it.
  function thousand(input) {
    const h = marked(input);
    return (h && h.dataset.thousand) || (mark(input) === ',' ? '.' : ',');
  }

  // What the user typed in the field, read with the page's marks (digits
  // grouped in threes, one decimal mark), else in the point form; NaN for a
  // text that reading takes for no number ("1,5" beside a thousands comma,
  // "5 5", a mark alone), never a thousandth of what it says.
  function typed(input) {
    const v = window.xqelTypedNumber.read(input.value, thousand(input), mark(input));
    return v === null ? NaN : v;
  }

  // The value a field's text gives in another unit: NaN when it is no finite
  // number there either.
  function scaled(value, factor) {
    const v = value * factor;
    return Number.isFinite(v) && !(v === 0 && value !== 0) ? v : NaN;
  }

  function holder(input) {
    return input.closest('[data-msg-number]');
  }

  // A number in the shown unit with the page's decimal mark.
  function decimal(input, value) {
    return String(value).replace('.', mark(input));
  }

  function fill(pattern, values) {
    return pattern.replace(/\{(\w+)\}/g, (all, name) => (name in values ? values[name] : all));
  }

  // Why the field is refused: kind "number" (no finite number) or "range"
  // (outside range.min .. range.max range.unit, numbers as shown).
  function text(input, kind, range) {
    const h = holder(input);
    const values = Object.assign({ field: input.dataset.fieldName || '' }, range || {});
    return fill((h && (kind === 'range' ? h.dataset.msgRange : h.dataset.msgNumber)) || '{field}', values);
  }

  // Shows that beside the field; answers the text.
  function refuse(input, kind, range) {
    const message = text(input, kind, range);
    input.setAttribute('aria-invalid', 'true');
    let note = input.parentElement.querySelector('.form-message');
    if (!note) {
      note = document.createElement('p');
      note.className = 'form-message error';
      note.setAttribute('role', 'alert');
      note.id = input.id + '-error';
      input.parentElement.appendChild(note);
      input.setAttribute('aria-describedby', ((input.getAttribute('aria-describedby') || '') + ' ' + note.id).trim());
    }
    note.dataset.key = kind === 'range' ? '~InputErrRange' : '~InputErrNumber';
    note.dataset.field = input.dataset.field || '';
    note.textContent = message;
    return message;
  }

  function clear(input) {
    input.setAttribute('aria-invalid', 'false');
    const note = input.parentElement.querySelector('.form-message');
    if (!note) return;
    input.setAttribute('aria-describedby',
      (input.getAttribute('aria-describedby') || '').split(' ').filter((id) => id && id !== note.id).join(' '));
    note.remove();
  }

  return { number: number, typed: typed, scaled: scaled, mark: mark, decimal: decimal, text: text, refuse: refuse,
           clear: clear };
})();

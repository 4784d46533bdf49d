// The unit-aware number fields of the sizing pages: what the user types in
// the shown unit goes into the hidden field in the norm unit, and a text that
// is no number or lies outside the field's range keeps the form from being
// sent, with a message beside the field that names it (sizing-fields.js). A
// form marked data-autosubmit goes on by itself (its button does the same by hand).
// The variants page answers only the variants: the case of the cylinder
// list travels with its choice through the tab's session storage.
document.addEventListener('DOMContentLoaded', () => {
  const fieldCheck = window.xQELSizingFields;
  for (const input of document.querySelectorAll('input[data-norm]')) {
    const hidden = input.form && input.form.elements[input.dataset.norm];
    const min = Number(input.dataset.min), max = Number(input.dataset.max);
    // A value taken at a limit as the page shows it (rounded) goes on as the
    // limit itself, which the services take.
    const normMin = fieldCheck.number(input.dataset.normMin || ''), normMax = fieldCheck.number(input.dataset.normMax || '');
    const clamped = (norm) => Math.min(Number.isNaN(normMax) ? norm : normMax, Math.max(Number.isNaN(normMin) ? norm : normMin, norm));
    // Why the field's text cannot be sent ('' when it can); taken, it goes
    // into the hidden field when write is set.
    const check = (write) => {
      const v = fieldCheck.typed(input);
      const norm = fieldCheck.scaled(v, Number(input.dataset.factor));
      if (Number.isNaN(norm)) return 'number';
      if (v < min || v > max) return 'range';
      if (hidden && write) hidden.value = String(clamped(norm));
      return '';
    };
    const range = { min: fieldCheck.decimal(input, min), max: fieldCheck.decimal(input, max),
                    unit: input.dataset.unitSymbol || '' };
    const show = (kind) => (kind ? fieldCheck.refuse(input, kind, range) : fieldCheck.clear(input));
    const sync = (write) => {
      const kind = check(write);
      input.setCustomValidity(kind ? fieldCheck.text(input, kind, range) : '');
      input.setAttribute('aria-invalid', kind ? 'true' : 'false');
      // A message shown stays, with what is wrong now, until the field is mended.
      if (input.parentElement.querySelector('.form-message')) show(kind);
    };
    input.addEventListener('input', () => sync(true));
    // Sending the form shows why a field keeps it back, in the page's words
    // rather than the browser's.
    input.addEventListener('invalid', (event) => {
      event.preventDefault();
      show(check(false));
      const first = input.form && input.form.querySelector('input[data-norm][aria-invalid="true"]');
      if (first === input) input.focus();
    });
    // A text the sizing refused keeps the form from going on until it is
    // mended; what the page shows of a taken value (rounded) stays unsent.
    sync(false);
  }

  const caseKey = 'xQEL.sizing.case';
  for (const form of document.querySelectorAll('form')) {
    const target = form.elements.xR && form.elements.xR.value;
    if (target === 'DVWebCylConfig') {
      form.addEventListener('submit', () => {
        const fields = [];
        for (const el of form.querySelectorAll('input[type=hidden]'))
          if (!['xR', 'iCylPartNo', 'CylinderType'].includes(el.name)) fields.push([el.name, el.value]);
        sessionStorage.setItem(caseKey, JSON.stringify(fields));
      });
    }
    if (form.dataset.carryCase) {
      form.addEventListener('submit', () => {
        let fields = [];
        try { fields = JSON.parse(sessionStorage.getItem(caseKey) || '[]'); } catch (e) { fields = []; }
        for (const [name, value] of fields) {
          if (name === 'xR' || name === 'DVCylPartNo' || form.elements[name]) continue;
          const el = document.createElement('input');
          el.type = 'hidden';
          el.name = name;
          el.value = value;
          form.appendChild(el);
        }
      });
    }
  }
  for (const form of document.querySelectorAll('form[data-autosubmit]')) form.submit();
});

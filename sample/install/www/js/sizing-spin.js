// The unit-aware number fields of the sizing pages: what the user types in
// the shown unit goes into the hidden field in the norm unit, and a value
// outside the field's range keeps the form from being sent. A form marked
// data-autosubmit goes on by itself (its button does the same by hand).
// The variants page answers only the variants: the case of the cylinder
// list travels with its choice through the tab's session storage.
document.addEventListener('DOMContentLoaded', () => {
  for (const input of document.querySelectorAll('input[data-norm]')) {
    const hidden = input.form && input.form.elements[input.dataset.norm];
    const range = document.getElementById(input.getAttribute('aria-describedby') || '');
    const sync = () => {
      const text = input.value.trim().replace(',', '.');
      const v = Number(text);
      const ok = text !== '' && Number.isFinite(v) &&
                 v >= Number(input.dataset.min) && v <= Number(input.dataset.max);
      input.setAttribute('aria-invalid', ok ? 'false' : 'true');
      input.setCustomValidity(ok ? '' : (range ? range.textContent : 'out of range'));
      if (ok && hidden) hidden.value = String(v * Number(input.dataset.factor));
    };
    input.addEventListener('input', sync);
    // A text the sizing refused as no number keeps the form from going on until it is mended.
    const shownText = input.value.trim().replace(',', '.');
    if (shownText === '' || !Number.isFinite(Number(shownText))) sync();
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

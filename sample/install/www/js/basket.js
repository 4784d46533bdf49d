// The basket's quick add: once a part number is typed, its quantity field
// starts at the part's packing unit, steps by it and names the quantity unit,
// as the add forms of the catalogue's pages do. The part's units come from the
// add-to-basket dialog data (the form's data-lookup address). A quantity the
// user typed himself is kept. Without script the field starts at 1.
(() => {
  const form = document.querySelector('form.basket-add[data-lookup]');
  if (!form) return;
  const partNo = form.querySelector('[name="DataPartNo_1"]');
  const quantity = form.querySelector('[name="DataQuantity_1"]');
  const unit = document.getElementById(quantity.getAttribute('aria-describedby'));
  const note = document.createElement('span');  // the packing unit, where it is above 1
  note.className = 'packing-unit';
  note.id = `${unit.id}-packing`;
  let typed = false;   // the user set the quantity
  let shownFor = '';   // the part number the field is set for
  let pending = null;  // the look-up under way for shownFor

  quantity.addEventListener('input', () => { typed = true; });
  // Not while the user is in the field: a value set under the caret would
  // put what he types after it ("50100").
  quantity.addEventListener('blur', () => {
    if (!typed) quantity.value = quantity.min || '1';
  });

  function show(step, unitText) {
    quantity.min = String(step);
    quantity.step = String(step);
    if (!typed && document.activeElement !== quantity) quantity.value = String(step);
    unit.textContent = unitText;
    if (step > 1) {
      note.textContent = form.dataset.packingLabel + `${step} ${unitText}`.trim();
      (unit.closest('.quantity-with-unit') || unit).after(note);
      quantity.setAttribute('aria-describedby', `${unit.id} ${note.id}`);
    } else {
      note.remove();
      quantity.setAttribute('aria-describedby', unit.id);
    }
  }

  function lookUp() {
    const no = partNo.value.trim();
    if (no === shownFor) return pending || Promise.resolve();
    shownFor = no;
    if (!no) {
      show(1, '');
      pending = null;
      return Promise.resolve();
    }
    const request = fetch(form.dataset.lookup + encodeURIComponent(no), { credentials: 'same-origin' })
      .then((r) => (r.ok ? r.json() : null))
      .catch(() => null)
      .then((data) => {
        if (shownFor !== no) return;
        const part = ((data && data.parts) || []).find((p) => String(p.p).toUpperCase() === no.toUpperCase());
        const packing = Number(part && part.pu);
        show(Number.isInteger(packing) && packing >= 1 ? packing : 1, (part && part.put) || '');
      })
      .finally(() => { if (pending === request) pending = null; });
    pending = request;
    return request;
  }

  partNo.addEventListener('change', lookUp);
  // A part number typed and sent at once: the field is set for it first, and
  // the browser then checks the quantity against the packing unit.
  form.addEventListener('submit', (event) => {
    if (partNo.value.trim() === shownFor && !pending) return;
    event.preventDefault();
    lookUp().then(() => form.requestSubmit(event.submitter));
  });
})();

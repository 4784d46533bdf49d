// The main sizing page: shows the case's numbers in the user's units (SI or
// US), writes them back as the SI values the sizing services read, and asks
// for the charts of the case on the page.
(function () {
  'use strict';

  const form = document.getElementById('sizing-form');
  if (!form) return;
  const si = form.dataset.si !== 'false';
  // The user's decimal mark for what the page shows; what it sends is the
  // number read, in the point form.
  const mark = form.dataset.decimal || '.';
  // Factor from the shown unit to SI, per kind of number: the units table's,
  // as the system-parameter page and the services convert.
  const units = {
    pressure: si ? { name: 'bar', factor: 1e5 } : { name: 'psi', factor: 6894.692128938946 },
    mass: si ? { name: 'kg', factor: 1 } : { name: 'lb', factor: 0.4535927083333333 },
    length: si ? { name: 'm', factor: 1 } : { name: 'ft', factor: 0.3048 },
  };
  const fieldCheck = window.xQELSizingFields;
  // The browser's own check of the required fields would name no field.
  form.noValidate = true;

  // A number as the page shows it: six significant digits.
  function rounded(value) {
    return Number(value.toPrecision(6));
  }
  function shown(value) {
    return String(rounded(value)).replace('.', mark);
  }
  function hidden(name) {
    return form.querySelector('input[type=hidden][name="' + name + '"]');
  }

  const simulation = { service: hidden('xR').value, sender: hidden('SenderServiceName').value };

  const fields = Array.from(form.querySelectorAll('input.si-number'));
  // The text each field showed of the case's own value: a field still
  // showing it sends that value itself, not what its rounding reads back as
  // (4 bar shown as 58.0156 psi would go back as 399999.7 Pa).
  const shownCase = new Map();
  for (const input of fields) {
    const unit = units[input.dataset.kind];
    // A value the sizing refused (as no number, or out of its range: "0,0",
    // "-0") is shown as the user gave it, where it was given in the unit the
    // field shows; a number sent in another unit (bar sent as Pa) is shown in
    // the field's.
    const si = fieldCheck.number(input.dataset.siValue);
    const asGiven = !Number.isFinite(si) || ('refused' in input.dataset && unit.factor === 1);
    input.value = asGiven ? input.dataset.siValue : shown(si / unit.factor);
    if (!asGiven) shownCase.set(input, { text: input.value, si });
  }
  for (const span of form.querySelectorAll('.unit')) span.textContent = units[span.dataset.kind].name;

  // The charts belong to the case as it was simulated, so their addresses
  // are taken before the user edits anything.
  const chartCase = new URLSearchParams(new FormData(form));
  chartCase.set('SenderServiceName', 'DVWebSimulation');
  for (const img of document.querySelectorAll('img.chart')) {
    const q = new URLSearchParams(chartCase);
    q.set('xB', img.dataset.chart);
    img.src = 'xQEL.asp?' + q.toString();
  }
  for (const link of document.querySelectorAll('a.chart-link')) {
    const q = new URLSearchParams(chartCase);
    q.set('xB', link.dataset.chart);
    q.set('Print', 'Enlarge');
    link.href = 'xQEL.asp?' + q.toString();
  }

  form.addEventListener('submit', (event) => {
    let firstBad = null;
    for (const input of fields) {
      const unit = units[input.dataset.kind];
      const min = input.dataset.min !== undefined ? Number(input.dataset.min) : -Infinity;
      const max = input.dataset.max !== undefined ? Number(input.dataset.max) : Infinity;
      const kept = shownCase.get(input);
      if (kept && input.value === kept.text && kept.si >= min && kept.si <= max) {
        // Left as shown: the case's value as it came, only a typed one is converted.
        fieldCheck.clear(input);
        hidden(input.dataset.unit).value = input.dataset.siValue;
        continue;
      }
      const typed = fieldCheck.typed(input);
      const si = fieldCheck.scaled(typed, unit.factor);
      // The limits as the page shows them, in the field's unit: a value equal
      // to one is taken and sent as that limit itself.
      const low = Number.isFinite(min) ? rounded(min / unit.factor) : -Infinity;
      const high = Number.isFinite(max) ? rounded(max / unit.factor) : Infinity;
      if (Number.isNaN(si)) {
        fieldCheck.refuse(input, 'number');
      } else if (typed < low || typed > high) {
        fieldCheck.refuse(input, 'range', { min: shown(min / unit.factor), max: shown(max / unit.factor), unit: unit.name });
      } else {
        fieldCheck.clear(input);
        hidden(input.dataset.unit).value = String(Math.min(Math.max(si, min), max));
        continue;
      }
      firstBad = firstBad || input;
    }
    if (firstBad) {
      event.preventDefault();
      firstBad.focus();
      return;
    }
    // A row's "Change" opens that component's selection page with the case;
    // every other submit simulates (also after coming back to this page).
    const target = event.submitter && event.submitter.dataset.service;
    hidden('xR').value = target || simulation.service;
    hidden('SenderServiceName').value = target ? 'DVWebMainControl' : simulation.sender;
    for (const input of form.querySelectorAll('input[data-change-unit]')) input.remove();
    if (target) {
      for (const [name, value] of new URLSearchParams(event.submitter.dataset.units || '')) {
        const input = document.createElement('input');
        input.type = 'hidden';
        input.name = name;
        input.value = value;
        input.dataset.changeUnit = '';
        form.appendChild(input);
      }
      return;
    }
    const button = document.getElementById('simulate');
    if (button) button.disabled = true;
  });
  // A page the browser shows again from its cache (Back, Forward) can simulate again.
  window.addEventListener('pageshow', () => {
    const button = document.getElementById('simulate');
    if (button) button.disabled = false;
  });
})();

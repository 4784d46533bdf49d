// The shock-absorber page: its list is made for the number of absorbers,
// the cycle rate, the type and "show all" it was listed with, and the
// choice takes that number along. A choice made after one of them changed
// lists the absorbers for the new values first, so that the number taken
// is the one shown and the absorber is one that takes its share.
(function () {
  'use strict';

  const filter = document.getElementById('absorber-filter');
  if (!filter) return;
  // The cycle rate goes to the service as the number read of what the user
  // typed, with the marks the page shows numbers with (typed-number.js), in
  // the point form; a text that reading takes for no number goes as typed,
  // and the service refuses it naming the field.
  const rate = document.getElementById('TimesPerHour');
  filter.addEventListener('formdata', (event) => {
    if (!rate || !rate.name) return;
    const v = window.xqelTypedNumber.read(rate.value, filter.dataset.thousand, filter.dataset.decimal);
    if (v !== null) event.formData.set(rate.name, String(v));
  });

  const choose = document.getElementById('absorber-choose');
  if (!choose) return;
  const values = () => JSON.stringify(Array.from(new FormData(filter).entries()));
  const listed = values();
  choose.addEventListener('submit', (event) => {
    if (values() === listed) return;
    event.preventDefault();
    filter.requestSubmit(document.getElementById('apply-filter'));
  });
})();

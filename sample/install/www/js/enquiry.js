// The handling-system enquiry: before a step is posted, the answers of its
// fields join the answers given so far (names and URL-encoded values, each
// followed by "|"), and the pressed button names the next step.
(function () {
  'use strict';
  var form = document.getElementById('enquiry-form');
  if (!form) return;
  var step = null;
  form.addEventListener('click', function (e) {
    var b = e.target.closest('button[data-step]');
    if (b) step = b.getAttribute('data-step');
  });
  function split(text) {
    var items = text.split('|');
    if (text.indexOf('|') < 0) return [];
    if (items[items.length - 1] === '') items.pop();
    return items;
  }
  form.addEventListener('submit', function () {
    var names = split(form.elements.inputNames.value);
    var values = split(form.elements.inputValues.value);
    while (values.length < names.length) values.push('');
    form.querySelectorAll('[data-answer]').forEach(function (input) {
      var name = input.getAttribute('data-answer');
      var at = names.indexOf(name);
      if (at < 0) { names.push(name); values.push(''); at = names.length - 1; }
      values[at] = encodeURIComponent(input.value);
    });
    form.elements.inputNames.value = names.map(function (n) { return n + '|'; }).join('');
    form.elements.inputValues.value = values.map(function (v) { return v + '|'; }).join('');
    if (step !== null) form.elements.CurrentCheck.value = step;
  });
}());

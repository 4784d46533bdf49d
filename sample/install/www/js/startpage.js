// The first-start page: shows the terms of the chosen country only.
(function () {
  var select = document.getElementById('country');
  if (!select) return;
  function show() {
    document.querySelectorAll('.terms').forEach(function (s) {
      s.hidden = s.getAttribute('data-country') !== select.value;
    });
  }
  select.addEventListener('change', show);
  show();
})();

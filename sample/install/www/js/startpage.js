// The first-start page: shows the terms of the chosen country only, and its
// texts in that country's language.
(function () {
  var select = document.getElementById('country');
  if (!select) return;
  var texts = document.querySelectorAll('#country-texts [data-country]');
  function show() {
    document.querySelectorAll('.terms').forEach(function (s) {
      s.hidden = s.getAttribute('data-country') !== select.value;
    });
    var language = '';
    texts.forEach(function (t) {
      if (t.getAttribute('data-country') !== select.value) return;
      language = t.getAttribute('data-language') || language;
      document.querySelectorAll('main [data-key]').forEach(function (e) {
        if (e.closest('#country-texts') || e.getAttribute('data-key') !== t.getAttribute('data-key')) return;
        e.textContent = t.textContent;
      });
    });
    if (!language) return;
    var code = language.slice(0, 2).toLowerCase();
    document.documentElement.lang = code;
    // The page's title, given in both wordings of the page.
    document.querySelectorAll('[data-en][data-de]').forEach(function (e) {
      e.textContent = e.getAttribute(code === 'de' ? 'data-de' : 'data-en');
      if (e.closest('header')) document.title = e.textContent;
    });
  }
  select.addEventListener('change', show);
  show();
})();

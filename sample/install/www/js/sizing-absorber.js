// The shock-absorber page: its list is made for the number of absorbers,
// the cycle rate, the type and "show all" it was listed with, and the
// choice takes that number along. A choice made after one of them changed
// lists the absorbers for the new values first, so that the number taken
// is the one shown and the absorber is one that takes its share.
(function () {
  'use strict';

  const filter = document.getElementById('absorber-filter');
  const choose = document.getElementById('absorber-choose');
  if (!filter || !choose) return;
  const values = () => JSON.stringify(Array.from(new FormData(filter).entries()));
  const listed = values();
  choose.addEventListener('submit', (event) => {
    if (values() === listed) return;
    event.preventDefault();
    filter.requestSubmit(document.getElementById('apply-filter'));
  });
})();

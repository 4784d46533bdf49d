// The language switch of a page whose address carries all it shows (the
// sizing pages and their case): it leads to the address the browser shows,
// in the switch's language, so the user stays on the page with the case. A
// user name or password of the address never goes into the link. A page
// whose address names no page (one answered to a post) keeps the switch's
// own address.
(function () {
  'use strict';

  const here = new URL(window.location.href);
  const own = (name) => ['xl', 'xu', 'xp'].includes(name.toLowerCase());
  const names = Array.from(here.searchParams.keys());
  if (!names.some((name) => name.toLowerCase() === 'xr')) return;
  for (const link of document.querySelectorAll('a.language-switch')) {
    const language = new URL(link.href, here).searchParams.get('xL');
    const query = new URLSearchParams();
    for (const [name, value] of here.searchParams) if (!own(name)) query.append(name, value);
    query.append('xL', language || '');
    link.href = here.pathname + '?' + query.toString();
  }
})();

// The language switch of a page whose address carries all it shows (the
// sizing pages and their case): it leads to the address the browser shows,
// in the switch's language, so the user stays on the page with the case. No
// user name, password or session id of the address (short, long or packed,
// in any case) goes into the link, and the link stays on this server: a path
// the browser shows as "//name/..." would name another host. A page whose
// address names no page (one answered to a post) keeps the switch's own
// address.
(function () {
  'use strict';

  const dropped = new Set(['xl', 'xu', 'xp', 'xs', 'xqel_username', 'xqel_password', 'xqel_sessionid',
    'xt', 'xqel_portal']);
  const here = new URL(window.location.href);
  const names = Array.from(here.searchParams.keys());
  if (!names.some((name) => name.toLowerCase() === 'xr')) return;
  const path = '/' + here.pathname.replace(/^[/\\]+/, '');
  for (const link of document.querySelectorAll('a.language-switch')) {
    const language = new URL(link.href, here).searchParams.get('xL');
    const query = new URLSearchParams();
    for (const [name, value] of here.searchParams) if (!dropped.has(name.toLowerCase())) query.append(name, value);
    query.append('xL', language || '');
    link.href = path + '?' + query.toString();
  }
})();

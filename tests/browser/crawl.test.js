// The catalog as a new user meets it: starting at the default document, it
// follows the links and submits every form it reaches with the values the
// form holds (once per submit button). Every answer must come without a
// server failure (a link also without a client error), show no raw text key,
// no "NaN" and no "Infinity", and every picture it shows must have content;
// among the pages are a product's list and a part's detail page. Links
// breadth first, a few levels deep; a form once per kind (formKey); pages and
// submissions capped, so the whole run stays short.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

// The caps below keep the run short; which pages fit under them depends on
// timing. XQEL_CRAWL_DEPTH, _PAGES, _FORMS and _PER_KIND raise them for a run
// by hand that reaches every page.
const cap = (name, value) => Number(process.env[`XQEL_CRAWL_${name}`]) || value;
const MAX_DEPTH = cap('DEPTH', 4);
const MAX_PAGES = cap('PAGES', 800);
const MAX_SUBMISSIONS = cap('FORMS', 200);
// Links are followed on this many pages at once.
const GET_TABS = 4;
// Pages of one kind (the same page with other values: another part's detail
// page) after this many are left out.
const MAX_PER_KIND = cap('PER_KIND', 8);
// What a crawl must not do: a logout or a server stop changes what the next
// pages see, and the mail form of a forgotten password sends mail.
const SKIP = [/PageType=Logout/i, /xQELSingleUserTerminate/i, /UsernamePasswordForgotten/i, /ServerCmd=StopServer/i];
// A text key is "~" and a name, standing alone in the page's text.
const RAW_KEY = /(^|[\s(>"'])~[A-Za-z][A-Za-z0-9_]{2,}/m;
// A number the page could not compute.
const NOT_A_NUMBER = /(^|[^A-Za-z])(-?Infinity|NaN)(?![A-Za-z])/m;
// Findings of pages that are being fixed elsewhere: the address, what was
// found, and why it is known. A finding listed here is reported, not failed.
const KNOWN = [];

// A page's kind: its address without the values of its query.
function pageKind(url) {
  const u = new URL(url);
  const names = [...new Set([...u.searchParams.keys()])].sort();
  return `${u.pathname} ${u.searchParams.get('xR') || ''} ${names.join(',')}`;
}

function pageKey(url) {
  const u = new URL(url);
  u.hash = '';
  return u.toString();
}

// A GET form's address: its action with the form's values as the query.
function getAddress(form) {
  const u = new URL(form.action);
  u.hash = '';
  u.search = new URLSearchParams(form.entries).toString();
  return u.toString();
}

// A form is submitted once per kind: its method and action, the values that
// choose what the server does, and the names of its fields (a basket page's
// forms differ by their positions, a product row's by its part number only).
const CHOOSING = new Set(['xR', 'WantedOperation', 'option', 'SubType', 'PageType', 'Mode', 'ListViewService']);
function formKey(form) {
  const u = new URL(form.action);
  u.hash = '';
  u.search = '';
  const choices = form.entries.filter(([n]) => CHOOSING.has(n)).map(([n, v]) => `${n}=${v}`);
  const names = [...new Set(form.entries.map(([n]) => n))].sort();
  return `${form.method} ${u} ${choices.sort().join('&')} ${names.join(',')}`;
}

// What a page shows: its text and the texts of its attributes, its links,
// forms (each with the values it holds, once per submit button) and pictures.
function readPage() {
  const shown = [document.title, document.body ? document.body.innerText : ''];
  for (const e of document.querySelectorAll('[placeholder], [title], [aria-label], img[alt]')) {
    for (const a of ['placeholder', 'title', 'aria-label', 'alt']) if (e.hasAttribute(a)) shown.push(e.getAttribute(a));
  }
  for (const e of document.querySelectorAll('input:not([type=hidden])')) shown.push(e.value);
  const forms = [];
  for (const f of document.forms) {
    const submitters = [...f.elements].filter((e) => (e.type === 'submit' || e.type === 'image') && !e.disabled);
    for (const s of submitters.length ? submitters : [null]) {
      let data;
      try {
        data = new FormData(f, s);
      } catch (e) {
        data = new FormData(f);
      }
      // A file field holds no file: it is left out.
      const entries = [...data.entries()].filter(([, v]) => typeof v === 'string');
      forms.push({ method: f.method, action: f.action, enctype: f.enctype, entries });
    }
  }
  return {
    error: document.querySelector('p.error[data-code]') ? document.title + ': ' + document.querySelector('h1').textContent : '',
    shown: shown.join('\n'),
    links: [...document.querySelectorAll('a[href]')].map((a) => a.href),
    forms,
    images: [...document.querySelectorAll('img[src]')].map((i) => i.src),
  };
}

// A file or picture fetched from the page's context, on a connection of its
// own: the crawl's fetches are single ones minutes apart, and a connection
// kept between them may be closed by the server at its idle bound just as the
// next fetch reuses it, which Node's client does not retry (a "socket hang
// up" for a request the server never saw).
function fetchOnce(request, url) {
  return request.get(url, { headers: { Connection: 'close' } });
}

// Posts a form from a page of the catalog, as the browser would. Resolves
// with { response } for a page, { download } for a file, { error } otherwise.
async function post(page, form, start) {
  for (let attempt = 0; ; attempt += 1) {
    // A page that goes on by itself (a refresh, a script) is left to settle,
    // and after that the crawl posts from its start page.
    await page.waitForLoadState('load').catch(() => {});
    if (attempt > 0 || !page.url().startsWith(new URL(start).origin)) await page.goto(start);
    const navigation = page.waitForNavigation({ waitUntil: 'domcontentloaded' })
      .then((response) => ({ response }), (error) => ({ error }));
    const download = page.waitForEvent('download').then((d) => ({ download: d }), () => navigation);
    const submitted = await page.evaluate(({ action, enctype, entries }) => {
      const f = document.createElement('form');
      f.method = 'post';
      f.action = action;
      f.enctype = enctype;
      for (const [name, value] of entries) {
        const input = document.createElement('input');
        input.type = 'hidden';
        input.name = name;
        input.value = value;
        f.appendChild(input);
      }
      document.body.appendChild(f);
      f.submit();
    }, form).then(() => true, (error) => {
      if (attempt >= 2) throw error;
      return false;
    });
    if (!submitted) continue;
    const first = await Promise.race([navigation, download]);
    if (!first.error) return first;
    // A browser without a PDF viewer takes a file as a download and aborts
    // the navigation to it; the download event follows.
    return Promise.race([download, new Promise((resolve) => { setTimeout(() => resolve(first), 5000).unref(); })]);
  }
}

test('every page and form reachable from the default document works', { timeout: 3600000 }, env.pageTest(async (page, t) => {
  const origin = new URL(env.url('/')).origin;
  const start = env.url('/xQEL/');
  const seen = new Set([pageKey(start)]);
  const pictures = new Map();  // address -> the page that shows it
  // Links and GET forms first, a POST form only when none is left: what a
  // page links to is followed before another form changes the session.
  const gets = [{ url: start, depth: 0, from: '(start)' }];
  const posts = [];
  const problems = [];
  const known = [];
  const visited = [];
  let pages = 0;
  let submissions = 0;

  const report = (url, text) => {
    const k = KNOWN.find((f) => f.url.test(url) && f.finding.test(text));
    if (k) known.push(`${url}: ${text} (${k.why})`);
    else problems.push(`${url}: ${text}`);
  };

  // Pages of one session: links are followed on several at once, forms are
  // posted from the first. Pictures are fetched once each at the end: the
  // pages need not load them.
  const tabs = [page];
  for (let i = 1; i < GET_TABS; i += 1) {
    const tab = await page.context().newPage();
    tab.on('pageerror', (e) => report(tab.url(), `script error ${e.message}`));
    tabs.push(tab);
  }
  for (const tab of tabs) {
    await tab.route((url) => /\.(gif|png|jpe?g|svg|webp)$/i.test(url.pathname) || /xR=QEL3BlobServerV1/i.test(url.search),
                    (route) => route.abort());
  }

  async function visit(tab, step) {
    const { depth, from } = step;
    let where;
    let result;
    if (step.form && step.form.method !== 'get') {
      where = `POST ${step.form.action} ${new URLSearchParams(step.form.entries)}`;
      result = await post(tab, step.form, start);
    } else {
      where = step.url;
      result = await tab.goto(step.url, { waitUntil: 'domcontentloaded' })
        .then((response) => ({ response }), (error) => ({ error }));
    }
    const label = `${where} (from ${from})`;
    if (result.download) {
      const failure = await result.download.failure();
      if (failure) report(label, `download failed: ${failure}`);
      return;
    }
    if (result.error || !result.response) {
      // A download (a PDF, a CSV file) reached by a link is no page: fetch it instead.
      if (step.form && step.form.method !== 'get') {
        report(label, `no answer: ${result.error ? result.error.message.split('\n')[0] : 'none'}`);
        return;
      }
      const r = await fetchOnce(tab.request, step.url);
      if (r.status() >= (step.form ? 500 : 400) || (await r.body()).length === 0) report(label, `status ${r.status()}, empty`);
      return;
    }
    visited.push(where);
    const { response } = result;
    const status = response.status();
    const type = response.headers()['content-type'] || '';
    // A form with the values it holds may be refused; it must not fail.
    if (status >= (step.form ? 500 : 400)) report(label, `status ${status}`);
    if (!type.startsWith('text/html')) {
      const body = await response.body().catch(() => Buffer.alloc(0));
      if (body.length === 0) report(label, `empty ${type}`);
      else if (/json/.test(type) && NOT_A_NUMBER.test(body.toString())) report(label, `${type} with NaN or Infinity`);
      return;
    }
    // A page that goes on by itself (a refresh, a script) is read where it ends.
    let facts;
    for (let attempt = 0; !facts || (facts.failed && attempt < 3); attempt += 1) {
      if (attempt > 0) await tab.waitForLoadState('load').catch(() => {});
      facts = await tab.evaluate(readPage).catch((e) => ({ failed: e.message }));
    }
    if (facts.failed) {
      report(label, `page not readable: ${facts.failed}`);
      return;
    }
    // A form sent with the values it holds may be refused with a clear error
    // (a required field is empty, the basket it was made for has gone).
    if (facts.error && !step.form) report(label, `error page ${facts.error}`);
    const raw = facts.shown.match(RAW_KEY);
    if (raw) report(label, `raw text key ${raw[0].trim()}`);
    const nan = facts.shown.match(NOT_A_NUMBER);
    if (nan) report(label, `shows ${nan[2]}`);
    for (const src of facts.images) if (!pictures.has(src)) pictures.set(src, where);
    // Forms count no level: a form leads on to the next step of its own task.
    for (const form of facts.forms) {
      if (!form.action.startsWith(origin) || form.method === 'dialog') continue;
      const address = getAddress(form);
      if (SKIP.some((re) => re.test(address))) continue;
      const key = formKey(form);
      if (seen.has(key)) continue;
      seen.add(key);
      if (form.method === 'get') {
        if (seen.has(pageKey(address))) continue;
        seen.add(pageKey(address));
        gets.push({ url: pageKey(address), form, depth, from: where });
      } else {
        posts.push({ form, depth, from: where });
      }
    }
    if (depth >= MAX_DEPTH) return;
    for (const href of facts.links) {
      if (!href.startsWith(origin) || SKIP.some((re) => re.test(href))) continue;
      const key = pageKey(href);
      if (seen.has(key)) continue;
      seen.add(key);
      gets.push({ url: key, depth: depth + 1, from: where });
    }
  }

  // Takes the next step the budget allows, or null.
  const kinds = new Map();
  const next = (queue) => {
    while (queue.length) {
      const step = queue.shift();
      if (step.form ? submissions >= MAX_SUBMISSIONS : pages >= MAX_PAGES) continue;
      if (!step.form) {
        const kind = pageKind(step.url);
        const n = kinds.get(kind) || 0;
        if (n >= MAX_PER_KIND) continue;
        kinds.set(kind, n + 1);
      }
      if (step.form) submissions += 1;
      else pages += 1;
      return step;
    }
    return null;
  };
  while (gets.length || posts.length) {
    // Every tab follows links until none is left, also none that another
    // tab's page adds while it works.
    const working = new Set();
    await Promise.all(tabs.map(async (tab) => {
      for (;;) {
        const step = next(gets);
        if (step) {
          const visiting = visit(tab, step);
          working.add(visiting);
          await visiting;
          working.delete(visiting);
        } else if (working.size === 0) {
          return;
        } else {
          await Promise.race(working);
        }
      }
    }));
    const step = next(posts);
    if (step) await visit(page, step);
  }

  const failures = await Promise.all([...pictures].map(async ([src, shownOn]) => {
    if (!src.startsWith(origin)) return null;
    const r = await fetchOnce(page.request, src);
    const body = await r.body();
    return r.ok() && body.length > 0 ? null : [`picture ${src} (on ${shownOn})`, `status ${r.status()}, ${body.length} bytes`];
  }));
  for (const f of failures) if (f) report(...f);

  t.diagnostic(`${visited.length} pages, ${submissions} forms`);
  for (const k of known) t.diagnostic(`known: ${k}`);
  assert.deepEqual(problems, [], `${visited.length} pages, ${submissions} forms`);
  // By clicking alone a new user gets to products and to a part.
  assert.ok(visited.some((u) => /xR=QEL3WebMainV1&CurrentNode=\d+/.test(u)), 'no product list reached');
  assert.ok(visited.some((u) => /xR=QEL3WebDetailViewV1&PartNo=\d+/.test(u)), 'no part detail reached');
  // The engineering overview's calculators are pages of the catalogue.
  for (const calculator of ['gripper', 'separator', 'shockabsorber']) {
    assert.ok(visited.some((u) => u.endsWith(`/engineering/${calculator}.html`)), `no ${calculator} calculator reached`);
  }
  assert.ok(visited.length > 50, `only ${visited.length} pages reached`);
  assert.ok(submissions > 20, `only ${submissions} forms submitted`);
}));

// The pages speak the session's language: a crawl in German, following the
// links of every page from the default document, finds no text of a label,
// button, heading, column or field in its English wording, and a crawl in
// English none in its German wording. A country's profile texts are the
// country's content, not the page's wording, and are left out. The wordings come from the places
// the pages take their texts from: the program's texts (catalog/ProgramTexts.xml) and
// the catalogue's program strings (sample/sql). Only texts whose two
// wordings differ and that no other text of the other language shares count.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });
const ROOT = path.resolve(__dirname, '../..');

// Pages per language, links deep from the start, and pages of one kind.
const MAX_PAGES = Number(process.env.XQEL_LANGUAGE_CRAWL_PAGES) || 250;
const MAX_DEPTH = 5;
const MAX_PER_KIND = 4;
// What a crawl must not follow: a logout, a stop, a mail, a change of
// language (the crawl keeps its own), a download.
const SKIP = [/PageType=Logout/i, /xQELSingleUserTerminate/i, /UsernamePasswordForgotten/i, /ServerCmd=StopServer/i,
  /[?&]xL=/i, /writePDF=true/i, /\.(pdf|csv|zip|gif|png|jpe?g|svg)(\?|$)/i];

function unescapeXml(t) {
  return t.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&apos;/g, "'")
    .replace(/&amp;/g, '&');
}

// Pairs { en, de } of every text with both wordings.
function wordings() {
  const pairs = [];
  const byKey = new Map();
  const keep = (key, language, text) => {
    if (!byKey.has(key)) byKey.set(key, {});
    byKey.get(key)[language] = text;
  };
  const programTexts = fs.readFileSync(path.join(ROOT, 'catalog/ProgramTexts.xml'), 'utf8');
  for (const m of programTexts.matchAll(/<Item Language="([^"]*)" Theme="([^"]*)" Key="([^"]*)" Value="([^"]*)"\/>/g)) {
    keep(`${m[2]}|${m[3]}`, m[1] === 'DE' ? 'de' : 'en', unescapeXml(m[4]));
  }
  const sqlDir = path.join(ROOT, 'sample/sql/QEL3Run');
  for (const file of fs.readdirSync(sqlDir)) {
    const sql = fs.readFileSync(path.join(sqlDir, file), 'utf8');
    for (const m of sql.matchAll(/\(\s*'(DE|ENGB)',\s*'([^']*)',\s*'(~[^']*)',\s*'((?:[^']|'')*)'\s*\)/g)) {
      keep(`${m[2]}|${m[3]}`, m[1] === 'DE' ? 'de' : 'en', m[4].replace(/''/g, "'"));
    }
  }
  for (const v of byKey.values()) if (v.en !== undefined && v.de !== undefined) pairs.push(v);
  return pairs;
}

// The texts that give a page of the other language away: for German pages
// the English wordings that no German text shares, and the other way round.
function foreignTexts(pairs) {
  const norm = (t) => t.replace(/\s+/g, ' ').trim();
  const en = new Set(pairs.map((p) => norm(p.en)));
  const de = new Set(pairs.map((p) => norm(p.de)));
  // A text of a few letters (OK, PDF, a unit) or without letters says nothing of its language.
  const telling = (t) => t.length >= 4 && /\p{L}{3}/u.test(t) && !/[{}]|^~/.test(t);
  const onlyEnglish = new Set([...en].filter((t) => telling(t) && !de.has(t)));
  const onlyGerman = new Set([...de].filter((t) => telling(t) && !en.has(t)));
  // The words of each language that the other never uses: a label of
  // several words, each one of them, is in that language although no text
  // of the table reads so (a wording written into a page).
  const words = (texts) => new Set([...texts].flatMap(wordsOf));
  const enWords = words(en);
  const deWords = words(de);
  const only = (a, b) => new Set([...a].filter((w) => !b.has(w)));
  return {
    DE: { texts: onlyEnglish, words: only(enWords, deWords) },
    ENGB: { texts: onlyGerman, words: only(deWords, enWords) },
  };
}

function wordsOf(text) {
  return (text.toLowerCase().match(/\p{L}{3,}/gu) || []);
}

// Whether a label is in the other language: one of its texts, or two words
// and more all of its words.
function isForeign(label, foreign) {
  if (foreign.texts.has(label)) return true;
  const w = wordsOf(label);
  return w.length >= 2 && w.every((x) => foreign.words.has(x));
}

// The texts a page shows as labels: every line of the texts of its labels,
// buttons, headings, legends, columns, terms, links and options, and the
// names its fields and buttons carry.
function labels() {
  const out = [];
  const selector = 'label, button, h1, h2, h3, h4, legend, th, dt, summary, caption, a, option, .field > span';
  // What is not the page's own wording: a text marked with its own language
  // (the language switch names each language in it), the country's profile texts.
  const foreign = (e) => {
    const marked = e.closest('[lang]');
    return (marked && marked !== document.documentElement && marked.lang !== document.documentElement.lang)
      || e.closest('.profile-text') || e.querySelector('.profile-text');
  };
  for (const e of document.querySelectorAll(selector)) {
    if (e.closest('[hidden], template, script, style') || foreign(e)) continue;
    for (const line of (e.innerText || e.textContent || '').split('\n')) {
      const t = line.replace(/\s+/g, ' ').trim();
      if (t) out.push(t);
    }
  }
  for (const e of document.querySelectorAll('[aria-label], [placeholder], [title], input[type=submit], input[type=button]')) {
    for (const a of ['aria-label', 'placeholder', 'title', 'value']) {
      if (a === 'value' && !/^(submit|button)$/.test(e.type)) continue;
      const v = e.getAttribute(a);
      if (v) out.push(v.replace(/\s+/g, ' ').trim());
    }
  }
  out.push(document.title.trim());
  return {
    labels: out,
    links: [...document.querySelectorAll('a[href]')].map((a) => a.href),
    lang: document.documentElement.lang,
  };
}

function pageKind(url) {
  const u = new URL(url);
  const names = [...new Set([...u.searchParams.keys()])].sort();
  return `${u.pathname} ${u.searchParams.get('xR') || ''} ${names.join(',')}`;
}

async function crawl(page, language, foreign) {
  const origin = new URL(env.url('/')).origin;
  // The header's language switch sets the session's language.
  const start = env.url(`/xQEL/xQEL.asp?xR=QEL3WebStartPageV1&xL=${language}`);
  await page.goto(start, { waitUntil: 'domcontentloaded' });
  const queue = [{ url: env.url('/xQEL/'), depth: 0 }];
  const seen = new Set([queue[0].url]);
  const kinds = new Map();
  const findings = [];
  let pages = 0;
  while (queue.length && pages < MAX_PAGES) {
    const { url, depth } = queue.shift();
    const kind = pageKind(url);
    if ((kinds.get(kind) || 0) >= MAX_PER_KIND) continue;
    kinds.set(kind, (kinds.get(kind) || 0) + 1);
    const response = await page.goto(url, { waitUntil: 'load' }).catch(() => null);
    if (!response || !(response.headers()['content-type'] || '').startsWith('text/html')) continue;
    pages += 1;
    // Pages that translate themselves (the calculators) stay unseen, marked
    // pending, until the translator answered.
    await h.calculatorReady(page, { timeout: 15000 }).catch(() => {});
    const facts = await page.evaluate(labels).catch(() => null);
    if (!facts) continue;
    for (const t of new Set(facts.labels)) if (isForeign(t, foreign)) findings.push(`${url}: "${t}"`);
    if (depth >= MAX_DEPTH) continue;
    for (const href of facts.links) {
      const u = new URL(href);
      u.hash = '';
      const key = u.toString();
      if (!key.startsWith(origin) || SKIP.some((re) => re.test(key)) || seen.has(key)) continue;
      seen.add(key);
      queue.push({ url: key, depth: depth + 1 });
    }
  }
  return { pages, findings };
}

test('a crawl in German shows no English label and one in English no German one', { timeout: 1800000 },
  env.pageTest(async (page, t) => {
    const foreign = foreignTexts(wordings());
    // The table holds what the pages say: it must know a good many texts.
    assert.ok(foreign.DE.texts.size > 200 && foreign.ENGB.texts.size > 200,
      `${foreign.DE.texts.size} / ${foreign.ENGB.texts.size} texts`);
    for (const language of ['DE', 'ENGB']) {
      const { pages, findings } = await crawl(page, language, foreign[language]);
      t.diagnostic(`${language}: ${pages} pages`);
      assert.ok(pages > 30, `${language}: only ${pages} pages reached`);
      assert.deepEqual(findings, [], `${language}: texts of the other language`);
    }
  }));

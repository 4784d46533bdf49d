'use strict';
// Browser-test harness: starts a server (the installation's server program, or
// a static file server for the harness's own checks) on a free port, drives
// Debian's Chromium headless through playwright-core, and leaves a screenshot
// of every failed page test.
//
//   const { test } = require('node:test');
//   const h = require('./harness');
//   const env = h.suite({ server: () => h.startServer() });   // the sample installation
//   test('start page renders', env.pageTest(async (page) => {
//     await page.goto(env.url('/'));
//     await h.expectText(page, 'h1', 'Catalog');
//     await page.fill('#q', 'cylinder');
//     await page.click('button[type=submit]');
//   }));

const assert = require('node:assert/strict');
const { execFileSync, spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { before, after } = require('node:test');

let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (e) {
  throw new Error('playwright-core is not installed in tests/browser/node_modules: run scripts/install-deps');
}

// Debian's headless shell of Chromium (package chromium-headless-shell) runs
// the same engine at about a third of the full browser's processor time; the
// full browser where the shell is missing.
const CHROMIUM = process.env.XQEL_CHROMIUM
  || ['/usr/bin/chromium-headless-shell', '/usr/bin/chromium'].find((f) => fs.existsSync(f))
  || '/usr/bin/chromium';
// Headless, no sandbox (tests run as root in CI), and nothing that reaches out
// to the network on its own.
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];
const ARTIFACTS = process.env.XQEL_BROWSER_ARTIFACTS || path.join(os.tmpdir(), 'xqel-browser-artifacts');

// A port on 127.0.0.1 that is free now (XQEL_TEST_PORT overrides).
async function freePort() {
  if (process.env.XQEL_TEST_PORT) return Number(process.env.XQEL_TEST_PORT);
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.unref();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// Resolves with the status of a GET of url, rejects when nothing answers.
function probe(url, timeoutMs = 2000) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { timeout: timeoutMs }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('timeout', () => req.destroy(new Error('timeout')));
    req.on('error', reject);
  });
}

// One HTTP request; resolves with { status, body, headers }.
function fetchText(url, { method = 'GET', body = null, headers = {} } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method, headers, timeout: 10000 }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => resolve({ status: res.statusCode, body: text, headers: res.headers }));
    });
    req.on('timeout', () => req.destroy(new Error('timeout')));
    req.on('error', reject);
    req.end(body);
  });
}

// A fresh installation asks for the country first. Tests of other pages pass
// that page as its user would: the preselected country, terms accepted.
async function passFirstStart(base) {
  const start = `${base}/xQEL/xQEL.asp`;
  const page = await fetchText(`${start}?xR=QEL3WebStartPageV1`);
  if (!/name="CountrySelection"/.test(page.body)) return;
  const options = [...page.body.matchAll(/<option value="([^"]*)"([^>]*)>/g)];
  const chosen = options.find((o) => /selected/.test(o[2])) || options[0];
  if (!chosen) throw new Error(`a first-start page without countries:\n${page.body}`);
  const country = chosen[1].replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  const form = new URLSearchParams({ xR: 'QEL3WebStartPageV1', CountrySelection: country, EulaAccepted: 'on' });
  let answer = await fetchText(start, {
    method: 'POST',
    body: form.toString(),
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(form.toString()) },
  });
  // The post is answered by the start page's address (the choice is the profile's, for every session).
  if (answer.status === 302 && answer.headers.location) answer = await fetchText(`${base}/xQEL/${answer.headers.location}`);
  if (answer.status !== 200 || /name="CountrySelection"/.test(answer.body))
    throw new Error(`the first start was not passed (${answer.status}):\n${answer.body}`);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// How often a wait for a server, a text or a value looks again: short, as
// every wait of every test pays half of it on average.
const POLL_MS = 20;

// The switches that start the server program on a port with HTTP on.
function defaultServerArgs(port) {
  return [`/Port:${port}`, '/TCPIP:1'];
}

// Copies an installation for a test. The server program (tens of megabytes
// that no test changes) is linked, not copied, where the file system allows:
// the copy is quicker and parallel servers share its pages in memory. The
// server finds its installation by the path it was started from, which is
// the copy's.
function copyInstallation(installation, root, program) {
  const programFile = path.resolve(installation, program);
  fs.cpSync(installation, root, { recursive: true, filter: (src) => path.resolve(src) !== programFile });
  if (!fs.existsSync(programFile)) return;
  const target = path.join(root, program);
  try {
    fs.linkSync(programFile, target);
  } catch {
    fs.copyFileSync(programFile, target);
    fs.chmodSync(target, fs.statSync(programFile).mode);
  }
}

// Starts the server program of an installation on a free port and waits until
// it answers HTTP. The installation is copied to a fresh folder first (copy:
// false runs it in place), and the server gets a fresh user folder, so tests
// running side by side share nothing; prepare(root, userDir), when given, may
// change the copy (settings of the test) before the server starts. The first
// start is passed with the preselected country unless firstStart is true
// (the test meets it itself). Resolves
// with { url(path), port, root, userDir, process, output(), stop() }.
// Raised by startServer without an installation; a suite's tests then skip.
class NoInstallationError extends Error {}

async function startServer(options = {}) {
  const {
    installation = process.env.XQEL_SAMPLE_DIR,
    program = 'xQELServer',
    args = defaultServerArgs,
    copy = true,
    env = {},
    readyPath = '/',
    readyTimeoutMs = 30000,
  } = options;
  if (!installation) throw new NoInstallationError('XQEL_SAMPLE_DIR is not set: no installation to serve');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'xqel-browser-'));
  const root = copy ? path.join(work, 'installation') : path.resolve(installation);
  if (copy) copyInstallation(installation, root, program);
  const exe = path.join(root, program);
  if (!fs.existsSync(exe)) throw new Error(`no server program at ${exe}`);
  const userDir = path.join(work, 'user');
  fs.mkdirSync(userDir);
  // Windows, atoms and the installation lock of the server live in its runtime
  // folder: a folder of its own, so servers of parallel tests never meet.
  const runtimeDir = path.join(work, 'run');
  fs.mkdirSync(runtimeDir, { mode: 0o700 });

  if (options.prepare) {
    if (!copy) throw new Error('prepare changes the installation: it needs a copy');
    await options.prepare(root, userDir);
  }

  const port = options.port || (await freePort());
  const child = spawn(exe, args(port), {
    cwd: root,
    env: {
      ...process.env,
      XQEL_USER_DIR: userDir,
      XQEL_RUNTIME_DIR: runtimeDir,
      XDG_CONFIG_HOME: path.join(work, 'config'),
      XQEL_NO_DIALOGS: '1',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const keep = (chunk) => {
    output = (output + chunk.toString()).slice(-65536);
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  let exited = null;
  // A test process that ends early (a crash, a time-out) takes its server with it.
  const killOnExit = () => child.kill('SIGKILL');
  process.once('exit', killOnExit);
  const exit = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      process.removeListener('exit', killOnExit);
      exited = { code, signal };
      resolve(exited);
    });
    child.on('error', (err) => {
      exited = { error: err };
      resolve(exited);
    });
  });

  const base = `http://127.0.0.1:${port}`;
  const stop = async () => {
    if (!exited) {
      child.kill('SIGTERM');
      // The grace timer is cleared once the server has gone: a pending timer
      // would keep the test process alive for its whole length.
      let timer;
      const grace = new Promise((resolve) => { timer = setTimeout(() => resolve(null), 5000); });
      const done = await Promise.race([exit, grace]);
      clearTimeout(timer);
      if (!done) {
        child.kill('SIGKILL');
        await exit;
      }
    }
    fs.rmSync(work, { recursive: true, force: true });
  };

  const deadline = Date.now() + readyTimeoutMs;
  for (;;) {
    if (exited) {
      await stop();
      throw new Error(`server program ended before it answered (${JSON.stringify(exited)}):\n${output}`);
    }
    try {
      await probe(base + readyPath);
      break;
    } catch (e) {
      if (Date.now() > deadline) {
        await stop();
        throw new Error(`server did not answer on ${base} within ${readyTimeoutMs} ms:\n${output}`);
      }
      await sleep(POLL_MS);
    }
  }
  if (!options.firstStart) {
    try {
      await passFirstStart(base);
    } catch (e) {
      await stop();
      throw e;
    }
  }
  return {
    port,
    root,
    userDir,
    process: child,
    url: (p = '/') => base + p,
    output: () => output,
    exited: () => exited,
    stop,
  };
}

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.htm': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.gif': 'image/gif',
  '.jpg': 'image/jpeg',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
};

// A static file server for a folder, in this process (for the harness's own
// checks and for fixture pages). Same shape as startServer's result.
async function startStaticServer({ root, port } = {}) {
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    let rel;
    try {
      rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.resolve(base, '.' + rel);
    if (file !== base && !file.startsWith(base + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
        return;
      }
      res.writeHead(200, {
        'Content-Type': CONTENT_TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      res.end(data);
    });
  });
  const p = port || (await freePort());
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(p, '127.0.0.1', resolve);
  });
  const origin = `http://127.0.0.1:${p}`;
  return {
    port: p,
    root: base,
    url: (u = '/') => origin + u,
    stop: () => new Promise((resolve) => server.close(() => resolve())),
  };
}

// Headless Chromium; playwright gives every launch a fresh profile folder.
// args are further switches (see ONE_RENDERER).
async function launchBrowser({ args = [] } = {}) {
  if (!fs.existsSync(CHROMIUM)) {
    throw new Error(`no Chromium at ${CHROMIUM}: run scripts/install-deps (Debian package chromium)`);
  }
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_ARGS, ...args] });
}

// Every tab and site of the browser in one renderer process. Chromium starts
// a process for each new tab and for each move to another site, which on a
// busy machine costs more than the page: a test that opens a tab for each of
// many clicks, or goes back and forth between two sites, takes half the time
// with it. Pages see no difference; tabs meant to work side by side share one
// page thread.
const ONE_RENDERER = ['--renderer-process-limit=1'];

function safeName(name) {
  return String(name || 'page').replace(/[^A-Za-z0-9._-]+/g, '_').slice(0, 80);
}

// Sets profile values of a profile of an installation's user database
// (prepare of startServer): the sample user Anna's profile is 11.
function setProfileValues(root, profileId, values) {
  const quote = (v) => `'${String(v).replace(/'/g, "''")}'`;
  const sql = Object.entries(values)
    .map(([key, value]) => `INSERT OR REPLACE INTO U_PROFILE VALUES (${Number(profileId)}, ${quote(key)}, ${quote(value)});`)
    .join('');
  execFileSync('sqlite3', [path.join(root, 'data/tables/ado/xQELKernel.sqlite'), sql]);
}

// Runs a click that opens a PDF in a new tab and resolves with the file the
// browser got there: the answer is fetched on the browser's behalf and handed
// on unchanged, so its bytes can be read although the browser shows them in
// its viewer. The tab is closed again.
async function clickForPdf(page, click) {
  let resolve;
  const got = new Promise((r) => { resolve = r; });
  const handler = async (route) => {
    const response = await route.fetch();
    if ((response.headers()['content-type'] || '').startsWith('application/pdf')) resolve(await response.body());
    await route.fulfill({ response });
  };
  await page.context().route('**/xQEL.asp**', handler);
  const [tab] = await Promise.all([page.waitForEvent('popup'), click()]);
  const body = await got;
  await page.context().unroute('**/xQEL.asp**', handler);
  await tab.close();
  assert.equal(body.subarray(0, 5).toString('latin1'), '%PDF-');
  return body;
}

// The text of a PDF (pdftotext of poppler-utils), its white space runs made
// single blanks; a warning of pdftotext fails the assertion.
function pdfText(body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'xqel-pdf-text-'));
  try {
    const file = path.join(dir, 'file.pdf');
    fs.writeFileSync(file, body);
    const text = spawnSync('pdftotext', ['-enc', 'UTF-8', file, '-'], { encoding: 'utf8' });
    assert.equal(text.status, 0, `pdftotext: ${text.stderr}`);
    assert.equal(text.stderr, '', 'pdftotext warns');
    return text.stdout.replace(/\s+/g, ' ');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Saves a full-page screenshot; returns its path.
async function screenshot(page, name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  const file = path.join(ARTIFACTS, `${safeName(name)}-${Date.now()}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

// The trimmed text of the first element matching selector.
async function text(page, selector) {
  return ((await page.locator(selector).first().textContent()) || '').trim();
}

// The trimmed texts of all elements matching selector.
async function texts(page, selector) {
  return (await page.locator(selector).allTextContents()).map((t) => t.trim());
}

// Waits until the first element matching selector has the text (a string, or a
// RegExp to match), then asserts it, and waits for the page's scripts.
async function expectText(page, selector, expected, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let actual;
  for (;;) {
    actual = await text(page, selector).catch(() => undefined);
    const ok = expected instanceof RegExp ? expected.test(actual || '') : actual === expected;
    if (ok || Date.now() > deadline) break;
    await sleep(POLL_MS);
  }
  if (expected instanceof RegExp) assert.match(actual || '', expected, `text of ${selector}`);
  else assert.equal(actual, expected, `text of ${selector}`);
  // A page is there once its text is, but its deferred scripts (the fields'
  // own input handlers) run only before DOMContentLoaded: typing earlier would
  // go past them.
  await page.waitForLoadState('domcontentloaded');
}

// Runs action, which leads to another page (a click on a link or a submit
// button), and waits until that page is parsed and its deferred scripts have
// run: a form used before then may be sent without its later fields.
async function navigation(page, action) {
  const loaded = page.waitForEvent('domcontentloaded');
  await action();
  await loaded;
}

// Clicks, on the page shown, a link to href it adds to the page: a link the
// page's own site offers, as another site's page would (the browser sends
// the request as that site's top-level navigation).
function clickAddedLink(page, href) {
  return page.evaluate((target) => {
    const link = document.createElement('a');
    link.href = target;
    link.textContent = 'To the catalogue';
    document.body.appendChild(link);
    link.click();
  }, href);
}

// A calculator page (www/engineering/) is ready once its site header, its
// texts in the session's language and its decimal mark are in place: until
// then it stays unseen, marked calc-pending. Any other page is ready at once.
// Call it once the page is parsed.
function calculatorReady(page, options) {
  return page.waitForFunction(() => !document.documentElement.classList.contains('calc-pending'), null, options);
}

// The part page's "Add to basket" as a user goes on with it: past the part's
// recommended accessories (when it has any) to its order dialog, which adds
// it. before(page) runs on the order dialog before it is sent.
async function addFromPartPage(page, { before } = {}) {
  await navigation(page, () => page.locator('form.basket-form button[type=submit]').click());
  // The recommendations page goes on to the order dialog by itself once it
  // learns the part has none: its onward button is there until then, so
  // only the listed recommendations tell that a click is the user's to make.
  const dialog = page.locator('#order-dialog');
  await page.locator('#order-dialog, #recommended .recommended-list').first().waitFor();
  if (!(await dialog.count())) {
    await navigation(page, () => page.locator('#recommended-part-add button[type=submit]').click());
  }
  await dialog.waitFor();
  await page.waitForLoadState('domcontentloaded');
  if (before) await before(page);
  await navigation(page, () => page.locator('#order-dialog button[type=submit]').click());
}

// The default document is the start page; its link opens the catalogue's main screen.
async function openCatalogue(page, url) {
  await page.goto(url('/xQEL/'));
  await navigation(page, () => page.locator('a.open-catalogue').click());
  await page.waitForSelector('body.main-screen');
}

// Logs user in through the login page's form and waits for the header that
// names the user; url makes the server's address of a path.
async function logIn(page, url, user, password) {
  await page.goto(url('/xQEL/xQEL.asp?xR=QEL3WebLoginV1'));
  await page.fill('#loginusername', user);
  await page.fill('#loginpassword', password);
  await navigation(page, () => page.click('#login-form button[type=submit]'));
  await page.waitForSelector('.page-header .actual-user');
}

// Waits until the input matching selector holds the value (the page's own
// script may fill it after the element appears), then asserts it.
async function expectValue(page, selector, expected, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  let actual;
  for (;;) {
    actual = await page.inputValue(selector).catch(() => undefined);
    if (actual === expected || Date.now() > deadline) break;
    await sleep(POLL_MS);
  }
  assert.equal(actual, expected, `value of ${selector}`);
}

// A quantity field as the person sees it (a locator of the input): its value,
// start and step, and the texts that describe it.
function quantityField(input) {
  return input.evaluate((e) => ({
    value: e.value, min: e.min, step: e.step,
    described: (e.getAttribute('aria-describedby') || '').split(' ').filter(Boolean)
      .map((id) => document.getElementById(id).textContent.trim()),
  }));
}

// A test suite around one server and one browser: before() starts both,
// after() stops both. server is a function that resolves with a started
// server (startServer or startStaticServer); browserArgs are further switches
// of the browser. The result's pageTest(fn) makes a
// node:test body that opens a fresh browser context and page, runs
// fn(page, t), and on failure saves a screenshot (its path is printed) before
// the error is reported. Uncaught script errors of the page fail the test too,
// unless allowPageErrors is set.
function suite({ server, allowPageErrors = false, browserArgs = [] } = {}) {
  const env = {
    server: null,
    browser: null,
    url: (p) => env.server.url(p),
    lastScreenshot: null,
    pageTest(fn, options = {}) {
      return async (t = {}) => {
        if (env.skipReason) {
          if (typeof t.skip === 'function') t.skip(env.skipReason);
          return;
        }
        const context = await env.browser.newContext();
        const page = await context.newPage();
        const pageErrors = [];
        page.on('pageerror', (err) => pageErrors.push(err));
        try {
          await fn(page, t);
          if (!(options.allowPageErrors ?? allowPageErrors) && pageErrors.length) {
            throw new Error(`script errors on the page: ${pageErrors.map((e) => e.message).join('; ')}`);
          }
        } catch (err) {
          try {
            env.lastScreenshot = await screenshot(page, t.name);
            process.stderr.write(`screenshot of the failed page: ${env.lastScreenshot}\n`);
          } catch (shotErr) {
            process.stderr.write(`no screenshot: ${shotErr.message}\n`);
          }
          // A server that ended under the test explains every failure after it.
          const ended = env.server && env.server.exited && env.server.exited();
          if (ended) {
            process.stderr.write(`the server program ended (${JSON.stringify(ended)}); its last output:\n${env.server.output()}\n`);
          }
          throw err;
        } finally {
          await context.close();
        }
      };
    },
  };
  before(async () => {
    try {
      env.server = await server();
    } catch (err) {
      if (!(err instanceof NoInstallationError)) throw err;
      env.skipReason = err.message;
      return;
    }
    env.browser = await launchBrowser({ args: browserArgs });
  });
  after(async () => {
    if (env.browser) await env.browser.close();
    if (env.server) await env.server.stop();
  });
  return env;
}

module.exports = {
  CHROMIUM,
  CHROMIUM_ARGS,
  ONE_RENDERER,
  ARTIFACTS,
  freePort,
  probe,
  defaultServerArgs,
  startServer,
  startStaticServer,
  launchBrowser,
  screenshot,
  text,
  texts,
  expectText,
  expectValue,
  quantityField,
  navigation,
  clickAddedLink,
  calculatorReady,
  addFromPartPage,
  openCatalogue,
  logIn,
  setProfileValues,
  clickForPdf,
  pdfText,
  suite,
};

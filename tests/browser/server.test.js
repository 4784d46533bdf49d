'use strict';
// The harness's start of a server program: a stand-in program with the real
// server's switches is started from a copy of its installation on a free
// port, a page is opened from it, and stopping ends the process.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const h = require('./harness');

const installation = path.join(__dirname, 'fixtures', 'fake-installation');
const env = h.suite({ server: () => h.startServer({ installation }) });

test('a page of the started server program opens', env.pageTest(async (page) => {
  assert.notEqual(env.server.root, installation, 'runs from a copy');
  assert.ok(fs.existsSync(env.server.userDir));
  await page.goto(env.url('/'));
  await h.expectText(page, '#who', 'Served by the fake server program');
}));

test('stopping ends the server process and removes its folders', async () => {
  const server = await h.startServer({ installation });
  const { pid } = server.process;
  assert.equal(await h.probe(server.url('/')), 200);
  await server.stop();
  assert.ok(server.process.exitCode !== null || server.process.signalCode !== null, 'process ended');
  assert.throws(() => process.kill(pid, 0));
  assert.ok(!fs.existsSync(server.root));
});

test('a program that ends at once is reported with its output', async () => {
  await assert.rejects(
    h.startServer({ installation, args: () => ['/Port:1'] }),
    /ended before it answered[\s\S]*usage: xQELServer/,
  );
  await assert.rejects(h.startServer({ installation, program: 'missing' }), /no server program/);
});

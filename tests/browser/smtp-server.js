'use strict';
// A small SMTP server on 127.0.0.1 for page tests that send mail: a free port,
// no TLS, no login; every message handed over is kept with its envelope.
//
//   const smtp = await startSmtpServer();
//   ... smtp.port ...
//   const [mail] = smtp.messages;   // { from, to: [...], data, header(name), subject, body }
//   smtp.behave('never-confirm');   // takes each message and never confirms it
//   smtp.behave('reset');           // takes each message, then resets the connection
//   smtp.behave('confirm');         // as a mail server should (the default)
//   await smtp.stop();
//
// useSmtpServer(root, smtp.port) points an installation's mail settings at it;
// startServerWithMail(options) starts both, the installation's server mailing
// through this one (its smtp).

const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');

function decodeWords(text) {
  // Encoded words of UTF-8 (base64 or Q), blanks between two of them dropped.
  return text
    .replace(/\?=\s+=\?/g, '?==?')
    .replace(/=\?UTF-8\?([BQ])\?([^?]*)\?=/gi, (_, kind, data) =>
      kind.toUpperCase() === 'B'
        ? Buffer.from(data, 'base64').toString('utf8')
        : Buffer.from(data.replace(/_/g, ' ').replace(/=([0-9A-F]{2})/gi, (m, h) => String.fromCharCode(parseInt(h, 16))), 'latin1').toString('utf8'));
}

function parseMessage(from, to, data) {
  const split = data.indexOf('\r\n\r\n');
  const head = (split < 0 ? data : data.slice(0, split)).replace(/\r\n[ \t]/g, ' ');
  const rawBody = split < 0 ? '' : data.slice(split + 4);
  const headers = head.split('\r\n').map((line) => {
    const colon = line.indexOf(':');
    return [line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim()];
  });
  const header = (name) => (headers.find(([n]) => n === name.toLowerCase()) || [null, ''])[1];
  const body = /base64/i.test(header('Content-Transfer-Encoding'))
    ? Buffer.from(rawBody.replace(/\s+/g, ''), 'base64').toString('utf8')
    : rawBody;
  return { from, to, data, header, subject: decodeWords(header('Subject')), body };
}

function startSmtpServer() {
  const messages = [];
  let behaviour = 'confirm';
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    let buffer = '';
    let inData = false;
    let data = '';
    let from = '';
    let to = [];
    const reply = (line) => socket.write(line + '\r\n');
    const address = (arg) => {
      const m = /<([^>]*)>/.exec(arg);
      return m ? m[1] : arg.trim();
    };
    reply('220 localhost test ESMTP');
    socket.on('data', (chunk) => {
      buffer += chunk.toString('latin1');
      let end;
      while ((end = buffer.indexOf('\r\n')) >= 0) {
        const line = buffer.slice(0, end);
        buffer = buffer.slice(end + 2);
        if (inData) {
          if (line === '.') {
            inData = false;
            messages.push(parseMessage(from, to, Buffer.from(data, 'latin1').toString('utf8')));
            if (behaviour === 'confirm') reply('250 OK');
            else if (behaviour === 'reset') socket.resetAndDestroy();
            // 'never-confirm': the client waits in vain.
          } else {
            data += (line.startsWith('..') ? line.slice(1) : line) + '\r\n';
          }
          continue;
        }
        const verb = line.split(' ')[0].toUpperCase();
        const arg = line.slice(verb.length + 1);
        if (verb === 'EHLO') reply('250-localhost\r\n250-8BITMIME\r\n250 SIZE 10485760');
        else if (verb === 'MAIL') {
          from = address(arg);
          to = [];
          reply('250 OK');
        } else if (verb === 'RCPT') {
          to.push(address(arg));
          reply('250 OK');
        } else if (verb === 'DATA') {
          inData = true;
          data = '';
          reply('354 go ahead');
        } else if (verb === 'QUIT') {
          reply('221 bye');
          socket.end();
        } else if (['HELO', 'RSET', 'NOOP'].includes(verb)) reply('250 OK');
        else reply('502 not implemented');
      }
    });
    socket.on('error', () => {});
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({
        port: server.address().port,
        messages,
        behave: (mode) => { behaviour = mode; },
        stop: () => new Promise((done) => {
          server.close(() => done());
          // A client held in vain lets go.
          for (const socket of sockets) socket.destroy();
        }),
      });
    });
  });
}

// Points the mail settings of an installation (QEL3DatLoginV1) at a server
// of this kind on the port: plain SMTP on 127.0.0.1.
function useSmtpServer(root, port) {
  const file = path.join(root, 'settings', 'QEL3DatLoginV1.xml');
  fs.writeFileSync(file, fs.readFileSync(file, 'utf8')
    .replace('<SMTP_Host></SMTP_Host>', '<SMTP_Host>127.0.0.1</SMTP_Host>')
    .replace('<SMTP_Port>25</SMTP_Port>', `<SMTP_Port>${port}</SMTP_Port>`)
    .replace('<SMTP_Security>STARTTLS</SMTP_Security>', '<SMTP_Security>None</SMTP_Security>'));
}

// Starts a server of this kind and the installation's server (harness
// startServer with the options) that mails through it; options.prepare may
// change the installation further. Resolves with the installation's server,
// whose smtp is the mail server and whose stop() stops both.
async function startServerWithMail(options = {}) {
  const { startServer } = require('./harness');
  const smtp = await startSmtpServer();
  let server;
  try {
    server = await startServer({
      ...options,
      prepare: async (root, userDir) => {
        useSmtpServer(root, smtp.port);
        if (options.prepare) await options.prepare(root, userDir);
      },
    });
  } catch (e) {
    await smtp.stop();
    throw e;
  }
  return { ...server, smtp, stop: async () => { await server.stop(); await smtp.stop(); } };
}

module.exports = { startSmtpServer, useSmtpServer, startServerWithMail };

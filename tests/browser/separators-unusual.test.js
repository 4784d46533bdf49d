// Unusual single characters the settings page takes as number separators, in
// every kind of answer that shows a number (separators-common.js): a blank,
// "·", "&" (escaped in XML), and marks of 3 and 4 bytes in UTF-8 that
// Windows-1252 lacks.
const h = require('./harness');
const { separatorTests } = require('./separators-common');

const env = h.suite({ server: () => h.startServer() });

separatorTests(env, [
  { t: ' ', d: '\u00b7' }, { t: "'", d: '&' },
  { t: '\u{1f784}', d: '\u2e31' },
]);

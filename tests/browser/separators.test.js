// Every pair of number separators the settings page offers, the no-break
// space (two bytes in UTF-8) among them, in every kind of answer that shows a
// number (separators-common.js). The unusual single characters the page takes
// as well are separators-unusual.test.js.
const h = require('./harness');
const { NBSP, separatorTests } = require('./separators-common');

const env = h.suite({ server: () => h.startServer() });

separatorTests(env, [
  { t: NBSP, d: ',' }, { t: NBSP, d: '.' }, { t: ',', d: '.' }, { t: '.', d: ',' }, { t: "'", d: '.' },
  { t: "'", d: ',' },
]);

// The table of typed numbers every road that reads one is tested with
// (tests/support/typed-numbers.txt): each row's text, the user's marks, the
// number one reading takes it for (null for none), and whether it is typed
// on every road (by a German or an English user).
const fs = require('node:fs');
const path = require('node:path');

const rows = fs.readFileSync(path.join(__dirname, '../support/typed-numbers.txt'), 'utf8').split('\n')
  .filter((line) => line !== '' && !line.startsWith('#'))
  .map((line) => {
    // The text may hold anything but "|": the fields around it are split from either end.
    const f = line.split('|');
    const [thousand, decimal, number] = f.slice(-3);
    return { everyRoad: f[0] === 'road', text: f.slice(1, -3).join('|'), thousand, decimal,
      number: number === '-' ? null : Number(number) };
  });

module.exports = { rows };

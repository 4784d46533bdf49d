// The shock absorber of a single-acting and of a rotary drive, chosen by
// clicking on their result pages, one and then two (sizing-absorber-road.js).
const { test } = require('node:test');
const h = require('./harness');
const { drives, absorberRoad } = require('./sizing-absorber-road');

const env = h.suite({ server: () => h.startServer() });

for (const kind of ['Single', 'Rotary']) {
  test(`${drives[kind].what}: one absorber, then two, chosen by clicking`, env.pageTest(async (p) => {
    const { parts } = await absorberRoad(env, p, kind);
    await parts.close();
  }));
}

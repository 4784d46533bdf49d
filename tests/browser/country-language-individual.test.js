// The country and language choice of an individual user in a real browser:
// it is stored and holds over a new login.
const h = require('./harness');
const common = require('./country-language-common');

const env = h.suite({ server: () => h.startServer({ prepare: common.addFrenchAndIda }) });
const { users, choiceTests } = common(env);

choiceTests(users.find((u) => u.individual));

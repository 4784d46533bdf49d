// What the sizing road's browser tests share: the messages a page shows, the
// check that no login goes into an address, and a case of the main page.
const assert = require('node:assert/strict');

// A user name or password never goes into an address of the sizing.
const noLogin = (url) => assert.doesNotMatch(url, /[?&]x[UP]=/i, url);

// The messages a page shows, each with the field it names.
const messages = (p) => p.locator('.form-message.error').evaluateAll((ms) =>
  ms.map((m) => ({ field: m.dataset.field || '', text: m.textContent.trim() })));

// The pages of a phone in German and in English.
const languages = [
  { xL: 'DE', lang: 'de', other: 'en', result: 'Ergebnis der Auslegung', parameters: 'Systemparameter des Antriebs' },
  { xL: 'ENGB', lang: 'en', other: 'de', result: 'Sizing result', parameters: 'System parameters of the drive' },
];
const mainPage = (xL) => '/xQEL/xQEL.asp?xR=DVWebMainControl&xL=' + xL + '&WebCylinderType=Double'
  + '&SenderServiceName=DVWebCylSelection&CylPartNo=1530105&Stroke_In=0.1&Time_In=1&MassLoad_In=3';

module.exports = { noLogin, messages, languages, mainPage };

'use strict';
// Every form in which an address hands over a login or a session: the
// fields themselves, inside xt, and inside the portal's return field.
module.exports = (sid) => [
  { form: 'xU=Anna&xP=anna' },
  { form: 'xQEL_Username=Anna&xQEL_Password=anna' },
  { form: 'xt=xU%3DAnna%26xP%3Danna' },
  { form: 'xQEL_Portal=xQEL_Username%3DAnna%26xQEL_Password%3Danna' },
  { form: `xS=${sid}`, session: true },
  { form: `xQEL_SessionID=${sid}`, session: true },
  { form: `xt=xS%3D${sid}`, session: true },
];

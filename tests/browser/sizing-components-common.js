// What the component selections' browser tests share: the drive they size,
// the addresses of its pages, and what its main sizing page shows.
const h = require('./harness');

module.exports = (env) => {
  // A 20 mm cylinder moving 2 kg 100 mm in 1 s with its G1/8 valve, the
  // exhaust-side flow-control valve and 6 mm tubes, as the main page carries it.
  const drive = {
    xL: 'ENGB', WebCylinderType: 'Double', SenderServiceName: 'DVWebMainControl',
    Pressure_In: '600000', MassLoad_In: '2', Stroke_In: '0.1', Time_In: '1', TubeLength1: '1', TubeLength2: '1',
    Direction: '1', WithFCValve: '1',
    CylPartNo: '1530105', ValvePartNo: '2610102', SilencerPartNo: '2640102', FlowValvePartNo: '2630102',
    Tube1PartNo: '3820102', Tube1FittingL: '3710111', Tube1FittingR: '3710111',
    Tube2PartNo: '3820102', Tube2FittingL: '3710111', Tube2FittingR: '3710111',
  };

  function pageUrl(service, units) {
    const q = new URLSearchParams({ xR: service, ...units });
    return env.url('/xQEL/xQEL.asp?' + q.toString());
  }

  // The main page is another folder's: without it the selection pages are
  // tested alone.
  async function mainPageInstalled(p) {
    const response = await p.request.get(pageUrl('DVWebMainControl', { ...drive, SenderServiceName: 'DVWebCylSelection' }));
    return response.status() === 200 && (await response.text()).includes('id="sizing-form"');
  }

  async function result(p) {
    await p.locator('#result-TotalPosTime').waitFor();
    await p.waitForLoadState('domcontentloaded');
    const values = await h.texts(p, '.sizing-values dd');
    const setting = (await p.locator('#fc-setting').count()) ? await h.text(p, '#fc-setting') : '';
    return values.join('|') + '|' + setting;
  }

  // The case of the main page's form, for a selection page opened from it.
  async function caseOf(p) {
    const units = await p.evaluate(() => {
      const all = {};
      for (const input of document.querySelectorAll('#sizing-form input[type=hidden]')) all[input.name] = input.value;
      return all;
    });
    delete units.xR;
    return { ...units, SenderServiceName: 'DVWebMainControl', xL: 'ENGB' };
  }

  return { drive, pageUrl, mainPageInstalled, result, caseOf };
};

// A flow-control valve the selection page offers can be used: on the small
// rotary drive the coarse G1/4 valve, chosen by clicking, cannot throttle the
// swivel to the wanted time; the page sets it to its smallest setting, says
// why, and "Simulate" answers with that setting instead of refusing it.
// Every valve of every drive kind: tests/sizing/services/FlowValveSettingHttpTest.cpp.
const assert = require('node:assert/strict');
const { test } = require('node:test');
const h = require('./harness');

const env = h.suite({ server: () => h.startServer() });

// The rotary drive DRV-12-180-P swivelling 0.001 kg*m^2 through 90° in 0.5 s,
// as its cylinder page opens it.
const resultPage = '/xQEL/xQEL.asp?xR=DVWebMainControl&xL=ENGB&SenderServiceName=DVWebCylSelection'
  + '&WebCylinderType=Rotary&CylPartNo=1560101&StartAngle=0&EndAngle=1.5707963267948966&Time_In=0.5'
  + '&JMassLoad_In=0.001';

const messages = (p) => h.texts(p, '.sizing-messages li, [role=alert]');

test('a flow-control valve too coarse for the wanted time takes its smallest setting and still simulates',
  env.pageTest(async (p) => {
    await p.goto(env.url(resultPage));
    await h.expectText(p, 'h1', 'Sizing result');
    await h.navigation(p, () => p.click('#change-fcvalve'));
    await h.expectText(p, 'h1', 'Choose the flow-control valve');
    await p.check('#Adapter');
    await p.selectOption('#DRTube', '-ALL-');
    await h.navigation(p, () => p.click('#apply-filter'));
    await p.check('#pick-2630105');
    await h.navigation(p, () => p.click('#choose'));
    await h.expectText(p, 'h1', 'Sizing result');
    assert.match(await h.text(p, '#row-fcvalve + td'), /DRV-G14/);
    assert.equal(await h.text(p, '#fc-setting'), '0.1 turns');
    const said = await messages(p);
    assert.ok(said.includes('The wanted time cannot be reached: even with the flow-control valve at its smallest '
      + 'setting the drive moves faster.'), said.join(' | '));
    assert.ok(!said.some((m) => /must lie between/.test(m)), said.join(' | '));

    await h.navigation(p, () => p.click('#simulate'));
    await p.locator('#result-TotalPosTime').waitFor();
    assert.ok(!(await messages(p)).some((m) => /must lie between/.test(m)));
    assert.equal(await h.text(p, '#fc-setting'), '0.1 turns');
    const time = parseFloat(await h.text(p, '#result-TotalPosTime'));
    assert.ok(time > 0 && time < 0.5, `positioning time ${time} s`);
  }));

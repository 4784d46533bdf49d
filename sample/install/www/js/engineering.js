// The gripper, separator and shock-absorber calculators (www/engineering/):
// each page's form names a calculator service (data-service) and how its
// answer is shown (data-view); the script asks the services by name through
// xQEL.asp. On load it puts the site's header in place (the tools'
// overview's own, with the session's user, basket count and language),
// translates every text of the page (data-key, and the texts the script
// shows) through the translator in the session's language, and learns the
// session's number marks. Numbers are shown and prefilled with its decimal
// mark, read as typed with its marks as the basket reads a typed number
// (typed-number.js) and sent in the point form.
(function () {
  'use strict';
  const NS = 'urn:xqel:document:1';
  const ASP = new URL('../xQEL.asp', document.currentScript.src).href;
  const OVERVIEW = `${ASP}?xR=QEL3WebEngineeringOverviewV1`;
  // The engineering tools' texts stand in this group of the translator.
  const THEME = 'VACUUM';
  // Joins keys and texts; no key or text holds it.
  const SEP = '!#@-#@-|';
  // Languages whose numbers take a comma, as the sizing pages decide; the
  // others (English, the East Asian languages, any unknown) take a point.
  const COMMA_LANGUAGES = ['BG', 'CS', 'DE', 'ES', 'FR', 'HR', 'HU', 'IT', 'LT', 'LV', 'NLBE', 'PL', 'PTBR', 'RO',
    'RU', 'SK', 'SL', 'TR'];

  // The texts the script shows, by key, in English until the translator
  // answers; the services' message keys among them.
  const COMMON_TEXTS = {
    '~CalcNoAnswer': 'The calculator did not answer.',
    '~InvalidValueFor': 'Please enter a valid value for',
    '~NoResultForTheseInputs': 'These values give no result. Please check them.',
    '~PartNo': 'Part number',
    '~Type': 'Type',
    '~CalcFits': 'Fits',
    '~yes': 'Yes',
    '~no': 'No',
    '~CalcRangeFromTo': 'from {min} to {max}',
    '~CalcRangeAboveTo': 'above {min}, up to {max}',
    '~CalcRangeFromToBelow': 'from {min} to below {max}',
    '~CalcRangeWhole': 'a whole number from {min} to {max}',
  };
  const TEXTS = new Map(Object.entries(COMMON_TEXTS));
  function say(key) {
    return TEXTS.has(key) ? TEXTS.get(key) : String(key).replace(/^~/, '');
  }

  // The session's marks: the decimal mark numbers are shown with, and the
  // thousands mark beside it.
  let marks = { thousand: ',', decimal: '.' };
  // A number text of a service ("." as decimal mark) with the session's mark.
  function shown(text) {
    const mark = marks.decimal;
    return mark === '.' ? String(text) : String(text).replace(/(\d)\.(?=\d)/g, (all, digit) => digit + mark);
  }

  // A typed number as the user's marks say it, or null; an empty field is 0.
  function typedNumber(text) {
    if (String(text).trim() === '') return 0;
    return xqelTypedNumber.read(text, marks.thousand, marks.decimal);
  }

  // A field in degrees goes to the service in radians, in full: 90° is then
  // exactly the quarter turn its range names.
  const DEGREES = 'deg';
  function scaleOf(field) {
    return field.dataset.scale === DEGREES ? Math.PI / 180 : Number(field.dataset.scale) || 1;
  }

  async function post(params) {
    const r = await fetch(ASP, { method: 'POST', credentials: 'same-origin', body: new URLSearchParams(params) });
    if (!r.ok) throw new Error(say('~CalcNoAnswer'));
    return r.text();
  }

  // Calls a service by name; resolves with the answer document.
  async function call(service, params) {
    const doc = new DOMParser().parseFromString(await post({ ...params, xR: service }), 'application/xml');
    if (!doc.getElementsByTagNameNS(NS, 'ApplicationParameter')[0] || doc.getElementsByTagNameNS(NS, 'ErrInfo')[0])
      throw new Error(say('~CalcNoAnswer'));
    return doc;
  }
  function appNode(doc) { return doc.getElementsByTagNameNS(NS, 'ApplicationParameter')[0]; }

  function el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }
  function children(node, name) {
    const out = [];
    for (let c = node.firstElementChild; c; c = c.nextElementSibling) if (c.localName === name) out.push(c);
    return out;
  }
  function unit(node, name) {
    const u = children(node, name)[0];
    return u ? u.getAttribute('Value') || '' : '';
  }

  // ---- the page's frame, texts and decimal mark ---------------------------

  // The site's header as the tools' overview has it, leading from here: its
  // link back goes to the overview, its language switch stays on this page.
  function placeHeader(html) {
    const page = new DOMParser().parseFromString(html, 'text/html');
    const header = page.querySelector('header.page-header');
    if (!header) return;
    for (const e of header.querySelectorAll('[href]')) e.setAttribute('href', new URL(e.getAttribute('href'), ASP).href);
    for (const f of header.querySelectorAll('form[action]'))
      f.setAttribute('action', new URL(f.getAttribute('action'), ASP).href);
    const back = header.querySelector('a.page-back');
    const title = page.querySelector('h1');
    if (back) {
      back.setAttribute('href', OVERVIEW);
      if (title) back.textContent = title.textContent;
    }
    const switcher = header.querySelector('a.language-switch');
    if (switcher) {
      const here = new URL(location.href);
      here.hash = '';
      here.searchParams.set('xL', new URL(switcher.href).searchParams.get('xL') || '');
      switcher.setAttribute('href', here.href);
    }
    document.querySelector('header.page-header').replaceWith(document.importNode(header, true));
  }

  // The translations of the keys in the session's language, and that language.
  async function translate(keys, asked) {
    const doc = await call('QEL3TranslatorV1',
      { ...asked, TranslateTheme: THEME, TranslateKey: keys.join(SEP), TranslateSeparator: SEP });
    const texts = unit(appNode(doc), 'TranslateResponse').split(SEP);
    const header = doc.getElementsByTagNameNS(NS, 'Header')[0];
    return { texts: new Map(keys.map((k, i) => [k, texts[i]])), language: header ? header.getAttribute('Language') : '' };
  }

  // The marks the friction table answers, DecSep and ThousandSep: the
  // profile's, else the language's.
  async function chosenMarks(asked) {
    const doc = await call('QEL3WebEngineeringFriction', { ...asked, xQEL_NoHTMLTransformation: '1' });
    return { thousand: unit(appNode(doc), 'ThousandSep'), decimal: unit(appNode(doc), 'DecSep') };
  }

  async function setUp(view) {
    // A language asked for in the address becomes the session's (the
    // language switch leads here so); the address then forgets it.
    const address = new URL(location.href);
    const language = address.searchParams.get('xL') || '';
    const asked = /^[A-Za-z]{2,8}$/.test(language) ? { xL: language } : {};
    if (address.searchParams.has('xL')) {
      address.searchParams.delete('xL');
      history.replaceState(history.state, '', address.href);
    }
    // The header's request comes first: a new visitor's session starts there.
    await post({ ...asked, xR: 'QEL3WebEngineeringOverviewV1' }).then(placeHeader, () => {});
    const shownTexts = [...document.querySelectorAll('[data-key]')];
    Object.entries(view ? view.texts : {}).forEach(([k, t]) => TEXTS.set(k, t));
    const keys = [...new Set([...shownTexts.map((e) => e.dataset.key), ...TEXTS.keys()])];
    const [translated, chosen] = await Promise.all([
      translate(keys, asked).catch(() => null),
      chosenMarks(asked).catch(() => null),
    ]);
    if (translated) {
      // A key the translator has no text for keeps the page's own text.
      const good = (key, text) => typeof text === 'string' && text.trim() !== '' && text !== key && text[0] !== '~';
      for (const e of shownTexts) {
        const text = translated.texts.get(e.dataset.key);
        if (good(e.dataset.key, text)) e.textContent = text;
      }
      for (const key of TEXTS.keys()) {
        const text = translated.texts.get(key);
        if (good(key, text)) TEXTS.set(key, text);
      }
      const code = translated.language.toUpperCase();
      document.documentElement.lang = code.slice(0, 2).toLowerCase() || 'en';
      // The server's marks (the user's choice, else the language's); the
      // language decides by itself only when the server did not answer.
      const first = (text) => Array.from(text || '')[0];
      if (chosen && first(chosen.decimal) && first(chosen.thousand))
        marks = { thousand: first(chosen.thousand), decimal: first(chosen.decimal) };
      else
        marks = COMMA_LANGUAGES.includes(code) ? { thousand: '.', decimal: ',' } : { thousand: ',', decimal: '.' };
    }
    for (const input of document.querySelectorAll('form.calc-form input[data-scale]'))
      input.defaultValue = shown(input.defaultValue);
  }

  // ---- the calculators ------------------------------------------------------

  // The fields the shock-absorber service names by their text keys when they
  // are missing.
  const FIELD_OF_KEY = {
    '~MovingMass': 'Mass', '~AngularVelocity': 'AngularVelocity', '~MassMomentOfInertia': 'MomentOfInertia',
    '~Torque': 'Torque', '~RadiusToShockAbsorber': 'RadiusToShockAbsorber', '~ImpactVelocity': 'ImpactVelocity',
  };

  // A table of results: the columns' keys and units, rows of cells.
  function table(caption, columns, rows) {
    const heads = columns.map(([key, u]) => (u ? `${say(key)} (${u})` : say(key)));
    const wrap = el('div', null, 'table-wrap');
    const t = el('table', null, 'grid calc-result');
    t.appendChild(el('caption', say(caption)));
    const tr = el('tr');
    heads.forEach((h) => {
      const th = el('th', h);
      th.scope = 'col';
      tr.appendChild(th);
    });
    t.appendChild(el('thead')).appendChild(tr);
    const body = t.appendChild(el('tbody'));
    rows.forEach((r) => {
      const row = el('tr');
      if (r.cls) row.className = r.cls;
      r.cells.forEach((c, i) => {
        const td = el('td', c);
        td.dataset.label = heads[i];
        row.appendChild(td);
      });
      body.appendChild(row);
    });
    wrap.appendChild(t);
    return wrap;
  }

  // The caption of a field: its label, or its group's legend.
  function caption(field) {
    if (field.labels && field.labels[0] && field.type !== 'radio') return field.labels[0].textContent.trim();
    const set = field.closest('fieldset');
    const legend = set && set.querySelector('legend');
    return legend ? legend.textContent.trim() : field.name;
  }
  function fieldNamed(form, name) {
    const f = form.elements[name];
    return f && f.length && !f.tagName ? f[0] : f;
  }

  // A message box: the lines, then the captions of the fields it names (each
  // with the range it takes, where known), which are marked and the first of
  // them focused.
  function alertBox(out, lines, fields, ranges) {
    const box = el('div', null, 'form-message error');
    box.setAttribute('role', 'alert');
    lines.forEach((l) => box.appendChild(el('p', l)));
    if (fields.length) {
      const list = el('ul');
      fields.forEach((f, i) => {
        f.setAttribute('aria-invalid', 'true');
        const range = ranges && ranges[i];
        list.appendChild(el('li', range ? `${caption(f)}: ${range}` : caption(f)));
      });
      box.appendChild(list);
    }
    out.appendChild(box);
    if (fields.length) fields[0].focus();
  }

  // A number of a range in the field's own unit, as the page shows numbers:
  // six significant digits at most, never in exponent form.
  function bound(value, scale) {
    const v = Number((Number(value) / scale).toPrecision(6));
    return shown(v.toLocaleString('en-US', { useGrouping: false, maximumFractionDigits: 20 }));
  }
  // The range a refused unit takes (its Min and Max in the service's unit),
  // in the words and the unit of its field; '' when the service names none.
  function rangeText(unitNode, field) {
    if (!unitNode.hasAttribute('Min') || !unitNode.hasAttribute('Max')) return '';
    const scale = scaleOf(field);
    const key = unitNode.getAttribute('Whole') === '1' ? '~CalcRangeWhole'
      : unitNode.getAttribute('MinOpen') === '1' ? '~CalcRangeAboveTo'
        : unitNode.getAttribute('MaxOpen') === '1' ? '~CalcRangeFromToBelow' : '~CalcRangeFromTo';
    return say(key).replace('{min}', bound(unitNode.getAttribute('Min'), scale))
      .replace('{max}', bound(unitNode.getAttribute('Max'), scale));
  }

  // The service's messages instead of a result: refused units
  // ("~InvalidValueFor" with InvalidInput, each with its range), a missing
  // input ("~InputOfDataIsRequiredFor" with its key), no finite result, or the
  // shock absorbers' reasons why none fits. True when there were any.
  function messages(app, form, out) {
    const keys = children(app, 'Message').map((m) => m.getAttribute('Value'));
    if (!keys.length) return false;
    const fields = [];
    const ranges = [];
    children(app, 'InvalidInput').forEach((u) => {
      const field = fieldNamed(form, u.getAttribute('Value'));
      if (!field) return;
      fields.push(field);
      ranges.push(rangeText(u, field));
    });
    const lines = [];
    if (keys[0] === '~InputOfDataIsRequiredFor' && keys.length === 2) {
      const missing = fieldNamed(form, FIELD_OF_KEY[keys[1]] || '');
      lines.push(`${say(keys[0])}:`);
      // The service names the range the missing field takes beside it.
      if (missing && !fields.includes(missing)) {
        fields.push(missing);
        ranges.push('');
      }
      else lines.push(say(keys[1]));
    } else if (keys[0] === '~InvalidValueFor') {
      lines.push(`${say(keys[0])}:`);
    } else {
      keys.forEach((k) => lines.push(say(k)));
    }
    alertBox(out, lines, fields, ranges);
    return true;
  }

  // Each input carries data-scale (the factor to the service's unit, or
  // "deg" for degrees sent in radians) or data-kind "bool" ("-1"/"0"); inputs
  // inside a hidden fieldset are not sent. A value the user's marks do not
  // read, or none once scaled, goes as it was typed: the service, which reads
  // the point form only, refuses it and names the range its field takes.
  function collect(form) {
    const params = {};
    for (const e of form.elements) {
      if (!e.name || e.disabled || e.type === 'submit') continue;
      const set = e.closest('fieldset[data-when]');
      if (set && set.hidden) continue;
      if (e.dataset.kind === 'bool') {
        params[e.name] = e.checked ? '-1' : '0';
      } else if (e.type === 'radio') {
        if (e.checked) params[e.name] = e.value;
      } else if (e.type === 'checkbox') {
        if (e.checked) params[e.name] = (params[e.name] ? `${params[e.name]};` : '') + e.value;
      } else if (e.dataset.scale) {
        const n = typedNumber(e.value);
        const scale = scaleOf(e);
        // Fifteen digits: what was typed, without the binary rest of the
        // scaling (28.8 mm is sent as 0.0288 m, not 0.028800000000000003);
        // an angle in full, so that 90° stays within a quarter turn.
        const product = n === null ? NaN : n * scale;
        const scaled = e.dataset.scale === DEGREES || scale === 1 ? product : Number(product.toPrecision(15));
        params[e.name] = Number.isFinite(scaled) ? String(scaled) : e.value;
      } else {
        params[e.name] = e.value;
      }
    }
    return params;
  }

  // Shows the fieldsets whose data-when ("name=value|value") matches the form.
  function toggle(form) {
    for (const set of form.querySelectorAll('fieldset[data-when]')) {
      const [name, values] = set.dataset.when.split('=');
      const field = form.elements[name];
      let value = field && field.value !== undefined ? field.value : '';
      if (field && field.length && field[0] && field[0].type === 'radio')
        for (const r of field) if (r.checked) value = r.value;
      set.hidden = values.split('|').indexOf(value) < 0;
    }
  }

  // Whether a row fits, and where a reason says why not (its text keys, each
  // followed by ";"), that reason.
  function fitsCell(fits, reason) {
    if (fits) return say('~yes');
    const why = String(reason || '').split(';').filter(Boolean).map(say);
    return why.length ? `${say('~no')}: ${why.join('; ')}` : say('~no');
  }

  const VIEWS = {
    gripper: {
      texts: {
        '~CalcGripperCaption': 'Grippers: needed / permissible (load)',
        '~CalcNoGripper': 'No gripper of this kind in the catalogue.',
        '~CalcTotalMass': 'Total mass',
        '~CalcStroke': 'Stroke',
        '~CalcLever': 'Lever',
        '~CalcStaticForce': 'Static gripping force',
        '~CalcDynamicForce': 'Dynamic gripping force',
        '~CalcFingerForce': 'Finger force',
        '~CalcMomentX': 'Moment about x',
        '~CalcMomentY': 'Moment about y',
        '~CalcMomentZ': 'Moment about z',
        '~CalcGripperPressureBelowRange': 'the pressure is below this gripper\'s range',
        '~CalcGripperPressureAboveRange': 'the pressure is above this gripper\'s range',
      },
      show(app, out, form) {
        const rows = children(app, 'GripperRow').map((g) => {
          const a = (n) => g.getAttribute(n) || '';
          // needed / permissible (load); the load is left out where there is none
          const trio = (n, z, p) => `${shown(a(n))} / ${shown(a(z))}${a(p) === '-' ? '' : ` (${shown(a(p))} %)`}`;
          const fits = a('Ok') === '-1';
          return { cls: fits ? 'ok' : 'fail', cells: [a('PartNo'), a('Type'), shown(a('TotalWeight')),
            trio('Lift', 'Lift_zul', 'Lift_per'), trio('Lever', 'Lever_zul', 'Lever_per'),
            trio('F_stat_needed', 'F_stat_possible', 'F_stat_per'), trio('F_dyn_needed', 'F_dyn_possible', 'F_dyn_per'),
            trio('Fz_N', 'Fz_zul_N', 'Fz_per'), trio('Mx_Nm', 'Mx_zul_Nm', 'Mx_per'),
            trio('My_Nm', 'My_zul_Nm', 'My_per'), trio('Mz_Nm', 'Mz_zul_Nm', 'Mz_per'), fitsCell(fits, a('Reason'))] };
        });
        if (!rows.length) {
          out.appendChild(el('p', say('~CalcNoGripper'), 'form-message'));
          return;
        }
        // The stroke of parallel and three-point grippers in mm, of angle and
        // radial grippers (which "all" with three-point selects too) in degrees.
        const type = form.elements.grippertype.value;
        const linear = type === 'parallel' || (type === 'threepoint' && form.elements.gripperfamily.value !== 'all');
        out.appendChild(table('~CalcGripperCaption', [['~PartNo'], ['~Type'], ['~CalcTotalMass', 'kg'],
          ['~CalcStroke', linear ? 'mm' : '°'], ['~CalcLever', 'm'], ['~CalcStaticForce', 'N'],
          ['~CalcDynamicForce', 'N'], ['~CalcFingerForce', 'N'], ['~CalcMomentX', 'N·m'], ['~CalcMomentY', 'N·m'],
          ['~CalcMomentZ', 'N·m'], ['~CalcFits']], rows));
      },
    },
    separator: {
      texts: {
        '~CalcSeparators': 'Separators',
        '~CalcChooseSeparator': 'Choose at least one separator.',
        '~CalcStaticLoad': 'Static load',
        '~CalcDynamicLoadI': 'Dynamic load I',
        '~CalcDynamicLoadII': 'Dynamic load II',
        '~CalcStroke': 'Stroke',
        '~CalcStrokeForce': 'Stroke force',
        '~CalcCycleTime': 'Cycle time',
        '~CalcSeparatorPressureTooLow': 'the pressure is too low for this type',
        '~CalcSeparatorPressureTooHigh': 'the pressure is too high for this type (its cycle time would be 0 or less)',
        '~CalcSeparatorDistanceTooShort': 'the distance L is too short for this type (its dynamic loads would be below 0)',
      },
      show(app, out) {
        const rows = children(app, 'SeperatorRow').map((s) => {
          const a = (n) => s.getAttribute(n) || '';
          const fits = a('Ok') === '0';
          // A pressure too low for the type has no static load; the reason says why.
          const staticLoad = a('Lastfaktor_stat') === '' ? '–' : `${shown(a('Lastfaktor_stat'))} %`;
          // Nor a cycle time where the pressure is too high for one.
          const cycleTime = a('Zykluszeit') === '' ? '–' : shown(a('Zykluszeit'));
          return { cls: fits ? 'ok' : 'fail', cells: [a('TNR'), a('Name'), staticLoad,
            `${shown(a('Lastfaktor_dynI'))} %`, `${shown(a('Lastfaktor_dynII'))} %`, shown(a('Hubweg')),
            shown(a('Hubkraft')), cycleTime, fitsCell(fits, a('Reason'))] };
        });
        if (!rows.length) {
          out.appendChild(el('p', say('~CalcChooseSeparator'), 'form-message'));
          return;
        }
        out.appendChild(table('~CalcSeparators', [['~PartNo'], ['~Type'], ['~CalcStaticLoad'], ['~CalcDynamicLoadI'],
          ['~CalcDynamicLoadII'], ['~CalcStroke', 'mm'], ['~CalcStrokeForce', 'N'], ['~CalcCycleTime', 's'],
          ['~CalcFits']], rows));
      },
    },
    shock: {
      texts: {
        '~CalcShockCaption': 'Fitting shock absorbers (★ proposed)',
        '~CalcThread': 'Thread',
        '~CalcCushioning': 'Cushioning',
        '~CalcStroke': 'Stroke',
        '~CalcKineticEnergy': 'Kinetic energy',
        '~CalcWorkingEnergy': 'Working energy',
        '~CalcEnergyPerStroke': 'Energy per stroke',
        '~CalcEnergyPerHour': 'Energy per hour',
        '~CalcEffectiveMass': 'Effective mass',
        '~CalcDriveForce': 'Drive force',
        '~InputOfDataIsRequiredFor': 'Please enter a value for',
        '~MovingMass': 'Moving mass',
        '~AngularVelocity': 'Angular velocity',
        '~MassMomentOfInertia': 'Mass moment of inertia',
        '~Torque': 'Drive torque',
        '~RadiusToShockAbsorber': 'Radius to the shock absorber',
        '~ImpactVelocity': 'Impact velocity',
        '~NoShockAbsorberForThisProblem': 'No shock absorber fits these values.',
        '~OrChangeUserInputs...': 'Please change the inputs. Limits exceeded:',
        '~Limit_Wmax...': 'Energy per stroke above the maximum …',
        '~Limit_Wmin...': 'Energy per stroke below the minimum …',
        '~Limit_Whmax...': 'Energy per hour above the maximum …',
        '~Limit_vmin...': 'Impact velocity below the minimum …',
        '~Limit_vmax...': 'Impact velocity above the maximum …',
        '~Limit_Mass...': 'Limit of the mass exceeded …',
        '~Limit_Force...': 'Limit of the force exceeded …',
        '~Limit_Angle...': 'Limit of the angle exceeded …',
        '~Limit_ForceBelowZero...': 'Drive force toward the shock absorber below 0 (the load is drawn away from it) …',
        '~SelfAdjusting': 'Self-adjusting',
        '~Adjustable': 'Adjustable',
        '~Progressive': 'Progressive',
      },
      show(app, out) {
        const rows = children(app, 'KztData').map((d) => {
          const pct = (name) => {
            const e = children(d, name)[0];
            return e ? shown(e.getAttribute('Percent')) : '';
          };
          const proposed = unit(d, 'Proposed') === 'True';
          const cushioning = unit(d, 'CushioningCharacteristic');
          return { cls: proposed ? 'proposed' : '', cells: [
            unit(d, 'PartNo'), unit(d, 'Type') + (proposed ? ' ★' : ''), unit(d, 'MountingThread'),
            cushioning ? say(cushioning) : '', shown(unit(d, 'Stroke')), shown(unit(d, 'KineticEpS')),
            shown(unit(d, 'WorkingEpS')), pct('EnergyReqpS'), pct('EnergyReqph'), pct('ImpactVelocity'), pct('Load'),
            pct('AdditionalForce')] };
        });
        if (rows.length) {
          out.appendChild(table('~CalcShockCaption', [['~PartNo'], ['~Type'], ['~CalcThread'], ['~CalcCushioning'],
            ['~CalcStroke', 'mm'], ['~CalcKineticEnergy', 'J'], ['~CalcWorkingEnergy', 'J'], ['~CalcEnergyPerStroke'],
            ['~CalcEnergyPerHour'], ['~ImpactVelocity'], ['~CalcEffectiveMass'], ['~CalcDriveForce']], rows));
        }
      },
    },
  };

  const form = document.querySelector('form.calc-form');
  const view = form && VIEWS[form.dataset.view];

  if (form && view) {
    const out = document.getElementById(form.dataset.output);
    toggle(form);
    form.addEventListener('change', () => toggle(form));
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      form.querySelectorAll('[aria-invalid]').forEach((e) => e.removeAttribute('aria-invalid'));
      out.textContent = '';
      const params = collect(form);
      const button = form.querySelector('button[type=submit]');
      button.disabled = true;
      call(form.dataset.service, params)
        .then((doc) => {
          const app = appNode(doc);
          if (!messages(app, form, out)) view.show(app, out, form);
        })
        .catch((e) => {
          out.textContent = '';
          out.appendChild(el('p', e.message, 'form-message error'));
        })
        .then(() => {
          button.disabled = false;
          if (!form.querySelector('[aria-invalid]')) out.focus();
        });
    });
  }

  // The page waits unseen for its texts, so that it never shows two languages.
  document.documentElement.classList.add('calc-pending');
  setUp(view).catch(() => {}).then(() => document.documentElement.classList.remove('calc-pending'));
})();

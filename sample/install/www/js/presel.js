// The pre-selector page's script library. The generated pre-selector scripts
// (data/PreSel/PreSel_<language>_<subset>_<id>.js) call it: they register a
// PSEditor with its feature editors (PSF_SV slider, PSF_MV multiple values,
// PSF_EV edit value, PSF_HV hub), the parts with their tree nodes, the node
// texts and the two knowledge-rule functions, then call $PS.Selector_Show1().
// The page narrows the parts as the user moves sliders, ticks values or types
// numbers, and lists the parts that remain.
(function () {
  'use strict';

  // ---- list texts of the generated scripts --------------------------------
  // An inner list holds integers and runs [start, count]; a list [k] with
  // k <= 0 refers to the earlier list at position -k.
  function expandRuns(list) {
    var out = [], i, j, item;
    for (i = 0; i < list.length; i++) {
      item = list[i];
      if (item instanceof Array) { for (j = 0; j < item[1]; j++) out.push(item[0] + j); }
      else out.push(item);
    }
    return out;
  }
  function expandLists(lists) {
    var out = [], i, l;
    for (i = 0; i < lists.length; i++) {
      l = lists[i];
      if (i > 0 && l.length === 1 && typeof l[0] === 'number' && l[0] <= 0) out.push(out[-l[0]]);
      else out.push(expandRuns(l));
    }
    return out;
  }
  function expandEqualRuns(list) {
    var out = [], i, j;
    for (i = 0; i < list.length; i++) {
      if (list[i] instanceof Array) { for (j = 0; j < list[i][1]; j++) out.push(list[i][0]); }
      else out.push(list[i]);
    }
    return out;
  }
  // Texts of the scripts are HTML-escaped; the page shows them as text.
  function plain(s) {
    var d = document.createElement('textarea');
    d.innerHTML = s == null ? '' : String(s);
    return d.value;
  }
  function el(tag, attrs, text) {
    var e = document.createElement(tag), k;
    for (k in attrs) if (Object.prototype.hasOwnProperty.call(attrs, k)) e.setAttribute(k, attrs[k]);
    if (text != null) e.textContent = text;
    return e;
  }
  // The page's own texts, English and German side by side: one table, so
  // that no text is left with one language only.
  var TEXTS = {
    count: ['Matching products:', 'Passende Produkte:'],
    show: ['Show products', 'Produkte anzeigen'],
    reset: ['Reset', 'Zurücksetzen'],
    partNo: ['Part number', 'Teilenummer'],
    group: ['Product group', 'Produktgruppe'],
    configurator: ['Configurator', 'Konfigurator'],
    unavailable: ['Pre-selector not available.', 'Vorauswahl nicht verfügbar.'],
    badValue: ['Type one number, with or without its unit.', 'Geben Sie eine Zahl ein, mit oder ohne Einheit.'],
    badUnit: ['The unit "%s" does not fit this feature.', 'Die Einheit "%s" passt nicht zu diesem Merkmal.']
  };
  // Editors the loaded scripts have shown.
  var shownEditors = 0;
  function say(name) { return TEXTS[name][document.documentElement.lang === 'de' ? 1 : 0]; }
  function num(v) { return typeof v === 'number' ? v : parseFloat(String(v).replace(',', '.')); }
  function same(a, b) {
    var x = num(a), y = num(b);
    if (!isNaN(x) && !isNaN(y)) return Math.abs(x - y) < 1e-9;
    return String(a) === String(b);
  }

  // ---- arrays as the rule code uses them ----------------------------------
  function define(name, fn) {
    if (!Array.prototype[name]) Object.defineProperty(Array.prototype, name, { value: fn, writable: true });
  }
  define('containsScalar', function (s) { return this.indexOf(s) >= 0; });
  define('containsArray', function (a) {
    for (var i = 0; i < a.length; i++) if (this.indexOf(a[i]) >= 0) return true;
    return false;
  });
  define('removeScalar', function (s) {
    var i = this.indexOf(s);
    while (i >= 0) { this.splice(i, 1); i = this.indexOf(s); }
    return this;
  });
  define('removeArray', function (a) {
    for (var i = 0; i < a.length; i++) this.removeScalar(a[i]);
    return this;
  });

  // ---- feature editors ----------------------------------------------------
  function Feature() {}
  Feature.prototype.base = function (name, title, values, parts, nodes, layout, top) {
    this.name = name; this.title = plain(title); this.values = values;
    this.parts = expandLists(parts); this.valueNodes = nodes; this.layout = layout; this.top = top;
    this.editor = null;
  };
  Feature.prototype.label = function (i) {
    var t = this.texts && this.texts[i];
    return plain(t && String(t).replace(/\s/g, '') !== '' ? t : this.values[i]);
  };
  // Indices of the values the user chose; null when the feature is free.
  Feature.prototype.chosen = function () { return null; };
  Feature.prototype.isSelected = function () { return this.chosen() !== null; };
  // The chosen values as the parts and the rules see them: while the rules
  // are weighed for one of the values (PSEditor.result), that one alone.
  Feature.prototype.choice = function () { return this.only != null ? [this.only] : this.chosen(); };
  // Whether a chosen value (its index) stands for parts of node N; a rule
  // asked for one node (the presets of kind 2) looks at those values only.
  Feature.prototype.inNode = function (k, N) {
    return typeof N !== 'number' || !this.valueNodes || !this.valueNodes[k] || this.valueNodes[k].indexOf(N) >= 0;
  };
  Feature.prototype.valuesFor = function (N) {
    var c = this.choice(), out = [], i;
    if (c === null) return out;
    for (i = 0; i < c.length; i++)
      if (this.inNode(c[i], N)) out.push(this.numberOf ? this.numberOf(c[i]) : this.values[c[i]]);
    return out;
  };
  Feature.prototype.selectedValues = function () { return this.valuesFor(); };
  // The parts the feature lets through: a set (object) or null for all.
  Feature.prototype.partSet = function () {
    var c = this.choice(), set = {}, i, j, p;
    if (c === null) return null;
    for (i = 0; i < c.length; i++) { p = this.parts[c[i]] || []; for (j = 0; j < p.length; j++) set[p[j]] = true; }
    return set;
  };
  // A condition of a rule holds when every value chosen (for node N, where a
  // node is given) meets it: a value the user also accepts that does not
  // meet it keeps the rule from acting.
  Feature.prototype.every = function (N, meets) {
    var s = this.valuesFor(N), i;
    if (s.length === 0) return false;
    for (i = 0; i < s.length; i++) if (!meets(s[i])) return false;
    return true;
  };
  Feature.prototype.test = function (v, op, N) {
    var y = num(v);
    return this.every(N, function (s) {
      var x = num(s);
      return op === 'eq' ? same(s, v) || same(plain(s), v) :
             op === 'lt' ? x < y : op === 'le' ? x <= y : op === 'gt' ? x > y : x >= y;
    });
  };
  Feature.prototype.eq = function (v, N) { return this.test(v, 'eq', N); };
  Feature.prototype.lt = function (v, N) { return this.test(v, 'lt', N); };
  Feature.prototype.le = function (v, N) { return this.test(v, 'le', N); };
  Feature.prototype.gt = function (v, N) { return this.test(v, 'gt', N); };
  Feature.prototype.ge = function (v, N) { return this.test(v, 'ge', N); };
  Feature.prototype.er = function (pattern, N) {
    var re;
    try { re = new RegExp('^(?:' + pattern + ')$'); } catch (e) { return false; }
    return this.every(N, function (s) { return re.test(plain(s)); });
  };
  Feature.prototype.val = function (N, allowed) {
    var s = this.valuesFor(N), out = [], i;
    for (i = 0; i < s.length; i++)
      if (!allowed || allowed.length === 0 || allowed.indexOf(s[i]) >= 0 || allowed.indexOf(num(s[i])) >= 0) out.push(plain(s[i]));
    return out.join(';');
  };
  Feature.prototype.fieldset = function () {
    var f = el('fieldset', { 'class': 'ps-feature', 'data-feature': this.name });
    f.appendChild(el('legend', {}, this.title || this.name));
    return f;
  };

  // Slider: a range of the sorted values.
  function PSF_SV() { this.lo = 0; this.hi = 0; }
  PSF_SV.prototype = new Feature();
  PSF_SV.prototype.init = function (name, title, values, texts, numbers, parts, nodes, layout, top) {
    this.base(name, title, values, parts, nodes, layout, top);
    this.texts = texts; this.numbers = numbers;
    this.lo = 0; this.hi = values.length - 1;
    return this;
  };
  PSF_SV.prototype.numberOf = function (i) { return this.numbers.length ? this.numbers[i] : this.values[i]; };
  PSF_SV.prototype.chosen = function () {
    if (this.lo === 0 && this.hi === this.values.length - 1) return null;
    var out = [], i;
    for (i = this.lo; i <= this.hi; i++) out.push(i);
    return out;
  };
  PSF_SV.prototype.reset = function () { this.lo = 0; this.hi = this.values.length - 1; };
  PSF_SV.prototype.render = function (changed) {
    var self = this, f = this.fieldset(), max = String(this.values.length - 1);
    var lo = el('input', { type: 'range', min: '0', max: max, step: '1', value: String(this.lo), 'class': 'ps-lo',
                           'aria-label': this.title + ' min' });
    var hi = el('input', { type: 'range', min: '0', max: max, step: '1', value: String(this.hi), 'class': 'ps-hi',
                           'aria-label': this.title + ' max' });
    var out = el('output', { 'class': 'ps-range' });
    function show() { out.textContent = self.label(self.lo) + ' … ' + self.label(self.hi); }
    lo.addEventListener('input', function () {
      self.lo = Math.min(parseInt(lo.value, 10), self.hi); lo.value = String(self.lo); show(); changed();
    });
    hi.addEventListener('input', function () {
      self.hi = Math.max(parseInt(hi.value, 10), self.lo); hi.value = String(self.hi); show(); changed();
    });
    show();
    f.appendChild(lo); f.appendChild(hi); f.appendChild(out);
    return f;
  };

  // Multiple values: any of the ticked values.
  function PSF_MV() { this.ticked = {}; }
  PSF_MV.prototype = new Feature();
  PSF_MV.prototype.init = function (name, title, values, texts, numbers, parts, nodes, layout, top) {
    this.base(name, title, values, parts, nodes, layout, top);
    this.texts = texts; this.numbers = numbers; this.ticked = {};
    return this;
  };
  PSF_MV.prototype.chosen = function () {
    var out = [], i;
    for (i = 0; i < this.values.length; i++) if (this.ticked[i]) out.push(i);
    return out.length ? out : null;
  };
  PSF_MV.prototype.reset = function () { this.ticked = {}; };
  PSF_MV.prototype.render = function (changed) {
    var self = this, f = this.fieldset(), i;
    this.countNodes = [];
    for (i = 0; i < this.values.length; i++) {
      (function (k) {
        var box = el('input', { type: 'checkbox', value: String(k) });
        box.checked = !!self.ticked[k];
        box.addEventListener('change', function () { self.ticked[k] = box.checked; changed(); });
        var lab = el('label', { 'class': 'ps-value' });
        lab.appendChild(box);
        lab.appendChild(document.createTextNode(' ' + self.label(k)));
        var n = el('span', { 'class': 'ps-value-count' });
        self.countNodes[k] = n;
        lab.appendChild(n);
        f.appendChild(lab);
      })(i);
    }
    return f;
  };
  // Each value says how many parts the selector finds with it ticked.
  PSF_MV.prototype.showCounts = function (counts) {
    for (var k = 0; this.countNodes && k < this.countNodes.length; k++)
      this.countNodes[k].textContent = ' (' + counts[k] + ')';
  };

  // Edit value: a number typed in one of the offered units.
  function PSF_EV() { this.input = ''; }
  PSF_EV.prototype = new Feature();
  PSF_EV.prototype.init = function (name, title, values, mins, maxs, codes, parts, nodes, layout, startUnit, units,
                                    unit, unitSI, top, decimals, withSign) {
    this.base(name, title, values, parts, nodes, layout, top);
    this.mins = mins; this.maxs = maxs; this.codes = codes; this.startUnit = startUnit || unit;
    this.units = units.length ? units : [unit]; this.unit = unit; this.unitSI = unitSI;
    this.decimals = decimals; this.withSign = withSign; this.inUnit = this.startUnit; this.input = '';
    return this;
  };
  // The typed value in the feature's unit, taken at the feature's precision
  // (its decimal places) whichever unit it was typed in: 7.874 in is the
  // stroke of 200 mm.
  PSF_EV.prototype.typed = function () {
    var r = this.read();
    if (r === null) return null;
    var step = Math.pow(10, Math.min(Math.max(parseInt(this.decimals, 10) || 0, 0), 15));
    return Math.round($PS.convert(r.x, r.unit, this.unit) * step) / step;
  };
  // The entry as a number and its unit: a unit word typed after the number
  // counts over the select. What cannot be read leaves this.error set.
  PSF_EV.prototype.read = function () {
    this.error = '';
    if (this.input === '') return null;
    var m = /^([-+]?\d+(?:[.,]\d+)?)(?:\s*([^\d\s<>=+-][^\d<>=]*))?$/.exec(this.input);
    if (!m) { this.error = say('badValue'); return null; }
    var unit = m[2] ? this.unitNamed(m[2]) : this.inUnit;
    if (!unit) { this.error = say('badUnit').replace('%s', m[2]); return null; }
    return { x: num(m[1]), unit: unit };
  };
  // The id of the unit of the feature's quantity named by a typed word (its
  // text or id, in any case); null when there is none.
  PSF_EV.prototype.unitNamed = function (word) {
    var a = $PS.current, w = word.trim().toLowerCase(), i, j, group;
    if (this.unit.toLowerCase() === w || plain($PS.unitText(this.unit)).toLowerCase() === w) return this.unit;
    for (i = 0; a && i < a.UnitInfo.length; i++) {
      group = a.UnitInfo[i];
      for (j = 0; j < group.length && group[j][0] !== this.unit; j++);
      if (j === group.length) continue;
      for (j = 0; j < group.length; j++)
        if (group[j][0].toLowerCase() === w || plain(group[j][1]).toLowerCase() === w) return group[j][0];
    }
    return null;
  };
  PSF_EV.prototype.contains = function (i, x) {
    var lo = this.mins[i], hi = this.maxs[i];
    switch (this.codes[i]) {
      case 1: return Math.abs(x - lo) < 1e-9;
      case 2: return lo <= x && x < hi;
      case 3: return lo <= x && x <= hi;
      case 4: return lo < x && x < hi;
      case 5: return lo < x && x <= hi;
      case 6: return x < hi;
      case 7: return x <= hi;
      case 8: return x > lo;
      case 9: return x >= lo;
      default: return false;
    }
  };
  PSF_EV.prototype.chosen = function () {
    var x = this.typed(), out = [], i;
    if (x === null) return null;
    for (i = 0; i < this.values.length; i++) if (this.contains(i, x)) out.push(i);
    return out;
  };
  // One number, for node N where some value it falls in stands for N's parts.
  PSF_EV.prototype.valuesFor = function (N) {
    var x = this.typed(), c = this.chosen(), i;
    if (x === null) return [];
    for (i = 0; c && i < c.length; i++) if (this.inNode(c[i], N)) return [x];
    return typeof N === 'number' ? [] : [x];
  };
  PSF_EV.prototype.reset = function () { this.input = ''; this.inUnit = this.startUnit; };
  PSF_EV.prototype.render = function (changed) {
    var self = this, f = this.fieldset(), i;
    var messageId = 'ps-edit-error-' + this.name;
    var input = el('input', { type: 'text', inputmode: 'decimal', 'class': 'ps-edit', 'aria-label': this.title,
                              'aria-describedby': messageId });
    var message = el('p', { 'class': 'form-message error ps-edit-error', id: messageId, role: 'alert' });
    // The message beside the field says why an entry filters nothing.
    function check() {
      self.read();
      message.textContent = self.error;
      message.hidden = !self.error;
      if (self.error) input.setAttribute('aria-invalid', 'true'); else input.removeAttribute('aria-invalid');
    }
    input.value = this.input;
    check();
    input.addEventListener('input', function () { self.input = input.value.trim(); check(); changed(); });
    var select = el('select', { 'class': 'ps-unit', 'aria-label': this.title + ' unit' });
    for (i = 0; i < this.units.length; i++) {
      var o = el('option', { value: this.units[i] }, $PS.unitText(this.units[i]));
      if (this.units[i] === this.inUnit) o.selected = true;
      select.appendChild(o);
    }
    select.addEventListener('change', function () { self.inUnit = select.value; changed(); });
    f.appendChild(input); f.appendChild(select); f.appendChild(message);
    return f;
  };

  // Hub: one of the single values, with the intervals that contain it.
  function PSF_HV() { this.pick = -1; }
  PSF_HV.prototype = new PSF_EV();
  PSF_HV.prototype.init = function (name, title, values, texts, mins, maxs, codes, hub, parts, nodes, layout,
                                    startUnit, units, unit, unitSI, top, decimals, withSign) {
    PSF_EV.prototype.init.call(this, name, title, values, mins, maxs, codes, parts, nodes, layout, startUnit, units,
                               unit, unitSI, top, decimals, withSign);
    this.texts = texts; this.hub = expandLists(hub); this.pick = -1;
    return this;
  };
  PSF_HV.prototype.chosen = function () {
    if (this.pick < 0) return null;
    return [this.pick].concat(this.hub[this.pick] || []);
  };
  PSF_HV.prototype.valuesFor = function (N) {
    var c = this.chosen(), i;
    if (c === null) return [];
    for (i = 0; i < c.length; i++) if (this.inNode(c[i], N)) return [this.mins[this.pick]];
    return typeof N === 'number' ? [] : [this.mins[this.pick]];
  };
  PSF_HV.prototype.reset = function () { this.pick = -1; };
  PSF_HV.prototype.render = function (changed) {
    var self = this, f = this.fieldset(), i;
    var select = el('select', { 'class': 'ps-hub', 'aria-label': this.title });
    select.appendChild(el('option', { value: '-1' }, '–'));
    for (i = 0; i < this.codes.length; i++) {
      if (this.codes[i] !== 1) continue;
      var o = el('option', { value: String(i) }, this.label(i));
      if (i === this.pick) o.selected = true;
      select.appendChild(o);
    }
    select.addEventListener('change', function () { self.pick = parseInt(select.value, 10); changed(); });
    f.appendChild(select);
    return f;
  };

  // ---- one pre-selector -----------------------------------------------------
  // The script of a pre-selector makes its editor and then shows it.
  var lastCreated = null;
  function PSEditor() { this.Fs = []; this.partNos = []; this.partNodes = []; lastCreated = this; }
  PSEditor.prototype.PTN_PartNoNodeId_Init = function (parts, nodes, types, texts) {
    this.partNos = expandRuns(parts);
    this.partNodes = expandEqualRuns(nodes);
    this.partTypes = types || null;
    this.partTexts = texts || null;
  };
  PSEditor.prototype.nodeIndex = function (node) { return this.InitialNodes.indexOf(node); };
  PSEditor.prototype.nodeName = function (node) {
    var i = this.nodeIndex(node);
    return i < 0 ? String(node) : plain(this.InitialNodesNameInfo[i]);
  };
  // The parts (indices) that every chosen feature lets through, with their
  // tree nodes.
  PSEditor.prototype.narrow = function () {
    var allowed = null, i, p, set, next;
    for (i = 0; i < this.Fs.length; i++) {
      set = this.Fs[i].partSet();
      if (set === null) continue;
      if (allowed === null) { allowed = set; continue; }
      next = {};
      for (p in allowed) if (set[p]) next[p] = true;
      allowed = next;
    }
    var nodes = [], parts = [];
    for (i = 0; i < this.partNos.length; i++) {
      if (allowed !== null && !allowed[this.partNos[i]]) continue;
      parts.push(i);
      if (nodes.indexOf(this.partNodes[i]) < 0) nodes.push(this.partNodes[i]);
    }
    return { parts: parts, nodes: nodes };
  };
  // Leaves the parts of the nodes the rules of kind 1 keep.
  PSEditor.prototype.applyKN1 = function (r) {
    this.processKN1(r.nodes);
    var kept = [], i;
    for (i = 0; i < r.parts.length; i++) if (r.nodes.indexOf(this.partNodes[r.parts[i]]) >= 0) kept.push(r.parts[i]);
    r.parts = kept;
    return r;
  };
  // The editors the rules of kind 1 ask (their positions), read from the
  // rule function, whose form the generator fixes.
  PSEditor.prototype.ruleFeatures = function () {
    if (!this.ruleFeatureList) {
      var seen = {}, list = [], re = /\b(?:eq|lt|le|gt|ge|er|v)\((\d+),/g, m;
      while ((m = re.exec(String(this.processKN1))) !== null) {
        var i = parseInt(m[1], 10) - 1;
        if (!seen[i] && this.Fs[i]) { seen[i] = true; list.push(i); }
      }
      this.ruleFeatureList = list;
    }
    return this.ruleFeatureList;
  };
  // The values chosen for several at once (a slider's range, ticked values)
  // of the editors the rules ask: every combination of one value each; null
  // where they are too many to weigh one by one.
  PSEditor.prototype.combinations = function () {
    var list = this.ruleFeatures(), combos = [[]], i, j, k, c, next, f;
    for (i = 0; i < list.length; i++) {
      f = this.Fs[list[i]];
      c = f instanceof PSF_EV ? null : f.chosen();
      if (c === null || c.length < 2) continue;
      if (combos.length * c.length > 4096) return null;
      next = [];
      for (j = 0; j < combos.length; j++)
        for (k = 0; k < c.length; k++) next.push(combos[j].concat([[list[i], c[k]]]));
      combos = next;
    }
    return combos;
  };
  // The parts that every chosen feature lets through, in their tree nodes
  // that the knowledge rules leave. Values chosen together are any of them:
  // the rules are weighed for each value apart (each combination, where the
  // rules ask several such editors) and the parts any of them leaves are the
  // result. So a further value never leaves fewer parts, and a rule acts
  // only where the value it names was chosen.
  PSEditor.prototype.result = function () {
    if (!this.processKN1) return this.narrow();
    var combos = this.combinations();
    if (combos === null) return this.applyKN1(this.narrow());
    var keep = {}, r, i, j, parts = [], nodes = [];
    for (i = 0; i < combos.length; i++) {
      for (j = 0; j < combos[i].length; j++) this.Fs[combos[i][j][0]].only = combos[i][j][1];
      try {
        r = this.applyKN1(this.narrow());
      } finally {
        for (j = 0; j < combos[i].length; j++) this.Fs[combos[i][j][0]].only = null;
      }
      for (j = 0; j < r.parts.length; j++) keep[r.parts[j]] = true;
    }
    for (i = 0; i < this.partNos.length; i++) {
      if (!keep[i]) continue;
      parts.push(i);
      if (nodes.indexOf(this.partNodes[i]) < 0) nodes.push(this.partNodes[i]);
    }
    return { parts: parts, nodes: nodes };
  };

  // ---- the page -------------------------------------------------------------
  var traceLines = [];
  var $PS = {
    PSEditoren: {},
    current: null,
    presets: { names: [], values: [] },
    FFN: function (n) { return $PS.current.Fs[n - 1]; },
    FIS: function (n) { return $PS.current.Fs[n - 1].isSelected(); },
    push1: function (aPN, name, aPV, value) {
      var i = aPN.indexOf(name);
      if (i >= 0) aPV[i] = value; else { aPN.push(name); aPV.push(value); }
    },
    push2: function (aPN, name, aPV, value) { aPN.push(name); aPV.push(value); },
    remove1: function (aPN, name, aPV) {
      var i = aPN.indexOf(name);
      if (i >= 0) { aPN.splice(i, 1); aPV.splice(i, 1); }
    },
    unitRow: function (id) {
      var a = $PS.current, i, j;
      for (i = 0; a && i < a.UnitInfo.length; i++)
        for (j = 0; j < a.UnitInfo[i].length; j++) if (a.UnitInfo[i][j][0] === id) return a.UnitInfo[i][j];
      return null;
    },
    unitText: function (id) { var u = $PS.unitRow(id); return u ? plain(u[1]) : id; },
    convert: function (x, from, to) {
      var a = $PS.unitRow(from), b = $PS.unitRow(to);
      if (!a || !b || from === to) return x;
      var si = x * a[2] / a[3] * Math.pow(10, a[4]) + a[5];
      return (si - b[5]) * Math.pow(10, -b[4]) * b[3] / b[2];
    },
    root: function () { return document.getElementById('PreSelEditor'); },
    Selector_Show1: function () {
      $PS.current = lastCreated;
      $PS.render();
      shownEditors++;
    },
    reset: function () {
      var a = $PS.current, i;
      for (i = 0; a && i < a.Fs.length; i++) a.Fs[i].reset();
      $PS.render();
    },
    render: function () {
      var a = $PS.current, root = $PS.root(), i;
      if (!a || !root) return;
      root.textContent = '';
      var form = el('form', { 'class': 'ps-form' });
      form.addEventListener('submit', function (e) { e.preventDefault(); });
      for (i = 0; i < a.Fs.length; i++) form.appendChild(a.Fs[i].render($PS.update));
      root.appendChild(form);
      var bar = el('div', { 'class': 'ps-result' });
      var label = el('p', { 'class': 'ps-count' }, say('count') + ' ');
      label.appendChild(el('output', { id: 'PreSelCount' }));
      bar.appendChild(label);
      var list = el('button', { type: 'button', id: 'PreSelList' }, say('show'));
      list.addEventListener('click', $PS.showParts);
      var reset = el('button', { type: 'button', id: 'PreSelReset', 'class': 'secondary' }, say('reset'));
      reset.addEventListener('click', $PS.reset);
      bar.appendChild(list); bar.appendChild(reset);
      root.appendChild(bar);
      root.appendChild(el('div', { id: 'PreSelParts' }));
      $PS.update();
    },
    // How many parts the selector finds with each value of a multiple-value
    // editor ticked besides the current choices, rules and all: what the
    // count says once that value is ticked (for a ticked value, the count now).
    valueCounts: function (i) {
      var a = $PS.current, f = a.Fs[i], kept = f.ticked, k, counts = [], with1;
      try {
        for (k = 0; k < f.values.length; k++) {
          with1 = {};
          for (var t in kept) if (kept[t]) with1[t] = true;
          with1[k] = true;
          f.ticked = with1;
          counts.push(a.result().parts.length);
        }
      } finally {
        f.ticked = kept;
      }
      return counts;
    },
    update: function () {
      var a = $PS.current, r = a.result(), i;
      var count = document.getElementById('PreSelCount');
      if (count) {
        count.textContent = String(r.parts.length);
        count.setAttribute('data-count', String(r.parts.length));
      }
      for (i = 0; i < a.Fs.length; i++) if (a.Fs[i] instanceof PSF_MV) a.Fs[i].showCounts($PS.valueCounts(i));
      var parts = document.getElementById('PreSelParts');
      if (parts && parts.getAttribute('data-open') === '1') $PS.showParts();
    },
    showParts: function () {
      var a = $PS.current, r = a.result(), box = document.getElementById('PreSelParts'), i;
      box.setAttribute('data-open', '1');
      box.textContent = '';
      var table = el('table', { 'class': 'grid ps-parts' });
      var head = el('tr');
      head.appendChild(el('th', {}, say('partNo')));
      head.appendChild(el('th', {}, say('group')));
      head.appendChild(el('th', {}, say('configurator')));
      table.appendChild(head);
      for (i = 0; i < r.parts.length; i++) {
        var k = r.parts[i], node = a.partNodes[k], tr = el('tr', { 'class': 'ps-part' });
        // The part opens its detail page, its group the group's products.
        var link = el('a', { href: 'xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=' + encodeURIComponent(String(a.partNos[k])) },
                      String(a.partNos[k]));
        var td = el('td'); td.appendChild(link); tr.appendChild(td);
        var group = el('td');
        group.appendChild(el('a', { href: 'xQEL.asp?xR=QEL3WebMainV1&CurrentNode=' + encodeURIComponent(String(node)) },
                             a.nodeName(node)));
        tr.appendChild(group);
        var kn = a.processKN2 ? a.processKN2(node) : null;
        tr.appendChild(el('td', {}, kn && kn.PN ? kn.PN + ' = ' + kn.PV : ''));
        table.appendChild(tr);
      }
      var wrap = el('div', { 'class': 'table-wrap' });
      wrap.appendChild(table);
      box.appendChild(wrap);
    },
    _traceExecution_show: function () {
      var root = $PS.root();
      if (!root) return;
      var pre = el('pre', { id: 'PreSelTrace' }, traceLines.join('\n'));
      root.appendChild(pre);
    },
    // Loads a pre-selector's prepared script.
    load: function (src) {
      var s = document.createElement('script'), before = shownEditors;
      s.src = src;
      s.onerror = function () {
        var root = $PS.root();
        if (root) root.textContent = say('unavailable');
      };
      // A script that loads but shows no editor (damaged, cut short, empty)
      // is as unavailable as a missing one.
      s.onload = function () { if (shownEditors === before) s.onerror(); };
      document.head.appendChild(s);
    }
  };

  window.$PS = $PS;
  window.PSEditor = PSEditor;
  window.PSF_SV = PSF_SV;
  window.PSF_MV = PSF_MV;
  window.PSF_EV = PSF_EV;
  window.PSF_HV = PSF_HV;
  window.xDD = function (text) { traceLines.push(String(text)); };

  // Buttons of the page that open a pre-selector.
  document.addEventListener('click', function (e) {
    var b = e.target.closest ? e.target.closest('[data-presel-script]') : null;
    if (!b) return;
    e.preventDefault();
    $PS.load(b.getAttribute('data-presel-script'));
  });
})();

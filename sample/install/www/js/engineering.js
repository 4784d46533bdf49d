// The engineering calculators' page: the form names a calculator service
// (data-service) and how its answer is shown (data-view). Numbers are read
// with "." or "," as decimal point whatever the browser's language, sent with
// ".", and shown as the service wrote them. Every text shown comes from the
// page (#calc-texts), in the page's language.
(function () {
  "use strict";
  var NS = "urn:xqel:document:1";

  var TEXTS = {};
  document.querySelectorAll("#calc-texts [data-key]").forEach(function (e) {
    TEXTS[e.getAttribute("data-key")] = e.textContent;
  });
  function say(key) { return Object.prototype.hasOwnProperty.call(TEXTS, key) ? TEXTS[key] : key; }

  // The fields the shock-absorber service names by their text keys when they
  // are missing.
  var FIELD_OF_KEY = {
    "~MovingMass": "Mass", "~AngularVelocity": "AngularVelocity", "~MassMomentOfInertia": "MomentOfInertia",
    "~Torque": "Torque", "~RadiusToShockAbsorber": "RadiusToShockAbsorber", "~ImpactVelocity": "ImpactVelocity"
  };

  // A typed number as the services read it ("." as decimal point), or null.
  function numberText(text) {
    var t = String(text).trim();
    if (t === "") return "0";
    if (t.indexOf(",") >= 0 && t.indexOf(".") < 0) t = t.replace(",", ".");
    return /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t) ? t : null;
  }

  // Calls a service by name; resolves with the answer's application node.
  function call(service, params) {
    var query = new URLSearchParams(params);
    query.set("xR", service);
    return fetch("xQEL.asp?" + query.toString(), { credentials: "same-origin" })
      .then(function (r) { return r.text(); })
      .then(function (text) {
        var doc = new DOMParser().parseFromString(text, "application/xml");
        var app = doc.getElementsByTagNameNS(NS, "ApplicationParameter")[0];
        if (!app || doc.getElementsByTagNameNS(NS, "ErrInfo")[0]) throw new Error(say("noAnswer"));
        return app;
      });
  }

  function el(tag, text, cls) {
    var e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = text;
    if (cls) e.className = cls;
    return e;
  }
  function children(node, name) {
    var out = [];
    for (var c = node.firstElementChild; c; c = c.nextElementSibling) if (c.localName === name) out.push(c);
    return out;
  }
  function unit(node, name) {
    var u = children(node, name)[0];
    return u ? u.getAttribute("Value") || "" : "";
  }
  function table(heads, rows) {
    var wrap = el("div", null, "table-wrap");
    var t = el("table", null, "grid calc-result");
    t.appendChild(el("caption", say("caption")));
    var tr = el("tr");
    heads.forEach(function (h) { var th = el("th", say(h)); th.scope = "col"; tr.appendChild(th); });
    t.appendChild(el("thead")).appendChild(tr);
    var body = t.appendChild(el("tbody"));
    rows.forEach(function (r) {
      var row = el("tr");
      if (r.cls) row.className = r.cls;
      r.cells.forEach(function (c) { row.appendChild(el("td", c)); });
      body.appendChild(row);
    });
    wrap.appendChild(t);
    return wrap;
  }

  // The caption of a field: its label, or its group's legend.
  function caption(field) {
    if (field.labels && field.labels[0] && field.type !== "radio") return field.labels[0].textContent.trim();
    var set = field.closest("fieldset");
    var legend = set && set.querySelector("legend");
    return legend ? legend.textContent.trim() : field.name;
  }
  function fieldNamed(form, name) {
    var f = form.elements[name];
    return f && f.length && !f.tagName ? f[0] : f;
  }

  // A message box: the lines, then the captions of the fields it names, which
  // are marked and the first of them focused.
  function alertBox(out, lines, fields) {
    var box = el("div", null, "form-message error");
    box.setAttribute("role", "alert");
    lines.forEach(function (l) { box.appendChild(el("p", l)); });
    if (fields.length) {
      var list = el("ul");
      fields.forEach(function (f) {
        f.setAttribute("aria-invalid", "true");
        list.appendChild(el("li", caption(f)));
      });
      box.appendChild(list);
    }
    out.appendChild(box);
    if (fields.length) fields[0].focus();
  }

  // The service's messages instead of a result: refused units
  // ("~InvalidValueFor" with InvalidInput), a missing input
  // ("~InputOfDataIsRequiredFor" with its key), no finite result, or the
  // shock absorbers' reasons why none fits. True when there were any.
  function messages(app, form, out) {
    var keys = children(app, "Message").map(function (m) { return m.getAttribute("Value"); });
    if (!keys.length) return false;
    var fields = children(app, "InvalidInput").map(function (u) { return fieldNamed(form, u.getAttribute("Value")); })
      .filter(Boolean);
    var lines = [];
    if (keys[0] === "~InputOfDataIsRequiredFor" && keys.length === 2) {
      var missing = fieldNamed(form, FIELD_OF_KEY[keys[1]] || "");
      lines.push(say(keys[0]) + ":");
      if (missing) fields.push(missing); else lines.push(say(keys[1]));
    } else if (keys[0] === "~InvalidValueFor") {
      lines.push(say(keys[0]) + ":");
    } else {
      keys.forEach(function (k) { lines.push(say(k)); });
    }
    alertBox(out, lines, fields);
    return true;
  }

  // Each input carries data-scale (the factor to the service's unit) or
  // data-kind "bool" ("-1"/"0"); inputs inside a hidden fieldset are not sent.
  // A value that is no number, or none once scaled, is kept back.
  function collect(form) {
    var params = {}, bad = [];
    Array.prototype.forEach.call(form.elements, function (e) {
      if (!e.name || e.disabled || e.type === "submit") return;
      var set = e.closest("fieldset[data-when]");
      if (set && set.hidden) return;
      if (e.dataset.kind === "bool") { params[e.name] = e.checked ? "-1" : "0"; return; }
      if (e.type === "radio" && !e.checked) return;
      if (e.type === "checkbox") {
        if (e.checked) params[e.name] = (params[e.name] ? params[e.name] + ";" : "") + e.value;
        return;
      }
      if (e.dataset.scale) {
        var n = numberText(e.value), scale = Number(e.dataset.scale);
        var scaled = n === null ? NaN : Number(n) * scale;
        if (!isFinite(scaled)) { bad.push(e); return; }
        params[e.name] = scale === 1 ? n : String(scaled);
      } else {
        params[e.name] = e.value;
      }
    });
    return { params: params, bad: bad };
  }

  // Shows the fieldsets whose data-when ("name=value|value") matches the form.
  function toggle(form) {
    form.querySelectorAll("fieldset[data-when]").forEach(function (set) {
      var when = set.dataset.when.split("="), field = form.elements[when[0]];
      var value = field ? (field.value !== undefined ? field.value : "") : "";
      if (field && field.length && field[0] && field[0].type === "radio")
        Array.prototype.forEach.call(field, function (r) { if (r.checked) value = r.value; });
      set.hidden = when[1].split("|").indexOf(value) < 0;
    });
  }

  var VIEWS = {
    shock: function (app, out) {
      var rows = children(app, "KztData").map(function (d) {
        function pct(name) { var e = children(d, name)[0]; return e ? e.getAttribute("Percent") : ""; }
        var proposed = unit(d, "Proposed") === "True";
        var cushioning = unit(d, "CushioningCharacteristic");
        return { cls: proposed ? "proposed" : "", cells: [
          unit(d, "PartNo"), unit(d, "Type") + (proposed ? " ★" : ""), unit(d, "MountingThread"),
          cushioning ? say(cushioning) : "", unit(d, "Stroke"), unit(d, "KineticEpS"), unit(d, "WorkingEpS"),
          pct("EnergyReqpS"), pct("EnergyReqph"), pct("ImpactVelocity"), pct("Load"), pct("AdditionalForce")] };
      });
      if (rows.length) {
        out.appendChild(table(["partNo", "type", "thread", "cushioning", "stroke", "kineticEnergy", "workingEnergy",
          "energyPerStroke", "energyPerHour", "velocity", "mass", "force"], rows));
      }
    },
    gripper: function (app, out) {
      var rows = children(app, "GripperRow").map(function (g) {
        function a(n) { return g.getAttribute(n) || ""; }
        function trio(n, z, p) { return a(n) + " / " + a(z) + " (" + a(p) + " %)"; }
        return { cls: a("Ok") === "-1" ? "ok" : "fail", cells: [a("PartNo"), a("Type"), a("TotalWeight"),
          trio("Lift", "Lift_zul", "Lift_per"), trio("Lever", "Lever_zul", "Lever_per"),
          trio("F_stat_needed", "F_stat_possible", "F_stat_per"), trio("F_dyn_needed", "F_dyn_possible", "F_dyn_per"),
          trio("Fz_N", "Fz_zul_N", "Fz_per"), trio("Mx_Nm", "Mx_zul_Nm", "Mx_per"), trio("My_Nm", "My_zul_Nm", "My_per"),
          trio("Mz_Nm", "Mz_zul_Nm", "Mz_per"), say(a("Ok") === "-1" ? "yes" : "no")] };
      });
      if (!rows.length) { out.appendChild(el("p", say("none"), "form-message")); return; }
      out.appendChild(table(["partNo", "type", "totalMass", "stroke", "lever", "staticForce", "dynamicForce",
        "fingerForce", "Mx N·m", "My N·m", "Mz N·m", "fits"], rows));
    },
    separator: function (app, out) {
      var rows = children(app, "SeperatorRow").map(function (s) {
        function a(n) { return s.getAttribute(n) || ""; }
        return { cls: a("Ok") === "0" ? "ok" : "fail", cells: [a("TNR"), a("Name"), a("Lastfaktor_stat"),
          a("Lastfaktor_dynI"), a("Lastfaktor_dynII"), a("Hubweg"), a("Hubkraft"), a("Zykluszeit"),
          say(a("Ok") === "0" ? "yes" : "no")] };
      });
      if (!rows.length) { out.appendChild(el("p", say("none"), "form-message")); return; }
      out.appendChild(table(["partNo", "type", "staticLoad", "dynamicLoadI", "dynamicLoadII", "stroke",
        "strokeForce", "cycleTime", "fits"], rows));
    }
  };

  document.querySelectorAll("form.calc-form").forEach(function (form) {
    var out = document.getElementById(form.dataset.output);
    toggle(form);
    form.addEventListener("change", function () { toggle(form); });
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      form.querySelectorAll("[aria-invalid]").forEach(function (e) { e.removeAttribute("aria-invalid"); });
      out.textContent = "";
      var got = collect(form);
      if (got.bad.length) {
        alertBox(out, [say("~InvalidValueFor") + ":"], got.bad);
        return;
      }
      var button = form.querySelector("button[type=submit]");
      button.disabled = true;
      call(form.dataset.service, got.params)
        .then(function (app) { if (!messages(app, form, out)) VIEWS[form.dataset.view](app, out); })
        .catch(function (e) { out.textContent = ""; out.appendChild(el("p", e.message, "form-message error")); })
        .then(function () { button.disabled = false; if (!form.querySelector("[aria-invalid]")) out.focus(); });
    });
  });

  window.xqelEngineering = { numberText: numberText };
})();

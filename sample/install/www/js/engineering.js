// The engineering calculators' pages: each form names a calculator service
// (data-service) and how its answer is shown (data-view). Numbers are read
// with "." or "," as decimal point whatever the browser's language, sent with
// ".", and shown as the service wrote them.
(function () {
  "use strict";
  var NS = "urn:xqel:document:1";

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
    return fetch("../xQEL.asp?" + query.toString(), { credentials: "same-origin" })
      .then(function (r) { return r.text(); })
      .then(function (text) {
        var doc = new DOMParser().parseFromString(text, "application/xml");
        var err = doc.getElementsByTagNameNS(NS, "ErrInfo")[0];
        if (err) throw new Error(err.getAttribute("Text") || "Error");
        var app = doc.getElementsByTagNameNS(NS, "ApplicationParameter")[0];
        if (!app) throw new Error("The calculator did not answer.");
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
  function table(caption, heads, rows) {
    var wrap = el("div", null, "table-wrap");
    var t = el("table", null, "grid calc-result");
    t.appendChild(el("caption", caption));
    var tr = el("tr");
    heads.forEach(function (h) { var th = el("th", h); th.scope = "col"; tr.appendChild(th); });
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

  // Texts of the calculators' message keys.
  var MESSAGES = {
    "~InputOfDataIsRequiredFor": "Please enter a value for:",
    "~MovingMass": "Moving mass",
    "~AngularVelocity": "Angular velocity",
    "~MassMomentOfInertia": "Mass moment of inertia",
    "~Torque": "Drive torque",
    "~RadiusToShockAbsorber": "Radius to the shock absorber",
    "~ImpactVelocity": "Impact velocity (above 0 and at most 3 m/s)",
    "~NoShockAbsorberForThisProblem": "No shock absorber fits this application.",
    "~OrChangeUserInputs...": "Please change the inputs. Limits exceeded:",
    "~Limit_Wmax...": "energy per stroke too high",
    "~Limit_Wmin...": "energy per stroke below a quarter of the absorber's capacity",
    "~Limit_Whmax...": "energy per hour too high",
    "~Limit_vmin...": "impact velocity too low",
    "~Limit_vmax...": "impact velocity too high",
    "~Limit_Mass...": "effective mass too high",
    "~Limit_Force...": "drive force too high",
    "~Limit_Angle...": "impact angle too large",
    "~SelfAdjusting": "self-adjusting",
    "~Adjustable": "adjustable",
    "~Progressive": "progressive"
  };
  function say(key) { return MESSAGES[key] || key; }

  // Each input carries data-scale (the factor to the service's unit) or
  // data-kind "bool" ("-1"/"0"); inputs inside a hidden fieldset are not sent.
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
        var n = numberText(e.value);
        if (n === null) { bad.push(e); return; }
        var scale = Number(e.dataset.scale);
        params[e.name] = scale === 1 ? n : String(Number(n) * scale);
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
      var messages = children(app, "Message").map(function (m) { return m.getAttribute("Value"); });
      var rows = children(app, "KztData").map(function (d) {
        function pct(name) { var e = children(d, name)[0]; return e ? e.getAttribute("Percent") : ""; }
        var proposed = unit(d, "Proposed") === "True";
        return { cls: proposed ? "proposed" : "", cells: [
          unit(d, "PartNo"), unit(d, "Type") + (proposed ? " ★" : ""), unit(d, "MountingThread"),
          say(unit(d, "CushioningCharacteristic")), unit(d, "Stroke"), unit(d, "KineticEpS"), unit(d, "WorkingEpS"),
          pct("EnergyReqpS"), pct("EnergyReqph"), pct("ImpactVelocity"), pct("Load"), pct("AdditionalForce")] };
      });
      if (rows.length) {
        out.appendChild(table("Fitting shock absorbers (★ proposed)", ["Part no.", "Type", "Thread", "Cushioning",
          "Stroke mm", "Kinetic energy J", "Working energy J", "Energy/stroke", "Energy/hour", "Velocity", "Mass",
          "Force"], rows));
      }
      if (messages.length) {
        var box = el("div", null, "form-message error");
        box.setAttribute("role", "alert");
        var list = el("ul");
        messages.forEach(function (m) { list.appendChild(el("li", say(m))); });
        box.appendChild(list);
        out.appendChild(box);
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
          trio("Mz_Nm", "Mz_zul_Nm", "Mz_per"), a("Ok") === "-1" ? "yes" : "no"] };
      });
      if (!rows.length) { out.appendChild(el("p", "No gripper of this kind in the catalogue.", "form-message")); return; }
      out.appendChild(table("Grippers: needed / permissible (load)", ["Part no.", "Type", "Total mass kg",
        "Stroke", "Lever m", "Static force N", "Dynamic force N", "Finger force N", "Mx N·m", "My N·m", "Mz N·m",
        "Fits"], rows));
    },
    separator: function (app, out) {
      var rows = children(app, "SeperatorRow").map(function (s) {
        function a(n) { return s.getAttribute(n) || ""; }
        return { cls: a("Ok") === "0" ? "ok" : "fail", cells: [a("TNR"), a("Name"), a("Lastfaktor_stat"),
          a("Lastfaktor_dynI"), a("Lastfaktor_dynII"), a("Hubweg"), a("Hubkraft"), a("Zykluszeit"),
          a("Ok") === "0" ? "yes" : "no"] };
      });
      if (!rows.length) { out.appendChild(el("p", "Choose at least one separator.", "form-message")); return; }
      out.appendChild(table("Separators", ["Part no.", "Type", "Static load %", "Dynamic load I %",
        "Dynamic load II %", "Stroke mm", "Stroke force N", "Cycle time s", "Fits"], rows));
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
        got.bad.forEach(function (e) { e.setAttribute("aria-invalid", "true"); });
        out.appendChild(el("p", "Please enter numbers only (for example 1.5).", "form-message error"));
        got.bad[0].focus();
        return;
      }
      var button = form.querySelector("button[type=submit]");
      button.disabled = true;
      call(form.dataset.service, got.params)
        .then(function (app) { VIEWS[form.dataset.view](app, out); })
        .catch(function (e) { out.appendChild(el("p", e.message, "form-message error")); })
        .then(function () { button.disabled = false; out.focus(); });
    });
  });

  window.xqelEngineering = { numberText: numberText };
})();

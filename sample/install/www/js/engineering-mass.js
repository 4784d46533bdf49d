// The mass calculator: volume by the chosen shape's formula, mass by the
// density. The formulas come with the page; they are evaluated by the small
// reader below (numbers, seI1..seI3.Value, Math.PI, Math.pow, + - * / and
// brackets), never run as script.
(function () {
  "use strict";
  var form = document.querySelector("form.mass-form");
  if (!form) return;
  var decSep = form.dataset.decsep || ".";
  var thousandSep = form.dataset.thousandsep || (decSep === "," ? "." : ",");
  var toMetres = form.dataset.si === "false" ? 0.0254 : 0.001;

  // The largest amount taken in any field, as the calculator services take.
  var LARGEST = 1e9;

  // A typed amount as the user's marks say it (typed-number.js), above 0 and
  // at most LARGEST, or NaN.
  function readAmount(text) {
    var v = xqelTypedNumber.read(text, thousandSep, decSep);
    return v !== null && v > 0 && v <= LARGEST ? v : NaN;
  }
  // A figure with the given decimals where they reach its first significant
  // digit, else with two significant digits (a small ball's mass never reads
  // 0), at most 15 (what a number holds), written out in full however large
  // (never "1e+27"), as the calculator services write their figures.
  function show(x, decimals) {
    if (x === 0) return "0";
    var e = Math.floor(Math.log10(Math.abs(x)));
    var significant = Math.min(15, e >= -decimals ? e + 1 + decimals : 2);
    var parts = x.toExponential(significant - 1).split("e");
    var digits = parts[0].replace("-", "").replace(".", ""), exponent = Number(parts[1]);
    var whole, fraction;
    if (exponent >= 0) {
      while (digits.length < exponent + 1) digits += "0";
      whole = digits.slice(0, exponent + 1);
      fraction = digits.slice(exponent + 1);
    } else {
      whole = "0";
      fraction = new Array(-exponent).join("0") + digits;
    }
    fraction = fraction.replace(/0+$/, "");
    var s = (x < 0 ? "-" : "") + whole + (fraction ? "." + fraction : "");
    return decSep === "." ? s : s.replace(".", decSep);
  }

  // Formula reader: expr := term (("+"|"-") term)*; term := factor (("*"|"/") factor)*;
  // factor := "-" factor | number | "(" expr ")" | seIn.Value | Math.PI | Math.pow(expr, expr).
  function evaluate(formula, inputs) {
    var tokens = formula.match(/\d+(\.\d+)?|seI[123]\.Value|Math\.PI|Math\.pow|[-+*\/(),]|\S/g) || [];
    var i = 0;
    function peek() { return tokens[i]; }
    function take(t) { if (tokens[i] !== t) throw new Error("formula"); i++; }
    function factor() {
      var t = tokens[i++];
      if (t === "-") return -factor();
      if (t === "(") { var v = expr(); take(")"); return v; }
      if (t === "Math.PI") return Math.PI;
      if (t === "Math.pow") { take("("); var a = expr(); take(","); var b = expr(); take(")"); return Math.pow(a, b); }
      var m = /^seI([123])\.Value$/.exec(t || "");
      if (m) return inputs[Number(m[1]) - 1];
      if (/^\d/.test(t || "")) return Number(t);
      throw new Error("formula");
    }
    function term() {
      var v = factor();
      while (peek() === "*" || peek() === "/") v = tokens[i++] === "*" ? v * factor() : v / factor();
      return v;
    }
    function expr() {
      var v = term();
      while (peek() === "+" || peek() === "-") v = tokens[i++] === "+" ? v + term() : v - term();
      return v;
    }
    var result = expr();
    if (i !== tokens.length) throw new Error("formula");
    return result;
  }

  var shape = form.elements.ShapeIndex, material = form.elements.MaterialIndex;
  var density = form.elements.DichteValue, own = form.elements.DensityUserDefined;
  var error = document.getElementById("mass-error");

  function shapeChanged() {
    var o = shape.options[shape.selectedIndex];
    form.querySelectorAll(".mass-input").forEach(function (div) {
      var caption = o.getAttribute("data-str" + div.dataset.input);
      div.hidden = caption === "False" || !caption;
      div.querySelector(".input-caption").textContent = caption;
      div.querySelector(".input-text").value = caption;
    });
  }
  function materialChanged() {
    if (own.checked) return;
    var d = material.options[material.selectedIndex].getAttribute("data-density");
    density.value = decSep === "." ? d : d.replace(".", decSep);
  }
  // Shows the message (and which fields it names) in place of any result.
  function refuse(message, fields) {
    fields.forEach(function (input) { input.setAttribute("aria-invalid", "true"); });
    error.textContent = message;
    if (fields.length) {
      var list = document.createElement("ul");
      fields.forEach(function (input) {
        var item = document.createElement("li");
        item.textContent = input.labels[0] ? input.labels[0].textContent.trim() : input.name;
        list.appendChild(item);
      });
      error.appendChild(list);
      fields[0].focus();
    }
    error.hidden = false;
    return false;
  }

  function calculate() {
    var outputs = [document.getElementById("volume"), document.getElementById("mass"),
      form.elements.VolumenValue, form.elements.MasseValue];
    outputs.forEach(function (o) { o.value = ""; });
    error.hidden = true;
    error.textContent = "";
    var o = shape.options[shape.selectedIndex], inputs = [0, 0, 0], bad = [];
    form.querySelectorAll(".mass-input").forEach(function (div) {
      var n = Number(div.dataset.input), input = div.querySelector("input[inputmode]");
      input.removeAttribute("aria-invalid");
      if (div.hidden) return;
      var v = readAmount(input.value);
      if (isNaN(v)) bad.push(input); else inputs[n - 1] = v * toMetres;
    });
    density.removeAttribute("aria-invalid");
    var rho = readAmount(density.value);
    if (isNaN(rho)) bad.push(density);
    if (bad.length) return refuse(error.dataset.invalid, bad);
    var volume = evaluate(o.getAttribute("data-formula"), inputs);
    var mass = volume * rho;
    if (!isFinite(volume) || !isFinite(mass)) return refuse(error.dataset.noResult, []);
    // Only the tube takes a volume away: its bore must be smaller than the tube.
    if (!(volume > 0)) return refuse(error.dataset.inside, [form.elements.input3Value]);
    outputs[0].value = outputs[2].value = show(volume * 1e6, 3);
    outputs[1].value = outputs[3].value = show(mass, 4);
    return true;
  }

  shape.addEventListener("change", shapeChanged);
  material.addEventListener("change", materialChanged);
  own.addEventListener("change", function () { density.readOnly = !own.checked; materialChanged(); });
  document.getElementById("calculate").addEventListener("click", calculate);
  form.addEventListener("submit", function (event) { if (!calculate()) event.preventDefault(); });
  // The print view's numbers go as they were read, in the point form, as the
  // service joins each value with its text and unit at ";" (a mark of the
  // user's, ";" too, would cut it); the print shows them with the page's mark
  // again. What the marks do not read goes as typed, for the service to refuse.
  form.addEventListener("formdata", function (event) {
    ["input1Value", "input2Value", "input3Value", "DichteValue", "VolumenValue", "MasseValue"].forEach(function (name) {
      var typed = String(event.formData.get(name) || "");
      var v = xqelTypedNumber.read(typed, thousandSep, decSep);
      event.formData.set(name, v === null ? typed.trim() : xqelTypedNumber.pointText(v));
    });
  });
  density.readOnly = true;
  shapeChanged();
  materialChanged();
})();

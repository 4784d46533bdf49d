// The mass calculator: volume by the chosen shape's formula, mass by the
// density. The formulas come with the page; they are evaluated by the small
// reader below (numbers, seI1..seI3.Value, Math.PI, Math.pow, + - * / and
// brackets), never run as script.
(function () {
  "use strict";
  var form = document.querySelector("form.mass-form");
  if (!form) return;
  var decSep = form.dataset.decsep || ".";
  var toMetres = form.dataset.si === "false" ? 0.0254 : 0.001;

  function readNumber(text) {
    var t = String(text).trim();
    if (t.indexOf(",") >= 0 && t.indexOf(".") < 0) t = t.replace(",", ".");
    return /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t) ? Number(t) : NaN;
  }
  function show(x, decimals) {
    var s = x.toFixed(decimals).replace(/\.?0+$/, "");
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
  function calculate() {
    error.hidden = true;
    var o = shape.options[shape.selectedIndex], inputs = [0, 0, 0], ok = true;
    form.querySelectorAll(".mass-input").forEach(function (div) {
      var n = Number(div.dataset.input), input = div.querySelector("input[inputmode]");
      input.removeAttribute("aria-invalid");
      if (div.hidden) return;
      var v = readNumber(input.value);
      if (isNaN(v) || v < 0) { ok = false; input.setAttribute("aria-invalid", "true"); return; }
      inputs[n - 1] = v * toMetres;
    });
    var rho = readNumber(density.value);
    if (isNaN(rho) || rho < 0) { ok = false; density.setAttribute("aria-invalid", "true"); } else density.removeAttribute("aria-invalid");
    if (!ok) { error.textContent = "Please enter positive numbers (for example 12.5)."; error.hidden = false; return false; }
    var volume = evaluate(o.getAttribute("data-formula"), inputs);
    var mass = volume * rho;
    document.getElementById("volume").value = show(volume * 1e6, 3);
    document.getElementById("mass").value = show(mass, 4);
    form.elements.VolumenValue.value = show(volume * 1e6, 3);
    form.elements.MasseValue.value = show(mass, 4);
    return true;
  }

  shape.addEventListener("change", shapeChanged);
  material.addEventListener("change", materialChanged);
  own.addEventListener("change", function () { density.readOnly = !own.checked; materialChanged(); });
  document.getElementById("calculate").addEventListener("click", calculate);
  form.addEventListener("submit", function (event) { if (!calculate()) event.preventDefault(); });
  density.readOnly = true;
  shapeChanged();
  materialChanged();
})();

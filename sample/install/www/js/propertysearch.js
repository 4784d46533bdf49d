// The property search: a typed value joins the choices made before (names
// and values are ";"-lists; a value holding ";" or a double quote is quoted).
// A value typed again for a feature chosen before takes the place of its
// value there (a refused value corrected).
function psSplitQuoted(text) {
  var out = [];
  if (text === "") return out;
  var item = "", quoted = false, wasQuoted = false;
  for (var i = 0; i < text.length; i++) {
    var ch = text.charAt(i);
    if (quoted) {
      if (ch === '"' && text.charAt(i + 1) === '"') { item += '"'; i++; }
      else if (ch === '"') quoted = false;
      else item += ch;
    } else if (ch === '"' && item === "" && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (ch === ";") {
      out.push(item);
      item = "";
      wasQuoted = false;
    } else {
      item += ch;
    }
  }
  out.push(item);
  return out;
}

// Feature names compare as the catalogue keeps them: A to Z in any case.
function psKey(name) {
  return name.replace(/[a-z]+/g, function (s) { return s.toUpperCase(); });
}

function psQuote(value) {
  return /[;"]/.test(value) ? '"' + value.replace(/"/g, '""') + '"' : value;
}

document.addEventListener("submit", function (event) {
  var form = event.target;
  if (!form.classList || !form.classList.contains("ps-form")) return;
  var nameField = form.elements.FeatureNameList;
  var valueField = form.elements.FeatureValueList;
  var given = form.getAttribute("data-names") || "";
  var names = given === "" ? [] : given.split(";");
  var values = psSplitQuoted(form.getAttribute("data-values") || "");
  var wanted = psKey(nameField.value), at = -1;
  for (var i = 0; i < names.length && at < 0; i++) if (psKey(names[i]) === wanted) at = i;
  if (at < 0) {
    names.push(nameField.value);
    at = names.length - 1;
  }
  while (values.length < names.length) values.push("");
  values[at] = valueField.value;
  nameField.value = names.join(";");
  valueField.value = values.map(psQuote).join(";");
});

// The property search: a typed value joins the choices made before (names
// and values are ";"-lists; a value holding ";" or a double quote is quoted).
document.addEventListener("submit", function (event) {
  var form = event.target;
  if (!form.classList || !form.classList.contains("ps-form")) return;
  var names = form.getAttribute("data-names") || "";
  var values = form.getAttribute("data-values") || "";
  if (names === "") return;
  var name = form.elements.FeatureNameList;
  var value = form.elements.FeatureValueList;
  var typed = value.value;
  if (/[;"]/.test(typed)) typed = '"' + typed.replace(/"/g, '""') + '"';
  name.value = names + ";" + name.value;
  value.value = values + ";" + typed;
});

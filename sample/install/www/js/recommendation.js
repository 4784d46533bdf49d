// The recommendation app: the accessories recommended for a part about to go
// into the basket, read from the add-to-basket dialog data
// (QEL3DatAddToBasketV1: its groups, and the parts with their texts and
// packing units), each group under its title and each accessory with its own
// add form, as the catalogue's add forms are. A part without recommendations
// goes on to its order dialog at once; without the data the page keeps its
// way on.
(() => {
  const box = document.getElementById('recommended');
  const onward = document.getElementById('recommended-part-add');
  if (!box || !onward) return;
  const field = (name) => {
    const f = onward.elements.namedItem(name);
    return f ? f.value : '';
  };
  const ask = new URLSearchParams({ PartNo: field('PartNo'), IDCODE1List: field('IDCODE1'), IDCODE2List: field('IDCODE2') });
  const goOn = () => window.location.replace(`${onward.action}?${new URLSearchParams(new FormData(onward))}`);

  const element = (tag, attributes = {}, text = '') => {
    const e = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) e.setAttribute(name, value);
    if (text) e.textContent = text;
    return e;
  };
  const hidden = (name, value) => element('input', { type: 'hidden', name, value });

  function addForm(part, n) {
    const packing = Number(part.pu);
    const step = Number.isInteger(packing) && packing >= 1 ? packing : 1;
    const form = element('form', { class: 'add-to-basket recommended-add', method: 'post', action: 'xQEL.asp' });
    form.append(hidden('xR', 'QEL3WebAddToBasket'), hidden('RepostToken', box.dataset.token || ''),
      hidden('PartNo', part.p));
    form.append(element('label', { class: 'visually-hidden', for: `rec-qty-${n}` }, box.dataset.quantity));
    const unit = `rec-unit-${n}`;
    const described = step > 1 ? `${unit} ${unit}-packing` : unit;
    form.append(element('input', {
      class: 'atb-quantity', type: 'number', id: `rec-qty-${n}`, name: 'Amount', value: String(step),
      min: String(step), step: String(step), inputmode: 'numeric', 'aria-describedby': described,
    }));
    form.append(element('span', { class: 'quantity-unit', id: unit }, part.put || ''));
    if (step > 1) {
      form.append(element('span', { class: 'packing-unit', id: `${unit}-packing` },
        `${box.dataset.packing} ${`${step} ${part.put || ''}`.trim()}`));
    }
    form.append(element('button', { type: 'submit', class: 'atb-button', 'data-part-no': part.p }, box.dataset.add));
    return form;
  }

  fetch(`${box.dataset.source}&${ask}`, { credentials: 'same-origin' })
    .then((r) => (r.ok ? r.json() : null))
    .catch(() => null)
    .then((data) => {
      if (!data) return;
      const groups = (data.groups || []).filter((g) => g.i && g.i.length);
      if (!groups.length) {
        goOn();
        return;
      }
      const parts = data.parts || [];
      const titles = data.trans || {};
      box.append(element('p', {}, box.dataset.hint));
      let n = 0;
      for (const group of groups) {
        box.append(element('h2', {}, titles[group.k] || group.k));
        const list = element('ul', { class: 'recommended-list' });
        for (const item of group.i) {
          const part = parts.find((p) => p.p === item.p) || { p: item.p };
          const li = element('li', { class: 'recommended-item' });
          const what = element('p');
          what.append(element('a', { href: `xQEL.asp?xR=QEL3WebDetailViewV1&PartNo=${encodeURIComponent(part.p)}` }, part.p));
          if (part.t) what.append(` ${part.t}`);
          if (part.d) what.append(element('br'), part.d);
          li.append(what, addForm(part, ++n));
          list.append(li);
        }
        box.append(list);
      }
    });
})();

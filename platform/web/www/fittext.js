// Text fitted to its control: set smaller when the control is too small for it (a tiled window), never below 11 px.
// A tiled window gives its buttons and text messages the room their text takes at 11 px (the program's layout), so
// only in a window too small even for that is a text cut: with an ellipsis, and shown whole on hover.
const SIZES = ['', '12px', '11px'];
const FITTED = 'button, .text-msg, input:not([type="checkbox"]):not([type="color"]), select';

const overflows = (el) => el.scrollWidth > el.clientWidth || el.scrollHeight > el.clientHeight;
const textOf = (el) => (el.matches('input, select') ? (el.matches('select') ? el.selectedOptions[0]?.textContent ?? '' : el.value) : el.textContent);

function fit(el) {
  el.style.fontSize = '';
  el.classList.remove('cut');
  if (el.dataset.fitTitle) { el.removeAttribute('title'); delete el.dataset.fitTitle; }
  // Not laid out (a hidden window): fitted when it is shown and gets its size.
  if (!el.clientWidth || !overflows(el)) return;
  for (const size of SIZES.slice(1)) {
    el.style.fontSize = size;
    if (!overflows(el)) return;
  }
  // Fields scroll their own text; captions and read-outs are cut.
  if (!el.matches('input, select')) el.classList.add('cut');
  if (!el.getAttribute('title')) {
    el.title = textOf(el);
    el.dataset.fitTitle = '1';
  }
}

// A picture button shows a symbol at its own size.
const PICTURE_BUTTON = '235';

function fitWithin(ctrl) {
  if (!ctrl.isConnected || ctrl.dataset.style === PICTURE_BUTTON) return;
  for (const el of ctrl.querySelectorAll(FITTED)) fit(el);
}

// Controls whose text is fitted again in the next frame: one pass of measuring for all that changed.
const due = new Set();
let scheduled = false;
export function fitSoon(ctrl) {
  due.add(ctrl);
  if (scheduled) return;
  scheduled = true;
  requestAnimationFrame(() => {
    scheduled = false;
    const now = [...due];
    due.clear();
    now.forEach(fitWithin);
  });
}

// A control fitted again whenever its size changes (tiling, maximising, a window shown).
const sized = new ResizeObserver((entries) => entries.forEach((e) => fitSoon(e.target)));
export function watchText(ctrl) { sized.observe(ctrl); }

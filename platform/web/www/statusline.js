// The page's status line: the short note the program gives when a command ends, gone after a few seconds. It stands
// in the free end of the main window's menu bar, where it covers no control; without a menu bar in sight, at the
// bottom of the page.
const SHOWN_MS = 8000;
let fading = 0;

function place(line) {
  const bar = [...document.querySelectorAll('#screen > .panel:not(.hidden) > div > .menubar')]
    .find((b) => b.getClientRects().length);
  const menus = bar ? [...bar.querySelectorAll(':scope > .menu')] : [];
  const r = bar?.getBoundingClientRect();
  const free = r ? r.right - Math.max(r.left, ...menus.map((m) => m.getBoundingClientRect().right)) - 24 : 0;
  if (!r || r.bottom <= 0 || r.top >= innerHeight || free < 120) {
    line.classList.remove('in-menubar');
    line.style.cssText = '';
    return;
  }
  line.classList.add('in-menubar');
  line.style.top = `${r.top}px`;
  line.style.height = `${r.height}px`;
  line.style.right = `${document.documentElement.clientWidth - r.right + 4}px`;
  line.style.maxWidth = `${free}px`;
}

// A held note (a wait still going on) stays until the next note replaces it.
export function showStatusLine(text, held = false) {
  let line = document.getElementById('status-line');
  if (!line) {
    line = document.createElement('div');
    line.id = 'status-line';
    line.className = 'status-line';
    line.setAttribute('role', 'status');
    document.body.append(line);
  }
  line.textContent = text;
  place(line);
  clearTimeout(fading);
  if (!held) fading = setTimeout(() => { line.textContent = ''; }, SHOWN_MS);
}

// Which submenu of a menu is open: a row's submenu opens on hover and stays open while the pointer heads into it
// across the rows below or above (the safe triangle of desktop menus), until the pointer rests on another row.

// A pointer that rests this long on another row (or outside the menu) ends the wait.
const REST_MS = 300;
// The triangle's tip lies this far behind the pointer's last place on the open row, and its base this far beyond
// the submenu's corners: a move straight along an edge still counts.
const SLACK = 3;

// True when p lies in the triangle a, b, c (either winding).
function inTriangle(p, a, b, c) {
  const side = (u, v, w) => (w.x - v.x) * (u.y - v.y) - (u.x - v.x) * (w.y - v.y);
  const d1 = side(p, a, b), d2 = side(p, b, c), d3 = side(p, c, a);
  return !((d1 < 0 || d2 < 0 || d3 < 0) && (d1 > 0 || d2 > 0 || d3 > 0));
}

export class SubmenuAim {
  // `submenuOf(row)` gives the list a row opens, or null.
  constructor(submenuOf) {
    this.submenuOf = submenuOf;
    // A menu's list -> the row whose submenu is open, where the pointer last was on that row itself, and the
    // row waited for (null: none; undefined: no row, the submenu closes).
    this.levels = new Map();
  }

  level(list) {
    let l = this.levels.get(list);
    if (!l) this.levels.set(list, (l = { list, row: null, from: null, timer: 0, waiting: null }));
    return l;
  }

  // The pointer is over `row` of `list`, or over the submenu inside it (it entered or moved).
  over(list, row, e) {
    const l = this.level(list);
    const at = { x: e.clientX, y: e.clientY };
    if (l.row === row) {
      // In its submenu the pointer has arrived: a move back out goes where it goes, at once.
      const onRow = e.target instanceof Element && e.target.closest('.menu-item') === row;
      l.from = onRow ? at : null;
      this.wait(l, null);
      return;
    }
    if (this.heading(l, at)) {
      this.wait(l, row);
    } else {
      this.open(list, row);
      if (l.row === row) l.from = at;
    }
  }

  // The pointer left `row` for something outside `list`: a submenu it was not heading for closes.
  leftMenu(list, row, e) {
    const l = this.level(list);
    if (l.waiting === row) this.wait(l, null);
    if (l.row !== row) return;
    if (this.headingWithin(l, { x: e.clientX, y: e.clientY })) this.wait(l, undefined);
    else this.open(list, null);
  }

  // Heading for the open submenu of `l`, or for one open deeper inside it: leaving a submenu's last row for its own
  // submenu leaves every menu around it too, and each of them must wait as the innermost does.
  headingWithin(l, at) {
    for (let level = l; level?.row; level = this.levels.get(this.submenuOf(level.row))) {
      if (this.heading(level, at)) return true;
    }
    return false;
  }

  // On its way from where it last was on the open row to the open submenu's near edge.
  heading(l, at) {
    const sub = l.row && this.submenuOf(l.row);
    if (!sub || !l.from || sub.style.display === 'none') return false;
    const r = sub.getBoundingClientRect();
    const right = r.left >= l.from.x;
    const edge = right ? r.left : r.right;
    const tip = { x: l.from.x + (right ? -SLACK : SLACK), y: l.from.y };
    return inTriangle(at, tip, { x: edge, y: r.top - SLACK }, { x: edge, y: r.bottom + SLACK });
  }

  // Waits (again, after each move) for the pointer to rest, then opens `row` (undefined: closes the open submenu);
  // null stops waiting.
  wait(l, row) {
    clearTimeout(l.timer);
    l.waiting = row;
    if (row === null) return;
    l.timer = setTimeout(() => this.open(l.list, row ?? null), REST_MS);
  }

  // Opens `row`'s submenu in `list` (null: none), closing the one open there and everything open inside it.
  open(list, row) {
    const l = this.level(list);
    this.wait(l, null);
    if (l.row === row) return;
    if (l.row) {
      l.row.classList.remove('sub-open');
      const old = this.submenuOf(l.row);
      if (old) {
        old.style.display = 'none';
        if (this.levels.has(old)) this.open(old, null);
      }
    }
    l.row = null;
    l.from = null;
    const sub = row && this.submenuOf(row);
    if (!sub) return;
    sub.style.display = '';
    row.classList.add('sub-open');
    l.row = row;
  }

  // Every menu closed.
  reset() {
    for (const l of this.levels.values()) {
      clearTimeout(l.timer);
      l.row?.classList.remove('sub-open');
    }
    this.levels.clear();
  }
}

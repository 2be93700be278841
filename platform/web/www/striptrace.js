// One strip trace's min/max columns, kept in typed arrays that are filled straight from the frames' values.
export class StripTrace {
  constructor(first) {
    this.first = first;  // the absolute column of index 0
    this.n = 0;
    this.mins = new Float64Array(0);
    this.maxs = new Float64Array(0);
  }

  // Drops the columns before `firstKept` by moving the rest down (a frame at a high speed replaces most of them).
  dropBefore(firstKept) {
    const drop = firstKept - this.first;
    if (drop <= 0) return;
    if (drop >= this.n) {
      this.n = 0;
    } else {
      this.mins.copyWithin(0, drop, this.n);
      this.maxs.copyWithin(0, drop, this.n);
      this.n -= drop;
    }
    this.first = firstKept;
  }

  // Merges the columns of a frame from column `first`: `pairs` holds min, max per column, each worth
  // gain * pair + offset; a column already held takes the lower min and the higher max (a column with none, NaN,
  // takes what comes), a gap before the new ones stays NaN. Columns before `firstKept` are left out.
  merge(first, pairs, gain, offset, firstKept) {
    const columns = pairs.length >> 1;
    if (!columns) return;
    if (this.n === 0) this.first = Math.max(first, firstKept);
    else this.dropBefore(firstKept);
    const from = Math.max(0, this.first - first);
    const end = first + columns - this.first;  // one past the last index written
    if (end <= 0 || from >= columns) return;
    this.reserve(end);
    const mins = this.mins, maxs = this.maxs;
    for (let i = this.n; i < end; i++) { mins[i] = NaN; maxs[i] = NaN; }
    const held = this.n;
    for (let k = from, i = first + from - this.first; k < columns; k++, i++) {
      const lo = gain * pairs[2 * k] + offset, hi = gain * pairs[2 * k + 1] + offset;
      if (i < held) {
        const a = mins[i], b = maxs[i];
        if (lo < a || a !== a) mins[i] = lo;
        if (hi > b || b !== b) maxs[i] = hi;
      } else {
        mins[i] = lo;
        maxs[i] = hi;
      }
    }
    this.n = Math.max(this.n, end);
  }

  reserve(n) {
    if (n <= this.mins.length) return;
    const size = Math.max(n, 2 * this.mins.length, 64);
    const mins = new Float64Array(size), maxs = new Float64Array(size);
    mins.set(this.mins.subarray(0, this.n));
    maxs.set(this.maxs.subarray(0, this.n));
    this.mins = mins;
    this.maxs = maxs;
  }
}

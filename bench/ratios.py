#!/usr/bin/env python3
"""Each dBase figure of a benchmark run as a ratio to its SQLite peer of the same size, in one table.

Usage: bench/ratios.py build/bench/sql_scale_bench [benchmark options...]
       bench/ratios.py build/bench/sql_bench [benchmark options...]
       bench/ratios.py --json results.json      (the output of --benchmark_format=json)
A figure named BM_<measure>_Dbf[/rows:<n>][/<flag>:<v>] (or BM_<measure><Dbf>, a templated one) is set beside
BM_<measure>_Native (BM_<measure><Native>) of the same size and flag, else the peer's first of that size. Beside the
time come the figure's memory counters (open_MB, closed_MB, MB, peak_MB) and its first_ms, each with its peer's.
Figures without a peer are listed alone.
"""
import json
import re
import subprocess
import sys

NAMES = [
    re.compile(r"^BM_(?P<measure>\w+?)_(?P<engine>Dbf|Native)(?:/rows:(?P<rows>\d+))?(?:/(?P<flag>[^/]*))?$"),
    re.compile(r"^BM_(?P<measure>\w+)<(?P<engine>Dbf|Native)>(?:/rows:(?P<rows>\d+))?(?:/(?P<flag>[^/]*))?$"),
]
# What the benchmark library adds to a name for how it was run, not what was measured.
RUN_OPTIONS = re.compile(r"/(?:iterations|min_time|min_warmup_time|repeats|threads):[^/]*|/(?:real|manual|process)_time")
# Counters set beside the time: memory in MB, and a first run's time.
COUNTER = re.compile(r"(?:^|_)MB$|_ms$")
UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(argv):
    if argv[:1] == ["--json"]:
        with open(argv[1], encoding="utf-8") as f:
            return json.load(f)
    out = subprocess.run([argv[0], "--benchmark_format=json", *argv[1:]], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def figure(bench):
    """The benchmark's time in ms and its counters."""
    values = {"ms": bench["real_time"] * UNIT_MS[bench.get("time_unit", "ns")]}
    for key, value in bench.items():
        if COUNTER.search(key) and isinstance(value, (int, float)):
            values[key] = float(value)
    return values


def parse(name):
    name = RUN_OPTIONS.sub("", name)
    for pattern in NAMES:
        m = pattern.match(name)
        if m:
            return m["measure"], int(m["rows"]) if m["rows"] else 0, m["engine"], m["flag"] or ""
    return None


def main(argv):
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 1
    figures = {}
    alone = []
    for b in load(argv)["benchmarks"]:
        if b.get("error_occurred") or b.get("run_type") == "aggregate":
            continue
        parsed = parse(b["name"])
        if not parsed:
            alone.append((RUN_OPTIONS.sub("", b["name"]), figure(b)))
            continue
        measure, rows, engine, flag = parsed
        figures.setdefault((measure, rows), {}).setdefault(engine, {})[flag] = figure(b)
    print(f"{'measure':<26} {'rows':>8} {'flag':<10} {'figure':<10} {'dBase':>10} {'SQLite':>10} {'ratio':>7}")
    for (measure, rows), engines in sorted(figures.items()):
        native = engines.get("Native", {})
        dbf = engines.get("Dbf", {})
        # A peer without a dBase figure is listed too, alone.
        for flag in sorted(set(dbf) | (set(native) if not dbf else set())):
            mine = dbf.get(flag, {})
            peer = native.get(flag, next(iter(native.values()), {}))
            for key in ["ms"] + sorted((set(mine) | set(peer)) - {"ms"}):
                a, b = mine.get(key), peer.get(key)
                ratio = f"{a / b:7.2f}" if a is not None and b else "      -"
                a_text = f"{a:10.3f}" if a is not None else "         -"
                b_text = f"{b:10.3f}" if b is not None else "         -"
                rows_text = str(rows) if rows else "-"
                print(f"{measure:<26} {rows_text:>8} {flag:<10} {key:<10} {a_text} {b_text} {ratio}")
    for name, values in alone:
        for key, value in values.items():
            print(f"{name:<26} {'-':>8} {'':<10} {key:<10} {value:10.3f} {'-':>10} {'-':>7}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

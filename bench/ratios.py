#!/usr/bin/env python3
"""Each dBase figure of a benchmark run as a ratio to its SQLite peer of the same size, in one table.

Usage: bench/ratios.py build/bench/sql_scale_bench [benchmark options...]
       bench/ratios.py --json results.json      (the output of --benchmark_format=json)
A figure named BM_<measure>_Dbf/rows:<n>[/<flag>:<v>] is set beside BM_<measure>_Native/rows:<n> (the same flag
when the peer has it, else the peer's first); figures without a peer are listed with their time alone.
"""
import json
import re
import subprocess
import sys

NAME = re.compile(r"^BM_(?P<measure>\w+?)_(?P<engine>Dbf|Native)/rows:(?P<rows>\d+)(?:/(?P<flag>[^/]*))?")


def load(argv):
    if argv[:1] == ["--json"]:
        with open(argv[1], encoding="utf-8") as f:
            return json.load(f)
    out = subprocess.run([argv[0], "--benchmark_format=json", *argv[1:]], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def main(argv):
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 1
    figures = {}
    for b in load(argv)["benchmarks"]:
        m = NAME.match(b["name"])
        if not m or b.get("error_occurred"):
            continue
        ms = b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        key = (m["measure"], int(m["rows"]))
        figures.setdefault(key, {}).setdefault(m["engine"], {})[m["flag"] or ""] = ms
    print(f"{'measure':<24} {'rows':>8} {'flag':<10} {'dBase ms':>10} {'SQLite ms':>10} {'ratio':>7}")
    for (measure, rows), engines in sorted(figures.items()):
        native = engines.get("Native", {})
        for flag, ms in sorted(engines.get("Dbf", {}).items()):
            peer = native.get(flag, next(iter(native.values()), None))
            ratio = f"{ms / peer:7.2f}" if peer else "      -"
            peer_text = f"{peer:10.3f}" if peer else "         -"
            print(f"{measure:<24} {rows:>8} {flag:<10} {ms:10.3f} {peer_text} {ratio}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

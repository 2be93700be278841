#!/usr/bin/env bash
# Prints the end of each failed test's output again after ctest's summary, where a log cut to its last lines still shows it.
# Usage: scripts/show_failed_tests.sh <build directory>
set -uo pipefail
dir="$1"
failed="$dir/Testing/Temporary/LastTestsFailed.log"
log="$dir/Testing/Temporary/LastTest.log"
[[ -f "$failed" && -f "$log" ]] || exit 0
while IFS=: read -r _ name; do
  [[ -n "$name" ]] || continue
  echo "== the end of ${name}'s output =="
  # Every test's block runs from "N/M Test: name" to "<end of output>".
  awk -v name="$name" '
    $0 ~ "^[0-9]+/[0-9]+ Test: " && substr($0, index($0, "Test: ") + 6) == name { inside = 1; next }
    inside && $0 == "<end of output>" { inside = 0 }
    inside { print }
  ' "$log" > "$dir/Testing/Temporary/failed_output.txt"
  # Failed steps first (a message may be long), then the last lines.
  grep -E '^(FAIL|not ok)|out of time|ERROR: AddressSanitizer|runtime error:' "$dir/Testing/Temporary/failed_output.txt" | cut -c1-2000 | head -n 20
  # The first failure often causes the rest: what was printed right after it (the windows, the program's words).
  echo "-- after the first failure --"
  # A browser tool's call log (indented steps, "Call log:") is left out: the windows and words come after it.
  sed 's/\x1b\[[0-9;]*m//g' "$dir/Testing/Temporary/failed_output.txt" | awk '
    /^(FAIL|not ok)/ && !seen { seen = 1; n = 0; next }
    seen && ($0 ~ /^Call log:/ || $0 ~ /^ +(- |[0-9]+ ×)/) { next }
    seen && n < 25 { print; n++ }' | cut -c1-600
  echo "-- last lines --"
  tail -n 30 "$dir/Testing/Temporary/failed_output.txt" | cut -c1-600
done < "$failed"

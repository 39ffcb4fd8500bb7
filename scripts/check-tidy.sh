#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every source of ours that
# the native build compiles (the Windows-only files are the compilers' to check),
# prints each finding and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset native -DPCX_WERROR=ON >/dev/null
findings=$(mktemp)
trap 'rm -f "$findings"' EXIT
/usr/bin/python3 - build/native/compile_commands.json <<'PY' |
import json, os, sys
root = os.getcwd() + "/"
files = {entry["file"] for entry in json.load(open(sys.argv[1]))}
ours = sorted(f for f in files if f.startswith(root) and not f.startswith(root + "build/"))
sys.stdout.write("\0".join(ours))
PY
  xargs -0 -P "$(nproc)" -n 4 clang-tidy -p build/native --quiet 2>/dev/null >"$findings" || status=$?
# xargs gives 123 when a clang-tidy exits with a failure (a file that does not
# compile, whose errors are findings too), 124 and above when one could not run.
if [ "${status:-0}" -ge 124 ]; then
  echo "clang-tidy did not run (xargs status $status): is it installed?"
  exit 1
fi
# A header's findings come once for each file that includes it; in a clean tree
# grep finds none, which is no failure.
count=$({ grep -E '(warning|error): ' "$findings" || true; } | sort -u | wc -l)
cat "$findings"
echo "clang-tidy: $count findings"
[ "$count" -eq 0 ]

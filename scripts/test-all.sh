#!/usr/bin/env bash
# Checks the layout of the C++ sources and runs clang-tidy over them, then builds
# every target, with warnings as errors, and runs every test: native; native
# under ASan, UBSan and LeakSanitizer; under ThreadSanitizer; the fuzz targets
# for a minute each (with the suite under clang's sanitizers); and the Windows
# DLLs under Wine, with paths in code page 932 and the release package, which a
# test of the windows preset builds, unpacks and runs. Ends with one line
# "N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests || exit 1

passed=0
failed=0
run_preset() {
  local preset=$1
  if ! cmake --preset "$preset" -DPCX_WERROR=ON >/dev/null || ! cmake --build --preset "$preset"; then
    echo "build of preset $preset failed"
    failed=$((failed + 1))
    return
  fi
  local log
  log=$(mktemp)
  ctest --preset "$preset" 2>&1 | tee "$log"
  local summary
  summary=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$summary" ]; then
    echo "preset $preset ran no test"
    failed=$((failed + 1))
  else
    local total bad
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$summary")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
  fi
  rm -f "$log"
}

if bash scripts/check-format.sh; then
  passed=$((passed + 1))
else
  echo "C++ sources not laid out as .clang-format says"
  failed=$((failed + 1))
fi

if bash scripts/check-tidy.sh; then
  passed=$((passed + 1))
else
  echo "clang-tidy finds faults in the C++ sources"
  failed=$((failed + 1))
fi

for preset in native sanitize tsan fuzz windows; do run_preset "$preset"; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

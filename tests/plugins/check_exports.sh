#!/usr/bin/env bash
# check_exports.sh LIBRARY OBJDUMP_OR_NM NAME@ORDINAL...
# Windows DLL (objdump): exactly these exports by name and ordinal, and imports
# from system DLLs only. Native library (nm): exactly these dynamic symbols.
set -uo pipefail
library=$1 tool=$2
shift 2
want=$(printf '%s\n' "$@" | sort)
status=0

if [[ $library == *.dll ]]; then
  dump=$("$tool" -p "$library") || exit 1
  base=$(sed -n 's/.*Ordinal Base \([0-9]*\).*/\1/p' <<<"$dump")
  have=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" |
         sed -n "s/^\s*\[ *\([0-9]*\)\] \(.*\)$/\2@\1/p" |
         awk -F@ -v base="$base" '{ print $1 "@" ($2 + base) }' | sort)
  imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
  foreign=$(grep -viE '^(kernel32|msvcrt)\.dll$' <<<"$imports")
  if [ -n "$foreign" ]; then
    echo "$library imports from non-system DLLs:"; echo "$foreign"; status=1
  fi
else
  have=$("$tool" -D --defined-only "$library" | awk '{ print $3 }' | sort)
  want=$(printf '%s\n' "$@" | sed 's/@.*//' | sort)
fi

if [ "$have" != "$want" ]; then
  echo "$library exports:"; echo "$have"; echo "want:"; echo "$want"; status=1
fi
[ $status -eq 0 ] && echo "$library: exports and imports as expected"
exit $status

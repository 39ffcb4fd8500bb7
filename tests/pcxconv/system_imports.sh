#!/usr/bin/env bash
# system_imports.sh PROGRAM.exe OBJDUMP: fails unless the program imports from
# Windows system DLLs only, so that it runs without any DLL beside it.
set -uo pipefail
imports=$("$2" -p "$1" | sed -n 's/^\s*DLL Name: //p') || exit 1
foreign=$(grep -viE '^(kernel32|msvcrt|ole32|windowscodecs|advapi32)\.dll$' <<<"$imports")
if [ -n "$foreign" ]; then
  echo "$1 imports from DLLs that are not part of Windows:"; echo "$foreign"
  exit 1
fi
echo "$1 imports from:" $imports

#!/bin/sh
# Runs a Windows program under Wine, with a private prefix in the build folder
# (beside its bin folder). wineserver is not kept running between programs.
program_dir=$(cd "$(dirname "$1")" && pwd)
export WINEPREFIX="${WINEPREFIX:-$(dirname "$program_dir")/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"

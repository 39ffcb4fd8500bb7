#!/bin/sh
# Runs a Windows test program under Wine with a private prefix in the build folder.
# The prefix is made on first use; wineserver is not kept running between tests.
build_dir=${PCX_BUILD_DIR:-$PWD}
export WINEPREFIX="${WINEPREFIX:-$build_dir/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"

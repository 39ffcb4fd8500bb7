#!/usr/bin/env bash
# package_reproducible.sh SOURCE WORK PACKAGE_NAME BUILT_FOLDER
# Builds the release twice from the same sources, as two strangers would: once
# from SOURCE and once from a copy of it elsewhere, in build folders of other
# paths, with other umasks, time zones and clocks (one 400 days ahead). Both must
# give the same bytes in every file and in both ZIPs, and so must the release
# already built in BUILT_FOLDER.
set -uo pipefail
source=$1 work=$2 name=$3 built=$4
rm -rf "$work"
mkdir -p "$work/somewhere/else"
mkdir -p "$work/copy/of/the/sources"
copy=$work/copy/of/the/sources
(cd "$source" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy") || exit 1
# The copy has no history to take the release's time from.
epoch=$(git -C "$source" log -1 --format=%ct) || exit 1

build() {  # build SOURCE FOLDER UMASK TIME_ZONE CLOCK
  (
    umask "$3"
    export TZ=$4 SOURCE_DATE_EPOCH=$epoch
    $5 cmake -S "$1" -B "$2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$1/cmake/i686-w64-mingw32.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF >"$2.log" 2>&1 &&
      $5 cmake --build "$2" --target package >>"$2.log" 2>&1
  ) || { echo "build in $2 failed:"; tail -n 30 "$2.log"; return 1; }
}
build "$source" "$work/a" 022 UTC "" &
first=$!
build "$copy" "$work/somewhere/else/b" 077 Asia/Tokyo "faketime -f +400d" &
second=$!
wait $first || exit 1
wait $second || exit 1

status=0
for zip in "$name.zip" "$name-symbols.zip" "$name-source.zip"; do
  for folder in "$work/somewhere/else/b" "$built"; do
    if ! cmp -s "$work/a/$zip" "$folder/$zip"; then
      echo "$zip differs between $work/a and $folder:"
      rm -rf "$work/unpacked" && mkdir -p "$work/unpacked/one" "$work/unpacked/other"
      (cd "$work/unpacked/one" && cmake -E tar xf "$work/a/$zip" && find . -type f -exec sha256sum {} + | sort -k 2) \
        >"$work/unpacked/one.sums"
      (cd "$work/unpacked/other" && cmake -E tar xf "$folder/$zip" && find . -type f -exec sha256sum {} + | sort -k 2) \
        >"$work/unpacked/other.sums"
      diff "$work/unpacked/one.sums" "$work/unpacked/other.sums" && echo "  the same files: the entries differ"
      status=1
    fi
  done
done
if [ $status -eq 0 ]; then
  echo "both builds and $built: the same bytes"
  sha256sum "$work/a/$name.zip" "$work/a/$name-symbols.zip" "$work/a/$name-source.zip"
  rm -rf "$work"  # two build trees; kept only when they differ
fi
exit $status

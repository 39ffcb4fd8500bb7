#!/usr/bin/env bash
# Installs what building, testing or benchmarking needs on a Debian machine (run as
# root or with sudo).
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bash scripts/install-deps.sh [--tests | --bench | --help]
Installs Debian's packages (as root, or through sudo):
  (none)    what the native build needs: compiler, CMake, Ninja, GoogleTest and
            the libraries pcxconv links; then the picture libraries that both
            builds link from Debian's sources, once, with mingw-w64 for them
            (scripts/build-windows-libraries.sh, with deb-src entries for apt)
  --tests   that, and what every test needs: Wine for the Windows build,
            clang's sanitizer runtimes and clang-tidy, Pillow, ImageMagick,
            netpbm, GNU parallel and GNU time, a ja_JP.UTF-8 locale, and osslsigncode,
            openssl and faketime for the release's signing and reproducibility
  --bench   --tests, and the decoders, encoders and tools (gm) the benchmarks
            compare with, and perf
  --help    prints this and installs nothing
USAGE
}

# One mode only: a second would be ignored without a word.
[ "$#" -le 1 ] || { usage >&2; exit 2; }
mode=${1:-}
case "$mode" in
  "" | --tests | --bench) ;;
  --help | -h) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# The native build links libtiff and libimagequant as scripts/build-windows-libraries.sh
# builds them for both systems from Debian's sources, so that both builds read and
# reduce alike; the tools of that build are needed in every mode.
build_packages=(cmake ninja-build g++ pkg-config googletest zlib1g-dev libspng-dev libjpeg62-turbo-dev libgif-dev
                libcli11-dev dpkg-dev gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 nasm)
test_packages=(libbenchmark-dev libdeflate-dev clang clang-format clang-tidy libclang-rt-14-dev
               g++-mingw-w64-i686-posix wine wine32:i386
               python3-pil imagemagick netpbm strace heaptrack locales
               osslsigncode openssl faketime parallel time)
bench_packages=(libfreeimage-dev libsdl2-image-dev libgraphicsmagick1-dev graphicsmagick linux-perf)

packages=("${build_packages[@]}")
[ -n "$mode" ] && packages+=("${test_packages[@]}")
[ "$mode" = "--bench" ] && packages+=("${bench_packages[@]}")

missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  # Another install may hold the package lock for a while: wait for it.
  as_root apt-get -o DPkg::Lock::Timeout=900 update
  DEBIAN_FRONTEND=noninteractive as_root apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends \
    "${missing[@]}"
fi

# The picture libraries of pcxconv.exe come from Debian's source packages, which
# apt-get source finds through deb-src entries: the addresses, suites and components
# of the deb entries in Debian's own sources file. (Where apt's sources are still one
# list, Debian's installer has written deb-src lines there already.)
debian_sources=/etc/apt/sources.list.d/debian.sources
source_entries=/etc/apt/sources.list.d/debian-src.sources
if [ -f "$debian_sources" ]; then
  entries=$(awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types: deb(\n|$)/' "$debian_sources" |
            sed '/^#/d; s/^Types: deb$/Types: deb-src/')
  if [ -n "$entries" ] && [ "$entries" != "$(cat "$source_entries" 2>/dev/null)" ]; then
    printf '%s\n' "$entries" | as_root tee "$source_entries" >/dev/null
    as_root apt-get -o DPkg::Lock::Timeout=900 update
  fi
fi
bash "$(dirname "$0")/build-windows-libraries.sh"

# The Japanese paths test runs Wine with code page 932, which Wine takes from a
# ja_JP locale; it must exist on the machine.
if [ -n "$mode" ] && ! locale -a | grep -qx 'ja_JP\.utf8'; then
  if ! grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen
fi

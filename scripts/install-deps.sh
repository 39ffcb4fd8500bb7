#!/usr/bin/env bash
# Installs what building, testing or benchmarking needs on a Debian machine (run as
# root or with sudo).
set -euo pipefail

usage() {
  cat <<'USAGE'
usage: bash scripts/install-deps.sh [--tests | --bench | --help]
Installs Debian's packages (as root, or through sudo):
  (none)    what the native build needs: compiler, CMake, Ninja, GoogleTest, and
            the libraries pcxconv links
  --tests   that, and what every test needs: mingw-w64 and Wine for the Windows
            build, clang's sanitizer runtimes, Pillow, ImageMagick, netpbm, GNU
            time, a ja_JP.UTF-8 locale, and osslsigncode, openssl and faketime
            for the release's signing and reproducibility
  --bench   --tests, and the decoders and encoders the benchmarks compare with,
            and perf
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

build_packages=(cmake ninja-build g++ pkg-config googletest libspng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev
                libimagequant-dev libcli11-dev)
test_packages=(libbenchmark-dev clang clang-format libclang-rt-14-dev
               g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386
               python3-pil imagemagick netpbm strace heaptrack time locales
               osslsigncode openssl faketime)
bench_packages=(libfreeimage-dev libsdl2-image-dev libgraphicsmagick1-dev linux-perf)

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

# The Japanese paths test runs Wine with code page 932, which Wine takes from a
# ja_JP locale; it must exist on the machine.
if [ -n "$mode" ] && ! locale -a | grep -qx 'ja_JP\.utf8'; then
  if ! grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen
fi

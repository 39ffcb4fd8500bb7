#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine (run as root or with sudo).
set -euo pipefail
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

build_packages=(cmake ninja-build g++ pkg-config googletest libspng-dev libimagequant-dev libcli11-dev)
test_packages=(libbenchmark-dev clang clang-format libclang-rt-14-dev
               g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386
               python3-pil imagemagick netpbm strace heaptrack locales)

packages=("${build_packages[@]}")
[ "${1:-}" = "--tests" ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The Japanese paths test runs Wine with code page 932, which Wine takes from a
# ja_JP locale; it must exist on the machine.
if [ "${1:-}" = "--tests" ] && ! locale -a | grep -qx 'ja_JP\.utf8'; then
  if ! grep -qx 'ja_JP.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  fi
  as_root locale-gen
fi

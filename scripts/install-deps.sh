#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine (run as root or with sudo).
set -euo pipefail
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

build_packages=(cmake ninja-build g++ pkg-config googletest libspng-dev libimagequant-dev libcli11-dev)
test_packages=(libbenchmark-dev clang clang-format libclang-rt-14-dev
               g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386
               python3-pil imagemagick netpbm strace heaptrack)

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

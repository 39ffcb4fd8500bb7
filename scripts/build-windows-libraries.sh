#!/usr/bin/env bash
# Builds the picture libraries of pcxconv.exe as static archives from Debian's
# source packages: zlib, libspng, giflib, libjpeg-turbo, libtiff and libimagequant
# for i686-w64-mingw32. libtiff and
# libimagequant are built for this machine too, from the same sources with the
# same settings, for the native build: with Debian's own, the two builds would
# read some TIFF files differently and choose other palettes. libimagequant's
# source gets one fix of ours first (patch_libimagequant).
#
# The result is a folder of two prefixes, i686-w64-mingw32 and this machine's
# (x86_64-linux-gnu), each with include/, lib/ and lib/pkgconfig/, in the user's
# cache, named after the content of this script and of libimagequant-portable.h
# and .c, the source packages and the tools that make the bytes. A second run
# finds it and builds nothing. Beside it goes windows-libraries-<hash>.cmake,
# named after the three files alone, which names the folder; the toolchain file
# (cmake/picture-libraries.cmake) computes the same name, so that any copy of the
# tree finds it. The archives are the same bytes wherever, whenever and by whomever
# they are built.
#
# Needs deb-src entries, dpkg-dev, the mingw-w64 compilers, nasm, cmake and ninja
# (scripts/install-deps.sh --tests installs them and runs this).
set -euo pipefail

script=$(readlink -f "$0")
portable=("$(dirname "$script")"/libimagequant-portable.{h,c})
cache=${XDG_CACHE_HOME:-$HOME/.cache}/pcx-plugins
# CLI11 is header-only: its source is not built here, only kept for the release.
sources=(zlib libspng giflib libjpeg-turbo tiff libimagequant cli11)
tools=(gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev nasm gcc-12 binutils
       libc6-dev libjpeg62-turbo-dev zlib1g-dev cmake ninja-build)
windows=i686-w64-mingw32
native=$(gcc -dumpmachine)

script_hash=$(cat "$script" "${portable[@]}" | sha256sum | cut -c1-16)
# The .dsc files name each source package's version and hold the sums of its files.
source_ids=$(apt-get source --print-uris "${sources[@]}" | awk '/\.dsc'\''/ {print $2, $4}')
[ "$(wc -l <<<"$source_ids")" -eq ${#sources[@]} ] || {
  echo "apt-get source does not find all of ${sources[*]}: is there a deb-src entry? (install-deps.sh --tests)" >&2
  exit 1
}
tool_versions=$(dpkg-query -W -f '${Package} ${Version}\n' "${tools[@]}")
key=$(printf '%s\n' "$script_hash" "$source_ids" "$tool_versions" | sha256sum | cut -c1-16)
folder=$cache/windows-libraries-$key
note=$cache/windows-libraries-$script_hash.cmake

write_note() {
  printf 'set(PCX_LIBRARIES "%s")\n' "$folder" >"$note.new"
  mv "$note.new" "$note"
}

if [ -d "$folder" ]; then
  write_note
  echo "windows libraries: $folder (built before)"
  exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/.windows-libraries-$key.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
apt-get source "${sources[@]}" >apt-get-source.log 2>&1 || { cat apt-get-source.log >&2; exit 1; }
jobs=$(nproc)

# Sources are named from the build folder up, so that no path of this machine
# gets into an archive (assert messages name their file). SSE maths on i686, no
# contraction into fused multiply-adds: floating point then rounds as on x86-64,
# and libimagequant chooses the same palettes on both. pcxconv.exe needs SSE2.
common_flags="-O2 -ffp-contract=off -ffile-prefix-map=$work/="
declare -A cc=([$windows]=$windows-gcc-posix [$native]=gcc)
declare -A ar=([$windows]=$windows-ar [$native]=ar)
declare -A flags=([$windows]="$common_flags -msse2 -mfpmath=sse" [$native]="$common_flags -fPIC")

source_folder() {  # source_folder PACKAGE: the unpacked source of PACKAGE
  local folders=("$1"-[0-9]*/)
  echo "$work/${folders[0]%/}"
}

# Each package's embedded dates come from its Debian changelog.
epoch() { dpkg-parsechangelog -l "$(source_folder "$1")/debian/changelog" -STimestamp; }

# archive TARGET LIBRARY PACKAGE "FLAGS" FILE...: compiles the C files of PACKAGE
# and puts them into TARGET's lib/libLIBRARY.a, in the order given.
archive() {
  local target=$1 library=$2 package=$3 extra=$4
  shift 4
  local src objects=$work/objects/$target/$library pids=() files=()
  src=$(source_folder "$package")
  mkdir -p "$objects" "$work/$target/lib"
  for file in "$@"; do
    # shellcheck disable=SC2086 # the flags are words
    "${cc[$target]}" ${flags[$target]} $extra -I"$src" -I"$work/$target/include" -c "$src/$file" \
      -o "$objects/${file//\//_}.o" 2>"$objects/${file//\//_}.log" &
    pids+=($!)
    files+=("$objects/${file//\//_}.o")
  done
  for pid in "${pids[@]}"; do wait "$pid" || { cat "$objects"/*.log >&2; exit 1; }; done
  "${ar[$target]}" rcsD "$work/$target/lib/lib$library.a" "${files[@]}"
}

# cmake_build TARGET PACKAGE BUILD_TARGET OPTION...: configures and builds one
# target of PACKAGE's CMake project for TARGET, in $work/build/TARGET/PACKAGE.
cmake_build() {
  local target=$1 package=$2 build_target=$3
  shift 3
  local build=$work/build/$target/$package
  local cross=()
  mkdir -p "$build"
  if [ "$target" = "$windows" ]; then
    cross=(-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_SYSTEM_PROCESSOR=i686 "-DCMAKE_C_COMPILER=${cc[$target]}"
           "-DCMAKE_CXX_COMPILER=$windows-g++-posix" "-DCMAKE_RC_COMPILER=$windows-windres"
           "-DCMAKE_AR=$(command -v $windows-ar)"
           "-DCMAKE_RANLIB=$(command -v $windows-ranlib)" "-DCMAKE_FIND_ROOT_PATH=$work/$target"
           -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
           -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY)
  fi
  # Release with no flags of CMake's own: ours alone.
  if ! SOURCE_DATE_EPOCH=$(epoch "$package") cmake -S "$(source_folder "$package")" -B "$build" -G Ninja \
         "${cross[@]}" "-DCMAKE_INSTALL_PREFIX=$work/$target" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE= \
         "-DCMAKE_C_FLAGS=${flags[$target]}" -DBUILD_SHARED_LIBS=OFF "$@" >"$build.log" 2>&1 ||
     ! SOURCE_DATE_EPOCH=$(epoch "$package") cmake --build "$build" --target "$build_target" -j "$jobs" \
         >>"$build.log" 2>&1; then
    tail -n 40 "$build.log" >&2
    exit 1
  fi
}

headers() {  # headers TARGET FILE...: copies headers into TARGET's include/
  mkdir -p "$work/$1/include"
  cp "${@:2}" "$work/$1/include/"
}

# pkg_config TARGET NAME VERSION "LIBS" ["CFLAGS"] ["REQUIRES"]: a pkg-config file
# that finds the prefix from its own place, so that the folder can move. Libs name
# what a static link needs after the library.
pkg_config() {
  mkdir -p "$work/$1/lib/pkgconfig"
  cat >"$work/$1/lib/pkgconfig/$2.pc" <<PC
prefix=\${pcfiledir}/../..
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: $2
Description: $2, static, built for pcxconv
Version: $3
Requires: ${6:-}
Libs: -L\${libdir} $4
Cflags: -I\${includedir} ${5:-}
PC
}

upstream_version() { dpkg-parsechangelog -l "$(source_folder "$1")/debian/changelog" -SVersion | sed 's/^[0-9]*://; s/-[^-]*$//'; }

# libimagequant: its own flags, without OpenMP (with it, the speed setting chooses
# differently by the number of cores), and its sort and powers from
# libimagequant-portable.c instead of the C library's.
build_libimagequant() {
  local target=$1 src
  src=$(source_folder libimagequant)
  cp "${portable[@]}" "$src/"
  archive "$target" imagequant libimagequant \
    "-std=c99 -DNDEBUG -DUSE_SSE=1 -fno-math-errno -funroll-loops -fomit-frame-pointer
     -include libimagequant-portable.h" \
    pam.c mediancut.c blur.c mempool.c kmeans.c nearest.c libimagequant.c libimagequant-portable.c
  headers "$target" "$src/libimagequant.h"
  pkg_config "$target" imagequant "$(upstream_version libimagequant)" -limagequant
}

# libimagequant 2.17.0 converts the rows of a picture of over 4 Mpixels as it
# goes, through a row buffer that it takes when the picture is made and again at
# each pass over it, each time over the one before, which is lost: here the
# buffer is taken once.
patch_libimagequant() {
  patch -d "$(source_folder libimagequant)" -p1 --quiet <<'PATCH'
--- a/libimagequant.c
+++ b/libimagequant.c
@@ -550,6 +550,7 @@
 
 LIQ_NONNULL static bool liq_image_use_low_memory(liq_image *img)
 {
+    if (img->temp_f_row) return true;
     img->temp_f_row = img->malloc(sizeof(img->f_pixels[0]) * LIQ_TEMP_ROW_WIDTH(img->width) * omp_get_max_threads());
     return img->temp_f_row != NULL;
 }
PATCH
}

# libtiff: the codecs that need no further library, and deflate and JPEG.
build_libtiff() {
  local target=$1 src build=$work/build/$1/tiff zlib=() jpeg=()
  src=$(source_folder tiff)
  if [ "$target" = "$windows" ]; then
    zlib=("-DZLIB_LIBRARY=$work/$target/lib/libz.a" "-DZLIB_INCLUDE_DIR=$work/$target/include")
    jpeg=("-DJPEG_LIBRARY=$work/$target/lib/libjpeg.a" "-DJPEG_INCLUDE_DIR=$work/$target/include")
  fi
  cmake_build "$target" tiff tiff "${zlib[@]}" "${jpeg[@]}" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
    -Dtiff-docs=OFF -Dcxx=OFF -Dzlib=ON -Djpeg=ON -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dwebp=OFF -Dzstd=OFF \
    -Dlibdeflate=OFF -Djpeg12=OFF
  mkdir -p "$work/$target/lib"
  cp "$build/libtiff/libtiff.a" "$work/$target/lib/"
  headers "$target" "$src/libtiff/tiff.h" "$src/libtiff/tiffio.h" "$src/libtiff/tiffvers.h" \
    "$build/libtiff/tiffconf.h"
  pkg_config "$target" libtiff-4 "$(upstream_version tiff)" "-ltiff -lm" "" "libjpeg zlib"
}

echo "windows libraries: building $key in $work"
started=$SECONDS
patch_libimagequant

# zlib: the library's files, without its gz* file functions, which nothing here
# calls.
archive $windows z zlib "-std=c99" adler32.c compress.c crc32.c deflate.c infback.c inffast.c inflate.c \
  inftrees.c trees.c uncompr.c zutil.c
headers $windows "$(source_folder zlib)/zlib.h" "$(source_folder zlib)/zconf.h"
pkg_config $windows zlib "$(upstream_version zlib | sed 's/\.dfsg$//')" -lz

# libspng: the library is one file; its filters' vector code needs SSE2 in the
# whole file. SPNG_STATIC, for every file that includes spng.h too: otherwise the
# header asks for the DLL's imports.
archive $windows spng libspng "-std=c99 -DSPNG_STATIC" spng/spng.c
headers $windows "$(source_folder libspng)/spng/spng.h"
pkg_config $windows spng "$(upstream_version libspng)" -lspng -DSPNG_STATIC zlib

archive $windows gif giflib "-std=gnu99" dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c \
  openbsd-reallocarray.c quantize.c
headers $windows "$(source_folder giflib)/gif_lib.h"
pkg_config $windows libgif "$(upstream_version giflib)" -lgif

# libjpeg-turbo with its vector code; NASM writes no time or path into its objects
# with --reproducible.
cmake_build $windows libjpeg-turbo jpeg-static -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DREQUIRE_SIMD=ON \
  "-DCMAKE_ASM_NASM_COMPILER=$(command -v nasm)" -DCMAKE_ASM_NASM_FLAGS=--reproducible
jpeg_src=$(source_folder libjpeg-turbo)
cp "$work/build/$windows/libjpeg-turbo/libjpeg.a" "$work/$windows/lib/"
headers $windows "$jpeg_src/jpeglib.h" "$jpeg_src/jmorecfg.h" "$jpeg_src/jerror.h" \
  "$work/build/$windows/libjpeg-turbo/jconfig.h"
pkg_config $windows libjpeg "$(upstream_version libjpeg-turbo)" -ljpeg

build_libtiff $windows
build_libimagequant $windows

build_libtiff "$native"
build_libimagequant "$native"

# The licence of each library, as its source package states it.
mkdir -p "$work/copyright"
for package in "${sources[@]}"; do cp "$(source_folder "$package")/debian/copyright" "$work/copyright/$package"; done

# The source packages as downloaded, for the release's complete source, and their
# names and versions.
mkdir "$work/sources"
mv ./*.dsc ./*.tar.* "$work/sources/"
for dsc in "$work"/sources/*.dsc; do
  sed -n 's/^Source: //p; s/^Version: //p' "$dsc" | paste -sd ' '
done >"$work/sources.txt"

mkdir "$work/result"
mv "$work/$windows" "$work/$native" "$work/copyright" "$work/sources" "$work/sources.txt" "$work/result/"
if mv -T "$work/result" "$folder" 2>/dev/null; then
  echo "windows libraries: built in $((SECONDS - started)) s into $folder"
else
  echo "windows libraries: $folder (built meanwhile by another run)"
fi
write_note

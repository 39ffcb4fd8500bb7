#!/bin/sh
# Writes fuzz_read_picture's seeds into a folder: `make_picture_seeds.sh
# read_picture DIR` gives small pictures of every kind pcxconv reads, in the
# variants its readers take apart (palette depths, run-length coding, bit fields,
# 16-bit samples, interlacing, progressive and CMYK JPEG, EXIF orientation, a GIF's
# image on a larger screen, frames and pages, tiles, planes, PCX kinds and
# palettes), made by ImageMagick and ppmtopcx, a few by hand or patched, and a
# cut copy of some.
set -eu
[ $# -eq 2 ] && [ "$1" = read_picture ] || {
  echo "usage: make_picture_seeds.sh read_picture FOLDER" >&2
  exit 2
}
out=$2
# The same pictures on every run: gradients and a fixed plasma, 13 x 11 pixels
# (odd, so that BMP rows have fill bytes).
colour="-size 13x11 -seed 1 plasma:red-blue"
# seed [FORMAT:]NAME ARGS...: the picture through ARGS into $out/NAME.
seed() {
  case $1 in
    *:*) path="${1%%:*}:$out/${1#*:}" ;;
    *) path="$out/$1" ;;
  esac
  shift
  # shellcheck disable=SC2086
  convert $colour "$@" "$path"
}

seed PNG8:palette8.png -colors 200
seed PNG8:palette1.png -colors 2 -type palette -define png:bit-depth=1
seed grey8.png -colorspace gray -depth 8
seed grey16.png -colorspace gray -depth 16
seed PNG24:rgb8.png
seed PNG64:rgba16.png -alpha set -channel A -evaluate set 60% +channel
seed PNG24:interlaced.png -interlace PNG

seed BMP3:palette8.bmp -type palette -compress None
seed BMP3:palette4.bmp -colors 16 -type palette -compress None
seed BMP3:palette1.bmp -type bilevel
seed BMP3:rle8.bmp -type palette -compress RLE
seed BMP3:rgb24.bmp -type truecolor
seed BMP2:os2.bmp -type truecolor
seed rgb565.bmp -define bmp:subtype=RGB565
seed rgb555.bmp -define bmp:subtype=RGB555
seed fields32.bmp -alpha set -define bmp:subtype=ARGB8888
# Top-down: the height of a BMP3 file negated.
cp "$out/rgb24.bmp" "$out/topdown.bmp"
printf '\365\377\377\377' | dd of="$out/topdown.bmp" bs=1 seek=22 conv=notrunc 2>/dev/null
# RLE4, which ImageMagick does not write: 2 x 2 pixels of a 16-entry palette, a
# run, an absolute unit, a move and the end mark.
{
  printf 'BM\204\0\0\0\0\0\0\0\166\0\0\0'
  printf '\50\0\0\0\2\0\0\0\2\0\0\0\1\0\4\0\2\0\0\0\16\0\0\0\0\0\0\0\0\0\0\0\20\0\0\0\0\0\0\0'
  printf '\0\0\0\0\377\377\377\0\0\0\377\0\0\377\0\0\377\0\0\0\0\377\377\0\377\0\377\0\377\377\0\0'
  printf '\200\200\200\0\100\100\100\0\0\0\200\0\0\200\0\0\200\0\0\0\0\200\200\0\200\0\200\0\200\200\0\0'
  printf '\2\022\0\0\0\3\123\100\0\2\1\0\0\1'
} >"$out/rle4.bmp"

seed baseline.jpg -quality 80
seed progressive.jpg -interlace JPEG
seed grey.jpg -colorspace gray
seed cmyk.jpg -colorspace CMYK
seed restarts.jpg -sampling-factor 2x2 -define jpeg:restart-interval=1
# An Exif segment of orientation 6 (turned a quarter clockwise) after the start of image.
{
  head -c 2 "$out/baseline.jpg"
  printf '\377\341\0\42Exif\0\0MM\0*\0\0\0\10\0\1\1\22\0\3\0\0\0\1\0\6\0\0\0\0\0\0'
  tail -c +3 "$out/baseline.jpg"
} >"$out/turned.jpg"

seed still.gif -colors 64
seed interlaced.gif -colors 16 -interlace GIF
convert $colour -colors 8 \( -size 5x4 gradient:yellow-green -colors 4 -repage +3+2 \) "$out/frames.gif"
convert -size 5x4 gradient:yellow-green -colors 4 -page 13x11+3+2 "$out/on-screen.gif"

seed palette.tif -type palette
seed rgb-lzw.tif -type truecolor -depth 8 -compress lzw
seed rgb16.tif -depth 16
seed grey16-msb.tif -colorspace gray -depth 16 -define tiff:endian=msb
seed bilevel.tif -monochrome -compress fax
seed tiled.tif -define tiff:tile-geometry=16x16 -compress zip
seed planes.tif -interlace plane -compress RLE
seed jpeg.tif -compress jpeg
convert $colour -type palette \( -size 4x3 gradient:white-black \) "$out/pages.tif"

seed PCX:palette8.pcx -colors 200
seed PCX:rgb24.pcx -type truecolor
seed PCX:rgba32.pcx -alpha set -channel A -evaluate set 60% +channel
# ppmtopcx's kinds: 1 bit in 1 to 4 planes (1 plane: 2 colours), 2 and 4 bits
# packed, 24 bits.
seed PPM:colours16.ppm -colors 16
seed PPM:colours4.ppm -colors 4
for planes in 1 2 3 4; do ppmtopcx -planes=$planes "$out/colours4.ppm" >"$out/planes$planes.pcx" 2>/dev/null; done
ppmtopcx -packed "$out/colours4.ppm" >"$out/packed2.pcx" 2>/dev/null
ppmtopcx -packed "$out/colours16.ppm" >"$out/packed4.pcx" 2>/dev/null
ppmtopcx -24bit "$out/colours16.ppm" >"$out/planar24.pcx" 2>/dev/null
rm "$out/colours16.ppm" "$out/colours4.ppm"
# patch FILE NAME [OFFSET BYTES]...: a copy of FILE as NAME with each BYTES
# (printf's escapes) at its OFFSET.
patch() {
  from=$1 name=$2
  shift 2
  cp "$out/$from" "$out/$name"
  while [ $# -ge 2 ]; do
    # shellcheck disable=SC2059
    printf "$2" | dd of="$out/$name" bs=1 seek="$1" conv=notrunc 2>/dev/null
    shift 2
  done
}
# The CGA settings (colours 2 and 3 zero), Encoding 0, 24 bits packed, a window
# away from 0,0 in an old version.
patch packed2.pcx cga.pcx 19 '\240\0\0\0\0\0\0\0\0'
patch planar24.pcx raw24.pcx 2 '\0'
patch planar24.pcx packed24.pcx 3 '\30' 65 '\1\47\0'
patch palette8.pcx window.pcx 1 '\3' 4 '\1\0\2\0\15\0\14\0'
# An 8-bit picture without its palette, and one with zero bytes before it.
size=$(wc -c <"$out/palette8.pcx")
head -c $((size - 769)) "$out/palette8.pcx" >"$out/no-palette.pcx"
{
  cat "$out/no-palette.pcx"
  printf '\0\0\0\0\0'
  tail -c 769 "$out/palette8.pcx"
} >"$out/padded-palette.pcx"

# Cut short, in the middle of the pixels.
for name in palette8.png rle8.bmp progressive.jpg interlaced.gif rgb-lzw.tif planes4.pcx; do
  size=$(wc -c <"$out/$name")
  head -c $((size * 2 / 3)) "$out/$name" >"$out/cut-$name"
done
printf 'not a picture\n' >"$out/text"

"""Every kind of input pcxconv reads, against ImageMagick's pixels; exact palettes,
the rounding of 16-bit samples, and the words for cut, damaged and oversized files.

ImageMagick makes the fixtures at test time, a few that it cannot write are made
here. They are small (at most 256 pixels), so that every picture has at most 256
colours and becomes a PCX file without colour reduction: its pixels must be the
source's exactly.
"""
import os
import random
import struct
import subprocess
import unittest
import zlib

from PIL import Image

from support import UNDER_WINE, ToolTest, run

WIDTH, HEIGHT = 13, 11  # odd, so that BMP and PCX rows have fill bytes


def magick(*args):
    subprocess.run(["convert", *map(str, args)], check=True, capture_output=True)


def magick_rgb(path, depth=8):
    """ImageMagick's pixels of the first frame or page of `path`, as samples of `depth` bits."""
    raw = subprocess.run(["convert", f"{path}[0]", "-alpha", "off", "-depth", str(depth), "-endian", "MSB", "rgb:-"], check=True,
                         capture_output=True).stdout
    return list(raw) if depth == 8 else list(struct.unpack(f">{len(raw) // 2}H", raw))


def pcx_rgb(path):
    with Image.open(path) as picture:
        return list(picture.convert("RGB").tobytes())


def palette_picture(seed, colours=200):
    """A palette picture of `colours` entries, each used about as often."""
    rng = random.Random(seed)
    picture = Image.new("P", (WIDTH, HEIGHT))
    picture.putpalette([rng.randrange(256) for _ in range(3 * colours)])
    picture.putdata([rng.randrange(colours) for _ in range(WIDTH * HEIGHT)])
    return picture


def bmp_rle4(path, picture):
    """A 4-bit run-length coded BMP of a picture of 16 colours: runs of like pixels
    as run units, every other row as one absolute unit."""
    indices = list(picture.getdata())
    rows = [indices[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT)][::-1]
    data = bytearray()
    for y, row in enumerate(rows):
        if y % 2:
            packed = bytes((row[i] << 4) | (row[i + 1] if i + 1 < WIDTH else 0) for i in range(0, WIDTH, 2))
            data += bytes([0, WIDTH]) + packed + b"\0" * (len(packed) % 2)
        else:
            x = 0
            while x < WIDTH:
                run = 1
                while x + run < WIDTH and row[x + run] == row[x]:
                    run += 1
                data += bytes([run, row[x] << 4 | row[x]])
                x += run
        data += b"\0\0"
    data += b"\0\1"
    palette = picture.getpalette()[:48]
    quads = b"".join(bytes([palette[3 * i + 2], palette[3 * i + 1], palette[3 * i], 0]) for i in range(16))
    offset = 14 + 40 + len(quads)
    header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 4, 2, len(data), 0, 0, 16, 0)
    with open(path, "wb") as file:
        file.write(header + info + quads + data)


def top_down(path, source):
    """`source`, an uncompressed BMP, with its rows reversed and its height negated."""
    with open(source, "rb") as file:
        data = bytearray(file.read())
    offset, width, height, bits = struct.unpack_from("<I", data, 10)[0], *struct.unpack_from("<ii", data, 18), \
        struct.unpack_from("<H", data, 28)[0]
    stride = (width * bits + 31) // 32 * 4
    rows = [data[offset + y * stride:offset + (y + 1) * stride] for y in range(height)]
    data[offset:offset + stride * height] = b"".join(reversed(rows))
    struct.pack_into("<i", data, 22, -height)
    with open(path, "wb") as file:
        file.write(data)


# 16-bit samples where rounding and cutting the low byte differ, and some where
# they agree; as a 16-bit PPM or PGM for ImageMagick to convert.
def wide_samples(seed, count):
    rng = random.Random(seed)
    return [257 * rng.randrange(255) + rng.choice([129, 200, 255, 0, 128]) for _ in range(count)]


def netpbm16(path, samples, channels):
    magic = b"P6" if channels == 3 else b"P5"
    with open(path, "wb") as file:
        file.write(magic + f" {WIDTH} {HEIGHT} 65535\n".encode() + struct.pack(f">{len(samples)}H", *samples))


class InputKindsTest(ToolTest):
    def make(self, name, *convert_args, source="src.png"):
        magick(self.path(source), *convert_args, self.path(name))

    def setUp(self):
        super().setUp()
        palette_picture(1).save(self.path("src.png"))
        palette_picture(2, colours=16).save(self.path("src16.png"))
        palette_picture(3, colours=2).save(self.path("src2.png"))
        palette_picture(4).save(self.path("second.png"))

    def test_every_kind_has_imagemagicks_pixels(self):
        # (file, how it is made, largest difference of a sample)
        cases = [
            ("rle8.bmp", lambda: self.make("rle8.bmp", "-type", "palette", "-compress", "RLE"), 0),
            ("rle4.bmp", lambda: bmp_rle4(self.path("rle4.bmp"), Image.open(self.path("src16.png"))), 0),
            ("p4.bmp", lambda: magick(self.path("src16.png"), "-type", "palette", "-compress", "None",
                                      "BMP3:" + self.path("p4.bmp")), 0),
            ("p1.bmp", lambda: magick(self.path("src2.png"), "-type", "bilevel", "BMP3:" + self.path("p1.bmp")), 0),
            ("rgb565.bmp", lambda: self.make("rgb565.bmp", "-define", "bmp:subtype=RGB565"), 0),
            ("rgb555.bmp", lambda: self.make("rgb555.bmp", "-define", "bmp:subtype=RGB555"), 0),
            ("fields32.bmp", lambda: self.make("fields32.bmp", "-alpha", "set", "-define", "bmp:subtype=ARGB8888"), 0),
            ("rgb24.bmp", lambda: self.make("rgb24.bmp", "-type", "truecolor"), 0),
            ("topdown.bmp", lambda: (self.make("bottomup.bmp", "-type", "truecolor"),
                                     top_down(self.path("topdown.bmp"), self.path("bottomup.bmp"))), 0),
            # Windows decodes JPEG with its own transforms; Wine and natively it is libjpeg, as for ImageMagick.
            # Chroma at full resolution: decoders may upsample it each their own way.
            ("photo.jpg", lambda: self.make("photo.jpg", "-quality", "85", "-sampling-factor", "1x1"),
             0 if UNDER_WINE else 3),
            ("grey.jpg", lambda: self.make("grey.jpg", "-colorspace", "gray"), 0 if UNDER_WINE else 3),
            ("still.gif", lambda: self.make("still.gif"), 0),
            ("interlaced.gif", lambda: self.make("interlaced.gif", "-interlace", "GIF"), 0),
            ("frames.gif", lambda: magick(self.path("src.png"), self.path("second.png"), self.path("frames.gif")), 0),
            ("palette.tif", lambda: self.make("palette.tif", "-type", "palette"), 0),
            ("rgb.tif", lambda: self.make("rgb.tif", "-type", "truecolor", "-depth", "8", "-compress", "lzw"), 0),
            ("pages.tif", lambda: magick(self.path("src.png"), self.path("second.png"), "-depth", "8",
                                         self.path("pages.tif")), 0),
        ]
        for name, make, tolerance in cases:
            with self.subTest(source=name):
                make()
                output = self.path(name + ".pcx")
                self.assertRan(run(self.path(name), output))
                have, want = pcx_rgb(output), magick_rgb(self.path(name))
                self.assertEqual(len(have), len(want))
                worst = max(abs(a - b) for a, b in zip(have, want))
                self.assertLessEqual(worst, tolerance, f"have a sample {worst} away from ImageMagick's")

    def test_first_frame_and_first_page_are_taken(self):
        magick(self.path("src.png"), self.path("second.png"), self.path("frames.gif"))
        magick(self.path("src.png"), self.path("second.png"), "-depth", "8", self.path("pages.tif"))
        for name in ("frames.gif", "pages.tif"):
            with self.subTest(source=name):
                self.assertRan(run(self.path(name), self.path(name + ".pcx")))
                self.assertEqual(pcx_rgb(self.path(name + ".pcx")), magick_rgb(self.path("src.png")))
                self.assertNotEqual(magick_rgb(self.path("src.png")), magick_rgb(self.path("second.png")))


class ExactPaletteTest(ToolTest):
    """Palette pictures keep their indices and palette: those of the picture they were
    made from, or, for ImageMagick's files, as Pillow reads them (Pillow misreads the
    last pixel of an odd-length absolute unit of RLE4)."""

    def test_indices_and_palette_are_kept(self):
        palette_picture(5).save(self.path("src.png"))
        palette_picture(6, colours=16).save(self.path("src16.png"))
        runs_gap = "Wine's BMP decoder gives run-length coded BMPs as 32-bit colour, not as indices"
        cases = [
            ("still.gif", lambda: magick(self.path("src.png"), self.path("still.gif")), "still.gif", None),
            ("palette.png", lambda: palette_picture(7).save(self.path("palette.png")), "palette.png", None),
            ("rle8.bmp", lambda: magick(self.path("src.png"), "-type", "palette", "-compress", "RLE",
                                        self.path("rle8.bmp")), "rle8.bmp", runs_gap),
            ("rle4.bmp", lambda: bmp_rle4(self.path("rle4.bmp"), Image.open(self.path("src16.png"))), "src16.png",
             runs_gap),
            ("plain8.bmp", lambda: palette_picture(8).save(self.path("plain8.bmp")), "plain8.bmp", None),
            ("plain4.bmp", lambda: magick(self.path("src16.png"), "-type", "palette", "-compress", "None",
                                          "BMP3:" + self.path("plain4.bmp")), "plain4.bmp", None),
        ]
        for name, make, reference, wine_gap in cases:
            with self.subTest(source=name):
                if UNDER_WINE and wine_gap:
                    print(f"skipped under Wine: {name}: {wine_gap}")
                    continue
                make()
                first, back, again = self.path(name + ".pcx"), self.path(name + ".png"), self.path(name + ".2.pcx")
                self.assertRan(run(self.path(name), first))
                with Image.open(self.path(reference)) as source, Image.open(first) as have, \
                        Image.open(self.path(name)) as file:
                    self.assertEqual(have.mode, "P")
                    self.assertEqual(list(have.getdata()), list(source.getdata()))
                    count = len(file.getpalette()) // 3  # the entries the file holds
                    self.assertEqual(have.getpalette()[:3 * count], source.getpalette()[:3 * count])
                # And back: PCX to PNG to PCX gives the same file.
                self.assertRan(run(first, back))
                self.assertRan(run(back, again))
                with open(first, "rb") as a, open(again, "rb") as b:
                    self.assertEqual(a.read(), b.read())


class RoundingTest(ToolTest):
    def test_16_bit_samples_are_rounded(self):
        colour = wide_samples(1, 3 * WIDTH * HEIGHT)
        grey = wide_samples(2, WIDTH * HEIGHT)
        netpbm16(self.path("colour.ppm"), colour, 3)
        netpbm16(self.path("grey.pgm"), grey, 1)
        for name, source in [("colour.png", "colour.ppm"), ("grey.png", "grey.pgm"), ("colour.tif", "colour.ppm"),
                             ("grey.tif", "grey.pgm")]:
            with self.subTest(source=name):
                magick(self.path(source), "-depth", "16", self.path(name))
                wide = magick_rgb(self.path(name), depth=16)
                self.assertEqual(wide, colour if source == "colour.ppm" else [v for v in grey for _ in range(3)])
                want = [(v * 255 + 32767) // 65535 for v in wide]
                self.assertNotEqual(want, [v >> 8 for v in wide], "the fixture tells rounding from cutting")
                self.assertRan(run(self.path(name), self.path(name + ".pcx")))
                self.assertEqual(pcx_rgb(self.path(name + ".pcx")), want)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_of_size(width, height):
    """A grey PNG header of that size with one row of data: enough for the size to be read."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(b"\0" * 2)) + \
        png_chunk(b"IEND", b"")


class MessagesTest(ToolTest):
    """Both builds word each failure alike, the library's own code at most in brackets."""

    def fixture(self, name):
        palette_picture(9).save(self.path("src.png"))
        if name.endswith(".png"):
            palette_picture(9).save(self.path(name))
        else:
            magick(self.path("src.png"), *(["-type", "truecolor"] if name.endswith(".bmp") else []), self.path(name))
        with open(self.path(name), "rb") as file:
            return bytearray(file.read())

    def check(self, name, data, want):
        with open(self.path(name), "wb") as file:
            file.write(data)
        result = run(self.path(name), self.path(name + ".pcx"))
        self.assertRan(result, 1)
        self.assertIn(f"{self.path(name)}: {want}", result.stderr)
        self.assertFalse(os.path.exists(self.path(name + ".pcx")))

    def test_cut_files(self):
        for name in ("cut.png", "cut.bmp", "cut.jpg", "cut.gif", "cut.tif"):
            with self.subTest(source=name):
                data = self.fixture(name)
                kind = {"png": "PNG", "bmp": "BMP", "jpg": "JPEG", "gif": "GIF", "tif": "TIFF"}[name[4:]]
                self.check(name, data[:len(data) * 2 // 3], f"{kind}: the file is cut short")

    def test_damaged_files(self):
        def corrupt_idat(data):
            at = data.index(b"IDAT") + 6
            data[at] ^= 0xFF
            return data

        def bad_lzw_size(data):
            at = data.index(b",", 13 + 3 * 256)  # the image descriptor after the colour table
            data[at + 10] = 0x0F
            return data

        def bad_huffman_index(data):
            at = data.index(b"\xff\xc4")  # a DHT segment: its class and index byte
            data[at + 4] = 0x5F
            return data

        cases = [("damaged.png", corrupt_idat), ("damaged.gif", bad_lzw_size), ("damaged.jpg", bad_huffman_index)]
        for name, damage in cases:
            with self.subTest(source=name):
                kind = {"png": "PNG", "gif": "GIF", "jpg": "JPEG"}[name.split(".")[1]]
                self.check(name, damage(self.fixture(name)), f"{kind}: the file is damaged (")

    def test_pictures_larger_than_a_pcx_file_holds(self):
        def bmp_of_size(width, height):
            data = bytearray(self.fixture("size.bmp"))
            struct.pack_into("<ii", data, 18, width, height)
            return data

        wider, taller, more = ("wider than 65535 pixels, the most a PCX file holds",
                               "taller than 65535 pixels, the most a PCX file holds",
                               "more than 268435456 in all, the most pcxconv converts")
        # Wine's PNG decoder decodes the whole picture as soon as it opens a file,
        # before its size can be asked.
        png_gap = "Wine's PNG decoder reads every pixel before it gives the size"
        cases = [
            ("wide.png", png_of_size(70000, 2), f"PNG: 70000 x 2 pixels, {wider}", png_gap),
            ("huge.png", png_of_size(60000, 60000), f"PNG: 60000 x 60000 pixels, {more}", png_gap),
            ("wide.bmp", bmp_of_size(70000, HEIGHT), f"BMP: 70000 x {HEIGHT} pixels, {wider}", None),
            ("tall.bmp", bmp_of_size(WIDTH, -70000), f"BMP: {WIDTH} x 70000 pixels, {taller}", None),
            ("huge.bmp", bmp_of_size(60000, 60000), f"BMP: 60000 x 60000 pixels, {more}", None),
        ]
        for name, data, want, wine_gap in cases:
            with self.subTest(source=name):
                if UNDER_WINE and wine_gap:
                    print(f"skipped under Wine: {name}: {wine_gap}")
                    continue
                self.check(name, data, want)

    def test_a_file_of_no_kind_read(self):
        self.check("notes.jpg", b"not a picture", "not a JPEG file")


if __name__ == "__main__":
    unittest.main(verbosity=2)

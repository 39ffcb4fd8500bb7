"""Every kind of input pcxconv reads, against ImageMagick's pixels; exact palettes,
the rounding of 16-bit samples, pictures as viewers show them (EXIF orientation, a
GIF's screen), the note of frames and pages not converted, and the words for cut,
damaged and oversized files.

ImageMagick makes the fixtures at test time, a few that it cannot write are made
here. They are small (at most 256 pixels), so that every picture has at most 256
colours and becomes a PCX file without colour reduction: its pixels must be the
source's exactly.
"""
import io
import os
import random
import struct
import subprocess
import unittest
import zlib

from PIL import Image, ImageOps

from support import ToolTest, run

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
            # libjpeg-turbo on both builds, as for ImageMagick; chroma at full resolution, as decoders may
            # upsample it each their own way.
            ("photo.jpg", lambda: self.make("photo.jpg", "-quality", "85", "-sampling-factor", "1x1"), 0),
            ("grey.jpg", lambda: self.make("grey.jpg", "-colorspace", "gray"), 0),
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
        cases = [
            ("still.gif", lambda: magick(self.path("src.png"), self.path("still.gif")), "still.gif"),
            ("palette.png", lambda: palette_picture(7).save(self.path("palette.png")), "palette.png"),
            ("rle8.bmp", lambda: magick(self.path("src.png"), "-type", "palette", "-compress", "RLE",
                                        self.path("rle8.bmp")), "rle8.bmp"),
            ("rle4.bmp", lambda: bmp_rle4(self.path("rle4.bmp"), Image.open(self.path("src16.png"))), "src16.png"),
            ("plain8.bmp", lambda: palette_picture(8).save(self.path("plain8.bmp")), "plain8.bmp"),
            ("plain4.bmp", lambda: magick(self.path("src16.png"), "-type", "palette", "-compress", "None",
                                          "BMP3:" + self.path("plain4.bmp")), "plain4.bmp"),
        ]
        for name, make, reference in cases:
            with self.subTest(source=name):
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


def gif_lzw(indices, code_size):
    """LZW data that give `indices`: each index a code after a clear code, so
    that no code ever gets wider than the first."""
    clear, width = 1 << code_size, code_size + 1
    codes = [code for index in indices for code in (clear, index)] + [clear + 1]
    packed = sum(code << (i * width) for i, code in enumerate(codes))
    data = packed.to_bytes((len(codes) * width + 7) // 8, "little")
    return bytes([code_size]) + b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255]
                                         for i in range(0, len(data), 255)) + b"\0"


def gif_on_screen(screen, background, colours, box, indices):
    """A GIF of a `screen` (width, height) with a global table of `colours` (a
    power of two of them) and one image of `indices` in `box` (left, top, width,
    height)."""
    size_code = len(colours).bit_length() - 2
    header = b"GIF89a" + struct.pack("<HHBBB", *screen, 0x80 | 0x70 | size_code, background, 0)
    table = b"".join(bytes(colour) for colour in colours)
    image = b"," + struct.pack("<HHHHB", *box, 0) + gif_lzw(indices, max(2, size_code + 1))
    return header + table + image + b";"


class ShownAsViewersShowTest(ToolTest):
    def test_jpeg_is_turned_as_its_exif_orientation_says(self):
        # Blocks of 8 x 8 pixels of one grey each, which a JPEG of quality 100
        # keeps exactly, six of them all unlike: each turn and mirror shows.
        stored = Image.new("L", (24, 16))
        for i in range(6):
            stored.paste(30 + 40 * i, (8 * (i % 3), 8 * (i // 3), 8 * (i % 3) + 8, 8 * (i // 3) + 8))
        for orientation in range(1, 9):
            with self.subTest(orientation=orientation):
                exif = Image.Exif()
                exif[0x0112] = orientation
                name = self.path(f"turned{orientation}.jpg")
                stored.save(name, quality=100, exif=exif.tobytes())
                self.assertRan(run(name, name + ".pcx"))
                with Image.open(name) as jpeg, Image.open(name + ".pcx") as have:
                    want = ImageOps.exif_transpose(jpeg)
                    self.assertEqual(have.size, want.size)
                    self.assertEqual(list(have.convert("L").getdata()), list(want.getdata()))

    def test_gif_is_its_screen_with_the_image_on_it(self):
        colours = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
        # A 60 x 40 screen of background colour 2, a 20 x 20 image of indices 1 and
        # 3 at +10+10; and an image reaching past a screen too small for it.
        image = [1 if x < 10 else 3 for y in range(20) for x in range(20)]
        cases = [("screen.gif", (60, 40), (10, 10, 20, 20)), ("past.gif", (15, 15), (5, 10, 20, 20))]
        for name, screen, box in cases:
            with self.subTest(source=name):
                with open(self.path(name), "wb") as file:
                    file.write(gif_on_screen(screen, 2, colours, box, image))
                self.assertRan(run(self.path(name), self.path(name + ".pcx")))
                left, top, width, height = box
                size = (max(screen[0], left + width), max(screen[1], top + height))
                want = [image[(y - top) * width + x - left] if left <= x < left + width and top <= y < top + height
                        else 2 for y in range(size[1]) for x in range(size[0])]
                with Image.open(self.path(name + ".pcx")) as have, Image.open(self.path(name)) as pillows:
                    self.assertEqual(have.size, pillows.size)
                    self.assertEqual(list(have.getdata()), want)
                    self.assertEqual(have.getpalette()[:12], [v for colour in colours for v in colour])


class ExtraFramesTest(ToolTest):
    def test_frames_and_pages_after_the_first_are_named(self):
        frames = [Image.new("RGB", (WIDTH, HEIGHT), (80 * i, 40, 200)) for i in range(3)]
        frames[0].save(self.path("a.gif"), save_all=True, append_images=frames[1:])
        frames[0].save(self.path("a.png"), save_all=True, append_images=frames[1:])
        # An APNG whose first picture is not one of the animation's two frames.
        frames[0].save(self.path("b.png"), save_all=True, append_images=frames[1:], default_image=True)
        frames[0].save(self.path("a.tif"), save_all=True, append_images=frames[1:])
        for name, note in [("a.gif", "3 frames"), ("a.png", "3 frames"), ("b.png", "3 frames"), ("a.tif", "3 pages")]:
            with self.subTest(source=name):
                output = self.path(name + ".pcx")
                result = run(self.path(name), output)
                self.assertRan(result)
                self.assertEqual(result.stderr, f"pcxconv: {self.path(name)}: {note}; the first is converted\n")
                self.assertEqual(pcx_rgb(output), list(frames[0].tobytes()))
                quiet = run("-q", "--force", self.path(name), output)
                self.assertRan(quiet)
                self.assertEqual(quiet.stderr, "")
        frames[0].save(self.path("still.png"))
        self.assertEqual(run(self.path("still.png"), self.path("still.pcx")).stderr, "")


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_of_size(width, height):
    """A grey PNG header of that size with one row of data: enough for the size to be read."""
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(b"\0" * 2)) + \
        png_chunk(b"IEND", b"")


def jpeg_of_size(width, height):
    """A grey JPEG of 8 x 8 pixels whose frame header says another size."""
    picture = io.BytesIO()
    Image.new("L", (8, 8), 128).save(picture, "JPEG")
    data = bytearray(picture.getvalue())
    struct.pack_into(">HH", data, data.index(b"\xff\xc0") + 5, height, width)
    return data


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

    def test_data_that_end_before_the_picture_does(self):
        """Files whole in their structure whose data give fewer pixels than their
        headers claim: libjpeg and libtiff's CCITT and JPEG decoders fill in the
        rest, and a BMP's runs may stop before its end mark."""
        photo = Image.frombytes("RGB", (64, 64), random.Random(1).randbytes(64 * 64 * 3))

        def taller_jpeg():
            photo.save(self.path("tall.jpg"), quality=90)
            data = bytearray(open(self.path("tall.jpg"), "rb").read())
            struct.pack_into(">H", data, data.index(b"\xff\xc0") + 5, 128)  # the frame's height
            return data

        def fewer_strip_bytes(name, compression, mode):
            photo.convert(mode).save(self.path(name), compression=compression)
            data = bytearray(open(self.path(name), "rb").read())
            directory = struct.unpack_from("<I", data, 4)[0]
            for entry in range(directory + 2, directory + 2 + 12 * struct.unpack_from("<H", data, directory)[0], 12):
                tag, kind = struct.unpack_from("<HH", data, entry)
                if tag == 279:  # StripByteCounts, of one strip
                    value = struct.unpack_from("<I" if kind == 4 else "<H", data, entry + 8)[0]
                    struct.pack_into("<I" if kind == 4 else "<H", data, entry + 8, value // 3)
            return data

        def runs_without_end():
            magick(self.path("src.png"), "-type", "palette", "-compress", "RLE", self.path("runs.bmp"))
            data = bytearray(open(self.path("runs.bmp"), "rb").read())
            struct.pack_into("<I", data, 34, 0)  # biSizeImage: not given
            rows_at = struct.unpack_from("<I", data, 10)[0]
            return data[:rows_at + (len(data) - rows_at) // 2]

        cases = [("tall.jpg", taller_jpeg, "JPEG"),
                 ("fax.tif", lambda: fewer_strip_bytes("fax.tif", "group4", "1"), "TIFF"),
                 ("jpeg.tif", lambda: fewer_strip_bytes("jpeg.tif", "jpeg", "RGB"), "TIFF"),
                 ("runs.bmp", runs_without_end, "BMP")]
        palette_picture(9).save(self.path("src.png"))
        for name, make, kind in cases:
            with self.subTest(source=name):
                self.check(name, make(), f"{kind}: the file is cut short")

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

        def idat_crc(data):
            at = data.index(b"IDAT")
            data[at + 4 + struct.unpack_from(">I", data, at - 4)[0]] ^= 0xFF
            return data

        cases = [("damaged.png", corrupt_idat), ("crc.png", idat_crc), ("damaged.gif", bad_lzw_size),
                 ("damaged.jpg", bad_huffman_index)]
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
        cases = [
            ("wide.png", png_of_size(70000, 2), f"PNG: 70000 x 2 pixels, {wider}"),
            ("huge.png", png_of_size(60000, 60000), f"PNG: 60000 x 60000 pixels, {more}"),
            ("wide.bmp", bmp_of_size(70000, HEIGHT), f"BMP: 70000 x {HEIGHT} pixels, {wider}"),
            ("tall.bmp", bmp_of_size(WIDTH, -70000), f"BMP: {WIDTH} x 70000 pixels, {taller}"),
            ("huge.bmp", bmp_of_size(60000, 60000), f"BMP: 60000 x 60000 pixels, {more}"),
            # Past libjpeg's own limit of 65500 pixels a side.
            ("huge.jpg", jpeg_of_size(65535, 65535), f"JPEG: 65535 x 65535 pixels, {more}"),
        ]
        for name, data, want in cases:
            with self.subTest(source=name):
                self.check(name, data, want)

    def test_a_file_of_no_kind_read(self):
        self.check("notes.jpg", b"not a picture", "not a JPEG file")


if __name__ == "__main__":
    unittest.main(verbosity=2)

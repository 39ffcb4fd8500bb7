"""Every kind of PCX file, as the writers we have make them and as a few hand-laid
headers lay them out, converted to PNG and to the one kind that picload reads.

The pixels must be those of the writer's own reader and of every other peer that
agrees with it (Pillow, ImageMagick's convert, netpbm's pcxtoppm). Where the peers
disagree, each case names those whose reading pcxconv takes and says why; where no
peer reads a kind, the case gives the colours itself. The pictures have at most
256 colours, so that no reduction comes between the reader and the comparison.
"""
import os
import random
import struct
import subprocess
import unittest

from PIL import Image

from support import ToolTest, mean_colour_error, run, true_colour_picture

WIDTH, HEIGHT = 13, 11  # odd, so that scan lines have padding bytes


def palette_picture(seed, colours):
    rng = random.Random(seed)
    picture = Image.new("P", (WIDTH, HEIGHT))
    picture.putpalette([rng.randrange(256) for _ in range(3 * colours)])
    picture.putdata([rng.randrange(colours) for _ in range(WIDTH * HEIGHT)])
    return picture


def rgb_of_ppm(data):
    """The size and pixels of a binary PPM of 8-bit samples."""
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    width, height = int(fields[1]), int(fields[2])
    raw = data[at + 1:at + 1 + 3 * width * height]
    return (width, height), [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]


def pillow_rgb(path):
    with Image.open(path) as picture:
        return picture.size, list(picture.convert("RGB").getdata())


def magick_rgb(path):
    return rgb_of_ppm(subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                                     capture_output=True).stdout)


def netpbm_rgb(path):
    return rgb_of_ppm(subprocess.run(["pcxtoppm", path], check=True, capture_output=True).stdout)


PEERS = {"pillow": pillow_rgb, "magick": magick_rgb, "netpbm": netpbm_rgb}


# Hand-laid files.

def run_length(line):
    """A scan line as run-length units."""
    out, at = bytearray(), 0
    while at < len(line):
        count = 1
        while at + count < len(line) and line[at + count] == line[at] and count < 63:
            count += 1
        out += bytes([0xC0 | count, line[at]]) if count > 1 or line[at] >= 0xC0 else bytes([line[at]])
        at += count
    return bytes(out)


def pcx_file(lines, width, bits=8, planes=1, version=5, encoding=1, origin=(0, 0), colormap=b"", after=b""):
    """A PCX file of `lines`, each all the planes of one scan line, and `after` at its end."""
    bytes_per_line = len(lines[0]) // planes
    x, y = origin
    header = struct.pack("<BBBBHHHHHH", 10, version, encoding, bits, x, y, (x + width - 1) & 0xFFFF,
                         (y + len(lines) - 1) & 0xFFFF, 72, 72)
    header += colormap.ljust(48, b"\0") + bytes([0, planes]) + struct.pack("<HHHH", bytes_per_line, 1, 0, 0)
    header += bytes(54)
    return header + b"".join(run_length(line) if encoding else line for line in lines) + after


def indexed_lines(picture, extra=1):
    """The 8-bit scan lines of a palette picture, `extra` padding bytes each."""
    indices = list(picture.getdata())
    return [bytes(indices[y * WIDTH:(y + 1) * WIDTH]) + bytes(extra) for y in range(HEIGHT)]


def trailer(picture):
    return b"\x0c" + bytes(picture.getpalette()[:768]).ljust(768, b"\0")


def rgb_rows(picture):
    colours = list(picture.convert("RGB").getdata())
    return [colours[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT)]


STANDARD = {"black": (0, 0, 0), "blue": (0, 0, 170), "green": (0, 170, 0), "cyan": (0, 170, 170),
            "red": (170, 0, 0), "magenta": (170, 0, 170), "brown": (170, 85, 0), "grey": (170, 170, 170),
            "dark grey": (85, 85, 85), "light blue": (85, 85, 255), "light green": (85, 255, 85),
            "light cyan": (85, 255, 255), "light red": (255, 85, 85), "light magenta": (255, 85, 255),
            "yellow": (255, 255, 85), "white": (255, 255, 255)}


def cga_file(background, settings):
    """Two rows of the four colours of a CGA picture, 2 bits packed, its settings in the header."""
    return pcx_file([bytes([0b00011011, 0])] * 2, 4, bits=2, version=2, colormap=bytes([background << 4, 0, 0,
                                                                                         settings]))


class PcxKindsTest(ToolTest):
    def setUp(self):
        super().setUp()
        self.sources = {}
        for colours in (2, 4, 8, 16, 200):
            picture = palette_picture(colours, colours)
            self.sources[colours] = picture
            picture.convert("RGB").save(self.path(f"c{colours}.ppm"))
            picture.save(self.path(f"c{colours}.png"))

    def save(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)

    def append(self, name, source, extra):
        with open(self.path(source), "rb") as file:
            self.save(name, file.read() + extra)

    def pillow(self, name, mode):
        self.sources[200].convert(mode).save(self.path(name))

    def magick(self, name, source, *args):
        subprocess.run(["convert", self.path(source), *args, self.path(name)], check=True, capture_output=True)

    def ppmtopcx(self, name, colours, *args, source=None):
        with open(self.path(name), "wb") as out:
            subprocess.run(["ppmtopcx", *args, source or self.path(f"c{colours}.ppm")], check=True, stdout=out,
                           stderr=subprocess.DEVNULL)

    def cases(self):
        """(file, how it is made, the peers whose pixels pcxconv's must be, or the colours of each row
        where no peer reads the file so, whether picload takes it)."""
        s = self.sources
        black_white = Image.new("P", (WIDTH, HEIGHT))
        black_white.putpalette([0, 0, 0, 255, 255, 255])
        black_white.putdata([(x * y) % 3 == 0 for y in range(HEIGHT) for x in range(WIDTH)])
        black_white.save(self.path("bw.png"), bits=1)
        alpha = s[200].convert("RGBA")
        alpha.putalpha(Image.linear_gradient("L").resize((WIDTH, HEIGHT)))
        alpha.save(self.path("alpha.png"))
        # The colours of ppmtopcx's standard palette, which netpbm ships beside it.
        with open(self.path("std.ppm"), "wb") as out:
            subprocess.run(["pnmremap", "-nofloyd", "-mapfile=/usr/share/netpbm/pcxstd.ppm", self.path("c16.ppm")],
                           check=True, stdout=out, stderr=subprocess.DEVNULL)
        planes = [bytes(c[i] for c in row) + b"\0" for row in rgb_rows(s[200]) for i in range(3)]
        rgb_planes = [b"".join(planes[3 * y:3 * y + 3]) for y in range(HEIGHT)]
        p200 = indexed_lines(s[200])
        every_peer = ("pillow", "magick", "netpbm")
        # ImageMagick reads a 1-bit picture with its bits inverted, whatever the header's colours (0 black, 1
        # white in its own files); Pillow and netpbm take 1 for white, as PC Paintbrush shows such a picture.
        # Pillow takes black and white always; netpbm and pcxconv the header's two colours where they differ,
        # which ppmtopcx writes (Pillow writes both black).
        # netpbm scales the colours by the fourth plane as an intensity; ImageMagick writes alpha there.
        # Pillow reads neither 8 colours in 3 planes nor packed pixels, nor 8 bits in versions other than 5,
        # and takes its own stride instead of BytesPerLine; ImageMagick gives 8-bit pictures of versions
        # other than 5 black, and netpbm refuses Encoding 0 and a palette past padding bytes.
        return [
            ("pillow-1.pcx", lambda: self.pillow("pillow-1.pcx", "1"), ("pillow", "netpbm"), False),
            ("pillow-L.pcx", lambda: self.pillow("pillow-L.pcx", "L"), every_peer, True),
            ("pillow-P.pcx", lambda: self.pillow("pillow-P.pcx", "P"), every_peer, True),
            ("pillow-RGB.pcx", lambda: self.pillow("pillow-RGB.pcx", "RGB"), every_peer, False),
            ("magick-1.pcx", lambda: self.magick("magick-1.pcx", "bw.png"), ("pillow", "netpbm"), False),
            ("magick-8.pcx", lambda: self.magick("magick-8.pcx", "c200.png"), every_peer, True),
            ("magick-24.pcx", lambda: self.magick("magick-24.pcx", "c200.png", "-type", "truecolor"), every_peer,
             False),
            ("magick-32.pcx", lambda: self.magick("magick-32.pcx", "alpha.png"), ("magick",), False),
            ("ppmtopcx-2.pcx", lambda: self.ppmtopcx("ppmtopcx-2.pcx", 2), ("netpbm",), False),
            ("ppmtopcx-4.pcx", lambda: self.ppmtopcx("ppmtopcx-4.pcx", 4), every_peer, False),
            ("ppmtopcx-8.pcx", lambda: self.ppmtopcx("ppmtopcx-8.pcx", 8), ("magick", "netpbm"), False),
            ("ppmtopcx-16.pcx", lambda: self.ppmtopcx("ppmtopcx-16.pcx", 16), every_peer, False),
            ("ppmtopcx-planes.pcx", lambda: self.ppmtopcx("ppmtopcx-planes.pcx", 4, "-planes=4"), every_peer, False),
            ("ppmtopcx-packed-4.pcx", lambda: self.ppmtopcx("ppmtopcx-packed-4.pcx", 4, "-packed"),
             ("magick", "netpbm"), False),
            ("ppmtopcx-packed-16.pcx", lambda: self.ppmtopcx("ppmtopcx-packed-16.pcx", 16, "-packed"),
             ("magick", "netpbm"), False),
            ("ppmtopcx-24.pcx", lambda: self.ppmtopcx("ppmtopcx-24.pcx", 200, "-24bit"), every_peer, False),
            ("ppmtopcx-8bit.pcx", lambda: self.ppmtopcx("ppmtopcx-8bit.pcx", 16, "-8bit"), every_peer, True),
            ("ppmtopcx-std.pcx", lambda: self.ppmtopcx("ppmtopcx-std.pcx", 16, "-stdpalette",
                                                       source=self.path("std.ppm")), every_peer, False),
            ("ppmtopcx-window.pcx", lambda: self.ppmtopcx("ppmtopcx-window.pcx", 200, "-xpos=3", "-ypos=2"),
             every_peer, False),
            # The black true-colour pictures that picload took: 3 and 4 planes, a marker and 768 zero bytes.
            ("rgb-trailer.pcx", lambda: (self.pillow("rgb.pcx", "RGB"),
                                         self.append("rgb-trailer.pcx", "rgb.pcx", b"\x0c" + bytes(768))),
             every_peer, False),
            ("rgba-trailer.pcx", lambda: (self.magick("rgba.pcx", "alpha.png"),
                                          self.append("rgba-trailer.pcx", "rgba.pcx", b"\x0c" + bytes(768))),
             ("magick",), False),
            ("raw-8.pcx", lambda: self.save("raw-8.pcx", pcx_file(p200, WIDTH, encoding=0, after=trailer(s[200]))),
             ("magick",), False),
            ("raw-24.pcx", lambda: self.save("raw-24.pcx", pcx_file(rgb_planes, WIDTH, planes=3, encoding=0)),
             ("magick",), False),
            *[(f"version-{v}.pcx", lambda v=v: self.save(f"version-{v}.pcx", pcx_file(
                p200, WIDTH, version=v, after=trailer(s[200]))), ("netpbm",), False) for v in (0, 2, 3, 4)],
            ("window.pcx", lambda: self.save("window.pcx", pcx_file(p200, WIDTH, origin=(1, 1),
                                                                    after=trailer(s[200]))), every_peer, False),
            ("padded-5.pcx", lambda: self.save("padded-5.pcx", pcx_file(p200, WIDTH, after=bytes(5) +
                                                                        trailer(s[200]))), ("pillow",), False),
            ("padded-30.pcx", lambda: self.save("padded-30.pcx", pcx_file(p200, WIDTH, after=bytes(30) +
                                                                          trailer(s[200]))), ("pillow",), False),
            # No peer reads these so.
            ("packed-24.pcx", lambda: self.save("packed-24.pcx", pcx_file(
                [bytes(c for pixel in row for c in pixel) + b"\0" for row in rgb_rows(s[200])], WIDTH, bits=24)),
             rgb_rows(s[200]), False),
            ("standard-16.pcx", lambda: self.save("standard-16.pcx", pcx_file(
                [bytes([0x55, 0x55, 0x33, 0x33, 0x0F, 0x0F, 0x00, 0xFF])], 16, bits=1, planes=4)),
             [list(STANDARD.values())], False),
            *[(f"cga-{background}-{settings:02x}.pcx",
               lambda background=background, settings=settings: self.save(
                   f"cga-{background}-{settings:02x}.pcx", cga_file(background, settings)),
               [[STANDARD[name] for name in names]] * 2, False)
              for background, settings, names in [
                  (1, 0x00, ["blue", "green", "red", "brown"]),
                  (0, 0x20, ["black", "light green", "light red", "yellow"]),
                  (9, 0x40, ["light blue", "cyan", "magenta", "grey"]),
                  (15, 0x60, ["white", "light cyan", "light magenta", "white"]),
                  (0, 0x80, ["black", "cyan", "red", "grey"]),
                  (4, 0xA0, ["red", "light cyan", "light red", "white"])]],
        ]

    def test_every_kind_converts_to_png_and_to_the_one_kind_with_the_peers_pixels(self):
        for name, make, want, picload_takes in self.cases():
            with self.subTest(source=name):
                make()
                source, png, one = self.path(name), self.path(name + ".png"), self.path(name + ".one.pcx")
                converted = run("-v", source, png)
                self.assertRan(converted)
                reader = "picload" if picload_takes else "pcxconv's PCX reader, as picload refuses it"
                self.assertIn(f"{source}: read by {reader}\n", converted.stderr)
                have = pillow_rgb(png)
                if isinstance(want, tuple):
                    for peer in want:
                        self.assertEqual(have, PEERS[peer](source), f"{name}: have pcxconv's, want {peer}'s")
                else:
                    self.assertEqual(have, ((len(want[0]), len(want)), [colour for row in want for colour in row]))
                self.assertRan(run(source, one))
                self.assertEqual(pillow_rgb(one), have)
                self.assertIn("picload: accepts it", run("info", one).stdout)

    def test_more_than_256_colours_are_reduced(self):
        source = self.path("photo.ppm")
        true_colour_picture(120, 90).save(source)
        self.ppmtopcx("photo.pcx", None, source=source)
        for output in ("photo.png", "photo.bmp", "photo.one.pcx"):
            with self.subTest(output=output):
                self.assertRan(run(self.path("photo.pcx"), self.path(output)))
                with Image.open(self.path(output)) as picture:
                    self.assertEqual((picture.mode, picture.size), ("P", (120, 90)))
                self.assertLess(mean_colour_error(source, self.path(output)), 5.0)


class PaletteTest(ToolTest):
    """8-bit pictures whose palette lies in another file."""

    def setUp(self):
        super().setUp()
        self.picture = palette_picture(5, 200)
        self.with_palette = self.path("with.pcx")
        self.picture.save(self.with_palette)
        with open(self.with_palette, "rb") as file:
            data = file.read()
        self.skin = self.path("skin.pcx")
        with open(self.skin, "wb") as file:
            file.write(data[:-769])
        self.raw = self.path("colours.pal")
        with open(self.raw, "wb") as file:
            file.write(data[-768:])

    def test_refused_without_a_palette_and_converted_with_one(self):
        refused = run(self.skin, self.path("skin.png"))
        self.assertRan(refused, 1)
        self.assertIn(f"{self.skin}: PCX: an 8-bit picture whose palette is not in the file; --palette FILE gives it",
                      refused.stderr)
        self.assertFalse(os.path.exists(self.path("skin.png")))
        want = pillow_rgb(self.with_palette)
        for palette in (self.with_palette, self.raw):
            for output in ("skin.png", "skin.one.pcx"):
                with self.subTest(palette=palette, output=output):
                    self.assertRan(run("--force", "--palette", palette, self.skin, self.path(output)))
                    self.assertEqual(pillow_rgb(self.path(output)), want)

    def test_a_palette_past_other_bytes_than_zeros_is_none(self):
        with open(self.with_palette, "rb") as file:
            data = file.read()
        junk = self.path("junk.pcx")
        with open(junk, "wb") as file:
            file.write(data[:-769] + b"\0\1\0" + data[-769:])
        result = run(junk, self.path("junk.png"))
        self.assertRan(result, 1)
        self.assertIn("an 8-bit picture whose palette is not in the file", result.stderr)

    def test_a_file_without_a_palette_is_refused_as_one(self):
        result = run("--palette", self.skin, self.skin, self.path("skin.png"))
        self.assertRan(result, 1)
        self.assertIn(f"--palette {self.skin}: no palette in it", result.stderr)


class BatchTest(ToolTest):
    def test_with_an_output_folder_files_that_picload_refuses_become_the_one_kind(self):
        palette_picture(1, 200).save(self.path("taken.pcx"))
        palette_picture(2, 200).convert("RGB").save(self.path("refused.pcx"))
        out = self.path("out")
        first = run("-o", out, self.path("taken.pcx"), self.path("refused.pcx"))
        self.assertRan(first)
        self.assertEqual(sorted(os.listdir(out)), ["refused.pcx", "taken.png"])
        self.assertIn("picload: accepts it", run("info", os.path.join(out, "refused.pcx")).stdout)
        self.assertEqual(pillow_rgb(os.path.join(out, "refused.pcx")), pillow_rgb(self.path("refused.pcx")))
        again = run("-o", out, self.path("taken.pcx"), self.path("refused.pcx"))
        self.assertIn("0 converted, 0 failed, 2 up to date", again.stdout)

    def test_two_pcx_files_are_input_and_output_while_the_output_is_new_or_picload_takes_only_it(self):
        palette_picture(3, 200).convert("RGB").save(self.path("old.pcx"))
        self.assertRan(run(self.path("old.pcx"), self.path("new.pcx")))
        self.assertIn("0 converted, 0 failed, 1 up to date", run(self.path("old.pcx"), self.path("new.pcx")).stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), ["new.pcx", "old.pcx"])
        # Two that picload takes are two inputs.
        palette_picture(4, 200).save(self.path("other.pcx"))
        both = run(self.path("new.pcx"), self.path("other.pcx"))
        self.assertIn("2 converted", both.stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), ["new.pcx", "new.png", "old.pcx", "other.pcx", "other.png"])


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""picload and picsave against PCX programs that we did not write.

Files that Pillow, ImageMagick and netpbm write as 8-bit palette PCX must decode
through picload to the indices and palette that Pillow reads from them; files that
picsave writes must be read by Pillow, ImageMagick and pcxtoppm as the same pixels
and colours. The plug-ins are the native libraries, called through ctypes as a
host calls them.

Usage: interop_test.py PLUGIN_DIR
"""
import ctypes
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

PLUGIN_DIR = None  # set from the command line


class PluginImage(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("hostReserved", "param1", "param2", "param3", "imageCount", "headerTable", "bitsTable")]


def load_plugins():
    encoder = ctypes.CDLL(os.path.join(PLUGIN_DIR, "libpicsave.so"))
    decoder = ctypes.CDLL(os.path.join(PLUGIN_DIR, "libpicload.so"))
    encode, decode = encoder["_DPEncode"], decoder["_DPDecode"]
    for function in (encode, decode):
        function.argtypes = (ctypes.c_char_p, ctypes.POINTER(PluginImage))
        function.restype = ctypes.c_int32
    return encode, decode


def stride_of(width):
    return (width + 3) & ~3


class Picture:
    """An 8-bit palette picture: top-down indices and 256 (red, green, blue)."""

    def __init__(self, width, height, indices, palette):
        self.width, self.height = width, height
        self.indices = bytes(indices)
        self.palette = [tuple(entry) for entry in palette]

    def rgb(self):
        return b"".join(bytes(self.palette[i]) for i in self.indices)


def random_picture(rng, width, height, colours=256):
    """Long runs, values at and above 0xC0, a random palette of distinct colours."""
    indices = bytearray()
    while len(indices) < width * height:
        value = rng.randrange(0xC0, 0x100) if rng.random() < 0.3 else rng.randrange(colours)
        indices += bytes([value % colours]) * (rng.randrange(1, 150) if rng.random() < 0.3 else 1)
    palette = set()
    while len(palette) < 256:
        palette.add((rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    return Picture(width, height, indices[:width * height], sorted(palette, key=lambda _: rng.random()))


def encode_with_picsave(encode, picture, path):
    """Lays the picture out as a host does and calls DPEncode; returns its result."""
    header = bytearray(40 + 1024)
    header[0:4] = (40).to_bytes(4, "little")
    header[4:8] = picture.width.to_bytes(4, "little")
    header[8:12] = picture.height.to_bytes(4, "little")
    header[12:14] = (1).to_bytes(2, "little")
    header[14:16] = (8).to_bytes(2, "little")
    for i, (red, green, blue) in enumerate(picture.palette):
        header[40 + 4 * i:44 + 4 * i] = bytes((blue, green, red, 0))
    stride = stride_of(picture.width)
    rows = bytearray(stride * picture.height)
    for y in range(picture.height):
        bottom_up = picture.height - 1 - y
        rows[bottom_up * stride:bottom_up * stride + picture.width] = \
            picture.indices[y * picture.width:(y + 1) * picture.width]
    header_block = (ctypes.c_ubyte * len(header)).from_buffer(header)
    rows_block = (ctypes.c_ubyte * max(len(rows), 1)).from_buffer(rows + b"\0")
    header_table = (ctypes.c_size_t * 1)(ctypes.addressof(header_block))
    bits_table = (ctypes.c_size_t * 1)(ctypes.addressof(rows_block))
    record = PluginImage(0, 0, 0, 0, 1, ctypes.addressof(header_table), ctypes.addressof(bits_table))
    return encode(os.fsencode(path), ctypes.byref(record))


LIBC = ctypes.CDLL(None)
LIBC.free.argtypes = (ctypes.c_void_p,)


def decode_with_picload(decode, path):
    """DPDecode; returns the Picture it handed over (released as a host must), or None."""
    record = PluginImage()
    if decode(os.fsencode(path), ctypes.byref(record)) != 1:
        return None
    block = ctypes.c_size_t.from_address(record.headerTable).value
    rows_address = ctypes.c_size_t.from_address(record.bitsTable).value
    header = ctypes.string_at(block, 40 + 1024)
    width = int.from_bytes(header[4:8], "little")
    height = int.from_bytes(header[8:12], "little")
    stride = stride_of(width)
    rows = ctypes.string_at(rows_address, stride * height)
    indices = b"".join(rows[(height - 1 - y) * stride:(height - 1 - y) * stride + width] for y in range(height))
    palette = [(header[42 + 4 * i], header[41 + 4 * i], header[40 + 4 * i]) for i in range(256)]
    for address in (block, record.headerTable, record.bitsTable):
        LIBC.free(address)
    return Picture(width, height, indices, palette)


def read_with_pillow(path):
    """Indices and palette as Pillow reads them; a grey ramp palette makes Pillow say "L"."""
    with Image.open(path) as image:
        image.load()
        if image.mode == "L":
            palette = [(i, i, i) for i in range(256)]
        elif image.mode == "P":
            flat = image.getpalette()
            palette = [tuple(flat[3 * i:3 * i + 3]) for i in range(len(flat) // 3)]
        else:
            raise AssertionError("Pillow reads mode %s" % image.mode)
        return Picture(image.width, image.height, image.tobytes(), palette)


def run(command, stdin=None):
    done = subprocess.run(command, input=stdin, capture_output=True, check=False)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (command[0], done.returncode, done.stderr.decode(errors="replace")))
    return done.stdout, done.stderr.decode(errors="replace")


def parse_ppm(data):
    """A binary PPM (P6, maxval 255) to (width, height, rgb bytes)."""
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise AssertionError("not an 8-bit binary PPM: %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:position + 1 + 3 * width * height]


def pcx_kind(path):
    """(Version, BitsPerPixel, NPlanes) of a PCX file."""
    with open(path, "rb") as file:
        header = file.read(128)
    return header[1], header[3], header[65]


# Widths odd and even, a single column and row, runs longer than 63.
SIZES = [(1, 1), (2, 3), (3, 2), (5, 3), (7, 5), (64, 9), (127, 4), (200, 1), (301, 40), (1, 60), (8001, 3)]


class Interoperation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("convert", "identify", "ppmtopcx", "pcxtoppm"):
            if shutil.which(tool) is None:
                raise RuntimeError("needs %s (scripts/install-deps.sh --tests installs it)" % tool)
        cls.encode, cls.decode = load_plugins()
        cls.folder = tempfile.mkdtemp(prefix="pcx-interop-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def pictures(self, seed):
        rng = random.Random(seed)
        return [random_picture(rng, width, height) for width, height in SIZES]

    def assert_same_picture(self, have, want, what):
        self.assertIsNotNone(have, what + ": rejected")
        self.assertEqual((have.width, have.height), (want.width, want.height), what)
        self.assertEqual(have.indices, want.indices, what + ": indices")
        self.assertEqual(have.palette[:len(want.palette)], want.palette, what + ": palette")

    # Their files, our decoder.

    def theirs_decode_as_pillow_reads_them(self, writer, make_file):
        for n, picture in enumerate(self.pictures(writer)):
            source = Image.frombytes("P", (picture.width, picture.height), picture.indices)
            source.putpalette([c for entry in picture.palette for c in entry])
            target = self.path("%s-%d.pcx" % (writer, n))
            make_file(source, target)
            what = "%s %dx%d" % (writer, picture.width, picture.height)
            self.assertEqual(pcx_kind(target), (5, 8, 1), what + ": not an 8-bit palette PCX")
            self.assert_same_picture(decode_with_picload(self.decode, target), read_with_pillow(target), what)

    def test_pillow_files_decode(self):
        self.theirs_decode_as_pillow_reads_them("pillow", lambda source, target: source.save(target))

    def test_imagemagick_files_decode(self):
        def make(source, target):
            png = target + ".png"
            source.save(png)
            run(["convert", png, "-type", "palette", "PCX:" + target])
        self.theirs_decode_as_pillow_reads_them("imagemagick", make)

    def test_imagemagick_quantised_files_decode(self):
        # A true-colour picture with more than 256 colours, reduced by ImageMagick.
        def make(source, target):
            png = target + ".png"
            rgb = bytearray(source.convert("RGB").tobytes())
            rng = random.Random(len(rgb))
            for i in range(len(rgb)):
                rgb[i] ^= rng.randrange(8)
            Image.frombytes("RGB", source.size, bytes(rgb)).save(png)
            run(["convert", png, "-colors", "256", "pcx:" + target])
        self.theirs_decode_as_pillow_reads_them("imagemagick-colors", make)

    def test_netpbm_files_decode(self):
        def make(source, target):
            ppm = target + ".ppm"
            source.convert("RGB").save(ppm)
            out, _ = run(["ppmtopcx", "-8bit", ppm])
            with open(target, "wb") as file:
                file.write(out)
        self.theirs_decode_as_pillow_reads_them("netpbm", make)

    # Our files, their readers.

    def encoded(self, seed):
        for n, picture in enumerate(self.pictures(seed)):
            target = self.path("ours-%s-%d.pcx" % (seed, n))
            self.assertEqual(encode_with_picsave(self.encode, picture, target), 1)
            yield picture, target, "%dx%d" % (picture.width, picture.height)

    def test_pillow_reads_our_files(self):
        for picture, target, what in self.encoded("to-pillow"):
            self.assert_same_picture(read_with_pillow(target), picture, what)
            with Image.open(target) as image:
                self.assertEqual(image.convert("RGB").tobytes(), picture.rgb(), what)

    def test_imagemagick_reads_our_files(self):
        for picture, target, what in self.encoded("to-imagemagick"):
            size, _ = run(["identify", "-format", "%w %h", target])
            self.assertEqual(size.split(), [str(picture.width).encode(), str(picture.height).encode()], what)
            rgb, _ = run(["convert", target, "-depth", "8", "rgb:-"])
            self.assertEqual(rgb, picture.rgb(), what)

    def test_pcxtoppm_reads_our_files(self):
        for picture, target, what in self.encoded("to-netpbm"):
            ppm, warnings = run(["pcxtoppm", target])
            self.assertEqual(parse_ppm(ppm), (picture.width, picture.height, picture.rgb()), what)
            self.assertEqual(warnings, "", what + ": pcxtoppm complains")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    PLUGIN_DIR = sys.argv.pop(1)
    unittest.main(verbosity=2)

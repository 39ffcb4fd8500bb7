"""Batches that fit in memory: jobs start as memory allows, and one that fails
for memory all the same is tried again alone; standard input beyond memory leaves
no temporary folder; files of a few bytes that claim large pictures take no more
memory than a small picture does."""
import io
import os
import resource
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from PIL import Image

from support import UNDER_WINE, ToolTest, command, pixels, run

SANITIZED = bool(os.environ.get("PCXCONV_SANITIZED"))
# Room for a conversion of a 5000 x 5000 picture beside the tool itself, not for
# four at once, nor for one of 10000 x 10000.
LIMIT = 150 << 20
# An allocator that hands big blocks back as soon as they are freed, from one heap
# for all threads, so that what fits under the limit depends on the pictures alone;
# and libimagequant's OpenMP, which would start threads of its own, on one.
SETTLED_ALLOCATOR = {"MALLOC_ARENA_MAX": "1", "MALLOC_MMAP_THRESHOLD_": str(1 << 20), "OMP_NUM_THREADS": "1"}


def gradient_photo(width, height):
    """True colour with some 65,000 colours, as quick to make and to compress as a picture of that size gets."""
    ramp = Image.linear_gradient("L").resize((width, height))
    return Image.merge("RGB", (ramp, ramp.rotate(90).resize((width, height)), ramp.transpose(Image.FLIP_LEFT_RIGHT)))


class MemoryTest(ToolTest):
    def copies(self, picture, count):
        source = self.path("src")
        os.mkdir(source)
        first = os.path.join(source, "photo00.png")
        picture.save(first, compress_level=1)
        for i in range(1, count):
            shutil.copy(first, os.path.join(source, f"photo{i:02}.png"))
        return source

    @unittest.skipUnless(UNDER_WINE, "the 2 or 4 GB of a 32-bit process")
    def test_forty_large_photos_at_the_default_jobs(self):
        source = self.copies(gradient_photo(3000, 3000), 40)
        out = self.path("out")
        result = run("-o", out, source)
        self.assertRan(result)
        self.assertIn("40 converted, 0 failed", result.stdout)
        self.assertEqual(len(os.listdir(out)), 40)
        self.assertEqual(pixels(os.path.join(out, "photo39.pcx"))[:2], ("P", (3000, 3000)))

    @unittest.skipIf(UNDER_WINE or SANITIZED, "a limit on the address space of the native tool")
    def test_a_job_short_of_memory_is_tried_again_alone(self):
        source = self.path("src")
        os.mkdir(source)
        Image.linear_gradient("L").resize((10000, 10000)).save(os.path.join(source, "huge.pcx"))
        scan = Image.linear_gradient("L").resize((5000, 5000))
        for i in range(4):
            scan.save(os.path.join(source, f"scan{i}.pcx"))
        out = self.path("out")

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))

        result = run("-v", "-j", 4, "-o", out, source, preexec_fn=limited, env=SETTLED_ALLOCATOR)
        self.assertRan(result, 1)
        self.assertIn("4 converted, 1 failed", result.stdout)
        self.assertRegex(result.stderr, r"scan\d\.pcx: not enough memory beside the other conversions; it is tried "
                                        r"again alone at the end")
        self.assertIn(f"pcxconv: not enough memory for {source}/huge.pcx (10000 x 10000): try -j 1", result.stderr)
        self.assertEqual(sorted(os.listdir(out)), [f"scan{i}.png" for i in range(4)])
        self.assertEqual(pixels(os.path.join(out, "scan3.png"))[2], pixels(os.path.join(source, "scan3.pcx"))[2])

    @unittest.skipIf(UNDER_WINE or SANITIZED, "a limit on the address space of the native tool")
    def test_standard_input_beyond_memory_is_told_and_leaves_no_temporary_folder(self):
        temporary = self.path("tmp")
        os.mkdir(temporary)
        given = self.path("given")
        with open(given, "wb") as file:
            file.truncate(LIMIT)

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        with open(given, "rb") as stdin:
            result = subprocess.run(command("-", self.path("out.png")), stdin=stdin, capture_output=True,
                                    env={**os.environ, "TMPDIR": temporary}, preexec_fn=limited, timeout=120)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"pcxconv: not enough memory to go on", result.stderr)
        self.assertEqual(os.listdir(temporary), [])

    @unittest.skipIf(UNDER_WINE or SANITIZED, "a limit on the address space of the native tool")
    def test_a_header_further_in_than_memory_holds_fails_its_file_alone(self):
        # A TIFF of one pixel whose directory lies past more bytes than the limit
        # allows (a sparse file): sizing it reads the whole file.
        source = self.path("src")
        os.mkdir(source)
        Image.new("L", (8, 8), 40).save(os.path.join(source, "small.png"))
        directory_at = LIMIT + (10 << 20)
        entries = [(256, 3, 1), (257, 3, 1), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 8), (277, 3, 1),
                   (278, 3, 1), (279, 4, 1)]  # 1 x 1, 8-bit grey, its strip the byte at offset 8
        with open(os.path.join(source, "far.tif"), "wb") as f:
            f.write(b"II*\0" + struct.pack("<I", directory_at) + b"\x07")
            f.seek(directory_at)
            f.write(struct.pack("<H", len(entries)) + b"".join(struct.pack("<HHII", tag, kind, 1, value)
                                                               for tag, kind, value in entries) + bytes(4))
        out = self.path("out")
        result = run("-o", out, source, env=SETTLED_ALLOCATOR,
                     preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT)))
        self.assertRan(result, 1)
        self.assertIn("1 converted, 1 failed", result.stdout)
        self.assertIn(f"pcxconv: not enough memory for {source}/far.tif", result.stderr)
        self.assertEqual(os.listdir(out), ["small.pcx"])


# A side of the pictures claimed: 268,435,456 pixels in all, the most pcxconv
# converts, and 1 GiB as red, green, blue and alpha.
CLAIM = 16384
# How much more than a conversion of a small picture a refused claim may take.
FEW_MEGABYTES = 4 << 20


def png_claim():
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ihdr = struct.pack(">IIBBBBB", CLAIM, CLAIM, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(b"\0" * 100)) + \
        chunk(b"IEND", b"")


def jpeg_claim(mode, progressive):
    picture = io.BytesIO()
    Image.new(mode, (8, 8), 128).save(picture, "JPEG", progressive=progressive)
    data = bytearray(picture.getvalue())
    struct.pack_into(">HH", data, data.index(b"\xff\xc2" if progressive else b"\xff\xc0") + 5, CLAIM, CLAIM)
    return bytes(data)


def gif_claim():
    screen = struct.pack("<HHBBB", CLAIM, CLAIM, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
    return b"GIF89a" + screen + b"," + struct.pack("<HHHHB", 0, 0, CLAIM, CLAIM, 0) + b"\x02\x02\x4c\x01\0;"


def tiff_claim(compression, samples, bits, data):
    """A TIFF of one strip: its directory, then `data`."""
    photometric = 2 if samples == 3 else 0
    entries = [(256, 4, CLAIM), (257, 4, CLAIM), (258, 3, bits), (259, 3, compression), (262, 3, photometric),
               (273, 4, 8 + 2 + 12 * 9 + 4), (277, 3, samples), (278, 4, CLAIM), (279, 4, len(data))]
    directory = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHI", tag, kind, 1) + struct.pack("<HH" if kind == 3 else "<I", *((value, 0) if kind == 3 else
                                                                                         (value,)))
        for tag, kind, value in entries) + b"\0\0\0\0"
    return b"II*\0" + struct.pack("<I", 8) + directory + data


def bmp_claim(compression, data):
    """An 8-bit BMP of two palette entries, then `data`."""
    info = struct.pack("<IiiHHIIiiII", 40, CLAIM, CLAIM, 1, 8, compression, 0, 0, 0, 2, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + 8 + len(data), 0, 0, 14 + 40 + 8)
    return header + info + b"\0\0\0\0\xff\xff\xff\0" + data


def run_measured(*args):
    """pcxconv with `args`: the finished process, and the peak of its resident memory in bytes, as GNU time
    tells it (a child of this process would count this process's memory too, which it has until exec)."""
    with tempfile.TemporaryDirectory() as folder:
        report = os.path.join(folder, "peak")
        result = run(*args, launcher=["/usr/bin/time", "-f", "%M", "-o", report])
        with open(report) as file:
            return result, int(file.read().split()[-1]) * 1024


@unittest.skipIf(UNDER_WINE or SANITIZED, "the peak resident memory of the native tool")
class TinyClaimTest(ToolTest):
    def test_tiny_files_claiming_large_pictures_take_little_memory(self):
        small = self.path("small.png")
        gradient_photo(64, 64).save(small)
        result, base = run_measured(small, self.path("small.pcx"))
        self.assertRan(result)
        claims = [
            ("claim.png", "PNG", png_claim()),
            ("claim.jpg", "JPEG", jpeg_claim("L", False)),
            ("progressive.jpg", "JPEG", jpeg_claim("RGB", True)),
            ("claim.gif", "GIF", gif_claim()),
            ("plain.tif", "TIFF", tiff_claim(1, 3, 8, bytes(8))),
            ("lzw.tif", "TIFF", tiff_claim(5, 3, 8, b"\x80\x00\x20\x10\x08\x04\x02\x01\x01")),
            ("deflate.tif", "TIFF", tiff_claim(8, 3, 8, zlib.compress(bytes(100)))),
            ("packbits.tif", "TIFF", tiff_claim(32773, 3, 8, b"\x81\0" * 4)),
            ("jpeg.tif", "TIFF", tiff_claim(7, 3, 8, jpeg_claim("RGB", False))),
            ("fax.tif", "TIFF", tiff_claim(4, 1, 1, bytes(4))),
            ("plain.bmp", "BMP", bmp_claim(0, bytes(8))),
            ("runs.bmp", "BMP", bmp_claim(1, b"\xff\x01" * 4)),  # runs without their end mark
        ]
        for name, kind, data in claims:
            with self.subTest(source=name):
                with open(self.path(name), "wb") as file:
                    file.write(data)
                self.assertLess(len(data), 1000)
                result, peak = run_measured(self.path(name), self.path(name + ".pcx"))
                self.assertLess(peak, base + FEW_MEGABYTES, f"have a peak of {peak >> 20} MiB, "
                                                            f"{(peak - base) >> 10} KiB more than a small picture's")
                self.assertRan(result, 1)
                self.assertIn(f"{self.path(name)}: {kind}: the file is cut short", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)

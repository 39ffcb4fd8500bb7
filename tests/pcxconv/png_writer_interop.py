#!/usr/bin/python3
"""The PNG writer's files read back exactly by Pillow and by ImageMagick.

Pictures of one pixel, of an odd width, and of several pieces that end inside
rows, written on one thread and on many. The palette's 256 colours differ from
each other, so that ImageMagick's colours name the indices they came from.

Usage: png_writer_interop.py WRITE_PALETTE_PNG
"""
import os
import random
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

WRITER = None  # set from the command line
SIZES = [(1, 1), (7, 3), (1000, 600), (1500, 1600)]


def run(command):
    return subprocess.run(command, check=True, capture_output=True).stdout


class PngWriterInterop(unittest.TestCase):
    def test_read_back_exactly(self):
        rng = random.Random(22)
        palette = bytes(c for i in range(256) for c in (i, rng.randrange(256), rng.randrange(256)))
        with tempfile.TemporaryDirectory() as folder:
            for width, height in SIZES:
                indices = bytes(rng.choice((rng.randrange(256), 5, 9)) for _ in range(width * height))
                raw = os.path.join(folder, "picture.raw")
                with open(raw, "wb") as out:
                    out.write(palette + indices)
                for threads in (1, 8):
                    what = f"{width} x {height} on {threads} threads"
                    png = os.path.join(folder, f"{width}x{height}-{threads}.png")
                    run([WRITER, raw, str(width), str(height), str(threads), png])
                    with Image.open(png) as image:
                        self.assertEqual((image.mode, image.size), ("P", (width, height)), what)
                        self.assertEqual(bytes(image.getpalette()), palette, what)
                        self.assertEqual(image.tobytes(), indices, what)
                    size = run(["identify", "-format", "%w %h", png]).decode()
                    self.assertEqual(size, f"{width} {height}", what)
                    rgb = run(["convert", png, "-depth", "8", "rgb:-"])
                    want = b"".join(palette[3 * i:3 * i + 3] for i in indices)
                    self.assertEqual(rgb, want, what)


if __name__ == "__main__":
    WRITER = sys.argv.pop(1)
    unittest.main()

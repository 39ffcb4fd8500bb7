#!/usr/bin/python3
"""Times Pillow's PCX decode and save against picload and picsave in one process.

The pictures come from pcxbench (photo, flat, noise; 4096 x 4096). Our plug-ins are
the native libraries, called through ctypes as a host calls them. Prints medians
and speed ratios as a Markdown table: ours / Pillow (how many times Pillow's speed)
and ours / memcpy (share of one memcpy of the bitmap's size).

Run from the source tree after `cmake --build --preset native`:
    /usr/bin/python3 bench/compare.py
"""
import argparse
import ctypes
import os
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PICTURES = ("photo", "flat", "noise")
WORD_NAMES = ("hostReserved", "param1", "param2", "param3", "imageCount", "headerTable", "bitsTable")
ROWS_OFFSET = 40 + 1024  # header and palette before the rows


class PluginImage(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in WORD_NAMES]


def first_entry(table):
    return ctypes.cast(table, ctypes.POINTER(ctypes.c_size_t))[0]


class Plugins:
    def __init__(self, folder):
        self.libc = ctypes.CDLL(None)
        self.libc.free.argtypes = [ctypes.c_void_p]
        self.picload = ctypes.CDLL(os.path.join(folder, "libpicload.so"))
        self.picsave = ctypes.CDLL(os.path.join(folder, "libpicsave.so"))
        self.decode = self.picload._DPDecode
        self.encode = self.picsave._DPEncode
        for function in (self.decode, self.encode):
            function.argtypes = [ctypes.c_char_p, ctypes.POINTER(PluginImage)]
            function.restype = ctypes.c_int32

    def decoded(self, path):
        image = PluginImage()
        if self.decode(path.encode(), ctypes.byref(image)) != 1:
            sys.exit(f"picload rejected {path}")
        return image

    def encoded(self, image, path):
        if self.encode(path.encode(), ctypes.byref(image)) != 1:
            sys.exit(f"picsave could not write {path}")

    def release(self, image):
        self.libc.free(first_entry(image.headerTable))
        self.libc.free(image.headerTable)
        self.libc.free(image.bitsTable)

    def top_down_pixels(self, image):
        """The decoded rows as Pillow lays them out: top row first, no fill bytes."""
        block = first_entry(image.headerTable)
        width, height = (ctypes.c_int32.from_address(block + offset).value for offset in (4, 8))
        stride = (width + 3) & ~3
        rows = ctypes.string_at(block + ROWS_OFFSET, stride * height)
        return b"".join(rows[r * stride:r * stride + width] for r in reversed(range(height)))


def median_seconds(actions, repeats, before=lambda: None):
    """Median time of each action; the actions take turns, so that a change in the
    machine's load falls on all of them alike."""
    times = [[] for _ in actions]
    for _ in range(repeats):
        for action, taken in zip(actions, times):
            before()
            start = time.perf_counter()
            action()
            taken.append(time.perf_counter() - start)
    return [statistics.median(taken) for taken in times]


def remover(path):
    """Each save makes a new file: replacing one costs the file system more (ext4,
    for one, then writes the new data out at once), whichever program writes it."""
    return lambda: os.path.exists(path) and os.remove(path)


def pillow_decode(path):
    with Image.open(path) as image:
        image.load()


def same_pixels(path, pixels):
    with Image.open(path) as image:
        return image.tobytes() == pixels


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "native", "bin"),
                        help="folder of the native build's libraries and pcxbench")
    parser.add_argument("--repeats", type=int, default=15, help="timed runs per measurement")
    args = parser.parse_args()

    plugins = Plugins(args.bin)
    with tempfile.TemporaryDirectory(prefix="pcxcompare-") as folder:
        subprocess.run([os.path.join(args.bin, "pcxbench"), "write", folder], check=True)
        rows = []
        pixels = None
        written = os.path.join(folder, "written.pcx")
        for name in PICTURES:
            path = os.path.join(folder, name + ".pcx")
            with Image.open(path) as reference:
                reference.load()
                pixels = reference.width * reference.height
                # Both sides do the same work: the same pixels in, the same pixels out.
                ours = plugins.decoded(path)
                if plugins.top_down_pixels(ours) != reference.tobytes():
                    sys.exit(f"picload and Pillow disagree on {name}")
                plugins.encoded(ours, written)
                if not same_pixels(written, reference.tobytes()):
                    sys.exit(f"Pillow reads other pixels from what picsave wrote of {name}")
                size = os.path.getsize(path)
                pillow, picload = median_seconds(
                    [lambda: pillow_decode(path), lambda: plugins.release(plugins.decoded(path))], args.repeats)
                rows.append(("decode", name, size, pillow, picload))
                pillow, picsave = median_seconds(
                    [lambda: reference.save(written, format="PCX"), lambda: plugins.encoded(ours, written)],
                    args.repeats, remover(written))
                rows.append(("encode", name, size, pillow, picsave))
                plugins.release(ours)

        source = ctypes.create_string_buffer(pixels)
        target = ctypes.create_string_buffer(pixels)
        memcpy, = median_seconds([lambda: ctypes.memmove(target, source, pixels)], args.repeats)

    print(f"Median of {args.repeats} runs; {pixels} pixels per picture; "
          f"memcpy of the bitmap: {memcpy * 1e3:.2f} ms ({pixels / memcpy / 1e9:.2f} GB/s).")
    print()
    print("| call | picture | file bytes | Pillow ms | ours ms | ours GB/s | ours / Pillow | ours / memcpy |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for call, name, size, pillow, ours in rows:
        print(f"| {call} | {name} | {size} | {pillow * 1e3:.1f} | {ours * 1e3:.1f} | {pixels / ours / 1e9:.2f} "
              f"| {pillow / ours:.1f} | {memcpy / ours:.2f} |")


if __name__ == "__main__":
    main()

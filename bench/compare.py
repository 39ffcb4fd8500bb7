#!/usr/bin/python3
"""Times Pillow's PCX decode and save against picload and picsave in one process.

The pictures come from pcxbench (photo, flat, noise; 4096 x 4096). Our plug-ins are
the native libraries, called through ctypes as a host calls them. Prints medians,
page faults per call and speed ratios as a Markdown table: ours / Pillow (how many
times Pillow's speed) and ours / memcpy (share of one memcpy of the bitmap's size).

A host's heap is not always warm, so each run holds glibc's heap in one state
(--heap), set before the pictures are loaded and checked before any timing:
  cold: M_MMAP_THRESHOLD fixed at 64 KiB, so every large block is a mapping of its
        own, returned on free, as a 32-bit Windows heap hands large blocks to
        VirtualAlloc: every picture-sized block a call touches is fresh pages;
  warm: M_MMAP_THRESHOLD and M_TRIM_THRESHOLD at 1 GiB, so freed blocks stay with
        the process and serve the next call.
Without --heap, each state runs in a process of its own and both tables are
printed.

Run from the source tree after `cmake --build --preset native`:
    /usr/bin/python3 bench/compare.py [--heap cold|warm]
"""
import argparse
import ctypes
import os
import resource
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
PICTURE_BYTES = 4096 * 4096  # the pixels of a picture
PAGE = os.sysconf("SC_PAGE_SIZE")
M_TRIM_THRESHOLD, M_MMAP_THRESHOLD = -1, -3  # mallopt parameters of glibc's malloc.h
HEAP_STATES = {
    "cold": ("M_MMAP_THRESHOLD 64 KiB", ((M_MMAP_THRESHOLD, 64 << 10),)),
    "warm": ("M_MMAP_THRESHOLD and M_TRIM_THRESHOLD 1 GiB", ((M_MMAP_THRESHOLD, 1 << 30), (M_TRIM_THRESHOLD, 1 << 30))),
}


class PluginImage(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in WORD_NAMES]


def first_entry(table):
    return ctypes.cast(table, ctypes.POINTER(ctypes.c_size_t))[0]


LIBC = ctypes.CDLL(None)
LIBC.malloc.argtypes = [ctypes.c_size_t]
LIBC.malloc.restype = ctypes.c_void_p
LIBC.free.argtypes = [ctypes.c_void_p]


def page_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def hold_heap(state):
    """Holds glibc's heap in `state`; exits if the C library refuses a setting."""
    for parameter, value in HEAP_STATES[state][1]:
        if LIBC.mallopt(parameter, value) != 1:
            sys.exit(f"mallopt({parameter}, {value}) refused: the heap cannot be held {state}")


def check_heap(state):
    """The page faults of writing a picture-sized block that was freed just before:
    every page of it when the heap is cold, next to none when it is warm. Exits
    when the heap is not in `state`."""
    for _ in range(2):
        faults = page_faults()
        block = LIBC.malloc(PICTURE_BYTES)
        ctypes.memset(block, 1, PICTURE_BYTES)
        LIBC.free(block)
        faults = page_faults() - faults
    pages = PICTURE_BYTES // PAGE
    if not (faults >= pages if state == "cold" else faults < pages // 16):
        sys.exit(f"the heap is not {state}: a block of {PICTURE_BYTES} bytes written again took {faults} page faults")
    return faults


class Plugins:
    def __init__(self, folder):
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
        LIBC.free(first_entry(image.headerTable))
        LIBC.free(image.headerTable)
        LIBC.free(image.bitsTable)

    def top_down_pixels(self, image):
        """The decoded rows as Pillow lays them out: top row first, no fill bytes."""
        block = first_entry(image.headerTable)
        width, height = (ctypes.c_int32.from_address(block + offset).value for offset in (4, 8))
        stride = (width + 3) & ~3
        rows = ctypes.string_at(block + ROWS_OFFSET, stride * height)
        return b"".join(rows[r * stride:r * stride + width] for r in reversed(range(height)))


def medians(actions, repeats, before=lambda: None):
    """Median time and page faults of each action, as (seconds, faults) pairs; the
    actions take turns, so that a change in the machine's load falls on all of
    them alike."""
    times = [[] for _ in actions]
    faults = [[] for _ in actions]
    for _ in range(repeats):
        for action, taken, faulted in zip(actions, times, faults):
            before()
            faults_before = page_faults()
            start = time.perf_counter()
            action()
            taken.append(time.perf_counter() - start)
            faulted.append(page_faults() - faults_before)
    return [(statistics.median(taken), statistics.median(faulted)) for taken, faulted in zip(times, faults)]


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


def measure(args):
    """One heap state's table, in this process."""
    hold_heap(args.heap)
    plugins = Plugins(args.bin)
    with tempfile.TemporaryDirectory(prefix="pcxcompare-") as folder:
        subprocess.run([os.path.join(args.bin, "pcxbench"), "write", folder], check=True)
        check_faults = check_heap(args.heap)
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
                pillow, picload = medians(
                    [lambda: pillow_decode(path), lambda: plugins.release(plugins.decoded(path))], args.repeats)
                rows.append(("decode", name, pillow, picload))
                pillow, picsave = medians(
                    [lambda: reference.save(written, format="PCX"), lambda: plugins.encoded(ours, written)],
                    args.repeats, remover(written))
                rows.append(("encode", name, pillow, picsave))
                plugins.release(ours)

        source = ctypes.create_string_buffer(pixels)
        target = ctypes.create_string_buffer(pixels)
        (memcpy, _), = medians([lambda: ctypes.memmove(target, source, pixels)], args.repeats)

    print(f"Heap {args.heap} ({HEAP_STATES[args.heap][0]}): a block of {pixels} bytes written again after its free "
          f"took {check_faults} page faults.")
    print(f"Median of {args.repeats} runs; {pixels} pixels per picture; "
          f"memcpy of the bitmap between two blocks in use: {memcpy * 1e3:.2f} ms ({pixels / memcpy / 1e9:.2f} GB/s).")
    print()
    print("| call | picture | Pillow ms | Pillow page faults | ours ms | ours page faults | ours GB/s | ours / Pillow "
          "| ours / memcpy |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for call, name, (pillow, pillow_faults), (ours, our_faults) in rows:
        print(f"| {call} | {name} | {pillow * 1e3:.1f} | {pillow_faults:.0f} | {ours * 1e3:.1f} | {our_faults:.0f} "
              f"| {pixels / ours / 1e9:.2f} | {pillow / ours:.1f} | {memcpy / ours:.2f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "native", "bin"),
                        help="folder of the native build's libraries and pcxbench")
    parser.add_argument("--repeats", type=int, default=15, help="timed runs per measurement")
    parser.add_argument("--heap", choices=sorted(HEAP_STATES), help="the heap state; both, each in a process of "
                        "its own, when not given")
    args = parser.parse_args()
    if args.heap:
        measure(args)
        return
    for number, state in enumerate(HEAP_STATES):
        if number:
            print(flush=True)
        subprocess.run([sys.executable, os.path.abspath(__file__), "--heap", state, "--bin", args.bin,
                        "--repeats", str(args.repeats)], check=True)


if __name__ == "__main__":
    main()

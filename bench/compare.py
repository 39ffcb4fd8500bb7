#!/usr/bin/python3
"""Times the PCX codecs a user would pick against picload and picsave in one process.

The peers: Pillow, and through the native build's libpeer_codecs.so (ctypes)
FreeImage, SDL2_image and GraphicsMagick; FreeImage and SDL2_image cannot write
PCX. A decode opens the file, decodes it and frees the picture; an encode writes
the picture, held in memory, to a new file. Our plug-ins are the native libraries,
called through ctypes as a host calls them. The pictures come from pcxbench
(photo, flat, noise, smooth; 4096 x 4096). Before timing anything, every peer's
colours must be ours: each decoder's of each file, and ours of each encoder's file.
Prints medians, page faults per call and speed ratios as Markdown tables: ours /
fastest peer (how many times the speed of the fastest peer of that call and
picture) and ours / memcpy (share of one memcpy of the bitmap's size).

A host's heap is not always warm, so each run holds glibc's heap in one state
(--heap), set before the pictures are loaded and checked before any timing:
  cold: M_MMAP_THRESHOLD fixed at 64 KiB, so every large block is a mapping of its
        own, returned on free, as a 32-bit Windows heap hands large blocks to
        VirtualAlloc: every picture-sized block a call touches is fresh pages;
  warm: M_MMAP_THRESHOLD and M_TRIM_THRESHOLD at 1 GiB, so freed blocks stay with
        the process and serve the next call.
A cold run also times the page faults of a fresh block of the result block's size
(written once, less the same block written again). Without --heap, each state runs
in a process of its own, both tables are printed, and then a third that sets each
cold decode beside the warm one plus those page faults.

Run from the source tree after `cmake --build --preset native` (the peers need
`bash scripts/install-deps.sh --bench` before the build is configured):
    /usr/bin/python3 bench/compare.py [--heap cold|warm]
"""
import argparse
import ctypes
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PICTURES = ("photo", "flat", "noise", "smooth")
WIDTH = HEIGHT = 4096
PICTURE_BYTES = WIDTH * HEIGHT  # the pixels of a picture
WORD_NAMES = ("hostReserved", "param1", "param2", "param3", "imageCount", "headerTable", "bitsTable")
PALETTE_OFFSET = 40  # the palette after the 40-byte header
ROWS_OFFSET = PALETTE_OFFSET + 1024  # header and palette before the rows
RESULT_BLOCK = ROWS_OFFSET + PICTURE_BYTES  # the width is a multiple of four: no fill bytes
PAGE = os.sysconf("SC_PAGE_SIZE")
M_TRIM_THRESHOLD, M_MMAP_THRESHOLD = -1, -3  # mallopt parameters of glibc's malloc.h
HEAP_STATES = {
    "cold": ("M_MMAP_THRESHOLD 64 KiB", ((M_MMAP_THRESHOLD, 64 << 10),)),
    "warm": ("M_MMAP_THRESHOLD and M_TRIM_THRESHOLD 1 GiB", ((M_MMAP_THRESHOLD, 1 << 30), (M_TRIM_THRESHOLD, 1 << 30))),
}
PEERS = ("Pillow", "FreeImage", "SDL2_image", "GraphicsMagick")
ENCODING_PEERS = ("Pillow", "GraphicsMagick")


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


def fault_cost(repeats):
    """What the page faults of a fresh block of the result block's size cost: a
    block written once after its allocation, less the same block written again.
    Meaningful in a cold heap, where each allocation of that size is fresh pages."""
    block = LIBC.malloc(RESULT_BLOCK)
    ctypes.memset(block, 1, RESULT_BLOCK)

    def fresh():
        new = LIBC.malloc(RESULT_BLOCK)
        ctypes.memset(new, 1, RESULT_BLOCK)
        LIBC.free(new)

    (first, _), (again, _) = medians([fresh, lambda: ctypes.memset(block, 2, RESULT_BLOCK)], repeats)
    LIBC.free(block)
    return first - again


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

    def picture(self, image):
        """The decoded picture as Pillow holds one: indices top row first, no fill
        bytes, and the palette."""
        block = first_entry(image.headerTable)
        width, height = (ctypes.c_int32.from_address(block + offset).value for offset in (4, 8))
        stride = (width + 3) & ~3
        rows = ctypes.string_at(block + ROWS_OFFSET, stride * height)
        pixels = b"".join(rows[r * stride:r * stride + width] for r in reversed(range(height)))
        quads = ctypes.string_at(block + PALETTE_OFFSET, 1024)
        picture = Image.frombytes("P", (width, height), pixels)
        picture.putpalette(bytes(b for i in range(0, 1024, 4) for b in (quads[i + 2], quads[i + 1], quads[i])))
        return picture

    def colours(self, path):
        """The colours of our decode of `path`, three bytes a pixel, top row first."""
        image = self.decoded(path)
        colours = self.picture(image).convert("RGB").tobytes()
        self.release(image)
        return colours


class Peers:
    """FreeImage, SDL2_image and GraphicsMagick, through libpeer_codecs.so."""

    def __init__(self, folder):
        path = os.path.join(folder, "libpeer_codecs.so")
        if not os.path.exists(path):
            sys.exit(f"{path} is missing: install the peers with `bash scripts/install-deps.sh --bench`, then "
                     "configure and build the native preset again")
        self.lib = ctypes.CDLL(path)
        for name in ("FreeImage", "SdlImage", "Magick"):
            getattr(self.lib, name + "Decode").argtypes = [ctypes.c_char_p]
            getattr(self.lib, name + "Colours").argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint32,
                                                              ctypes.c_uint32]
        self.lib.MagickPicture.restype = ctypes.c_void_p
        self.lib.MagickPicture.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_char_p]
        self.lib.MagickEncode.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        self.lib.MagickRelease.argtypes = [ctypes.c_void_p]
        self.lib.PeersStart()
        self.names = {"FreeImage": "FreeImage", "SDL2_image": "SdlImage", "GraphicsMagick": "Magick"}

    def decoder(self, peer, path):
        """The decode of `peer` (not Pillow) as a call that fails loudly."""
        function, encoded = getattr(self.lib, self.names[peer] + "Decode"), path.encode()

        def decode():
            if function(encoded) != 1:
                sys.exit(f"{peer} could not decode {path}")
        return decode

    def colours(self, peer, path):
        out = ctypes.create_string_buffer(3 * PICTURE_BYTES)
        if getattr(self.lib, self.names[peer] + "Colours")(path.encode(), out, WIDTH, HEIGHT) != 1:
            sys.exit(f"{peer} did not decode {path} to a picture of {WIDTH} x {HEIGHT} with a palette")
        return out.raw

    def magick_encoder(self, picture, path):
        """GraphicsMagick's encode of the picture, made in its memory first, and the
        release of that memory."""
        held = self.lib.MagickPicture(picture.tobytes(), picture.width, picture.height,
                                      bytes(picture.getpalette()[:768]))
        if not held:
            sys.exit("GraphicsMagick could not hold the picture")

        def encode():
            if self.lib.MagickEncode(held, path.encode()) != 1:
                sys.exit(f"GraphicsMagick could not write {path}")
        return encode, lambda: self.lib.MagickRelease(held)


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


def measure_picture(plugins, peers, path, written, repeats):
    """Checks and then times every decoder on `path` and every encoder on its
    picture; returns the rows of both calls as (call, {codec: (seconds, faults)})."""
    with Image.open(path) as reference:
        reference.load()
        ours = plugins.decoded(path)
        # Both sides do the same work: the same pixels in, the same pixels out.
        if plugins.picture(ours).tobytes() != reference.tobytes():
            sys.exit(f"picload and Pillow disagree on {path}")
        colours = reference.convert("RGB").tobytes()
        for peer in PEERS[1:]:
            if peers.colours(peer, path) != colours:
                sys.exit(f"{peer} and picload disagree on the colours of {path}")
        magick_encode, magick_release = peers.magick_encoder(reference, written)
        savers = {"Pillow": lambda: reference.save(written, format="PCX"), "GraphicsMagick": magick_encode,
                  "ours": lambda: plugins.encoded(ours, written)}
        for saver, save in savers.items():
            remover(written)()
            save()
            if plugins.colours(written) != colours:
                sys.exit(f"picload reads other colours from what {saver} wrote of {path}")

        decoders = {"Pillow": lambda: pillow_decode(path)}
        decoders.update((peer, peers.decoder(peer, path)) for peer in PEERS[1:])
        decoders["ours"] = lambda: plugins.release(plugins.decoded(path))
        decode = dict(zip(decoders, medians(list(decoders.values()), repeats)))
        encode = dict(zip(savers, medians(list(savers.values()), repeats, remover(written))))
        magick_release()
        plugins.release(ours)
    return [("decode", decode), ("encode", encode)]


def fastest_peer(figures):
    return min((peer for peer in PEERS if peer in figures), key=lambda peer: figures[peer][0])


def measure(args):
    """One heap state's table, in this process; its figures also go to args.json."""
    hold_heap(args.heap)
    plugins = Plugins(args.bin)
    peers = Peers(args.bin)
    rows = []
    with tempfile.TemporaryDirectory(prefix="pcxcompare-") as folder:
        subprocess.run([os.path.join(args.bin, "pcxbench"), "write", folder], check=True)
        check_faults = check_heap(args.heap)
        written = os.path.join(folder, "written.pcx")
        for name in PICTURES:
            for call, figures in measure_picture(plugins, peers, os.path.join(folder, name + ".pcx"), written,
                                                 args.repeats):
                rows.append((call, name, figures))
        source = ctypes.create_string_buffer(PICTURE_BYTES)
        target = ctypes.create_string_buffer(PICTURE_BYTES)
        (memcpy, _), = medians([lambda: ctypes.memmove(target, source, PICTURE_BYTES)], args.repeats)
        faults = fault_cost(args.repeats) if args.heap == "cold" else None

    print(f"Heap {args.heap} ({HEAP_STATES[args.heap][0]}): a block of {PICTURE_BYTES} bytes written again after its "
          f"free took {check_faults} page faults.")
    print(f"Median of {args.repeats} runs; {PICTURE_BYTES} pixels per picture; "
          f"memcpy of the bitmap between two blocks in use: {memcpy * 1e3:.2f} ms "
          f"({PICTURE_BYTES / memcpy / 1e9:.2f} GB/s).")
    if faults is not None:
        print(f"The page faults of a fresh block of the result block's size ({RESULT_BLOCK} bytes): "
              f"{faults * 1e3:.2f} ms.")
    print()
    print("| call | picture | " + " | ".join(f"{peer} ms" for peer in PEERS) + " | fastest peer | its page faults "
          "| ours ms | ours page faults | ours GB/s | ours / fastest peer | ours / memcpy |")
    print("|---|---|" + "---:|" * len(PEERS) + "---|---:|---:|---:|---:|---:|---:|")
    for call, name, figures in rows:
        cells = [f"{figures[peer][0] * 1e3:.1f}" if peer in figures else "-" for peer in PEERS]
        peer = fastest_peer(figures)
        (theirs, their_faults), (ours, our_faults) = figures[peer], figures["ours"]
        print(f"| {call} | {name} | " + " | ".join(cells) + f" | {peer} | {their_faults:.0f} | {ours * 1e3:.1f} "
              f"| {our_faults:.0f} | {PICTURE_BYTES / ours / 1e9:.2f} | {theirs / ours:.1f} | {memcpy / ours:.2f} |")
    if args.json:
        with open(args.json, "w") as out:
            json.dump({"faults": faults, "rows": rows}, out)


def print_cold_against_warm(cold, warm):
    """Each cold decode beside the warm decode and the page faults of a fresh result
    block: a cold decode should cost no more than their sum."""
    warm_decodes = {name: figures["ours"][0] for call, name, figures in warm["rows"] if call == "decode"}
    print("Our decodes, cold against warm and the page faults of a fresh result block "
          f"({cold['faults'] * 1e3:.2f} ms, from the cold run):")
    print()
    print("| picture | warm ms | warm + page faults ms | cold ms | cold / (warm + page faults) |")
    print("|---|---:|---:|---:|---:|")
    for call, name, figures in cold["rows"]:
        if call == "decode":
            bound = warm_decodes[name] + cold["faults"]
            ours = figures["ours"][0]
            print(f"| {name} | {warm_decodes[name] * 1e3:.1f} | {bound * 1e3:.1f} | {ours * 1e3:.1f} "
                  f"| {ours / bound:.2f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "native", "bin"),
                        help="folder of the native build's libraries and pcxbench")
    parser.add_argument("--repeats", type=int, default=15, help="timed runs per measurement")
    parser.add_argument("--heap", choices=sorted(HEAP_STATES), help="the heap state; both, each in a process of "
                        "its own, when not given")
    parser.add_argument("--json", help=argparse.SUPPRESS)  # where a run of one state leaves its figures
    args = parser.parse_args()
    if args.heap:
        measure(args)
        return
    figures = {}
    with tempfile.TemporaryDirectory(prefix="pcxcompare-") as folder:
        for number, state in enumerate(HEAP_STATES):
            if number:
                print(flush=True)
            result = os.path.join(folder, state + ".json")
            subprocess.run([sys.executable, os.path.abspath(__file__), "--heap", state, "--bin", args.bin,
                            "--repeats", str(args.repeats), "--json", result], check=True)
            with open(result) as figures_file:
                figures[state] = json.load(figures_file)
    print()
    print_cold_against_warm(figures["cold"], figures["warm"])


if __name__ == "__main__":
    main()

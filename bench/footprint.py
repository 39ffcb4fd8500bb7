#!/usr/bin/python3
"""System calls and peak heap of one decode and one encode of each benchmark picture.

Each figure comes from two pcxbench runs: one that makes a single call and one that
does everything but the call (loads the plug-in, and for an encode lays out the
host's picture). strace -c counts the system calls of both, and the difference is
the call's own; heaptrack gives the peak heap of both. Prints Markdown tables.

Run from the source tree after `cmake --build --preset native`:
    /usr/bin/python3 bench/footprint.py
"""
import argparse
import collections
import os
import re
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PICTURES = ("photo", "flat", "noise", "smooth")
PIXELS = 4096 * 4096  # W * H; the width is a multiple of four, so also D = S * H
RESULT_BLOCK = 40 + 1024 + PIXELS
MIB = 1 << 20
# What a call may add to the peak: a decode the result block it hands over and at
# most 1 MiB of its own besides; an encode, whose run holds the host's picture
# already, at most 1 MiB: no picture-sized block of its own.
DECODE_LIMIT = RESULT_BLOCK + MIB
ENCODE_LIMIT = MIB


def remove_if_present(path):
    if os.path.exists(path):
        os.remove(path)


def syscalls(command, folder, target):
    """System call counts of a run, by name."""
    remove_if_present(target)
    report = os.path.join(folder, "strace.txt")
    subprocess.run(["strace", "-f", "-c", "-U", "name,calls", "-o", report] + command, check=True,
                   stdout=subprocess.DEVNULL)
    counts = collections.Counter()
    with open(report) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) == 2 and fields[1].isdigit() and fields[0] != "total":
                counts[fields[0]] = int(fields[1])
    return counts


UNITS = {"": 1, "K": 1e3, "M": 1e6, "G": 1e9}


def peak_heap(command, folder, target):
    """Peak heap of a run in bytes, as heaptrack reports it (three digits)."""
    remove_if_present(target)
    output = os.path.join(folder, "heaptrack")
    subprocess.run(["heaptrack", "-o", output] + command, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    report = subprocess.run(["heaptrack_print", output + ".zst"], check=True, capture_output=True, text=True).stdout
    os.remove(output + ".zst")
    number, unit = re.search(r"peak heap memory consumption: ([0-9.]+)([KMG]?)", report).groups()
    return float(number) * UNITS[unit]


def megabytes(size):
    return f"{size / 1e6:.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "native", "bin"),
                        help="folder of the native build's libraries and pcxbench")
    args = parser.parse_args()
    pcxbench = os.path.join(args.bin, "pcxbench")

    calls, peaks = [], []
    with tempfile.TemporaryDirectory(prefix="pcxfootprint-") as folder:
        subprocess.run([pcxbench, "write", folder], check=True)
        for name in PICTURES:
            source, target = os.path.join(folder, name + ".pcx"), os.path.join(folder, "written.pcx")
            runs = (("decode", [pcxbench, "decode", source], DECODE_LIMIT),
                    ("encode", [pcxbench, "encode", name, target], ENCODE_LIMIT))
            for call, command, limit in runs:
                without, once = command + ["0"], command + ["1"]
                # Every run writes a new file: replacing one adds the flush of a
                # durable save, which a save under a new name does not pay.
                own = syscalls(once, folder, target)
                own.subtract(syscalls(without, folder, target))
                calls.append((call, name, +own))
                peaks.append((call, name, peak_heap(without, folder, target), peak_heap(once, folder, target), limit))

    print("System calls of one call (strace -c, less a run without the call):")
    print()
    print("| call | picture | system calls | of them |")
    print("|---|---|---:|---|")
    for call, name, own in calls:
        listed = ", ".join(f"{syscall} {count}" for syscall, count in own.most_common())
        print(f"| {call} | {name} | {sum(own.values())} | {listed} |")
    print()
    print("Peak heap in MB (heaptrack; the run without the call holds the plug-in and, for an encode, the host's "
          "picture):")
    print()
    print("| call | picture | run without the call | run with one call | goal: at most |")
    print("|---|---|---:|---:|---:|")
    for call, name, without, once, limit in peaks:
        print(f"| {call} | {name} | {megabytes(without)} | {megabytes(once)} | {megabytes(without + limit)} |")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The DLLs under Wine against the native libraries: the same calls on the same files.

Runs the timing host of the native build (pcxtime, its heap held cold) and that of
the Windows build (pcxtime.exe under Wine, with the build's own Wine prefix) on
the same picture files, the two taking turns for a few rounds, and prints one
Markdown table: the native library's median, the DLL's under Wine, and the ratio.
A 32-bit Windows heap hands large blocks to VirtualAlloc and back, so the native
figures to compare with are the cold ones.

Builds nothing; run from the source tree after
`cmake --build --preset native && cmake --build --preset windows`:
    python3 bench/dll_vs_native.py
"""
import argparse
import collections
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(command, folder):
    """The first line of a pcxtime run, and its medians by (call, picture)."""
    output = subprocess.run(command, cwd=folder, check=True, capture_output=True, text=True).stdout
    lines = output.splitlines()
    medians = {}
    for line in lines:
        fields = [field.strip() for field in line.strip("|").split("|")]
        if len(fields) == 4 and fields[0] in ("decode", "encode"):
            medians[fields[0], fields[1]] = float(fields[2])
    if not medians:
        sys.exit(f"no figures from {' '.join(command)}:\n{output}")
    return lines[0], medians


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", default=os.path.join(ROOT, "build", "native", "bin", "pcxtime"),
                        help="the native timing host")
    parser.add_argument("--windows", default=os.path.join(ROOT, "build", "windows", "bin", "pcxtime.exe"),
                        help="the Windows timing host")
    parser.add_argument("--repeats", type=int, default=15, help="calls per picture in each run")
    parser.add_argument("--rounds", type=int, default=3, help="runs of each program, taking turns")
    args = parser.parse_args()

    repeats = ["--repeats", str(args.repeats), "."]
    programs = (("native", [args.native, "--heap", "cold"] + repeats),
                ("windows", [os.path.join(ROOT, "cmake", "wine-run.sh"), os.path.abspath(args.windows)] + repeats))
    runs = collections.defaultdict(lambda: collections.defaultdict(list))
    titles = {}
    with tempfile.TemporaryDirectory(prefix="pcxdll-") as folder:
        # The native run comes first and writes the pictures; both then read them.
        for _ in range(args.rounds):
            for name, command in programs:
                titles[name], medians = timed(command, folder)
                for key, milliseconds in medians.items():
                    runs[name][key].append(milliseconds)

    print(f"Median of {args.rounds} runs of each program, each the median of {args.repeats} calls:")
    for name, _ in programs:
        print(f"- {titles[name]}")
    print()
    print("| call | picture | native ms | DLL under Wine ms | DLL / native |")
    print("|---|---|---:|---:|---:|")
    for key in runs["native"]:
        native = statistics.median(runs["native"][key])
        windows = statistics.median(runs["windows"][key])
        print(f"| {key[0]} | {key[1]} | {native:.1f} | {windows:.1f} | {windows / native:.2f} |")


if __name__ == "__main__":
    main()

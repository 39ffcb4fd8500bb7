#!/usr/bin/env python3
"""The plain builds against the plug-ins of an earlier commit: the same calls on the same files.

A processor without SSSE3 takes the plain loops. This compares them, through the
test-only builds picload_plain and picsave_plain of the native build, with the
plug-ins of an earlier commit (by default the one before the vector loops, whose
picsave coded eight pixels at a time). The earlier commit's plug-ins are built
in a temporary folder from `git archive`; the native build's pcxtime times both,
once beside each pair of libraries, the two taking turns for a few rounds with
the heap warm. Prints the medians and their ratio as a Markdown table.

Run from the source tree after `cmake --build --preset native`:
    python3 bench/plain_vs_before.py [--commit COMMIT]
"""
import argparse
import collections
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build_commit(commit, folder):
    """The folder of the plug-ins of `commit`, built in `folder`."""
    source, build = os.path.join(folder, "source"), os.path.join(folder, "build")
    os.makedirs(source)
    archive = subprocess.run(["git", "-C", ROOT, "archive", commit], check=True, capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
    subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    "-DBUILD_TESTING=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "picload", "picsave"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "bin")


def timed(command, pictures):
    """The medians of a pcxtime run by (call, picture)."""
    output = subprocess.run(command + [pictures], check=True, capture_output=True, text=True).stdout
    medians = {}
    for line in output.splitlines():
        fields = [field.strip() for field in line.strip("|").split("|")]
        if len(fields) == 4 and fields[0] in ("decode", "encode"):
            medians[fields[0], fields[1]] = float(fields[2])
    if not medians:
        sys.exit(f"no figures from {' '.join(command)}:\n{output}")
    return medians


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "native", "bin"),
                        help="folder of the native build's pcxtime and plain builds")
    parser.add_argument("--commit", default="aad0158^", help="the earlier commit")
    parser.add_argument("--repeats", type=int, default=15, help="calls per picture in each run")
    parser.add_argument("--rounds", type=int, default=3, help="runs of each, taking turns")
    args = parser.parse_args()

    pcxtime = os.path.join(args.bin, "pcxtime")
    runs = collections.defaultdict(lambda: collections.defaultdict(list))
    with tempfile.TemporaryDirectory(prefix="pcxbefore-") as folder:
        before = build_commit(args.commit, folder)
        shutil.copy(pcxtime, before)
        pictures = os.path.join(folder, "pictures")
        os.makedirs(pictures)
        common = ["--heap", "warm", "--repeats", str(args.repeats)]
        programs = (("plain", [pcxtime, "--plain"] + common), ("before", [os.path.join(before, "pcxtime")] + common))
        for _ in range(args.rounds):
            for name, command in programs:
                for key, milliseconds in timed(command, pictures).items():
                    runs[name][key].append(milliseconds)

    print(f"Median of {args.rounds} runs of each, each the median of {args.repeats} calls, the heap warm; "
          f"plain builds of this tree against the plug-ins of {args.commit}:")
    print()
    print(f"| call | picture | {args.commit} ms | plain builds ms | plain / {args.commit} |")
    print("|---|---|---:|---:|---:|")
    for key in runs["plain"]:
        plain, earlier = statistics.median(runs["plain"][key]), statistics.median(runs["before"][key])
        print(f"| {key[0]} | {key[1]} | {earlier:.1f} | {plain:.1f} | {plain / earlier:.2f} |")


if __name__ == "__main__":
    main()

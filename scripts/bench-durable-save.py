#!/usr/bin/python3
"""What a durable save costs: picsave's saves of the bench pictures, over an existing
file and to a new name, with the flush that a replacing save makes and without it.

"Without" is the same library in a process whose fsync does nothing (a preloaded
stand-in, built here with cc), so that nothing else differs. A save to a new name
is not flushed by picsave; the "new name, flushed" column adds an fsync of the new
file after the save, to show what flushing it would cost. The two processes take
turns, several saves each, and the medians of all saves are printed.

The targets must lie on a real disk (tmpfs has nothing to flush): by default a
folder in the build tree. Run from the source tree after
`cmake --build --preset native`:
    /usr/bin/python3 scripts/bench-durable-save.py [--rounds 5] [--saves 3]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from compare import PICTURES, Plugins  # noqa: E402

NO_FSYNC = "int fsync(int descriptor) { (void)descriptor; return 0; }\n"


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def child(args):
    """Times the saves of one process and prints them as JSON."""
    plugins = Plugins(args.bin)
    times = {}
    for name in PICTURES:
        image = plugins.decoded(os.path.join(args.pictures, name + ".pcx"))
        target = os.path.join(args.targets, name + ".pcx")
        kinds = {"replace": [], "new": [], "new+fsync": []}
        for _ in range(args.saves):
            plugins.encoded(image, target)  # the file that the next save replaces
            os.sync()
            kinds["replace"].append(timed(lambda: plugins.encoded(image, target)))
            os.remove(target)
            os.sync()
            kinds["new"].append(timed(lambda: plugins.encoded(image, target)))
            os.remove(target)
            os.sync()

            def new_and_flushed():
                plugins.encoded(image, target)
                with open(target, "rb") as written:
                    os.fsync(written.fileno())

            kinds["new+fsync"].append(timed(new_and_flushed))
            os.remove(target)
        plugins.release(image)
        times[name] = kinds
    print(json.dumps(times))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "native", "bin"),
                        help="folder of the native build's libraries and pcxbench")
    parser.add_argument("--targets", help="folder on a real disk for the saved files")
    parser.add_argument("--rounds", type=int, default=5, help="turns of each process")
    parser.add_argument("--saves", type=int, default=3, help="saves of each kind in one turn")
    parser.add_argument("--child", choices=("flushed", "unflushed"), help=argparse.SUPPRESS)
    parser.add_argument("--pictures", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args)

    work = tempfile.TemporaryDirectory(dir=os.path.join(ROOT, "build"))
    targets = args.targets or work.name
    pictures = os.path.join(work.name, "pictures")
    os.mkdir(pictures)
    subprocess.run([os.path.join(args.bin, "pcxbench"), "write", pictures], check=True)
    shim_source = os.path.join(work.name, "no_fsync.c")
    shim = os.path.join(work.name, "no_fsync.so")
    with open(shim_source, "w") as source:
        source.write(NO_FSYNC)
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", shim, shim_source], check=True)

    runs = {"flushed": [], "unflushed": []}
    for _ in range(args.rounds):
        for mode in runs:
            environment = dict(os.environ)
            if mode == "unflushed":
                environment["LD_PRELOAD"] = shim
            command = [sys.executable, __file__, "--child", mode, "--bin", args.bin, "--pictures", pictures,
                       "--targets", targets, "--saves", str(args.saves)]
            output = subprocess.run(command, env=environment, check=True, capture_output=True, text=True).stdout
            runs[mode].append(json.loads(output))

    def median_ms(mode, name, kind):
        return 1000 * statistics.median(t for run in runs[mode] for t in run[name][kind])

    where = args.targets or "a folder of the build tree"
    print(f"Median of {args.rounds * args.saves} saves of each kind, in ms; the files in {where}.")
    print()
    print("| picture | over a file, flushed | over a file, unflushed | cost of the flush "
          "| new name | new name, flushed |")
    print("|---|---:|---:|---:|---:|---:|")
    for name in PICTURES:
        flushed, unflushed = median_ms("flushed", name, "replace"), median_ms("unflushed", name, "replace")
        new, new_flushed = median_ms("flushed", name, "new"), median_ms("flushed", name, "new+fsync")
        print(f"| {name} | {flushed:.1f} | {unflushed:.1f} | {flushed - unflushed:+.1f} | {new:.1f} "
              f"| {new_flushed:.1f} |")


if __name__ == "__main__":
    main()

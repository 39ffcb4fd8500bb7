#!/usr/bin/python3
"""Times pcxconv batches on one thread and on several.

    /usr/bin/python3 scripts/bench-pcxconv.py build/native/bin/pcxconv [COUNT] [SIZE]

Makes COUNT grey pictures of SIZE x SIZE (default 200 of 1024 x 1024) as PCX files
with Pillow in a temporary folder, converts them to PNG and those PNGs back to PCX
with -j 1 and -j 8, and prints the times. The pictures mix smooth gradients with
noise, so both long runs and single pixels occur.
"""
import os
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops


def make_inputs(folder, count, size):
    gradient = Image.radial_gradient("L").resize((size, size))
    paths = []
    for i in range(count):
        noise = Image.effect_noise((size, size), 8 + i % 40)
        picture = ImageChops.add(gradient.rotate(i * 7), noise.point(lambda v: v // 4), scale=1.0)
        path = os.path.join(folder, f"p{i:03}.pcx")
        picture.save(path)
        paths.append(path)
    return paths


def timed_batch(tool, jobs, inputs, out):
    start = time.perf_counter()
    result = subprocess.run([tool, "-j", str(jobs), "-o", out, *inputs], capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit(f"pcxconv failed: {result.stderr}")
    return seconds, result.stdout.strip()


def main():
    tool = os.path.abspath(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    size = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
    with tempfile.TemporaryDirectory(prefix="pcxconv-bench-") as folder:
        pcx = make_inputs(folder, count, size)
        print(f"{count} pictures of {size} x {size}, {os.cpu_count()} cores")
        pngs = [os.path.join(folder, "png-j1", os.path.basename(p)[:-4] + ".png") for p in pcx]
        for direction, inputs, name in [("PCX to PNG", pcx, "png"), ("PNG to PCX", pngs, "pcx")]:
            for jobs in (1, 8):
                seconds, summary = timed_batch(tool, jobs, inputs, os.path.join(folder, f"{name}-j{jobs}"))
                print(f"{direction}  -j {jobs}: {seconds:6.2f} s  ({summary})")

if __name__ == "__main__":
    main()

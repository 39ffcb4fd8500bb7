"""Whole processes side by side: pcxconv, pcxconv.exe under Wine and the tools that
do the same jobs.

    /usr/bin/python3 bench/tool_compare.py [--runs N] [--work DIR]
        [--native DIR] [--windows DIR] [--only NAME,...] [--skip TOOL,...]

Makes the pictures once into --work (default build/tool-compare): the four bench
pictures of 4096 x 4096 as PCX files (pcxbench write); true-colour pictures, as PNG
and JPEG (quality 90), of 4096 x 4096 and 1024 x 768: "scene", a photo-like scene
drawn by ImageMagick (soft colour fields, a grain of texture, three objects with
edges, a slight blur and sensor noise), and "photo" and "smooth", the bench
pictures made true colour (a blur of 1.5 pixels at 4096 x 4096; scaled down to
1024 x 768 with a Lanczos filter); and 200 scenes of 1024 x 768, each of its own
seed, as PNG files and as PCX files.

Then times each job (--only: pcx-png, colour, batch) with every tool that does it:
pcxconv and pcxconv.exe (one persistent wineserver, started before), Pillow,
ImageMagick's convert, GraphicsMagick's gm convert and netpbm (but for its colour
reduction of 4096 x 4096, which takes some 25 s), and for batches
xargs -P(cores) over one process a file, pcxconv's own batch, and Pillow with a
pool of a process per core. PCX to PNG of the bench pictures also runs on two
cores (taskset -c 0,1). The tools of a job take turns, --runs times (default 6),
so that a busy moment of the machine shows in all of them and as a spread. Prints
for each job and tool the medians of wall time,
CPU time (user and system of the process and the children it waited for; a Wine
program's wineserver is not counted) and peak memory (the largest process),
the wall time's spread from the fastest to the slowest run, the output's size,
and for colour reduction the PSNR of the output against the picture as Pillow
reads it, over red, green and blue (GraphicsMagick's PCX files, which Pillow
refuses, as ImageMagick reads them).
"""

import argparse
import io
import math
import os
import shutil
import statistics
import subprocess
import sys
import time

from PIL import Image, ImageChops, ImageFilter, ImageStat

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
CORES = len(os.sched_getaffinity(0))
BENCH_PICTURES = ("photo", "flat", "noise", "smooth")
TRUE_COLOUR = ("scene", "photo", "smooth")
SIZES = ((4096, 4096), (1024, 768))
BATCH = 200
JPEG_QUALITY = 90
PILLOW = sys.executable  # Debian's Pillow belongs to the interpreter that runs this


def scene_command(width, height, seed, path):
    """ImageMagick's arguments for a photo-like scene of width x height."""
    sx, sy = width / 1024, height / 768
    s = min(sx, sy)

    def at(x, y):
        return f"{x * sx:.0f},{y * sy:.0f}"

    return ["convert",
            # soft colour fields: a plasma of an eighth of the size, scaled up
            "-size", f"{max(width // 8, 2)}x{max(height // 8, 2)}", "-seed", str(seed), "plasma:fractal",
            "-resize", f"{width}x{height}!", "-auto-level", "-modulate", "105,65",
            # a fine texture over them
            "(", "-size", f"{width}x{height}", "-seed", str(seed + 1), "plasma:fractal", "-colorspace", "gray",
            "-blur", f"0x{s:.2f}", "-auto-level", "+level", "35%,65%", ")", "-compose", "overlay", "-composite",
            "-compose", "over",
            "-fill", "rgb(200,60,40)", "-draw", f"circle {at(300, 500)} {at(380, 560)}",
            "-fill", "rgb(30,90,160)", "-draw", f"rectangle {at(620, 180)} {at(900, 420)}",
            "-fill", "rgb(240,230,200)", "-draw", f"ellipse {at(700, 600)} {150 * sx:.0f},{60 * sy:.0f} 0,360",
            "-blur", f"0x{0.7 * s:.2f}", "-attenuate", "0.2", "+noise", "Gaussian", "-alpha", "off", "-depth", "8",
            "-define", "png:compression-level=1", path]


def make_pictures(work, native):
    """The pictures in work/pictures, made once; a finished set is marked by a file."""
    folder = os.path.join(work, "pictures")
    done = os.path.join(folder, "complete")
    if os.path.exists(done):
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "batch-png"))
    os.makedirs(os.path.join(folder, "batch-pcx"))
    subprocess.run([os.path.join(native, "pcxbench"), "write", folder], check=True)
    makers = []
    for width, height in SIZES:
        makers.append(subprocess.Popen(scene_command(width, height, 3, os.path.join(folder, f"scene-{width}.png"))))
    for kind in ("photo", "smooth"):
        with Image.open(os.path.join(folder, f"{kind}.pcx")) as picture:
            full = picture.convert("RGB")
        full.filter(ImageFilter.GaussianBlur(1.5)).save(os.path.join(folder, f"{kind}-4096.png"), compress_level=1)
        full.resize((1024, 768), Image.LANCZOS).save(os.path.join(folder, f"{kind}-1024.png"), compress_level=1)
    for maker in makers:
        if maker.wait():
            sys.exit("convert could not make a scene")
    for kind in TRUE_COLOUR:
        for width, _ in SIZES:
            with Image.open(os.path.join(folder, f"{kind}-{width}.png")) as picture:
                picture.save(os.path.join(folder, f"{kind}-{width}.jpg"), quality=JPEG_QUALITY)
    # The batch: many makers at once, as many as there are cores.
    running = []
    for i in range(BATCH):
        path = os.path.join(folder, "batch-png", f"scene{i:03}.png")
        running.append(subprocess.Popen(scene_command(1024, 768, 100 + 2 * i, path)))
        if len(running) >= CORES:
            if running.pop(0).wait():
                sys.exit("convert could not make a scene")
    if any(maker.wait() for maker in running):
        sys.exit("convert could not make a scene")
    subprocess.run([os.path.join(native, "pcxconv"), "-q", "-o", os.path.join(folder, "batch-pcx"),
                    os.path.join(folder, "batch-png")], check=True)
    open(done, "w").close()
    return folder


def wine_environment(windows):
    environment = dict(os.environ, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    environment.setdefault("WINEPREFIX", os.path.join(os.path.dirname(windows), "wineprefix"))
    return environment


def keep_wineserver(windows):
    """A wineserver for the runs, started with no pipes of ours, and Wine's own
    programs started by one run before any timed one (as tests/pcxconv/support.py)."""
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL,
             "env": wine_environment(windows)}
    subprocess.run(["wineserver", "-p600"], **quiet)
    scratch = os.path.join(os.path.dirname(windows), "tool-compare-demo")
    subprocess.run(["wine", os.path.join(windows, "pcxconv.exe"), "demo", "--force", "-o", scratch], **quiet)


def timed(command, environment, report):
    """Wall seconds, CPU seconds (user and system, children included), peak KiB
    and exit status of one run of command (a list, or a string for sh -c).

    The command runs under GNU time, which writes its peak to the file report: a
    process forked from this one and then started anew keeps this one's memory as
    the floor of its own peak, but one forked from time does not. wait4 gives the
    CPU time, finer than time's hundredths: the command's and that of the children
    it waited for, and the millisecond of time itself."""
    argv = ["sh", "-c", command] if isinstance(command, str) else command
    start = time.monotonic()
    process = subprocess.Popen(["/usr/bin/time", "-o", report, "-f", "%x %M", *argv], env=environment,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, _, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    with open(report) as file:
        status, peak = file.read().split()[-2:]
    return wall, usage.ru_utime + usage.ru_stime, int(peak), int(status), error


def rgb_of(path):
    """The picture at path as Pillow reads it, or where Pillow refuses the file (as
    it does GraphicsMagick's PCX files), as ImageMagick reads it."""
    try:
        with Image.open(path) as picture:
            return picture.convert("RGB")
    except OSError:
        png = subprocess.run(["convert", path, "png:-"], check=True, stdout=subprocess.PIPE).stdout
        with Image.open(io.BytesIO(png)) as picture:
            return picture.convert("RGB")


def psnr(original, output):
    """Over red, green and blue, of output against original."""
    difference = ImageChops.difference(rgb_of(original), rgb_of(output))
    squares = sum(ImageStat.Stat(difference).sum2)
    mean = squares / (3 * difference.width * difference.height)
    return math.inf if mean == 0 else 10 * math.log10(255 * 255 / mean)


def size_of(path):
    if os.path.isdir(path):
        return sum(os.path.getsize(os.path.join(path, name)) for name in os.listdir(path))
    return os.path.getsize(path)


def pillow(code, *args):
    return [PILLOW, "-c", code, *args]


PILLOW_TO_PNG = "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])"
PILLOW_TO_PCX = ("import sys; from PIL import Image; "
                 "Image.open(sys.argv[1]).convert('RGB').quantize(256).save(sys.argv[2])")
# A pool of a process per core over the files of a folder, each converted as above.
PILLOW_BATCH = """
import multiprocessing, os, sys
from PIL import Image
source, target, extension = sys.argv[1:4]
def one(name):
    picture = Image.open(os.path.join(source, name))
    if extension == '.pcx':
        picture = picture.convert('RGB').quantize(256)
    picture.save(os.path.join(target, os.path.splitext(name)[0] + extension))
with multiprocessing.Pool(len(os.sched_getaffinity(0))) as pool:
    pool.map(one, sorted(os.listdir(source)))
"""


def single_tools(source, output, to_pcx, native, windows):
    """(tool, command, environment) for one file from source to output."""
    quantize = ["-colors", "256"] if to_pcx else []
    tools = [("pcxconv", [os.path.join(native, "pcxconv"), "-q", "--force", source, output], None)]
    if windows:
        tools.append(("pcxconv.exe", ["wine", os.path.join(windows, "pcxconv.exe"), "-q", "--force", source, output],
                      wine_environment(windows)))
    tools.append(("Pillow", pillow(PILLOW_TO_PCX if to_pcx else PILLOW_TO_PNG, source, output), None))
    tools.append(("convert", ["convert", source, *quantize, output], None))
    tools.append(("gm convert", ["gm", "convert", source, *quantize, output], None))
    if to_pcx:
        reader = "jpegtopnm" if source.endswith(".jpg") else "pngtopam"
        netpbm = f"{reader} '{source}' | pnmquant 256 | ppmtopcx -8bit > '{output}'"
    else:
        netpbm = f"pcxtoppm '{source}' | pnmtopng > '{output}'"
    with Image.open(source) as picture:
        large = picture.width > 1024
    # pnmquant takes some 25 s for a picture of 4096 x 4096: left out there.
    if not (to_pcx and large):
        tools.append(("netpbm", netpbm, None))
    return tools


def batch_tools(source, target, to_pcx, native, windows):
    """(tool, command, environment) for every file of folder source into folder target."""
    extension = ".pcx" if to_pcx else ".png"
    quantize = "-colors 256 " if to_pcx else ""
    each = f"find '{source}' -type f -print0 | xargs -0 -P{CORES} -n1 sh -c "
    out = f"\"{target}\"/$(basename \"${{0%.*}}\"){extension}"
    tools = [("pcxconv", [os.path.join(native, "pcxconv"), "-q", "--force", "-o", target, source], None)]
    if windows:
        tools.append(("pcxconv.exe", ["wine", os.path.join(windows, "pcxconv.exe"), "-q", "--force", "-o", target,
                                      source], wine_environment(windows)))
    tools.append(("Pillow pool", [PILLOW, "-c", PILLOW_BATCH, source, target, extension], None))
    tools.append((f"xargs -P{CORES} convert", each + f"'convert \"$0\" {quantize}{out}'", None))
    tools.append((f"xargs -P{CORES} gm convert", each + f"'gm convert \"$0\" {quantize}{out}'", None))
    return tools


def fresh(path, folder):
    if folder:
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
    elif os.path.exists(path):
        os.remove(path)


def run_job(title, tools, output, folder, runs, reference):
    """Runs each tool of a job in turn, runs times; gives each tool's runs."""
    job = {}
    for _ in range(runs):
        for tool, command, environment in tools:
            fresh(output, folder)
            wall, cpu, peak, status, error = timed(command, environment, output + ".time")
            if status != 0:
                sys.exit(f"{title}: {tool} failed ({status}): {error.strip()[-500:]}")
            record = job.setdefault(tool, {"wall": [], "cpu": [], "peak": []})
            record["wall"].append(wall)
            record["cpu"].append(cpu)
            record["peak"].append(peak)
            record["size"] = size_of(output)
            if reference and "psnr" not in record:
                record["psnr"] = psnr(reference, output)
    return job


def print_job(title, job):
    ours = statistics.median(job["pcxconv"]["wall"])
    ours_cpu = statistics.median(job["pcxconv"]["cpu"])
    with_psnr = any("psnr" in record for record in job.values())
    print(f"\n#### {title}\n")
    head = "| tool | wall s | spread | CPU s | peak MB | size MB | wall / pcxconv | CPU / pcxconv |"
    print(head + (" PSNR dB |" if with_psnr else ""))
    print("|---" * (8 + with_psnr) + "|")
    for tool, record in job.items():
        wall, cpu = statistics.median(record["wall"]), statistics.median(record["cpu"])
        spread = f"{min(record['wall']):.2f} to {max(record['wall']):.2f}"
        line = (f"| {tool} | {wall:.3f} | {spread} | {cpu:.3f} | {statistics.median(record['peak']) / 1024:.0f} | "
                f"{record['size'] / 1e6:.3f} | {wall / ours:.2f} | {cpu / ours_cpu:.2f} |")
        print(line + (f" {record['psnr']:.2f} |" if with_psnr else ""), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=6)
    parser.add_argument("--work", default=os.path.join(TOP, "build", "tool-compare"))
    parser.add_argument("--native", default=os.path.join(TOP, "build", "native", "bin"))
    parser.add_argument("--windows", default=os.path.join(TOP, "build", "windows", "bin"),
                        help="the folder of pcxconv.exe; empty to leave it out")
    parser.add_argument("--only", default="pcx-png,colour,batch")
    parser.add_argument("--skip", default="", help="tools to leave out, by name")
    args = parser.parse_args()
    windows = os.path.abspath(args.windows) if args.windows else ""
    native = os.path.abspath(args.native)
    skip = set(filter(None, args.skip.split(",")))
    jobs = set(args.only.split(","))
    pictures = make_pictures(os.path.abspath(args.work), native)
    out = os.path.join(os.path.abspath(args.work), "out")
    os.makedirs(out, exist_ok=True)
    if windows:
        keep_wineserver(windows)
    print(f"{CORES} cores; load average {os.getloadavg()[0]:.1f} at the start; medians of {args.runs} runs")

    def chosen(tools):
        return [tool for tool in tools if tool[0] not in skip]

    if "pcx-png" in jobs:
        for cores in ("all", "0,1"):
            for kind in BENCH_PICTURES:
                source, output = os.path.join(pictures, f"{kind}.pcx"), os.path.join(out, f"{kind}.png")
                tools = chosen(single_tools(source, output, False, native, windows))
                if cores != "all":
                    tools = [(name, ["taskset", "-c", cores, *command] if isinstance(command, list)
                              else f"taskset -c {cores} sh -c \"{command}\"", environment)
                             for name, command, environment in tools]
                title = f"{kind}.pcx to PNG, 4096 x 4096" + ("" if cores == "all" else f", taskset -c {cores}")
                print_job(title, run_job(title, tools, output, False, args.runs, None))
    if "colour" in jobs:
        for width, height in reversed(SIZES):
            for kind in TRUE_COLOUR:
                for extension in (".png", ".jpg"):
                    source = os.path.join(pictures, f"{kind}-{width}{extension}")
                    output = os.path.join(out, f"{kind}-{width}{extension[1:]}.pcx")
                    tools = chosen(single_tools(source, output, True, native, windows))
                    title = f"{kind} {extension[1:].upper()} to PCX, {width} x {height}"
                    print_job(title, run_job(title, tools, output, False, args.runs, source))
    if "batch" in jobs:
        for to_pcx in (False, True):
            source = os.path.join(pictures, "batch-png" if to_pcx else "batch-pcx")
            target = os.path.join(out, "batch")
            title = f"{BATCH} photos of 1024 x 768, " + ("PNG to PCX" if to_pcx else "PCX to PNG")
            tools = chosen(batch_tools(source, target, to_pcx, native, windows))
            print_job(title, run_job(title, tools, target, True, args.runs, None))


if __name__ == "__main__":
    main()

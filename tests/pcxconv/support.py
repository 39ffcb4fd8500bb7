"""Runs pcxconv as a user does and makes pictures for it with Pillow.

The tool's path comes in the environment variable PCXCONV; its plug-ins lie next
to it. PCXCONV_RUNNER names a program that starts it when it cannot start by
itself: cmake/wine-run.sh for pcxconv.exe, which is then handed Windows paths
(Z: is the root of the Unix tree in a Wine prefix), and whose printed paths are
turned back into Unix ones for the tests to compare.
"""
import os
import pty
import random
import re
import subprocess
import tempfile
import unittest

from PIL import Image

PCXCONV = os.environ["PCXCONV"]
RUNNER = os.environ.get("PCXCONV_RUNNER")
UNDER_WINE = bool(RUNNER)
# The steps, in nanoseconds, in which the tool sets a file's time: Windows keeps
# 100 ns.
TIME_STEP = 100 if UNDER_WINE else 1
# How long the suite's wineserver outlives the last Wine program, in seconds.
WINESERVER_LINGER = 30


def tool_path(path):
    """`path` as the tool takes it."""
    return "Z:" + path.replace("/", "\\") if UNDER_WINE and path.startswith("/") else path


def from_tool(text):
    """The tool's output with line ends and, under Wine, its paths in Unix form; a lone \\r stays."""
    text = text.replace("\r\n", "\n")
    return re.sub(r"Z:(\\[^\s:]*)", lambda m: m.group(1).replace("\\", "/"), text) if UNDER_WINE else text


def command(*args, program=PCXCONV):
    """The command line that starts `program` (pcxconv or a copy of it) with `args`."""
    return [*([RUNNER] if RUNNER else []), program, *(tool_path(str(arg)) for arg in args)]


def run(*args, env=None, program=PCXCONV, preexec_fn=None, launcher=()):
    """pcxconv with `args`, started by `launcher` (a command that runs the rest of its
    command line) where one is given; returns the finished process with its text output."""
    full_env = dict(os.environ)
    full_env.pop("PCXCONV_PLUGINS", None)
    full_env.update(env or {})
    return as_text(subprocess.run([*launcher, *command(*args, program=program)], capture_output=True, env=full_env,
                                  timeout=120, preexec_fn=preexec_fn))


def as_text(process):
    """A finished process whose output was captured as bytes, with that output through from_tool."""
    return subprocess.CompletedProcess(process.args, process.returncode, from_tool(process.stdout.decode()),
                                       from_tool(process.stderr.decode()))


def run_on_terminal(*args):
    """pcxconv with `args` and standard error on a terminal; returns the exit status and what the terminal showed."""
    controller, terminal = pty.openpty()
    process = subprocess.run(command(*args), stderr=terminal, stdout=subprocess.DEVNULL, timeout=60)
    os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # the terminal's other side is closed
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    # Wine's console puts cursor control sequences between the characters, and
    # moves the cursor over spaces instead of writing them.
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), shown.decode())
    return process.returncode, from_tool(re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text))


def keep_wineserver():
    """Starts a wineserver for the suite's prefix (WINEPREFIX, set by the caller).

    The first Wine program that a server sees starts Wine's own background
    programs, which inherit that program's output pipes and live as long as the
    server: a captured run would wait for them. So the server comes first, with
    no pipes of ours, and a demo run with none starts those programs; every run
    after it finds them. All of them end WINESERVER_LINGER seconds after the
    suite's last program; they are not killed, since the programs of another
    suite may be using them. Where a server runs already, that one serves.
    """
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "timeout": 300}
    if not os.path.isdir(os.environ["WINEPREFIX"]):
        subprocess.run(command("--version"), **quiet)  # makes the prefix
        subprocess.run(["wineserver", "-w"], **quiet)
    subprocess.run(["wineserver", f"-p{WINESERVER_LINGER}"], **quiet)
    with tempfile.TemporaryDirectory(prefix="pcxconv-wine-") as folder:
        subprocess.run(command("demo", "-o", folder), **quiet)


if UNDER_WINE:
    keep_wineserver()


def random_palette_picture(width, height, seed):
    """A palette picture with every index and a random palette: nothing in it compresses."""
    rng = random.Random(seed)
    picture = Image.new("P", (width, height))
    picture.putpalette([rng.randrange(256) for _ in range(768)])
    picture.putdata([rng.randrange(256) for _ in range(width * height)])
    return picture


def true_colour_picture(width, height):
    """Smooth red, green and blue ramps: far more than 256 colours."""
    picture = Image.new("RGB", (width, height))
    picture.putdata([(x * 255 // (width - 1), y * 255 // (height - 1), (x + y) * 255 // (width + height - 2))
                     for y in range(height) for x in range(width)])
    return picture


def pixels(path):
    with Image.open(path) as picture:
        return picture.mode, picture.size, list(picture.getdata()), picture.getpalette()


def mean_colour_error(a, b):
    """Mean absolute difference per channel between two pictures as RGB."""
    with Image.open(a) as first, Image.open(b) as second:
        one, two = list(first.convert("RGB").getdata()), list(second.convert("RGB").getdata())
    return sum(abs(p - q) for x, y in zip(one, two) for p, q in zip(x, y)) / (3 * len(one))


class ToolTest(unittest.TestCase):
    """A test with a fresh folder of its own in self.dir."""

    def setUp(self):
        self._folder = tempfile.TemporaryDirectory(prefix="pcxconv-test-")
        self.dir = self._folder.name

    def tearDown(self):
        self._folder.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def assertRan(self, result, status=0):
        self.assertEqual(result.returncode, status, f"have status {result.returncode}, want {status}\n"
                                                    f"stdout: {result.stdout}\nstderr: {result.stderr}")

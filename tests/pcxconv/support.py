"""Runs pcxconv as a user does and makes pictures for it with Pillow.

The tool's path comes in the environment variable PCXCONV; its plug-ins lie next
to it.
"""
import os
import random
import subprocess
import tempfile
import unittest

from PIL import Image

PCXCONV = os.environ["PCXCONV"]


def run(*args, env=None, cwd=None):
    """pcxconv with `args`; returns the finished process with its text output."""
    full_env = dict(os.environ)
    full_env.pop("PCXCONV_PLUGINS", None)
    full_env.update(env or {})
    return subprocess.run([PCXCONV, *map(str, args)], capture_output=True, text=True, env=full_env, cwd=cwd,
                          timeout=120)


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

"""pcxconv.exe under Wine against the native pcxconv, on the same inputs: the
pictures of every kind and variant that the readers take apart (the fuzz target's
seeds), true-colour pictures that are reduced to 256 colours, with and without
dithering, and PCX files to PNG and BMP. Both builds read, reduce and write with
the same libraries, so every output must be the same bytes, and every refusal the
same words.

Runs with pcxconv.exe; the native tool is NATIVE_PCXCONV (the native preset's, by
default), which must be built.
"""
import os
import shutil
import subprocess
import unittest

from support import UNDER_WINE, ToolTest, random_palette_picture, run

SEEDS = os.path.join(os.path.dirname(__file__), "..", "..", "fuzz", "make_picture_seeds.sh")
NATIVE = os.environ.get("NATIVE_PCXCONV", "")


def magick(*args):
    subprocess.run(["convert", *map(str, args)], check=True, capture_output=True)


@unittest.skipUnless(UNDER_WINE and os.path.isfile(NATIVE), "pcxconv.exe against a native build of the same commit")
class SameOutputsTest(ToolTest):
    maxDiff = None

    def make_inputs(self, folder):
        os.mkdir(folder)
        subprocess.run(["sh", SEEDS, "read_picture", folder], check=True, capture_output=True)
        # Not a picture: refused by what each build reads, which only pcxconv.exe
        # extends with the system's codecs.
        os.remove(os.path.join(folder, "text"))
        # Pictures of many colours, which both reduce to 256.
        magick("-size", "400x300", "radial-gradient:orange-navy", os.path.join(folder, "radial.png"))
        magick("-size", "320x240", "-seed", "7", "plasma:green-purple", os.path.join(folder, "plasma.png"))
        magick("-size", "320x240", "-seed", "8", "plasma:", "-quality", "85", os.path.join(folder, "plasma.jpg"))
        magick("-size", "256x192", "-seed", "9", "plasma:", "-depth", "16", os.path.join(folder, "plasma16.tif"))
        for seed in range(3):
            random_palette_picture(37 + seed, 23, seed=seed).save(os.path.join(folder, f"palette{seed}.pcx"))

    def convert_all(self, native, inputs, out, *args):
        """Each input through one build into `out`: the status and what it said, of each."""
        os.mkdir(out)
        results = {}
        for name in sorted(os.listdir(inputs)):
            arguments = [*args, "-o", out, os.path.join(inputs, name)]
            if native:
                result = subprocess.run([NATIVE, *arguments], capture_output=True, text=True, timeout=120)
            else:
                result = run(*arguments)
            results[name] = (result.returncode, result.stderr.replace(inputs, "IN").replace(out, "OUT"))
        return results

    def test_every_output_the_same_bytes(self):
        inputs = self.path("in")
        self.make_inputs(inputs)
        for args in ([], ["--dither"]):
            with self.subTest(args=args):
                native = self.path("native" + "".join(args))
                windows = self.path("windows" + "".join(args))
                native_results = self.convert_all(True, inputs, native, *args)
                windows_results = self.convert_all(False, inputs, windows, *args)
                self.assertEqual(windows_results, native_results)
                self.assertEqual(sorted(os.listdir(windows)), sorted(os.listdir(native)))
                converted = [name for name, (status, _) in native_results.items() if status == 0]
                self.assertEqual(len(os.listdir(native)), len(converted))
                self.assertGreater(len(converted), len(native_results) / 2)
                for name in os.listdir(native):
                    with open(os.path.join(native, name), "rb") as one, open(os.path.join(windows, name), "rb") as other:
                        self.assertTrue(one.read() == other.read(), f"{name} differs between the builds")
                shutil.rmtree(native)
                shutil.rmtree(windows)


if __name__ == "__main__":
    unittest.main(verbosity=2)

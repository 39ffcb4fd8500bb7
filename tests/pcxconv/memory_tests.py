"""Batches that fit in memory: jobs start as memory allows, and one that fails
for memory all the same is tried again alone."""
import os
import resource
import shutil
import unittest

from PIL import Image

from support import UNDER_WINE, ToolTest, pixels, run

SANITIZED = bool(os.environ.get("PCXCONV_SANITIZED"))
# Room for one conversion of a 3000 x 3000 picture beside the tool itself, not
# for four, nor for one of 9000 x 9000.
LIMIT = 300 << 20


def gradient_photo(width, height):
    """True colour with some 65,000 colours, as quick to make and to compress as a picture of that size gets."""
    ramp = Image.linear_gradient("L").resize((width, height))
    return Image.merge("RGB", (ramp, ramp.rotate(90).resize((width, height)), ramp.transpose(Image.FLIP_LEFT_RIGHT)))


class MemoryTest(ToolTest):
    def copies(self, picture, count):
        source = self.path("src")
        os.mkdir(source)
        first = os.path.join(source, "photo00.png")
        picture.save(first, compress_level=1)
        for i in range(1, count):
            shutil.copy(first, os.path.join(source, f"photo{i:02}.png"))
        return source

    @unittest.skipUnless(UNDER_WINE, "the 2 or 4 GB of a 32-bit process")
    def test_forty_large_photos_at_the_default_jobs(self):
        source = self.copies(gradient_photo(3000, 3000), 40)
        out = self.path("out")
        result = run("-o", out, source)
        self.assertRan(result)
        self.assertIn("40 converted, 0 failed", result.stdout)
        self.assertEqual(len(os.listdir(out)), 40)
        self.assertEqual(pixels(os.path.join(out, "photo39.pcx"))[:2], ("P", (3000, 3000)))

    @unittest.skipIf(UNDER_WINE or SANITIZED, "a limit on the address space of the native tool")
    def test_a_job_short_of_memory_is_tried_again_alone(self):
        source = self.copies(gradient_photo(3000, 3000), 4)
        gradient_photo(9000, 9000).save(os.path.join(source, "huge.png"), compress_level=1)
        out = self.path("out")

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))

        # libimagequant's OpenMP threads would each take address space too, and
        # libgomp ends the process when it cannot make one.
        result = run("-v", "-j", 4, "-o", out, source, preexec_fn=limited, env={"OMP_NUM_THREADS": "1"})
        self.assertRan(result, 1)
        self.assertIn("4 converted, 1 failed", result.stdout)
        self.assertRegex(result.stderr, r"photo0\d\.png: not enough memory beside the other conversions; it is tried "
                                        r"again alone at the end")
        self.assertIn(f"pcxconv: not enough memory for {source}/huge.png (9000 x 9000): try -j 1", result.stderr)
        self.assertEqual(sorted(os.listdir(out)), [f"photo{i:02}.pcx" for i in range(4)])


if __name__ == "__main__":
    unittest.main(verbosity=2)

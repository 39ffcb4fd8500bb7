"""Batches that fit in memory: jobs start as memory allows, and one that fails
for memory all the same is tried again alone."""
import os
import resource
import shutil
import unittest

from PIL import Image

from support import UNDER_WINE, ToolTest, pixels, run

SANITIZED = bool(os.environ.get("PCXCONV_SANITIZED"))
# Room for a conversion of a 5000 x 5000 picture beside the tool itself, not for
# four at once, nor for one of 10000 x 10000.
LIMIT = 150 << 20
# An allocator that hands big blocks back as soon as they are freed, from one heap
# for all threads, so that what fits under the limit depends on the pictures alone;
# and libimagequant's OpenMP, which would start threads of its own, on one.
SETTLED_ALLOCATOR = {"MALLOC_ARENA_MAX": "1", "MALLOC_MMAP_THRESHOLD_": str(1 << 20), "OMP_NUM_THREADS": "1"}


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
        source = self.path("src")
        os.mkdir(source)
        Image.linear_gradient("L").resize((10000, 10000)).save(os.path.join(source, "huge.pcx"))
        scan = Image.linear_gradient("L").resize((5000, 5000))
        for i in range(4):
            scan.save(os.path.join(source, f"scan{i}.pcx"))
        out = self.path("out")

        def limited():
            resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))

        result = run("-v", "-j", 4, "-o", out, source, preexec_fn=limited, env=SETTLED_ALLOCATOR)
        self.assertRan(result, 1)
        self.assertIn("4 converted, 1 failed", result.stdout)
        self.assertRegex(result.stderr, r"scan\d\.pcx: not enough memory beside the other conversions; it is tried "
                                        r"again alone at the end")
        self.assertIn(f"pcxconv: not enough memory for {source}/huge.pcx (10000 x 10000): try -j 1", result.stderr)
        self.assertEqual(sorted(os.listdir(out)), [f"scan{i}.png" for i in range(4)])
        self.assertEqual(pixels(os.path.join(out, "scan3.png"))[2], pixels(os.path.join(source, "scan3.pcx"))[2])


if __name__ == "__main__":
    unittest.main(verbosity=2)

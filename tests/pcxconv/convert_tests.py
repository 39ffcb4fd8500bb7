"""Single conversions both ways, checked with Pillow."""
import os
import unittest

from PIL import Image, ImageChops, ImageStat

from support import (TIME_STEP, ToolTest, mean_colour_error, pixels, random_palette_picture, run,
                     true_colour_picture)


class DecodeTest(ToolTest):
    def test_pcx_to_png_and_bmp_keeps_indices_and_palette(self):
        # Odd widths: Pillow pads its scan lines to an even BytesPerLine.
        for width, height in [(37, 23), (1, 1), (64, 3)]:
            with self.subTest(size=(width, height)):
                source = self.path(f"in{width}.pcx")
                random_palette_picture(width, height, seed=width).save(source)
                for extension in ("png", "bmp"):
                    output = self.path(f"out{width}.{extension}")
                    self.assertRan(run(source, output))
                    self.assertEqual(pixels(output)[:3], pixels(source)[:3])
                    self.assertEqual(pixels(output)[3][:768], pixels(source)[3][:768])

    def test_refused_pcx_names_the_file_and_reason(self):
        source = self.path("planes2.pcx")
        random_palette_picture(8, 8, seed=1).save(source)
        with open(source, "r+b") as file:
            file.seek(65)
            file.write(b"\x02")
        result = run(source, self.path("planes2.png"))
        self.assertRan(result, 1)
        self.assertIn(f"{source}: PCX: a kind of PCX file that pcxconv does not read", result.stderr)
        self.assertIn("0 converted, 1 failed", result.stdout)
        self.assertFalse(os.path.exists(self.path("planes2.png")))


class EncodeTest(ToolTest):
    def test_palette_pictures_round_trip_exactly(self):
        for extension in ("png", "bmp"):
            with self.subTest(source=extension):
                source = self.path(f"p.{extension}")
                random_palette_picture(29, 17, seed=7).save(source)
                first, back, second = self.path(f"p-{extension}.pcx"), self.path(f"back-{extension}.png"), \
                    self.path(f"again-{extension}.pcx")
                self.assertRan(run(source, first))
                self.assertEqual(pixels(first)[:3], pixels(source)[:3])
                self.assertEqual(pixels(first)[3][:768], pixels(source)[3][:768])
                self.assertRan(run(first, back))
                self.assertRan(run(back, second))
                with open(first, "rb") as a, open(second, "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_palette_pngs_of_fewer_bits_keep_indices_and_palette(self):
        for bits in (1, 2, 4):
            with self.subTest(bits=bits):
                picture = random_palette_picture(13, 5, seed=bits)
                picture.putdata([i % (1 << bits) for i in range(13 * 5)])
                source, output = self.path(f"p{bits}.png"), self.path(f"p{bits}.pcx")
                picture.save(source, bits=bits)
                self.assertRan(run(source, output))
                self.assertEqual(pixels(output)[2], list(picture.getdata()))
                self.assertEqual(pixels(output)[3][:3 << bits], picture.getpalette()[:3 << bits])

    def test_few_colours_and_grey_become_an_exact_palette(self):
        grey = Image.linear_gradient("L").resize((40, 256))
        # 16-bit levels that are 8-bit ones exactly (257 x level).
        grey16 = Image.new("I;16", grey.size)
        grey16.putdata([257 * level for level in grey.getdata()])
        few = random_palette_picture(30, 20, seed=3).convert("RGB")
        cases = [("grey.png", grey, grey), ("grey16.png", grey16, grey), ("grey-alpha.png", grey.convert("LA"), grey),
                 ("black-white.png", grey.convert("1"), grey.convert("1")), ("few.png", few, few),
                 ("few.bmp", few, few), ("few-alpha.png", few.convert("RGBA"), few)]
        for name, saved, want in cases:
            with self.subTest(source=name):
                source = self.path(name)
                saved.save(source)
                output = self.path(name + ".pcx")
                self.assertRan(run(source, output))
                with Image.open(output) as have:
                    self.assertIn(have.mode, ("P", "L"), "Pillow reads a PCX file of grey entries as L")
                    self.assertEqual(list(have.convert("RGB").getdata()), list(want.convert("RGB").getdata()))

    def reduce_both_ways(self):
        source = self.path("rgb.png")
        true_colour_picture(120, 90).save(source)
        plain, dithered = self.path("plain.pcx"), self.path("dithered.pcx")
        self.assertRan(run(source, plain))
        self.assertRan(run("--dither", source, dithered))
        return source, plain, dithered

    def test_true_colour_is_reduced_close_to_the_original(self):
        source, plain, dithered = self.reduce_both_ways()
        for output in (plain, dithered):
            mode, size, _, _ = pixels(output)
            self.assertEqual((mode, size), ("P", (120, 90)))
            self.assertLess(mean_colour_error(source, output), 5.0)

    def test_dithering_changes_the_indices(self):
        _, plain, dithered = self.reduce_both_ways()
        self.assertTrue(pixels(plain)[2] != pixels(dithered)[2], "dithering changes the indices")

    def test_a_picture_of_over_4_mpixels_is_reduced(self):
        # libimagequant converts the rows of such a picture as it goes, through a
        # buffer that it once took again at every pass and lost; the sanitize build
        # fails the run on such a leak.
        width, height = 4097, 1024
        ramp = Image.linear_gradient("L")
        source, output = self.path("wide.png"), self.path("wide.pcx")
        Image.merge("RGB", [ramp.resize((width, height)), ramp.rotate(90).resize((width, height)),
                            Image.radial_gradient("L").resize((width, height))]).save(source, compress_level=1)
        self.assertRan(run(source, output))
        with Image.open(source) as want, Image.open(output) as have:
            self.assertEqual((have.mode, have.size), ("P", (width, height)))
            error = ImageStat.Stat(ImageChops.difference(want, have.convert("RGB"))).mean
        self.assertLess(max(error), 5.0)

    def test_true_colour_bmp_and_rgba_png_are_read(self):
        picture = true_colour_picture(33, 21)
        for name, saved in [("rgb.bmp", picture), ("rgba.png", picture.convert("RGBA"))]:
            with self.subTest(source=name):
                source = self.path(name)
                saved.save(source)
                output = self.path(name + ".pcx")
                self.assertRan(run(source, output))
                self.assertLess(mean_colour_error(source, output), 5.0)


class SafetyTest(ToolTest):
    def test_an_output_not_made_from_its_input_is_kept_unless_forced(self):
        source, output = self.path("a.pcx"), self.path("a.png")
        random_palette_picture(10, 10, seed=2).save(source)
        with open(output, "wb") as file:
            file.write(b"keep me")
        os.utime(source, (0, 0))  # the output is the newer
        result = run(source, output)
        self.assertRan(result, 1)
        self.assertIn("0 converted, 1 failed, 0 up to date, 0 skipped", result.stdout)
        self.assertIn(f"{source}: {output} is newer than it and was not made from it: it is left alone", result.stderr)
        self.assertEqual(run("-q", source, output).stderr, result.stderr)
        with open(output, "rb") as file:
            self.assertEqual(file.read(), b"keep me")
        # Replaced, it takes its input's time, and is up to date from then on.
        self.assertRan(run("--force", source, output))
        self.assertEqual(pixels(output)[2], pixels(source)[2])
        self.assertEqual(os.stat(output).st_mtime_ns // TIME_STEP, os.stat(source).st_mtime_ns // TIME_STEP)
        self.assertIn("0 converted, 0 failed, 1 up to date, 0 skipped", run(source, output).stdout)

    def test_never_writes_over_the_input(self):
        source = self.path("a.bmp")
        random_palette_picture(10, 10, seed=2).save(source)
        link = self.path("link.pcx")
        os.link(source, link)
        result = run("--force", source, link)
        self.assertRan(result, 1)
        self.assertIn(f"{source}: its output {link} is this very file", result.stderr)
        self.assertEqual(pixels(source)[2], pixels(link)[2])

    def test_unsupported_pairs_and_unreadable_files_are_reported(self):
        for name in ("notes.bmp", "notes.png"):
            with open(self.path(name), "w") as file:
                file.write("not a picture")
        random_palette_picture(30, 20, seed=3).save(self.path("whole.png"))
        with open(self.path("whole.png"), "rb") as whole, open(self.path("cut.png"), "wb") as cut:
            cut.write(whole.read()[:100])
        cases = [
            ((self.path("missing.pcx"), self.path("b.png")), "missing.pcx: cannot open it: no such file or folder"),
            ((self.path("notes.bmp"), self.path("d.pcx")), "notes.bmp: not a BMP file"),
            ((self.path("notes.png"), self.path("d.pcx")), "notes.png: not a PNG file"),
            ((self.path("cut.png"), self.path("d.pcx")), "cut.png: PNG"),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertRan(result, 1)
                self.assertIn(want, result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)

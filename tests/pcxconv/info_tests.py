"""`pcxconv info` on a good file and on files patched into every kind of refusal."""
import unittest

from support import ToolTest, random_palette_picture, run

WIDTH, HEIGHT = 37, 23


def patched(data, offset, value):
    return data[:offset] + value + data[offset + len(value):]


class InfoTest(ToolTest):
    def setUp(self):
        super().setUp()
        self.good = self.path("good.pcx")
        random_palette_picture(WIDTH, HEIGHT, seed=5).save(self.good)
        with open(self.good, "rb") as file:
            self.data = file.read()

    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def saved_by_pillow(self, picture):
        path = self.path("pillow.pcx")
        picture.save(path)
        with open(path, "rb") as file:
            return file.read()

    def test_good_file_shows_fields_and_sizes(self):
        result = run("info", self.good)
        self.assertRan(result)
        for want in ["Manufacturer 10  Version 5  Encoding 1  BitsPerPixel 8",
                     f"Xmin 0  Ymin 0  Xmax {WIDTH - 1}  Ymax {HEIGHT - 1}",
                     "NPlanes 1  BytesPerLine 38",
                     "a 256-colour PCX file: 1 plane of 8 bits, palette after the image data",
                     f"picture {WIDTH} x {HEIGHT}, scan lines of 38 bytes",
                     f"file {len(self.data)} bytes, image data {len(self.data) - 128 - 769} bytes from offset 128",
                     "picload: accepts it"]:
            self.assertIn(want, result.stdout)
        self.assertNotIn("pcxconv:", result.stdout, "no word on converting a file that picload takes")

    def test_the_size_spans_xmin_to_xmax_and_ymin_to_ymax(self):
        moved = patched(patched(self.data, 4, b"\x01\x00\x02\x00"), 8, bytes([WIDTH, 0, HEIGHT + 1, 0]))
        result = run("info", self.write("moved.pcx", moved))
        self.assertIn(f"Xmin 1  Ymin 2  Xmax {WIDTH}  Ymax {HEIGHT + 1}", result.stdout)
        self.assertIn(f"picture {WIDTH} x {HEIGHT}, scan lines", result.stdout)

    def test_refused_files_say_why_and_whether_pcxconv_converts_them(self):
        d = self.data
        converts = "converts it: pcxconv {} NEW.pcx makes one that picload reads"
        with_palette = ("converts it with the palette of another file, as it is an 8-bit picture whose palette is "
                        "not in the file: pcxconv --palette FILE {} NEW.pcx makes one that picload reads")
        neither = "cannot read it either: "
        cases = [
            ("empty", b"", "the file is empty", neither + "an empty file"),
            ("short header", d[:50], "the header is cut short: 50 of 128 bytes", neither + "PCX: the file is cut short"),
            ("manufacturer", patched(d, 0, b"\x0b"), "not a PCX file: it starts with the byte 11",
             neither + "not a PCX file, nor a picture of any other kind that pcxconv reads"),
            ("version", patched(d, 1, b"\x03"), "other version: Version 3", converts),
            ("encoding", patched(d, 2, b"\x00"), "other encoding: Encoding 0", None),
            ("bit depth", patched(d, 3, b"\x05"), "other bit depth: BitsPerPixel 5",
             neither + "not a PCX file, nor a picture of any other kind that pcxconv reads"),
            ("origin", patched(d, 4, b"\x01\x00"), "the picture does not start at 0,0: Xmin 1, Ymin 0", converts),
            ("short lines", patched(d, 66, b"\x10\x00"), "scan lines of 16 bytes (NPlanes x BytesPerLine) are "
                                                         "shorter than the width of 37 pixels",
             neither + "PCX: the file is damaged"),
            ("planes", patched(d, 65, b"\x02"), "NPlanes 2: picload reads pictures of one plane only",
             neither + "PCX: a kind of PCX file that pcxconv does not read"),
            ("data cut", d[:300], "the image data is cut short", neither + "PCX: the file is cut short"),
            ("no marker", patched(d, len(d) - 769, b"\x0b"), "no palette after the image data: byte 11", with_palette),
            ("ends at data", d[:-769], "no palette after the image data: the file ends", with_palette),
            ("palette cut", d[:-10], "the palette is cut short: 758 of 768 bytes", neither + "PCX: the file is cut short"),
        ]
        for name, data, want, conversion in cases:
            with self.subTest(case=name):
                path = self.write(name.replace(" ", "_") + ".pcx", data)
                result = run("info", path)
                self.assertRan(result, 1)
                self.assertIn(f"picload: refuses it: {want}", result.stdout)
                if conversion:
                    self.assertIn(f"  pcxconv: {conversion.format(path)}\n", result.stdout)

    def test_other_kinds_are_named(self):
        """Before any other check fails: these files also have other versions, or scan lines too long for the data."""
        d = self.data
        colour = random_palette_picture(WIDTH, HEIGHT, seed=5).convert("RGB")
        one_bit = patched(d, 3, b"\x01")
        cases = [
            ("24-bit", patched(d, 65, b"\x03"), "a 24-bit", "3 planes of 8 bits", "true colour"),
            ("32-bit", patched(d, 65, b"\x04"), "a 32-bit", "4 planes of 8 bits", "true colour with alpha"),
            ("24-bit packed", patched(d, 3, b"\x18"), "a 24-bit", "1 plane of 24 bits", "true colour, packed"),
            ("monochrome", patched(one_bit, 1, b"\x02"), "a monochrome", "1 plane of 1 bit", "two colours"),
            ("cga", patched(d, 3, b"\x02"), "a 4-colour", "1 plane of 2 bits", "CGA, packed"),
            ("ega4", patched(one_bit, 65, b"\x02"), "a 4-colour", "2 planes of 1 bit", "palette in the header"),
            ("ega8", patched(one_bit, 65, b"\x03"), "an 8-colour", "3 planes of 1 bit", "EGA, palette in the header"),
            ("ega", patched(one_bit, 65, b"\x04"), "a 16-colour", "4 planes of 1 bit",
             "EGA/VGA, palette in the header"),
            ("packed16", patched(d, 3, b"\x04"), "a 16-colour", "1 plane of 4 bits", "packed, palette in the header"),
            ("pillow rgb", self.saved_by_pillow(colour), "a 24-bit", "3 planes of 8 bits", "true colour"),
            ("pillow 1-bit", self.saved_by_pillow(colour.convert("1")), "a monochrome", "1 plane of 1 bit",
             "two colours"),
        ]
        for name, data, kind, planes, colours in cases:
            with self.subTest(case=name):
                result = run("info", self.write(name.replace(" ", "_") + ".pcx", data))
                self.assertRan(result, 1)
                self.assertIn(f"  {kind} PCX file: {planes}, {colours}\n", result.stdout)
                self.assertIn(f"picload: refuses it: {kind} PCX file ({planes}); picload reads 256-colour ones only",
                              result.stdout)

    def test_no_common_kind(self):
        result = run("info", self.write("planes2.pcx", patched(self.data, 65, b"\x02")))
        self.assertIn("  no common kind of PCX file: 2 planes of 8 bits\n", result.stdout)

    def test_several_files_and_an_unreadable_one(self):
        bad = self.write("bad.pcx", patched(self.data, 1, b"\x02"))
        result = run("info", self.good, self.path("missing.pcx"), bad)
        self.assertRan(result, 1)
        self.assertEqual(result.stdout.count("picload:"), 2)
        self.assertIn("missing.pcx: cannot open it", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)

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
                     "NPlanes 1  BytesPerLine 38", "256-colour PCX: 1 plane of 8 bits",
                     f"picture {WIDTH} x {HEIGHT}, scan lines of 38 bytes",
                     f"file {len(self.data)} bytes, image data {len(self.data) - 128 - 769} bytes from offset 128",
                     "picload: accepts it"]:
            self.assertIn(want, result.stdout)

    def test_the_size_spans_xmin_to_xmax_and_ymin_to_ymax(self):
        moved = patched(patched(self.data, 4, b"\x01\x00\x02\x00"), 8, bytes([WIDTH, 0, HEIGHT + 1, 0]))
        result = run("info", self.write("moved.pcx", moved))
        self.assertIn(f"Xmin 1  Ymin 2  Xmax {WIDTH}  Ymax {HEIGHT + 1}", result.stdout)
        self.assertIn(f"picture {WIDTH} x {HEIGHT}, scan lines", result.stdout)

    def test_refused_files_say_why(self):
        d = self.data
        cases = [
            ("empty", b"", "the file is empty"),
            ("short header", d[:50], "the header is cut short: 50 of 128 bytes"),
            ("manufacturer", patched(d, 0, b"\x0b"), "not a PCX file: it starts with the byte 11"),
            ("version", patched(d, 1, b"\x03"), "other version: Version 3"),
            ("encoding", patched(d, 2, b"\x00"), "other encoding: Encoding 0"),
            ("bit depth", patched(d, 3, b"\x05"), "other bit depth: BitsPerPixel 5"),
            ("origin", patched(d, 4, b"\x01\x00"), "the picture does not start at 0,0: Xmin 1, Ymin 0"),
            ("short lines", patched(d, 66, b"\x10\x00"), "scan lines of 16 bytes (NPlanes x BytesPerLine) are "
                                                         "shorter than the width of 37 pixels"),
            ("planes", patched(d, 65, b"\x02"), "NPlanes 2: picload reads pictures of one plane only"),
            ("data cut", d[:300], "the image data is cut short"),
            ("no marker", patched(d, len(d) - 769, b"\x0b"), "no palette after the image data: byte 11"),
            ("ends at data", d[:-769], "no palette after the image data: the file ends"),
            ("palette cut", d[:-10], "the palette is cut short: 758 of 768 bytes"),
        ]
        for name, data, want in cases:
            with self.subTest(case=name):
                path = self.write(name.replace(" ", "_") + ".pcx", data)
                result = run("info", path)
                self.assertRan(result, 1)
                self.assertIn(f"picload: refuses it: {want}", result.stdout)

    def test_other_kinds_are_named(self):
        """Before any other check fails: these files also have other versions, or scan lines too long for the data."""
        d = self.data
        colour = random_palette_picture(WIDTH, HEIGHT, seed=5).convert("RGB")
        cases = [
            ("24-bit", patched(d, 65, b"\x03"), "24-bit true-colour", "3 planes of 8 bits"),
            ("monochrome", patched(patched(d, 3, b"\x01"), 1, b"\x02"), "monochrome", "1 plane of 1 bit"),
            ("cga", patched(d, 3, b"\x02"), "4-colour CGA", "1 plane of 2 bits"),
            ("ega", patched(patched(d, 3, b"\x01"), 65, b"\x04"), "16-colour EGA/VGA", "4 planes of 1 bit"),
            ("ega8", patched(patched(d, 3, b"\x01"), 65, b"\x03"), "8-colour EGA", "3 planes of 1 bit"),
            ("packed16", patched(d, 3, b"\x04"), "16-colour", "1 plane of 4 bits"),
            ("pillow rgb", self.saved_by_pillow(colour), "24-bit true-colour", "3 planes of 8 bits"),
            ("pillow 1-bit", self.saved_by_pillow(colour.convert("1")), "monochrome", "1 plane of 1 bit"),
        ]
        for name, data, kind, planes in cases:
            with self.subTest(case=name):
                result = run("info", self.write(name.replace(" ", "_") + ".pcx", data))
                self.assertRan(result, 1)
                self.assertIn(f"  {kind} PCX: {planes}\n", result.stdout)
                self.assertIn(f"picload: refuses it: a {kind} PCX file ({planes}); picload reads 256-colour ones only",
                              result.stdout)

    def test_several_files_and_an_unreadable_one(self):
        bad = self.write("bad.pcx", patched(self.data, 1, b"\x02"))
        result = run("info", self.good, self.path("missing.pcx"), bad)
        self.assertRan(result, 1)
        self.assertEqual(result.stdout.count("picload:"), 2)
        self.assertIn("missing.pcx: cannot open it", result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""File names that the ANSI code page of a Windows system cannot write.

pcxconv.exe takes its arguments and opens files by their UTF-16 names, and hands
the plug-ins, which take ANSI paths, only names that convert exactly. Each test
names its files beside twins that a "best fit" conversion would make of them:
β.png becomes ß.png in code page 1252, Zoë.png Zoe.png in 932, and a fullwidth
＂, ／ or ＼ a quote that splits the argument or a separator that reaches into
another folder. The right file must be converted and the twin never touched.
Under Wine the suite runs once in a Japanese locale (code page 932) and once in
another (1252); natively, where names are bytes, once.
"""
import os
import shutil
import unittest

from support import PCXCONV, UNDER_WINE, ToolTest, pixels, random_palette_picture, run, run_on_terminal, tool_path

# Outside code page 1252, 932 or both; an emoji is a surrogate pair in UTF-16.
NAMES = ["日本語", "café", "한국", "smile😀", "a＂b", "a／b", "a＼b"]
# Each name, and the one that best fit would put in its place.
TWINS = [("β", "ß"), ("Zoë", "Zoe")]
# What best fit would turn the fullwidth names into: another folder's file, and
# the argument that the quote would leave.
DECOYS = ["a/b.png", "a/b.pcx", "ab.png", "ab.pcx"]


class NamesTest(ToolTest):
    def picture(self, name, seed):
        """A palette picture of its own under `name`, saved by its extension."""
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        random_palette_picture(5 + seed, 4, seed=seed).save(path)
        return path

    def assertSamePicture(self, have, want):
        self.assertTrue(os.path.exists(have), f"{have} is missing")
        self.assertEqual(pixels(have)[1:3], pixels(want)[1:3], f"{have} is not the picture of {want}")
        self.assertEqual(pixels(have)[3][:768], pixels(want)[3][:768], f"{have} has not the palette of {want}")

    def contents(self, paths):
        result = {}
        for path in paths:
            with open(path, "rb") as file:
                result[path] = file.read()
        return result

    def files_below(self, folder):
        return sorted(os.path.relpath(os.path.join(root, name), folder)
                      for root, _, names in os.walk(folder) for name in names)

    def test_each_name_converted_both_ways(self):
        decoys = [self.picture(name, 90 + i) for i, name in enumerate(DECOYS)]
        before = self.contents(decoys)
        for seed, stem in enumerate(NAMES):
            with self.subTest(name=stem):
                png, pcx, back = self.path(f"{stem}.png"), self.path(f"{stem}.pcx"), self.path(f"{stem} back.png")
                self.picture(f"{stem}.png", seed)
                result = run(png)
                self.assertRan(result)
                self.assertIn("1 converted, 0 failed", result.stdout)
                self.assertSamePicture(pcx, png)
                self.assertRan(run(pcx, back))
                self.assertSamePicture(back, png)
        self.assertEqual(self.contents(decoys), before)
        self.assertEqual(sorted(os.listdir(self.path("a"))), ["b.pcx", "b.png"])

    def test_twins_are_never_touched(self):
        for seed, (name, twin) in enumerate(TWINS):
            for source, output in [("png", "pcx"), ("pcx", "png")]:
                with self.subTest(name=name, source=source):
                    folder = f"{name}-{source}"
                    wanted = self.picture(f"{folder}/{name}.{source}", 2 * seed)
                    # The twin as an input and as the output that best fit would write.
                    decoys = [self.picture(f"{folder}/{twin}.{kind}", 2 * seed + 1) for kind in (source, output)]
                    before = self.contents(decoys)
                    result = run(wanted)
                    self.assertRan(result)
                    self.assertIn("1 converted, 0 failed", result.stdout)
                    self.assertSamePicture(self.path(f"{folder}/{name}.{output}"), wanted)
                    self.assertEqual(self.contents(decoys), before)
                    self.assertEqual(len(os.listdir(self.path(folder))), 4)

    def test_a_folder_of_such_names_out_and_back(self):
        stems = NAMES + [name for pair in TWINS for name in pair]
        sources = {}
        for seed, stem in enumerate(stems):
            kind = "png" if seed % 2 else "pcx"
            sources[f"{stem}.{kind}"] = self.picture(f"in/{stem}.{kind}", seed)
        out, back = self.path("out 출력"), self.path("back")
        result = run("-o", out, self.path("in"))
        self.assertRan(result)
        self.assertIn(f"{len(stems)} converted, 0 failed", result.stdout)
        flipped = {"png": "pcx", "pcx": "png"}
        want = sorted(name[:-3] + flipped[name[-3:]] for name in sources)
        self.assertEqual(sorted(os.listdir(out)), want)
        self.assertRan(run("-o", back, out))
        self.assertEqual(sorted(os.listdir(back)), sorted(sources))
        for name, source in sources.items():
            self.assertSamePicture(os.path.join(back, name), source)

    @unittest.skipUnless(UNDER_WINE, "a Unix shell expands patterns before the tool starts")
    def test_patterns_match_such_names(self):
        matched = [self.picture(f"{stem}.pcx", seed) for seed, stem in enumerate(["日本語", "β", "café", "한국"])]
        result = run("-o", self.path("out"), self.path("*.pcx"))
        self.assertRan(result)
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(os.path.basename(p)[:-3] + "png" for p in matched))
        for path in matched:
            self.assertSamePicture(self.path("out/" + os.path.basename(path)[:-3] + "png"), path)

    def test_a_pattern_that_matches_nothing_stays_as_written(self):
        # Best fit would make 한*.pcx into ?*.pcx, which matches every PCX file.
        self.picture("a.pcx", 9)
        result = run(self.path("한*.pcx"))
        self.assertRan(result, 1)
        self.assertIn(self.path("한*.pcx"), result.stderr)
        self.assertEqual(os.listdir(self.dir), ["a.pcx"])

    def test_names_in_messages(self):
        for stem in NAMES:
            with self.subTest(name=stem):
                source = self.picture(f"{stem}.pcx", 3)
                result = run("info", source)
                self.assertRan(result)
                self.assertEqual(result.stdout.splitlines()[0], source)
                missing = self.path(f"{stem} gone.pcx")
                self.assertIn(f"{missing}: ", run(missing, self.path("x.png")).stderr)

    def test_names_on_a_terminal(self):
        """On a Windows console the names go out in UTF-16, which Wine shows in UTF-8.

        Wine's console holds no character beyond 16 bits: the emoji is left out.
        """
        missing = [self.path(f"{stem}.pcx") for stem in NAMES if stem != "smile😀"]
        status, text = run_on_terminal(*missing)
        self.assertEqual(status, 1)
        for path in missing:
            self.assertIn(path, text)

    def test_plugins_in_a_folder_of_such_a_name(self):
        """Beside the tool, named by --plugins, and named by PCXCONV_PLUGINS."""
        folder = self.path("道具 한국 café")
        os.mkdir(folder)
        tool = os.path.join(folder, os.path.basename(PCXCONV))
        plugins = ["picload.dll", "picsave.dll"] if UNDER_WINE else ["libpicload.so", "libpicsave.so"]
        for name in [os.path.basename(PCXCONV), *plugins]:
            shutil.copy(os.path.join(os.path.dirname(PCXCONV), name), folder)
        source = self.picture("in.png", 1)
        cases = [(tool, [], {}), (PCXCONV, ["--plugins", folder], {}),
                 (PCXCONV, [], {"PCXCONV_PLUGINS": tool_path(folder)})]
        for i, (program, options, env) in enumerate(cases):
            with self.subTest(program=program, options=options, env=env):
                output = self.path(f"out{i}.pcx")
                self.assertRan(run(*options, source, output, env=env, program=program))
                self.assertSamePicture(output, source)

    def test_paths_longer_than_the_plugins_take(self):
        """Over 260 bytes: short names stand in where they fit, copies where they do not."""
        for depth, stem in [(6, "a-folder-whose-name-is-long-enough-日本-"), (40, "abcdefghijk-")]:
            with self.subTest(depth=depth):
                folder = os.path.join(*[f"{stem}{i}" for i in range(depth)])
                sources = {name: self.picture(f"{folder}/{name}", seed)
                           for seed, name in enumerate(["café.pcx", "β.png"])}
                self.assertGreater(len(self.path(folder).encode()), 260)
                result = run("-o", self.path(f"{folder}/out"), *sources.values())
                self.assertRan(result)
                self.assertIn("2 converted, 0 failed", result.stdout)
                self.assertSamePicture(self.path(f"{folder}/out/café.png"), sources["café.pcx"])
                self.assertSamePicture(self.path(f"{folder}/out/β.pcx"), sources["β.png"])
                self.assertEqual(self.files_below(self.path(folder)),
                                 sorted(["café.pcx", "β.png", "out/café.png", "out/β.pcx"]))

if __name__ == "__main__":
    unittest.main(verbosity=2)

"""How runs go as a whole: re-runs, the two-file form, exit statuses and the
tool's own messages, folder walks past links, durable replacing writes."""
import os
import re
import shutil
import subprocess
import unittest

from support import (PCXCONV, TIME_STEP, UNDER_WINE, ToolTest, as_text, command, pixels, random_palette_picture,
                     run, true_colour_picture)

# Where a run's own writes are watched (natively, outside the sanitizers): a
# library put before the C library that logs and can fail fsync and rename.
FLUSH_FAULTS = os.environ.get("PCXCONV_FLUSH_FAULTS")


def files_below(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, _, names in os.walk(folder) for name in names)


class ReRunTest(ToolTest):
    def make_tree(self):
        top = self.path("pics")
        for name, seed in [("a.pcx", 1), ("b.png", 2), ("c.bmp", 3), ("sub/d.pcx", 4), ("with space.PNG", 5)]:
            os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
            random_palette_picture(9, 7, seed=seed).save(os.path.join(top, name),
                                                         format="png" if name.endswith("PNG") else None)
        return top

    def test_a_second_run_is_up_to_date(self):
        top = self.make_tree()
        first = run("-r", top)
        self.assertRan(first)
        self.assertIn("5 converted, 0 failed, 0 up to date, 0 skipped", first.stdout)
        after_first = files_below(top)
        self.assertEqual(after_first, ["a.pcx", "a.png", "b.pcx", "b.png", "c.bmp", "c.pcx", "sub/d.pcx",
                                       "sub/d.png", "with space.PNG", "with space.pcx"])

        # No output of the first run is an input of the second: no c.png from c.pcx.
        again = run("-r", top)
        self.assertRan(again)
        self.assertIn("0 converted, 0 failed, 5 up to date, 0 skipped", again.stdout)
        self.assertEqual(again.stderr, "")
        self.assertEqual(files_below(top), after_first)

        # Each output has its input's time: of two files of one time, the PCX file is
        # taken for the input; on Windows, "with space.PNG" and "with space.png" are one.
        spaced = ("with space.pcx", "with space.png") if UNDER_WINE else ("with space.PNG", "with space.pcx")
        listed = run("-v", "-r", top)
        self.assertEqual(sorted(line for line in listed.stderr.splitlines()),
                         sorted(f"pcxconv: skipped {top}/{source}: {top}/{output} is up to date"
                                for source, output in [("a.pcx", "a.png"), ("b.pcx", "b.png"), ("c.bmp", "c.pcx"),
                                                       ("sub/d.pcx", "sub/d.png"), spaced]))
        quiet = run("-q", "-r", top)
        self.assertRan(quiet)
        self.assertEqual((quiet.stdout, quiet.stderr), ("", ""))

        # An input newer than its output: the output is stale, and converted again.
        os.utime(os.path.join(top, "c.bmp"))
        newer = run("-r", top)
        self.assertRan(newer)
        self.assertIn("1 converted, 0 failed, 4 up to date, 0 skipped", newer.stdout)
        self.assertEqual(*(os.stat(os.path.join(top, name)).st_mtime_ns // TIME_STEP for name in ("c.pcx", "c.bmp")))
        forced = run("--force", "-r", top)
        self.assertIn("5 converted, 0 failed, 0 up to date, 0 skipped", forced.stdout)
        self.assertEqual(files_below(top), after_first)

    def test_of_a_pcx_and_a_png_file_beside_each_other_the_older_is_the_input(self):
        """The newer may be an output edited since: it is never replaced from the older without --force."""
        for older, newer in [("x.pcx", "x.png"), ("x.png", "x.pcx")]:
            with self.subTest(older=older):
                for name, seed, when in [(older, 1, 1000), (newer, 2, 2000)]:
                    random_palette_picture(8, 8, seed=seed).save(self.path(name))
                    os.utime(self.path(name), (when, when))
                kept = pixels(self.path(newer))
                result = run(self.path(older), self.path(newer), self.path("other.pcx"))
                self.assertRan(result, 1)
                self.assertIn("0 converted, 2 failed, 0 up to date, 0 skipped", result.stdout)
                self.assertIn(f"{self.path(older)}: {self.path(newer)} is newer than it and was not made from it: "
                              f"it is left alone; to convert it instead, write: pcxconv {self.path(newer)} "
                              f"{self.path(older)}; --force replaces it", result.stderr)
                self.assertIn(f"{self.path('other.pcx')}: cannot open it: no such file or folder", result.stderr)
                self.assertEqual(pixels(self.path(newer)), kept)
                forced = run("--force", self.dir)
                self.assertIn("1 converted, 0 failed, 0 up to date", forced.stdout)
                self.assertEqual(pixels(self.path(newer))[2], pixels(self.path(older))[2])

    def test_temporary_files_left_by_a_killed_run_are_named(self):
        source = self.path("a.pcx")
        random_palette_picture(8, 8, seed=1).save(source)
        out = self.path("out")
        os.mkdir(out)
        # Temporary files of picsave's and pcxconv's writes, and the stand-ins that
        # picsave writes for pcxconv, all of one form; and names that are not of it.
        left = [os.path.join(out, name) for name in ("~pcx0000abcd0.tmp", "~pcx00001f2ef.tmp", "~pcx000000013.tmp",
                                                     "~pcx00001f2e3.tmp")]
        others = ["~pcx0000abcdg.tmp", "~pcx0000abcd.tmp", "~pcx0000abcd00.tmp", "a.png.~0000abcd0.tmp", "~pcx.tmp",
                  "pcx0000abcd0.tmp"]
        for path in left + [os.path.join(out, name) for name in others]:
            with open(path, "wb") as file:
                file.write(b"half a picture")
        result = run("-o", out, source)
        self.assertRan(result)
        self.assertIn("4 temporary files left by an earlier run that was cut short", result.stdout)
        self.assertEqual([line.strip() for line in result.stdout.splitlines()[-4:]], sorted(left))


class TwoFileFormTest(ToolTest):
    def setUp(self):
        super().setUp()
        for name, seed in [("g.pcx", 1), ("one.png", 2), ("two.png", 3)]:
            random_palette_picture(8, 8, seed=seed).save(self.path(name))
        os.mkdir(self.path("folder"))
        self.before = files_below(self.dir)

    def test_in_out_writes_out_and_nothing_else(self):
        for source, output in [("g.pcx", "named.png"), ("g.pcx", "named.bmp"), ("one.png", "named.pcx")]:
            with self.subTest(output=output):
                result = run(self.path(source), self.path(output))
                self.assertRan(result)
                self.assertEqual(files_below(self.dir), sorted(self.before + [output]))
                self.assertEqual(pixels(self.path(output))[2], pixels(self.path(source))[2])
                os.remove(self.path(output))

    def test_ambiguous_forms_are_refused_with_how_to_write_them(self):
        cases = [
            (["one.png", "o.png"], f"there is no {self.path('o.png')} to convert",
             f"write: pcxconv {self.path('one.png')} {self.path('o.pcx')}"),
            (["g.pcx", "named.png", "-o", "dir"], "with -o every file named is an input",
             f"write: pcxconv {self.path('g.pcx')} {self.path('dir/named.png')}"),
            (["g.pcx", "folder"], f"{self.path('folder')} is a folder",
             f"write: pcxconv -o {self.path('folder')} {self.path('g.pcx')}"),
        ]
        for args, why, how in cases:
            with self.subTest(args=args):
                result = run(*(arg if arg.startswith("-") else self.path(arg) for arg in args))
                self.assertRan(result, 2)
                self.assertIn(why, result.stderr)
                self.assertIn(how, result.stderr)
                self.assertEqual(files_below(self.dir), self.before)

    def test_two_files_of_one_side_are_each_converted(self):
        result = run(self.path("one.png"), self.path("two.png"))
        self.assertRan(result)
        self.assertIn("2 converted", result.stdout)
        self.assertEqual(files_below(self.dir), sorted(self.before + ["one.pcx", "two.pcx"]))


class StatusAndMessageTest(ToolTest):
    def test_exit_statuses(self):
        source = self.path("a.pcx")
        random_palette_picture(8, 8, seed=1).save(source)
        with open(self.path("afile"), "wb") as file:
            file.write(b"not a folder")
        jobs = "-j takes the number of files to convert at once, from 1 to 1024: -j N"
        cases = [
            # Every refused command line, in pcxconv's own words, with what was likely meant.
            (["--bogus"], 2, "pcxconv: --bogus: no such option (pcxconv --help lists them)\n"),
            (["-x.png"], 2, "pcxconv: -x.png: no such option (pcxconv --help lists them); a file whose name starts "
                            "with - goes after --, as in pcxconv -- -x.png, or as ./-x.png\n"),
            (["-j", "0", source], 2, f"pcxconv: -j 0: {jobs}\n"),
            (["-j", "abc", source], 2, f"pcxconv: -j abc: {jobs}\n"),
            ([source, "-j"], 2, f"pcxconv: {jobs}\n"),
            (["info"], 2, "pcxconv: info takes the PCX files to describe: pcxconv info FILE.pcx...\n"),
            (["-q", "-v", source], 2, "pcxconv: -q and -v together: -q prints failures only, -v more than usual; "
                                      "choose one\n"),
            (["-o", self.path("afile"), source], 2, f"pcxconv: -o {self.path('afile')}: that is a file; -o takes "
                                                    "the folder to write the outputs into\n"),
            (["--to", "gif", source, "-"], 2, "pcxconv: --to gif: --to takes the kind of picture to write to "
                                              "standard output: --to png, bmp or pcx\n"),
            (["-", "a", "b"], 2, "pcxconv: - stands for standard input or output as IN or OUT of the two-file form"),
            ([], 2, "Usage:"),
            ([self.path("*.nothing")], 1, f"pcxconv: no file matches {self.path('*.nothing')}"),
            ([self.path("missing.png")], 1, f"pcxconv: {self.path('missing.png')}: cannot open it: no such file"),
            ([source], 0, ""),
            ([source], 0, ""),  # up to date
        ]
        for args, status, want in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertRan(result, status)
                self.assertIn(want, result.stderr)

    def test_help_gives_the_statuses_and_the_plugin_variable(self):
        result = run("--help")
        self.assertRan(result)
        lines = result.stdout.splitlines()
        usage = next(i for i, line in enumerate(lines) if line.startswith("Usage:"))
        self.assertTrue(lines[usage + 3].strip().startswith("pcxconv info"), lines[usage + 3])
        self.assertTrue(lines[usage + 4].strip().startswith("pcxconv demo"), lines[usage + 4])
        # The statuses as the README's table gives them, in its order.
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md"), encoding="utf-8") as readme:
            rows = re.findall(r"^\| *(\d+) \| (.+?) \|$", readme.read(), re.MULTILINE)
        self.assertEqual(len(rows), 4, rows)
        help_text = " ".join(result.stdout.split())
        self.assertIn("Exit status: " + ", ".join(f"{code} when {meaning}" for code, meaning in rows) + ".", help_text)
        self.assertIn("%PCXCONV_PLUGINS%" if UNDER_WINE else "$PCXCONV_PLUGINS", result.stdout)
        self.assertIn("-o,--output-dir DIR", run("demo", "--help").stdout)

    @unittest.skipUnless(UNDER_WINE, "Windows ways of writing arguments")
    def test_slash_question_mark_and_paths_that_start_with_a_slash(self):
        def as_typed(*args):
            """Arguments as they stand, not as Windows paths."""
            return as_text(subprocess.run([*command()[:-1], PCXCONV, *args], capture_output=True, cwd=self.dir,
                                          timeout=120))

        helped = as_typed("/?")
        self.assertEqual((helped.returncode, helped.stdout), (0, run("--help").stdout))
        source = self.path("a.pcx")
        random_palette_picture(8, 8, seed=1).save(source)
        # Wine takes /tmp/... on the current drive, Z:, the root of the Unix tree.
        converted = as_typed(source)
        self.assertEqual(converted.returncode, 0, converted.stderr)
        self.assertEqual(pixels(self.path("a.png"))[2], pixels(source)[2])

    def test_plugin_messages_are_the_same_on_both_builds(self):
        lonely = self.path(os.path.basename(PCXCONV))
        shutil.copy(PCXCONV, lonely)
        broken = self.path("broken")
        os.mkdir(broken)
        name = "picload.dll" if UNDER_WINE else "libpicload.so"
        with open(os.path.join(broken, name), "wb") as file:
            file.write(b"not a library")
        random_palette_picture(8, 8, seed=1).save(self.path("a.pcx"))
        result = run("--plugins", broken, self.path("a.pcx"), program=lonely)
        self.assertRan(result, 1)
        self.assertIn(f"plug-in picload: cannot load {broken}/{name}: not a library for this system, or one whose "
                      "own libraries are missing", result.stderr)

    def test_info_without_the_plugins(self):
        lonely = self.path(os.path.basename(PCXCONV))
        shutil.copy(PCXCONV, lonely)
        good = self.path("good.pcx")
        random_palette_picture(20, 10, seed=1).save(good)
        with open(good, "rb") as file:
            data = file.read()
        bad = self.path("bad.pcx")
        with open(bad, "wb") as file:
            file.write(data[:300])
        result = run("info", good, program=lonely)
        self.assertRan(result)
        self.assertIn("picture 20 x 10", result.stdout)
        self.assertIn("picload: not loaded; by its header and data it would accept it", result.stdout)
        self.assertIn("the files are described by their headers alone", result.stderr)
        refused = run("info", bad, program=lonely)
        self.assertRan(refused, 1)
        self.assertIn("would refuse it: the image data is cut short", refused.stdout)

    def test_demo_keeps_earlier_files_unless_forced(self):
        folder = self.path("demo")
        self.assertRan(run("demo", "-o", folder))
        card = self.path("demo/testcard.pcx")
        with open(card, "wb") as file:
            file.write(b"mine")
        kept = run("demo", "-o", folder)
        self.assertRan(kept)
        self.assertIn(f"{card} exists; --force replaces it", kept.stderr)
        with open(card, "rb") as file:
            self.assertEqual(file.read(), b"mine")
        self.assertRan(run("demo", "--force", "-o", folder))
        self.assertEqual(pixels(card)[1], (640, 480))


class LinkTest(ToolTest):
    def test_walks_follow_no_links(self):
        top = self.path("top")
        os.makedirs(os.path.join(top, "sub"))
        outside = self.path("outside")
        os.mkdir(outside)
        random_palette_picture(9, 7, seed=1).save(os.path.join(top, "a.pcx"))
        random_palette_picture(9, 7, seed=2).save(os.path.join(top, "sub/b.png"))
        random_palette_picture(9, 7, seed=3).save(os.path.join(outside, "c.pcx"))
        os.symlink(top, os.path.join(top, "sub/loop"))
        os.symlink(outside, os.path.join(top, "outside"))
        links = ["sub/loop", "outside"]
        # Wine shows a link to a file as the file itself.
        if not UNDER_WINE:
            os.symlink(os.path.join(top, "a.pcx"), os.path.join(top, "also-a.pcx"))
            links.append("also-a.pcx")
        out = self.path("out")
        result = run("-v", "-r", "-o", out, top)
        self.assertRan(result)
        self.assertIn(f"2 converted, 0 failed, 0 up to date, {len(links)} skipped", result.stdout)
        self.assertEqual(files_below(out), ["a.png", "sub/b.pcx"])
        for link in links:
            self.assertIn(f"skipped {top}/{link}: a link", result.stderr)


@unittest.skipUnless(FLUSH_FAULTS, "needs the fault library: native builds without sanitizers")
class DurableWriteTest(ToolTest):
    def run_watched(self, *args, fail=False):
        log = self.path("calls.log")
        if os.path.exists(log):
            os.remove(log)
        env = {"LD_PRELOAD": FLUSH_FAULTS, "FLUSH_FAULTS_LOG": log, **({"FLUSH_FAULTS_FAIL": "1"} if fail else {})}
        result = run(*args, env=env)
        with open(log) as file:
            return result, file.read().splitlines()

    def test_a_replacing_write_is_flushed_before_its_move_and_fails_with_its_flush(self):
        source = self.path("a.pcx")
        random_palette_picture(8, 8, seed=1).save(source)
        for extension in ("png", "bmp"):
            with self.subTest(output=extension):
                output = self.path(f"a.{extension}")
                result, calls = self.run_watched(source, output)
                self.assertRan(result)
                self.assertEqual(calls, [f"rename {output}"], "a new name has nothing to lose: no flush")
                result, calls = self.run_watched("--force", source, output)
                self.assertRan(result)
                self.assertEqual(calls, ["fsync file", f"rename {output}", "fsync folder"])
                with open(output, "rb") as file:
                    before = file.read()
                result, calls = self.run_watched("--force", source, output, fail=True)
                self.assertRan(result, 1)
                self.assertIn(f"{source}: cannot write {output}: its data could not be flushed to the disk",
                              result.stderr)
                self.assertEqual(calls, ["fsync file"])
                with open(output, "rb") as file:
                    self.assertEqual(file.read(), before)
                self.assertEqual([name for name in os.listdir(self.dir) if name.endswith(".tmp")], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)

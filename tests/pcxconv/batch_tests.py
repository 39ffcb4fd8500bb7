"""Batches on several threads, the progress bar, plug-in folders and a full disk."""
import os
import shutil
import subprocess
import unittest

from support import (PCXCONV, UNDER_WINE, ToolTest, as_text, command, pixels, random_palette_picture, run,
                     run_on_terminal, tool_path)


class BatchTest(ToolTest):
    def make_inputs(self, count):
        inputs = []
        for i in range(count):
            path = self.path(f"good{i}.pcx")
            random_palette_picture(40 + i, 30, seed=i).save(path)
            inputs.append(path)
        return inputs

    def test_failing_files_among_good_ones(self):
        good = self.make_inputs(6)
        cut = self.path("cut.pcx")
        with open(good[0], "rb") as file, open(cut, "wb") as out:
            out.write(file.read()[:200])
        text = self.path("notes.txt")
        with open(text, "w") as file:
            file.write("hello")
        out = self.path("out")
        result = run("-j", 4, "-o", out, *good[:3], cut, text, *good[3:])
        self.assertRan(result, 1)
        self.assertIn("6 converted, 2 failed, 0 up to date, 0 skipped", result.stdout)
        self.assertIn(f"{cut}: the image data is cut short", result.stderr)
        # Beside the kinds of its libraries, pcxconv.exe reads those of Windows' codecs.
        self.assertIn(f"{text}: not a .pcx, .png, .bmp, .jpg, .jpeg, .gif, .tif" +
                      (", .tiff, .webp" if UNDER_WINE else " or .tiff file"), result.stderr)
        self.assertNotIn("\r", result.stderr, "no progress bar when standard error is not a terminal")
        for source in good:
            output = os.path.join(out, os.path.basename(source)[:-4] + ".png")
            self.assertEqual(pixels(output)[2], pixels(source)[2])
        self.assertEqual(sorted(os.listdir(out)), sorted(f"good{i}.png" for i in range(6)))

        again = run("-j", 4, "-o", out, *good)
        self.assertRan(again)
        self.assertIn("0 converted, 0 failed, 6 up to date, 0 skipped", again.stdout)
        forced = run("-j", 4, "--force", "-o", out, *good)
        self.assertIn("6 converted, 0 failed, 0 up to date, 0 skipped", forced.stdout)

    def test_outputs_shared_by_two_inputs(self):
        pcx = self.path("x.pcx")
        random_palette_picture(8, 8, seed=1).save(pcx)
        os.mkdir(self.path("sub"))
        twin = self.path("sub/x.pcx")
        shutil.copy(pcx, twin)
        result = run("-o", self.path("out"), pcx, twin)
        self.assertRan(result, 1)
        self.assertIn(f"{twin}: its output {self.path('out/x.png')} is also that of {pcx}", result.stderr)
        self.assertIn("1 converted, 1 failed", result.stdout)

        # Names that differ in case only are one file where the folder ignores case.
        os.mkdir(self.path("other"))
        upper = self.path("other/X.PCX")
        shutil.copy(pcx, upper)
        result = run("-o", self.path("cased"), pcx, upper)
        if UNDER_WINE:
            self.assertRan(result, 1)
            self.assertIn(f"{upper}: its output {self.path('cased/X.png')} is also that of {pcx}", result.stderr)
        else:
            self.assertRan(result)
            self.assertEqual(sorted(os.listdir(self.path("cased"))), ["X.png", "x.png"])

    def test_without_an_output_each_file_goes_beside_itself(self):
        for name, seed in [("a.pcx", 1), ("b.png", 2), ("C.BMP", 3), ("d.pcx", 4), ("e.pcx", 5)]:
            random_palette_picture(9, 7, seed=seed).save(self.path(name), format=name.split(".")[1])
        cases = [
            (["a.pcx"], {"a.png": "a.pcx"}),
            (["b.png", "C.BMP"], {"b.pcx": "b.png", "C.pcx": "C.BMP"}),
            (["d.pcx", "e.pcx"], {"d.png": "d.pcx", "e.png": "e.pcx"}),
        ]
        for inputs, outputs in cases:
            with self.subTest(inputs=inputs):
                result = run(*map(self.path, inputs))
                self.assertRan(result)
                self.assertIn(f"{len(outputs)} converted, 0 failed, 0 up to date, 0 skipped", result.stdout)
                for output, source in outputs.items():
                    self.assertEqual(pixels(self.path(output))[2:], pixels(self.path(source))[2:])
        with open(self.path("a.png"), "wb") as file:
            file.write(b"keep me")
        self.assertIn("0 converted, 1 failed, 0 up to date, 0 skipped", run(self.path("a.pcx")).stdout)
        with open(self.path("a.png"), "rb") as file:
            self.assertEqual(file.read(), b"keep me")
        self.assertRan(run("--force", self.path("a.pcx")))
        self.assertEqual(pixels(self.path("a.png"))[2], pixels(self.path("a.pcx"))[2])

    @unittest.skipUnless(UNDER_WINE, "a Unix shell expands patterns before the tool starts")
    def test_patterns_are_expanded_by_the_tool(self):
        for name, seed in [("a.pcx", 1), ("b.pcx", 2), ("c.png", 3)]:
            random_palette_picture(9, 7, seed=seed).save(self.path(name))
        result = run("-o", self.path("out"), self.path("*.pcx"))
        self.assertRan(result)
        self.assertIn("2 converted, 0 failed, 0 up to date, 0 skipped", result.stdout)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["a.png", "b.png"])

    def files_below(self, folder):
        return sorted(os.path.relpath(os.path.join(root, name), folder)
                      for root, _, names in os.walk(folder) for name in names)

    def test_folders_stand_for_their_pictures(self):
        top = self.path("top")
        for name, seed in [("a.pcx", 1), ("b.png", 2), ("sub/c.bmp", 3), ("sub/deeper/d.pcx", 4), ("other/a.pcx", 5)]:
            os.makedirs(os.path.dirname(os.path.join(top, name)), exist_ok=True)
            random_palette_picture(9, 7, seed=seed).save(os.path.join(top, name))
        with open(os.path.join(top, "notes.txt"), "w") as file:
            file.write("not a picture")
        pictures = ["a.pcx", "b.png", "notes.txt", "other/a.pcx", "sub/c.bmp", "sub/deeper/d.pcx"]
        self.assertEqual(self.files_below(top), pictures)

        flat = self.path("flat")
        self.assertIn("2 converted, 0 failed, 0 up to date, 0 skipped", run("-o", flat, top).stdout)
        self.assertEqual(self.files_below(flat), ["a.png", "b.pcx"])

        mirrored = self.path("mirrored")
        self.assertIn("5 converted, 0 failed, 0 up to date, 0 skipped", run("-r", "-o", mirrored, top).stdout)
        self.assertEqual(self.files_below(mirrored), ["a.png", "b.pcx", "other/a.png", "sub/c.pcx", "sub/deeper/d.png"])
        self.assertEqual(pixels(os.path.join(mirrored, "sub/deeper/d.png"))[2],
                         pixels(os.path.join(top, "sub/deeper/d.pcx"))[2])

        # Two folders whose files have one output: the second is refused.
        result = run("-o", self.path("clash"), top, os.path.join(top, "other"))
        self.assertRan(result, 1)
        self.assertIn(f"{top}/other/a.pcx: its output {self.path('clash/a.png')} is also that of {top}/a.pcx",
                      result.stderr)

        # Beside, and with the output folder inside the input: what a run wrote
        # there is no input of the next one.
        self.assertIn("5 converted, 0 failed, 0 up to date, 0 skipped", run("-r", top).stdout)
        self.assertEqual(self.files_below(top), sorted(pictures + ["a.png", "b.pcx", "other/a.png", "sub/c.pcx",
                                                                   "sub/deeper/d.png"]))
        inside = os.path.join(top, "converted")
        self.assertIn("10 converted, 0 failed, 0 up to date, 0 skipped", run("-r", "-o", inside, top).stdout)
        self.assertIn("0 converted, 0 failed, 10 up to date, 0 skipped", run("-r", "-o", inside, top).stdout)

    def test_progress_bar_on_a_terminal(self):
        inputs = self.make_inputs(5)
        status, shown = run_on_terminal("-j", "2", "-o", self.path("out"), *inputs)
        self.assertEqual(status, 0)
        self.assertIn("\r[", shown)
        self.assertIn("] 5/5", shown)

    def test_plugin_folder_by_option_environment_and_executable(self):
        source = self.path("a.pcx")
        random_palette_picture(8, 8, seed=1).save(source)
        lonely = self.path(os.path.basename(PCXCONV))
        shutil.copy(PCXCONV, lonely)
        plugins = tool_path(os.path.dirname(PCXCONV))
        missing = self.path("nowhere")
        cases = [
            (lonely, [], {}, 1, f"there is no {self.dir}/"),
            (lonely, [], {"PCXCONV_PLUGINS": plugins}, 0, ""),
            (lonely, ["--plugins", plugins], {"PCXCONV_PLUGINS": tool_path(missing)}, 0, ""),
            (PCXCONV, ["--plugins", missing], {}, 1, f"plug-in picload not found: there is no {missing}/"),
            (PCXCONV, [], {"PCXCONV_PLUGINS": tool_path(missing)}, 1,
             f"plug-in picload not found: there is no {missing}/"),
        ]
        for i, (program, options, env, status, want) in enumerate(cases):
            with self.subTest(program=program, options=options, env=env):
                output = self.path(f"out{i}.png")
                result = run(*options, source, output, env=env, program=program)
                self.assertRan(result, status)
                self.assertIn(want, result.stderr)
                self.assertEqual(os.path.exists(output), status == 0)

    def test_full_disk(self):
        """A private 16 KB file system, in a namespace of its own that goes with the tool."""
        disk = self.path("disk")
        os.mkdir(disk)
        mount = f'mount -t tmpfs -o size=16k tmpfs "{disk}"'
        if UNDER_WINE:
            # The suite's wineserver sees none of the namespace's mounts: the tool
            # gets a server of its own there, with an empty folder over the one
            # where Wine looks for it (Debian's Wine names that in the prefix).
            named = os.path.join(os.environ["WINEPREFIX"], "wineserver")
            if os.path.exists(named):
                with open(named) as file:
                    servers = "/tmp/" + file.read().strip()
            else:
                servers = f"/tmp/.wine-{os.getuid()}"
            mount += f' && mount -t tmpfs -o mode=700 tmpfs "{servers}"'
        if subprocess.run(["unshare", "-rm", "sh", "-c", mount], capture_output=True).returncode != 0:
            self.skipTest("cannot mount a small file system here")
        picture = random_palette_picture(200, 200, seed=9)
        cases = [("big.pcx", "big.png"), ("big.bmp", "big.pcx")]
        for source, output in cases:
            with self.subTest(output=output):
                picture.save(self.path(source))
                # The tool, then what it left on the disk: nothing.
                script = f'{mount} || exit 9; "$@"; status=$?; ls -A "{disk}"; exit $status'
                result = as_text(subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh",
                                                 *command(self.path(source), os.path.join(disk, output))],
                                                capture_output=True, timeout=60))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"{self.path(source)}: cannot write {disk}/{output}: the disk is full", result.stderr)
                self.assertTrue(result.stdout.splitlines()[-1].startswith("0 converted, 1 failed"), result.stdout)

if __name__ == "__main__":
    unittest.main(verbosity=2)

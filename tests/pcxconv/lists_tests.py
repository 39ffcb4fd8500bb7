"""Lists of files (--files-from, -0) and JSON lines (--json), and a run that GNU
parallel spreads over four processes reading one list."""
import collections
import json
import math
import os
import signal
import subprocess
import time
import unittest

from PIL import Image

from support import UNDER_WINE, ToolTest, command, pixels, random_palette_picture

# Names that a list must carry as they are; natively also those that Windows
# does not allow, and bytes that are no UTF-8.
NAMES = ["with space.pcx", "it's.pcx", "café 日本語.pcx"]
NATIVE_NAMES = ['a "quoted" name.pcx', "back\\slash.pcx", "tab\there.pcx", "control\x01.pcx"]
NUL_LIST_NAME = "ended by NUL, 한국.pcx"
LINE_END_NAME = "two\nlines.pcx"
NOT_UTF8_NAME = b"latin \xe9 \xff.pcx"


def run_in(folder, *args, stdin=b""):
    """pcxconv in `folder` with `args` and `stdin` on its standard input; the output stays bytes."""
    env = dict(os.environ)
    env.pop("PCXCONV_PLUGINS", None)
    return subprocess.run(command(*args), input=stdin, cwd=folder, capture_output=True, env=env, timeout=120)


def file_name(text):
    """A name from a JSON line as the file system has it here: bytes, the \\udcXX escapes of bytes that are no
    UTF-8 undone, and under Wine in Unix form."""
    if UNDER_WINE:
        text = text.replace("\\", "/")
        text = text[2:] if text.startswith("Z:") else text
    return os.fsencode(text)


class ListTest(ToolTest):
    def picture(self, name, seed):
        path = os.path.join(os.fsencode(self.dir), os.fsencode(name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        random_palette_picture(6 + seed % 7, 5, seed=seed).save(path, format="pcx")
        return path

    def json_lines(self, result):
        """The lines of the files and the summary line of a --json run, after checking that standard output
        holds nothing else and that the files' outcomes add up to the summary."""
        lines = [json.loads(line) for line in result.stdout.decode("utf-8").splitlines()]
        self.assertTrue(lines and "summary" in lines[-1], f"no summary last: {lines}")
        files, summary = lines[:-1], lines[-1]
        for line in files:
            self.assertEqual(sorted(line), ["input", "outcome", "output", "reason", "seconds"])
            self.assertGreaterEqual(line["seconds"], 0)
        outcomes = collections.Counter(line["outcome"] for line in files)
        # Files that an interrupted run did not do have no line.
        have = {word: count for word, count in summary["summary"].items() if count and word != "not-done"}
        self.assertEqual(have, dict(outcomes), f"the summary {summary} is not the sum of the lines")
        return files, summary

    def assertConverted(self, files, out, inputs):
        """Each of `inputs` (names as bytes) has exactly one line, converted, and its picture in `out`."""
        self.assertEqual(sorted(file_name(line["input"]) for line in files), sorted(inputs))
        for line in files:
            self.assertEqual(line["outcome"], "converted", line)
            source = os.path.join(os.fsencode(self.dir), file_name(line["input"]))
            output = os.path.join(os.fsencode(self.dir), file_name(line["output"]))
            self.assertEqual(os.path.dirname(output), os.path.join(os.fsencode(self.dir), out))
            self.assertEqual(pixels(output)[2], pixels(source)[2], output)

    def test_lists_in_a_file_on_standard_input_and_with_nul_bytes(self):
        names = NAMES + ([] if UNDER_WINE else NATIVE_NAMES)
        for seed, name in enumerate(names):
            self.picture(name, seed)
        self.picture("folder/inside.pcx", 20)
        listed = [os.fsencode(name) for name in names]
        lines = b"\xef\xbb\xbf" + b"\r\n".join(listed[:2]) + b"\n\n" + b"\n".join(listed[2:]) + b"\nfolder\n"
        with open(self.path("list.txt"), "wb") as file:
            file.write(lines)
        converted = listed + [b"folder/inside.pcx"]
        with_nul = [NUL_LIST_NAME.encode()] + ([] if UNDER_WINE else [LINE_END_NAME.encode(), NOT_UTF8_NAME])
        for seed, name in enumerate(with_nul):
            self.picture(name, 30 + seed)
        cases = [
            ("lines in a file, one of them CRLF, after a byte order mark", ["--files-from", "list.txt"], b"",
             converted),
            ("lines on standard input", ["--files-from", "-"], lines, converted),
            ("NUL bytes on standard input", ["-0", "--files-from", "-"], b"\0".join(with_nul) + b"\0", with_nul),
        ]
        for i, (how, args, stdin, inputs) in enumerate(cases):
            with self.subTest(how):
                out = f"out{i}"
                result = run_in(self.dir, "--json", "-o", out, *args, stdin=stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                files, _ = self.json_lines(result)
                self.assertConverted(files, os.fsencode(out), inputs)

    def test_json_lines_of_every_outcome(self):
        self.picture("done.pcx", 1)
        self.picture("new.pcx", 2)
        with open(self.picture("cut.pcx", 3), "r+b") as file:
            file.truncate(140)
        with open(self.path("list"), "w") as file:
            file.write("done.pcx\nnew.pcx\ncut.pcx\nmissing.pcx\n")
        self.assertEqual(run_in(self.dir, "-q", "-o", "out", "done.pcx").returncode, 0)

        result = run_in(self.dir, "--json", "--files-from", "list", "-o", "out")
        self.assertEqual(result.returncode, 1, result.stderr)
        files, summary = self.json_lines(result)
        by_input = {line["input"]: line for line in files}
        out = os.path.join("out", "")
        if UNDER_WINE:
            out = out.replace("/", "\\")
        want = {
            "done.pcx": (out + "done.png", "up-to-date", out + "done.png is up to date"),
            "new.pcx": (out + "new.png", "converted", ""),
            "cut.pcx": (out + "cut.png", "failed",
                        "the image data is cut short: the file ends after 8 of 50 bytes of scan lines"),
            "missing.pcx": (None, "failed", "cannot open it: no such file or folder"),
        }
        self.assertEqual({name: (line["output"], line["outcome"], line["reason"]) for name, line in by_input.items()},
                         want)
        self.assertGreater(by_input["new.pcx"]["seconds"], 0)
        self.assertEqual(summary["summary"],
                         {"converted": 1, "up-to-date": 1, "skipped": 0, "failed": 2, "not-done": 0})
        self.assertFalse(summary["interrupted"])
        # The messages still go to standard error, in their usual words.
        errors = result.stderr.decode()
        self.assertIn("pcxconv: cut.pcx: the image data is cut short", errors)
        self.assertIn("pcxconv: missing.pcx: cannot open it", errors)

    def test_an_empty_list_is_a_run_of_no_files(self):
        for args, stdin in [(["--files-from", "empty"], b""), (["--files-from", "-"], b"\n\r\n"),
                            (["-0", "--files-from", "-"], b"")]:
            with self.subTest(args=args, stdin=stdin):
                open(self.path("empty"), "w").close()
                result = run_in(self.dir, "--json", *args, stdin=stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                files, summary = self.json_lines(result)
                self.assertEqual((files, set(summary["summary"].values())), ([], {0}))
        plain = run_in(self.dir, "--files-from", "empty")
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertIn(b"0 converted, 0 failed, 0 up to date, 0 skipped", plain.stdout)

    def test_command_lines_refused(self):
        self.picture("a.pcx", 1)
        with open(self.path("list"), "w") as file:
            file.write("a.pcx\n")
        cases = [
            (["--files-from", "nothing.txt"], "--files-from nothing.txt: cannot open it: no such file or folder"),
            (["-0", "a.pcx"], "-0 says that the names of a --files-from list end in NUL bytes"),
            (["--files-from", "list", "a.pcx"], "--files-from list names the files and folders to convert; name none"),
            (["--json", "a.pcx", "-"], "--json reports on files, and - as IN or OUT"),
            (["info", "--json", "a.pcx"], "info takes no --files-from, -0 or --json"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                result = run_in(self.dir, *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.decode().startswith("pcxconv: " + words), result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.pcx", "list"], "a refused run writes nothing")

    def test_an_interrupted_run_has_lines_for_what_it_did(self):
        names = [f"scan{i}.pcx" for i in range(12)]
        for i, name in enumerate(names):
            Image.effect_noise((700, 700), 50 + i).save(self.path(name))  # large enough to last a while
        with open(self.path("list"), "w") as file:
            file.write("".join(name + "\n" for name in names))
        env = dict(os.environ)
        env.pop("PCXCONV_PLUGINS", None)
        process = subprocess.Popen(command("-j", 2, "--json", "--files-from", "list", "-o", "out"), cwd=self.dir,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        deadline = time.monotonic() + 120
        while not (os.path.isdir(self.path("out")) and any(n.endswith(".png") for n in os.listdir(self.path("out")))):
            self.assertIsNone(process.poll(), "the run ended before it was interrupted")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.005)
        process.send_signal(signal.SIGINT)
        stdout, stderr = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 130, stderr)
        files, summary = self.json_lines(subprocess.CompletedProcess(process.args, 130, stdout, stderr))
        self.assertTrue(summary["interrupted"])
        # The files without a line are those not done: a re-run of them does the rest.
        self.assertEqual(len(files) + summary["summary"]["not-done"], len(names))
        self.assertEqual(sorted(file_name(line["output"]) for line in files),
                         sorted(os.path.join(b"out", name) for name in os.listdir(os.fsencode(self.path("out")))))

    def test_gnu_parallel_over_four_processes_converts_each_file_once(self):
        names = [f"picture {i:03}.pcx" for i in range(300)]
        for seed, name in enumerate(names):
            self.picture(name, seed)
        listed = "".join(name + "\n" for name in names).encode()
        # 40 names to a process, four processes at a time, their lines gathered by parallel.
        spread = subprocess.run(["parallel", "--pipe", "-N", "40", "-j", "4", "-q",
                                 *command("--json", "--files-from", "-", "-o", "out")],
                                input=listed, cwd=self.dir, capture_output=True, timeout=600)
        self.assertEqual(spread.returncode, 0, spread.stderr)
        lines = [json.loads(line) for line in spread.stdout.decode("utf-8").splitlines()]
        summaries = [line["summary"] for line in lines if "summary" in line]
        files = [line for line in lines if "summary" not in line]
        self.assertEqual(len(summaries), math.ceil(len(names) / 40))
        self.assertEqual(sum(summary["converted"] for summary in summaries), len(names))
        self.assertEqual({sum(summary[word] for summary in summaries) for word in ["failed", "up-to-date", "skipped",
                                                                                  "not-done"]}, {0})
        self.assertConverted(files, b"out", [name.encode() for name in names])
        self.assertEqual(sorted(os.listdir(self.path("out"))), sorted(name[:-4] + ".png" for name in names))


if __name__ == "__main__":
    unittest.main()

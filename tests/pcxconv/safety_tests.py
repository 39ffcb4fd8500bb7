"""No file lost, replaced or misreported: saves that never write in place, runs that
never replace what they did not make, read-only outputs and links, standard input
and output, and the words of runs that do nothing."""
import os
import pwd
import re
import shutil
import stat
import subprocess
import unittest

from PIL import Image

from support import (UNDER_WINE, ToolTest, as_text, command, pixels, random_palette_picture, run, tool_path,
                     true_colour_picture)


def unshared(mount, *args):
    """pcxconv with `args` in a mount namespace of its own where `mount` has run, and
    what it left in the folders it mounted; None where no such namespace can be had."""
    if subprocess.run(["unshare", "-rm", "sh", "-c", mount], capture_output=True).returncode != 0:
        return None
    script = f'{mount} || exit 9; "$@"'
    return as_text(subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh", *command(*args)],
                                  capture_output=True, timeout=120))


class InPlaceTest(ToolTest):
    """A save that cannot make its temporary file never writes over the old picture."""

    def setUp(self):
        super().setUp()
        if UNDER_WINE:
            self.skipTest("Wine's server sees none of a namespace's mounts")

    def old_and_new(self, name):
        disk = self.path("disk")
        os.mkdir(disk)
        target = os.path.join(disk, name)
        source = self.path("new.bmp")
        random_palette_picture(300, 300, seed=3).save(source)
        return disk, target, source

    def test_a_long_name_on_a_full_disk_keeps_the_old_picture(self):
        disk, target, source = self.old_and_new("n" * 251 + ".pcx")
        # A small old picture, on a disk without room for the new one.
        script = (f'mount -t tmpfs -o size=64k tmpfs "{disk}" && /usr/bin/python3 -c "import sys; '
                  f'from PIL import Image; Image.open(sys.argv[1]).resize((10, 10)).save(sys.argv[2])" '
                  f'{source} "{target}"')
        result = unshared(script + f' && "$@"; status=$?; ls -A "{disk}"; /usr/bin/python3 -c "import sys; '
                                   f'from PIL import Image; print(Image.open(sys.argv[1]).size)" "{target}"; '
                                   f'exit $status', "--force", source, target)
        if result is None:
            self.skipTest("cannot mount a small file system here")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"cannot write {target}: the disk is full", result.stderr)
        self.assertEqual(result.stdout.splitlines()[-2:], [os.path.basename(target), "(10, 10)"],
                         "the old picture is whole, and no temporary file stays")

    def test_no_free_inode_keeps_the_old_picture(self):
        disk, target, source = self.old_and_new("old.pcx")
        # Every inode taken (the folder and the old file), room left for data.
        script = (f'mount -t tmpfs -o size=1m,nr_inodes=2 tmpfs "{disk}" && /usr/bin/python3 -c "import sys; '
                  f'from PIL import Image; Image.open(sys.argv[1]).resize((10, 10)).save(sys.argv[2])" '
                  f'{source} "{target}"')
        result = unshared(script + f' && "$@"; status=$?; /usr/bin/python3 -c "import sys; from PIL import Image; '
                                   f'print(Image.open(sys.argv[1]).size)" "{target}"; exit $status',
                          "--force", source, target)
        if result is None:
            self.skipTest("cannot mount a small file system here")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"cannot write {target}: the disk is full", result.stderr)
        self.assertEqual(result.stdout.splitlines()[-1], "(10, 10)", "the old picture is untouched")


class ConcurrentRunsTest(ToolTest):
    def test_two_batches_into_one_folder_replace_nothing_of_each_other(self):
        """Two runs started together, with inputs of the same names: each output is whole and one run's, and a
        run that finds the other's output made meanwhile keeps it and says so."""
        sources = {}
        for run_name, seed in [("in1", 100), ("in2", 200)]:
            os.mkdir(self.path(run_name))
            for i in range(40):
                picture = random_palette_picture(96, 64, seed=seed + i)
                picture.save(self.path(f"{run_name}/p{i:02}.png"))
                sources[(run_name, i)] = list(picture.getdata())
        out = self.path("out")
        os.mkdir(out)
        # Both wait for a file that the test then makes, and go at once.
        go = self.path("go")
        processes = [subprocess.Popen(["sh", "-c", 'until [ -e "$0" ]; do sleep 0.01; done; exec "$@"', go,
                                       *command("-q", "-j", "2", "-o", out, self.path(name))],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE) for name in ("in1", "in2")]
        open(go, "w").close()
        results = [as_text(subprocess.CompletedProcess(p.args, 0, *p.communicate(timeout=300))) for p in processes]
        statuses = [p.returncode for p in processes]
        made = {}
        for i in range(40):
            data = list(Image.open(os.path.join(out, f"p{i:02}.pcx")).getdata())
            owners = [name for name in ("in1", "in2") if sources[(name, i)] == data]
            self.assertEqual(len(owners), 1, f"p{i:02}.pcx is whole and one run's")
            made[i] = owners[0]
        # An output the other run made before this one decided, or while it converted.
        kept_words = re.compile(r"/p(\d\d)\.png: (cannot write .*: another program made a file of that name "
                                r"meanwhile; it is kept|.* was written after it last changed, so not from it|"
                                r".* is newer than it and was not made from it)")
        for name, result, status in zip(("in1", "in2"), results, statuses):
            kept = {int(match.group(1)) for match in map(kept_words.search, result.stderr.splitlines()) if match}
            self.assertEqual(len(kept), len(result.stderr.splitlines()), result.stderr)
            self.assertEqual(kept, {i for i in made if made[i] != name}, f"{name} names each output it kept")
            self.assertEqual(status, 1 if kept else 0)
        self.assertEqual(sorted(os.listdir(out)), [f"p{i:02}.pcx" for i in range(40)])


class KeptOutputTest(ToolTest):
    def setUp(self):
        super().setUp()
        self.source = self.path("a.pcx")
        random_palette_picture(12, 10, seed=6).save(self.source)
        self.output = self.path("a.png")

    def test_a_read_only_output_is_never_replaced(self):
        Image.new("P", (3, 3)).save(self.output)
        os.chmod(self.output, 0o444)
        before = pixels(self.output)
        if UNDER_WINE:
            # A file without write permission is read-only to Windows programs.
            args = ["--force", self.source, self.output]
            result = run(*args)
        elif os.getuid() == 0:
            # Not as root, whom no permission stops.
            nobody = pwd.getpwnam("nobody")
            os.chmod(self.dir, 0o777)
            result = run("--force", self.source, self.output,
                         preexec_fn=lambda: (os.setgid(nobody.pw_gid), os.setuid(nobody.pw_uid)))
        else:
            result = run("--force", self.source, self.output)
        self.assertRan(result, 1)
        self.assertIn(f"{self.source}: {self.output} is read-only: pcxconv does not replace it (with --force "
                      "neither); make it writable first", result.stderr)
        self.assertEqual(pixels(self.output), before)

    @unittest.skipIf(UNDER_WINE, "permission bits, owners and groups of POSIX files")
    def test_a_replaced_output_keeps_its_permissions_owner_and_group(self):
        for mode in (0o600, 0o640, 0o664):
            with self.subTest(mode=oct(mode)):
                Image.new("P", (3, 3)).save(self.output)
                os.chmod(self.output, mode)
                if os.getuid() == 0:
                    os.chown(self.output, 65534, 65534)
                self.assertRan(run("--force", self.source, self.output))
                facts = os.stat(self.output)
                self.assertEqual(stat.S_IMODE(facts.st_mode), mode)
                if os.getuid() == 0:
                    self.assertEqual((facts.st_uid, facts.st_gid), (65534, 65534))
                self.assertEqual(pixels(self.output)[2], pixels(self.source)[2])
                os.remove(self.output)

    @unittest.skipIf(UNDER_WINE, "a symbolic link made by Python is no Windows link under Wine")
    def test_an_output_that_is_a_link_is_neither_followed_nor_replaced(self):
        elsewhere = self.path("elsewhere.png")
        Image.new("P", (3, 3)).save(elsewhere)
        os.symlink(elsewhere, self.output)
        before = pixels(elsewhere)
        result = run("--force", self.source, self.output)
        self.assertRan(result, 1)
        self.assertIn(f"{self.output} is a link, which pcxconv neither writes through nor replaces", result.stderr)
        self.assertTrue(os.path.islink(self.output))
        self.assertEqual(pixels(elsewhere), before)


class StandardStreamsTest(ToolTest):
    def stream(self, *args, given=b""):
        result = subprocess.run(command(*args), input=given, capture_output=True, timeout=120)
        return result.returncode, result.stdout, result.stderr.decode().replace("\r\n", "\n")

    def test_dash_is_standard_input_and_output(self):
        true_colour_picture(40, 30).save(self.path("photo.png"))
        with open(self.path("photo.png"), "rb") as file:
            png = file.read()
        status, _, said = self.stream("-", self.path("in.pcx"), given=png)
        self.assertEqual(status, 0, said)
        self.assertEqual(pixels(self.path("in.pcx"))[1], (40, 30))
        with open(self.path("in.pcx"), "rb") as file:
            pcx = file.read()
        for kind, signature in [("png", b"\x89PNG"), ("bmp", b"BM"), ("pcx", b"\x0a\x05\x01\x08")]:
            with self.subTest(to=kind):
                status, written, said = self.stream("--to", kind, "-", "-", given=pcx)
                self.assertEqual(status, 0, said)
                self.assertTrue(written.startswith(signature))
                with open(self.path(f"out.{kind}"), "wb") as file:
                    file.write(written)
                self.assertEqual(pixels(self.path(f"out.{kind}"))[2], pixels(self.path("in.pcx"))[2])
        # Without --to, what a file of the input's kind becomes.
        status, written, said = self.stream(self.path("in.pcx"), "-")
        self.assertEqual((status, written[:4]), (0, b"\x89PNG"), said)
        status, _, said = self.stream("-", self.path("x.pcx"), given=b"no picture")
        self.assertEqual(status, 1)
        self.assertIn("pcxconv: standard input: not a picture of any kind that pcxconv reads", said)

    def test_standard_output_on_a_terminal_is_refused(self):
        random_palette_picture(8, 8, seed=1).save(self.path("a.pcx"))
        controller, terminal = os.openpty()
        result = subprocess.run(command(self.path("a.pcx"), "-"), stdout=terminal, stderr=subprocess.PIPE,
                                timeout=60)
        os.close(terminal)
        os.close(controller)
        self.assertEqual(result.returncode, 2)
        self.assertIn("standard output is a terminal", result.stderr.decode())


class QuietRunsTest(ToolTest):
    def test_a_folder_without_pictures(self):
        os.mkdir(self.path("empty"))
        with open(self.path("empty/notes.txt"), "w") as file:
            file.write("no picture")
        result = run(self.path("empty"))
        self.assertRan(result, 1)
        self.assertIn(f"pcxconv: {self.path('empty')}: no pictures in it (-r takes those in its subfolders too)",
                      result.stderr)

    @unittest.skipIf(UNDER_WINE, "a symbolic link made by Python is no Windows link under Wine")
    def test_skipped_files_are_named_when_few(self):
        random_palette_picture(8, 8, seed=1).save(self.path("a.pcx"))
        os.symlink(self.path("a.pcx"), self.path("link.pcx"))
        result = run(self.dir)
        self.assertRan(result)
        self.assertIn(f"pcxconv: skipped {self.path('link.pcx')}: a link, not followed", result.stderr)
        self.assertIn("1 converted, 0 failed, 0 up to date, 1 skipped", result.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)

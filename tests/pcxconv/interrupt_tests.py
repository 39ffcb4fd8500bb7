"""Ctrl-C in the middle of a batch: natively SIGINT and SIGTERM, under Wine SIGINT,
which Wine hands to the program as the console's Ctrl-C event."""
import os
import re
import signal
import subprocess
import time
import unittest

from PIL import Image

from support import UNDER_WINE, ToolTest, as_text, command, pixels, run

SIDE = 700  # large enough that a conversion lasts a while, natively and under Wine
PICTURES = 12
THREADS = 2


def finished_outputs(folder):
    return sorted(name for name in os.listdir(folder) if not name.endswith(".tmp"))


class InterruptTest(ToolTest):
    def make_batch(self):
        """Half true-colour PNG files (outputs through picsave), half PCX files (through the tool's own writes)."""
        source = self.path("src")
        os.mkdir(source)
        for i in range(PICTURES // 2):
            channels = [Image.effect_noise((SIDE, SIDE), 40 + 10 * c) for c in range(3)]
            Image.merge("RGB", channels).save(os.path.join(source, f"photo{i}.png"), compress_level=1)
            Image.effect_noise((SIDE, SIDE), 50 + i).save(os.path.join(source, f"scan{i}.pcx"))
        return source

    def interrupt(self, source, out, outputs_before, sent):
        """Starts a batch, sends `sent` once `outputs_before` outputs are done, and returns the finished run."""
        env = dict(os.environ)
        env.pop("PCXCONV_PLUGINS", None)
        process = subprocess.Popen(command("-j", THREADS, "-o", out, source), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=env)
        deadline = time.monotonic() + 120
        while len(finished_outputs(out) if os.path.isdir(out) else []) < outputs_before:
            self.assertIsNone(process.poll(), "the batch ended before it was interrupted")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.005)
        process.send_signal(sent)
        stdout, stderr = process.communicate(timeout=120)
        return as_text(subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr))

    def test_an_interrupted_batch_leaves_only_finished_outputs(self):
        source = self.make_batch()
        # The last point leaves files enough that the batch cannot end before the signal.
        points = [(1, signal.SIGINT), (PICTURES // 2, signal.SIGINT), (PICTURES - 2 * THREADS, signal.SIGINT)]
        if not UNDER_WINE:  # Wine ends the process on SIGTERM, without an event to handle
            points.append((PICTURES // 2, signal.SIGTERM))
        for i, (outputs_before, sent) in enumerate(points):
            with self.subTest(outputs_before=outputs_before, signal=sent.name):
                out = self.path(f"out{i}")
                result = self.interrupt(source, out, outputs_before, sent)
                self.assertEqual(result.returncode, 130, result.stderr)
                self.assertEqual(result.stderr, "")
                summary = re.search(r"interrupted after [0-9.]+ s: (\d+) converted, 0 failed, 0 up to date, "
                                    r"0 skipped, (\d+) not done", result.stdout)
                self.assertTrue(summary, result.stdout)
                converted, not_done = int(summary.group(1)), int(summary.group(2))
                self.assertEqual(converted + not_done, PICTURES)
                self.assertGreaterEqual(converted, outputs_before)
                self.assertEqual(sorted(os.listdir(out)), finished_outputs(out), "no temporary file is left")
                self.assertEqual(len(finished_outputs(out)), converted)
                for name in finished_outputs(out):
                    mode, size, data, _ = pixels(os.path.join(out, name))
                    self.assertEqual(size, (SIDE, SIDE))
                    if name.startswith("scan"):
                        self.assertEqual(data, pixels(os.path.join(source, name[:-4] + ".pcx"))[2])

                again = run("-j", THREADS, "-o", out, source)
                self.assertRan(again)
                self.assertIn(f"{not_done} converted, 0 failed, {converted} up to date, 0 skipped", again.stdout)
                self.assertNotIn("temporary", again.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)

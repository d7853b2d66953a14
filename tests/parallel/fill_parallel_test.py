"""scripts/fill-parallel: every document of a folder, in batches filled by
several processes at once through GNU parallel; the same outputs as imgfill
filling each document alone, every document filled although one fails, an
exit status that says whether any document failed, the names of those that
did, and one merged report."""
import os
import shutil
import subprocess
import tempfile
import unittest

import report_schema
import support

SCRIPT = os.path.join(support.SOURCE, "scripts", "fill-parallel")


class FillParallelTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="imgfill-fill-parallel-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.server = support.PictureServer().__enter__()
        self.addCleanup(self.server.__exit__)
        self.env = self.server.environment()
        self.env["IMGFILL"] = support.TOOL

    def make_folder(self, name, broken):
        """A folder of documents; names that a shell or a careless script
        would trip over. Returns the folder and the documents to be filled."""
        folder = os.path.join(self.root, name)
        os.makedirs(os.path.join(folder, "sub.docx"))  # a folder: not a document
        support.example_with(os.path.join(folder, "sub.docx", "inside.docx"))  # sub-folders are not searched
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("not a document\n")
        good = ["-dash.docx", "UPPER.DOCX", "a b.docx", "quote'd.docx", "图.docx", ".hidden.docx"]
        good += [f"doc-{i:02}.docx" for i in range(8)]
        for doc in good:
            support.example_with(os.path.join(folder, doc))
        support.example_with(os.path.join(folder, "empty.docx"), [("[图:", "[fig:")])
        if broken:
            with open(os.path.join(folder, "broken one.docx"), "wb") as f:
                f.write(b"no zip archive")
        return folder, good

    def fill_parallel(self, args):
        return support.run([SCRIPT] + args, self.root, self.env)

    def expected_docs(self, good):
        """docs/ as imgfill leaves it when it fills each good document alone."""
        folder = os.path.join(self.root, "one-by-one")
        os.makedirs(folder)
        for doc in good:
            support.example_with(os.path.join(folder, doc))
            done = support.run([support.TOOL, "-in", doc], folder, self.env)
            self.assertEqual(done.returncode, 0, done.stderr)
        return support.files_under(os.path.join(folder, "docs"))

    def test_a_failed_document_is_named_and_the_others_are_filled(self):
        folder, good = self.make_folder("docs-in", broken=True)
        done = self.fill_parallel(["-j", "3", "-r", "merged.json", "docs-in", "-threads", "4"])
        self.assertEqual(done.returncode, 1, done.stderr)
        stderr = done.stderr.decode()
        self.assertIn("fill-parallel: 1 of 16 documents failed:\n  broken one.docx\n", stderr)
        self.assertIn("open document broken one.docx: ", stderr)
        self.assertEqual(done.stdout.decode().count("成功下载的图片数量/总数量：4/5\n"), len(good))

        got = support.files_under(os.path.join(folder, "docs"))
        expected = self.expected_docs(good)
        self.assertEqual(sorted(got), sorted(expected))
        for name in expected:
            self.assertEqual(got[name], expected[name], f"{name} differs")

        with open(os.path.join(self.root, "merged.json"), encoding="utf-8") as f:
            report = report_schema.check(f.read())
        docs = report["documents"]
        self.assertEqual([d["input"] for d in docs], sorted(good + ["empty.docx", "broken one.docx"]))
        failed = [d for d in docs if d["status"] == "failed"]
        self.assertEqual([d["input"] for d in failed], ["broken one.docx"])
        self.assertEqual(report["error"], failed[0]["error"])
        self.assertEqual(report["totals"]["filled"], len(good))
        self.assertEqual(report["totals"]["no_placeholders"], 1)
        self.assertEqual(report["totals"]["pictures"], 4 * len(good))

    def test_success_exits_zero_and_reports_no_error(self):
        folder, good = self.make_folder("all-good", broken=False)
        # -docs is read in the folder, as when imgfill runs there.
        done = self.fill_parallel(["-r", "all.json", "all-good", "-docs", "out", "-keep-placeholder"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("fill-parallel", done.stderr.decode())
        with open(os.path.join(self.root, "all.json"), encoding="utf-8") as f:
            report = report_schema.check(f.read())
        self.assertIsNone(report["error"])
        self.assertEqual(report["totals"]["documents"], len(good) + 1)
        for doc in good:
            self.assertTrue(os.path.isfile(os.path.join(folder, "out", doc)), doc)
        self.assertFalse(os.path.exists(os.path.join(folder, "docs")))

    def test_bad_command_lines_exit_two_and_fill_nothing(self):
        folder, _ = self.make_folder("untouched", broken=False)
        for args in (["-j", "0", "untouched"], ["untouched", "-out", "x.docx"], ["untouched", "-in=a.docx"],
                     ["no-such-folder"], []):
            done = self.fill_parallel(args)
            self.assertEqual(done.returncode, 2, args)
            self.assertFalse(os.path.exists(os.path.join(folder, "docs")), args)


if __name__ == "__main__":
    unittest.main()

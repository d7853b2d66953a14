"""-report FILE: one JSON document for the whole run, written when the run
ends, also when it stops on an error; checked against the schema (with
Python's json module) and against what the run really did."""
import os
import shutil
import tempfile
import unittest

import report_schema
import support

MISSING = "http://pictures.example.com/missing.png"
KEYED = MISSING + "?rkey=SECRETKEY1234&amp;v=1"  # as the XML holds it


class ReportTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="imgfill-report-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.server = support.PictureServer().__enter__()
        self.addCleanup(self.server.__exit__)

    def folder(self, name, documents):
        """A folder holding `documents`: name -> replacements for the example,
        or bytes for a file that is no document."""
        folder = os.path.join(self.dir, name)
        os.makedirs(folder)
        for doc, content in documents.items():
            if isinstance(content, bytes):
                with open(os.path.join(folder, doc), "wb") as f:
                    f.write(content)
            else:
                support.example_with(os.path.join(folder, doc), content)
        return folder

    def run_tool(self, folder, args):
        return support.run([support.TOOL] + args, folder, self.server.environment())

    def test_a_run_that_stops_on_an_error_reports_every_document_it_started(self):
        documents = {
            "a.docx": [],  # filled; one picture does not exist
            "b.docx": [("[图:", "[fig:")],  # no placeholders
            "c.docx": [(f"[图:{MISSING}]", f"[图:{KEYED}]")],  # a failed link with an access key
            "d.docx": b"no zip archive",  # stops the run
            "e.docx": [],  # never reached
        }
        folder = self.folder("with", documents)
        plain = self.folder("without", documents)

        done = self.run_tool(folder, ["-report", "run.json"])
        self.assertEqual(done.returncode, 1, done.stderr)
        # The console is the same as without -report, byte for byte.
        without = self.run_tool(plain, [])
        self.assertEqual(done.stdout, without.stdout)
        self.assertEqual(sorted(done.stderr.splitlines()), sorted(without.stderr.splitlines()))

        with open(os.path.join(folder, "run.json"), encoding="utf-8") as f:
            text = f.read()
        report = report_schema.check(text)
        self.assertNotIn("SECRETKEY1234", text)

        docs = report["documents"]
        self.assertEqual([d["input"] for d in docs], ["a.docx", "b.docx", "c.docx", "d.docx"])
        self.assertEqual([d["output"] for d in docs],
                         [os.path.join("docs", n) for n in ("a.docx", "b.docx", "c.docx", "d.docx")])
        self.assertEqual([d["status"] for d in docs], ["filled", "no-placeholders", "filled", "failed"])

        a, b, c, d = docs
        self.assertEqual(a["links"], [
            "http://pictures.example.com/chart.png", "http://pictures.example.com/photo.jpg",
            "http://pictures.example.com/badge.gif", "http://pictures.example.com/banner.png?size=large&v=2",
            MISSING])
        self.assertEqual(a["pictures"], 4)
        self.assertEqual(a["failed_links"], [{"link": MISSING, "reason": "unexpected status 404"}])
        self.assertEqual((b["links"], b["pictures"], b["failed_links"]), ([], 0, []))
        redacted = MISSING + "?rkey=REDACTED&v=1"
        self.assertEqual(c["links"][-1], redacted)
        self.assertEqual([f["link"] for f in c["failed_links"]], [redacted])
        self.assertTrue(d["error"].startswith("open document d.docx: "), d["error"])
        self.assertEqual((d["links"], d["pictures"], d["failed_links"]), ([], 0, []))

        # The run's error is the last line on the console.
        self.assertEqual(report["error"], d["error"])
        self.assertEqual(done.stderr.decode().splitlines()[-1], d["error"])
        self.assertEqual(report["totals"], {"documents": 4, "filled": 2, "no_placeholders": 1, "failed": 1,
                                            "links": 10, "pictures": 8, "failed_links": 2})

    def test_a_run_with_a_pictures_folder_says_which_links_named_files(self):
        folder = self.folder("local", {"a.docx": [
            ("[图:http://pictures.example.com/chart.png]", "[图:charts/chart.png]"),
            ("[图:http://pictures.example.com/missing.png]", "[图:./missing.png]")]})
        os.makedirs(os.path.join(folder, "pics", "charts"))
        shutil.copy(os.path.join(support.SOURCE, "examples", "pictures", "chart.png"),
                    os.path.join(folder, "pics", "charts", "chart.png"))
        done = self.run_tool(folder, ["-report", "run.json", "-pictures", "pics", "-in", "a.docx"])
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(folder, "run.json"), encoding="utf-8") as f:
            report = report_schema.check(f.read())
        (a,) = report["documents"]
        self.assertEqual(a["local_links"], ["charts/chart.png", "./missing.png"])
        self.assertEqual(a["pictures"], 4)
        self.assertEqual([f["link"] for f in a["failed_links"]], ["./missing.png"])
        self.assertEqual(report["totals"]["local_links"], 2)

    def test_a_successful_run_replaces_the_old_report_whole(self):
        folder = self.folder("ok", {"a.docx": []})
        report_path = os.path.join(folder, "out", "run.json")
        os.makedirs(os.path.dirname(report_path))
        with open(report_path, "w") as f:
            f.write("an older report\n")

        done = self.run_tool(folder, ["-report", "out/run.json", "-in", "a.docx"])
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(report_path, encoding="utf-8") as f:
            report = report_schema.check(f.read())
        self.assertIsNone(report["error"])
        self.assertEqual(report["totals"]["filled"], 1)
        self.assertTrue(report["imgfill"])
        # Nothing is left beside it: the report went in by one rename.
        self.assertEqual(os.listdir(os.path.dirname(report_path)), ["run.json"])

    def test_a_report_that_cannot_be_written_fails_the_run_after_the_work(self):
        folder = self.folder("nowhere", {"a.docx": []})
        done = self.run_tool(folder, ["-report", "missing/run.json"])
        self.assertEqual(done.returncode, 1)
        self.assertTrue(os.path.exists(os.path.join(folder, "docs", "a.docx")))
        last = done.stderr.decode().splitlines()[-1]
        self.assertTrue(last.startswith("write report missing/run.json: "), last)
        self.assertFalse(os.path.exists(os.path.join(folder, "missing")))

    def test_a_run_that_cannot_make_its_docs_folder_reports_no_document(self):
        folder = self.folder("blocked", {"a.docx": []})
        with open(os.path.join(folder, "docs"), "w") as f:
            f.write("a file where the docs folder should be\n")
        done = self.run_tool(folder, ["-report", "run.json"])
        self.assertEqual(done.returncode, 1)
        with open(os.path.join(folder, "run.json"), encoding="utf-8") as f:
            report = report_schema.check(f.read())
        self.assertEqual(report["documents"], [])
        self.assertTrue(report["error"].startswith("create docs directory: "), report["error"])


if __name__ == "__main__":
    unittest.main()

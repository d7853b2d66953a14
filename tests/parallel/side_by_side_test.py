"""Several imgfill processes on disjoint documents that share one docs
folder, and so the cache folder of documents with the same name: the outputs
and the image caches come out byte for byte as one sequential run leaves
them."""
import concurrent.futures
import os
import shutil
import tempfile
import unittest

import support

LANES = 4


def example_set(folder):
    """The bundled example in several forms, and the invocations that fill
    them into `folder`/docs: (working folder, arguments) each."""
    variants = {
        "plain": [],
        "kept": [],  # filled with -keep-placeholder below
        "fewer": [("[图:http://pictures.example.com/photo.jpg]", "")],
        "none": [("[图:", "[fig:")],
        "all-missing": [("chart.png", "gone.png"), ("photo.jpg", "gone.jpg"), ("badge.gif", "gone.gif"),
                        ("banner.png", "gone2.png")],
    }
    jobs = []
    # Same-named documents from four folders: one cache folder, docs/report_images.
    for lane in range(LANES):
        sub = os.path.join(folder, f"from-{lane}")
        os.makedirs(sub)
        support.example_with(os.path.join(sub, "report.docx"))
        jobs.append((sub, ["-in", "report.docx", "-docs", "../docs", "-out", f"../docs/report-from-{lane}.docx"]))
    for copy in range(3):
        for name, replacements in variants.items():
            doc = f"{name}-{copy}.docx"
            support.example_with(os.path.join(folder, doc), replacements)
            extra = ["-keep-placeholder"] if name == "kept" else []
            jobs.append((folder, ["-in", doc] + extra))
    return jobs


class SideBySideTest(unittest.TestCase):
    def test_four_processes_leave_what_one_sequential_run_leaves(self):
        root = tempfile.mkdtemp(prefix="imgfill-side-")
        self.addCleanup(shutil.rmtree, root, True)
        with support.PictureServer() as server:
            env = server.environment()

            def fill(job):
                cwd, args = job
                return support.run([support.TOOL] + args, cwd, env)

            sequential = os.path.join(root, "sequential")
            results = [fill(job) for job in example_set(sequential)]
            for done in results:
                self.assertEqual(done.returncode, 0, done.stderr)

            parallel = os.path.join(root, "parallel")
            jobs = example_set(parallel)
            # Lane i fills jobs i, i+4, ...: the same-named documents start together.
            lanes = [jobs[i::LANES] for i in range(LANES)]
            with concurrent.futures.ThreadPoolExecutor(LANES) as pool:
                lane_results = list(pool.map(lambda lane: [fill(job) for job in lane], lanes))
            for lane in lane_results:
                for done in lane:
                    self.assertEqual(done.returncode, 0, done.stderr)

        expected = support.files_under(os.path.join(sequential, "docs"))
        got = support.files_under(os.path.join(parallel, "docs"))
        self.assertEqual(sorted(got), sorted(expected))
        for name in expected:
            self.assertEqual(got[name], expected[name], f"{name} differs")
        # Outputs of documents with placeholders, and nothing for those without.
        self.assertIn("report-from-0.docx", expected)
        self.assertIn("plain-0.docx", expected)
        self.assertNotIn("none-0.docx", expected)


if __name__ == "__main__":
    unittest.main()

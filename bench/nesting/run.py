#!/usr/bin/env python3
"""Time against nesting depth, run by hand.

Writes one document per shape and depth (hyperlinks, content controls and
text boxes nested DEPTH deep around one placeholder; tables DEPTH / 10
deep), fills each once with -deep-scan to bring the picture into its cache,
and then times the tool on it with the cache warm: what is measured is
parsing, scanning, rewriting (the hyperlinks left without text dissolve)
and saving. Prints the wall and CPU seconds (best of three) and the CPU
ratio to the smallest depth of the shape; linear growth gives ratios near
the ratios of the depths (2 and 4 for the default depths).

Usage: run.py IMGFILL [--depths 25000,50000,100000] [--folder DIR] [--shapes hyperlink,...]
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "many"))
import run as many  # noqa: E402  (its picture server, package writer and timing)

import http.server  # noqa: E402
import tempfile  # noqa: E402
import threading  # noqa: E402
import zipfile  # noqa: E402


def nested(open_, close, inner, depth):
    return open_ * depth + inner + close * depth


SHAPES = {
    "hyperlink": lambda r, d: "<w:p>" + nested("<w:hyperlink>", "</w:hyperlink>", r, d) + "</w:p>",
    "sdt": lambda r, d: nested("<w:sdt><w:sdtContent>", "</w:sdtContent></w:sdt>", "<w:p>" + r + "</w:p>", d),
    "textbox": lambda r, d: nested("<w:p><w:r><w:pict><w:txbxContent>", "</w:txbxContent></w:pict></w:r></w:p>",
                                   "<w:p>" + r + "</w:p>", d),
    "table": lambda r, d: nested("<w:tbl><w:tr><w:tc>", "<w:p/></w:tc></w:tr></w:tbl>", "<w:p>" + r + "</w:p>",
                                 d // 10),
}


def write_document(path, body):
    document = f'{many.DECL}<w:document xmlns:w="{many.W}"><w:body>{body}<w:sectPr/></w:body></w:document>'
    many.write_document(path, 0, "")
    with zipfile.ZipFile(path) as z:
        others = {n: z.read(n) for n in z.namelist() if n != "word/document.xml"}
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in others.items():
            z.writestr(name, data)
        z.writestr("word/document.xml", document)


def run_tool(tool, folder, name):
    before = many.resource.getrusage(many.resource.RUSAGE_CHILDREN)
    start = many.time.perf_counter()
    many.subprocess.run([tool, "-deep-scan", "-in", name, "-retry", "1"], cwd=folder, check=True,
                        stdout=many.subprocess.DEVNULL,
                        env={k: v for k, v in os.environ.items() if "proxy" not in k.lower()})
    wall = many.time.perf_counter() - start
    after = many.resource.getrusage(many.resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("imgfill")
    parser.add_argument("--depths", default="25000,50000,100000")
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--folder")
    args = parser.parse_args()
    tool = os.path.abspath(args.imgfill)
    folder = args.folder or tempfile.mkdtemp(prefix="imgfill-nesting-")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), many.Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    run = f'<w:r><w:t>[图:http://127.0.0.1:{server.server_address[1]}/photo.png]</w:t></w:r>'

    print(f"{'shape':>10} {'depth':>8} {'wall s':>8} {'CPU s':>8} {'CPU ratio':>9}")
    for shape in args.shapes.split(","):
        first = None
        for depth in [int(d) for d in args.depths.split(",")]:
            name = f"{shape}{depth}.docx"
            write_document(os.path.join(folder, name), SHAPES[shape](run, depth))
            run_tool(tool, folder, name)  # brings the picture into the cache
            runs = [run_tool(tool, folder, name) for _ in range(3)]
            wall = min(r[0] for r in runs)
            cpu = min(r[1] for r in runs)
            first = first or cpu
            shown = depth // 10 if shape == "table" else depth
            print(f"{shape:>10} {shown:>8} {wall:>8.3f} {cpu:>8.3f} {cpu / first:>9.2f}")
    server.shutdown()


if __name__ == "__main__":
    main()

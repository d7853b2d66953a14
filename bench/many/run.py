#!/usr/bin/env python3
"""Time against the number of placeholders, run by hand.

Writes documents with 10,000, 20,000 and 50,000 placeholders (one paragraph
each) over one link, fills each once to bring the picture into its cache, and
then times the tool on it with the cache warm: no network, so what is
measured is scanning, rewriting, adding pictures and saving. Prints the wall
and CPU seconds (best of three) and the CPU ratio to the smallest size, which
suffers less from a busy machine; linear growth gives ratios near 2 and 5.

The picture is served once per document by a server on 127.0.0.1.

Usage: run.py IMGFILL [--counts 10000,20000,50000] [--folder DIR]
"""
import argparse
import http.server
import os
import resource
import struct
import subprocess
import tempfile
import threading
import time
import zipfile
import zlib

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'


def png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + b"\x80\x40\x20" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


PICTURE = png(64, 48)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(PICTURE)))
        self.end_headers()
        self.wfile.write(PICTURE)

    def log_message(self, *args):
        pass


def write_document(path, count, link):
    paragraph = f"<w:p><w:r><w:t>图 [图:{link}] 说明</w:t></w:r></w:p>"
    body = paragraph * count
    document = f'{DECL}<w:document xmlns:w="{W}"><w:body>{body}<w:sectPr/></w:body></w:document>'
    types = (f'{DECL}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/word/document.xml" ContentType="application/'
             'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    rels = (f'{DECL}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
            'relationships/officeDocument" Target="word/document.xml"/></Relationships>')
    doc_rels = f'{DECL}<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>'
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", types)
        z.writestr("_rels/.rels", rels)
        z.writestr("word/document.xml", document)
        z.writestr("word/_rels/document.xml.rels", doc_rels)


def run_tool(tool, folder, name):
    """Wall seconds and CPU seconds (user + system) of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run([tool, "-in", name, "-retry", "1"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, env={k: v for k, v in os.environ.items() if "proxy" not in k.lower()})
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("imgfill")
    parser.add_argument("--counts", default="10000,20000,50000")
    parser.add_argument("--folder")
    args = parser.parse_args()
    tool = os.path.abspath(args.imgfill)
    folder = args.folder or tempfile.mkdtemp(prefix="imgfill-many-")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    link = f"http://127.0.0.1:{server.server_address[1]}/photo.png"

    first = None
    print(f"{'placeholders':>12} {'wall s':>8} {'CPU s':>8} {'CPU ratio':>9}")
    for count in [int(c) for c in args.counts.split(",")]:
        name = f"p{count}.docx"
        write_document(os.path.join(folder, name), count, link)
        run_tool(tool, folder, name)  # brings the picture into the cache
        runs = [run_tool(tool, folder, name) for _ in range(3)]
        wall = min(r[0] for r in runs)
        cpu = min(r[1] for r in runs)
        first = first or cpu
        print(f"{count:>12} {wall:>8.3f} {cpu:>8.3f} {cpu / first:>9.2f}")
    server.shutdown()


if __name__ == "__main__":
    main()

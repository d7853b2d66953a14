#!/usr/bin/env python3
"""Writes the inputs of the whole-job benchmark into a folder.

  pictures/        every picture the benchmark's picture server hands out:
                   valid PNG, JPEG and GIF headers (so the tool can read the
                   sizes) around random, incompressible payloads
  small/small.docx one page, 20 placeholders over 10 distinct ~50 KB pictures
  large/large.docx 3,000 paragraphs, 500 placeholders over 200 distinct
                   ~100 KB pictures
  heavy/heavy.docx a package already holding 150 MB of pictures
                   (incompressible media entries), 5 placeholders
  stored/stored.docx
                   the same, as some office suites and libraries write it:
                   the media entries stored uncompressed, the XML deflated
  many/*.docx      200 documents with 5 placeholders each (5 distinct ~50 KB
                   pictures per document, drawn from a pool of 200)
  manifest.json    for every input: its documents and, per document, the
                   picture of every placeholder and the distinct pictures; the
                   runner derives the floor and the ideal download time from it

Links look like http://bench.example.com/NAME; the runner points http_proxy at
the picture server, which answers with pictures/NAME.

Everything is derived from one seed, so two runs write the same bytes.

Usage: make_inputs.py OUTPUT_FOLDER [--heavy-megabytes N]
"""
import argparse
import json
import os
import random
import struct
import zipfile
import zlib

HOST = "http://bench.example.com/"
SEED = 20261215

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
ROOT = (f'<w:document xmlns:w="{W}" xmlns:r="{R}" '
        'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
        'xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" '
        'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="w14">')
OFFICE_DOCUMENT = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"
STYLES = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles"
IMAGE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"
SECTION = ('<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1440" w:right="1800" '
           'w:bottom="1440" w:left="1800" w:header="851" w:footer="992" w:gutter="0"/></w:sectPr>')


# --- pictures -----------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(rng, width, height, size):
    head = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    tail = png_chunk(b"IEND", b"")
    payload = max(0, size - len(head) - len(tail) - 12)
    return head + png_chunk(b"IDAT", rng.randbytes(payload)) + tail


def jpeg(rng, width, height, size):
    app0 = b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
    sof0 = (b"\xff\xc0" + struct.pack(">HBHHB", 17, 8, height, width, 3) +
            b"\x01\x22\x00\x02\x11\x01\x03\x11\x01")
    sos = b"\xff\xda" + struct.pack(">HB", 12, 3) + b"\x01\x00\x02\x11\x03\x11\x00\x3f\x00"
    head = b"\xff\xd8" + app0 + sof0 + sos
    # Entropy-coded data never holds a bare 0xFF, as in a real file.
    payload = rng.randbytes(max(0, size - len(head) - 2)).replace(b"\xff", b"\xfe")
    return head + payload + b"\xff\xd9"


def gif(rng, width, height, size):
    head = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + rng.randbytes(256 * 3)
    image = b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08"
    body = bytearray()
    remaining = max(0, size - len(head) - len(image) - 2)
    while remaining > 0:
        n = min(255, remaining - 1) if remaining > 1 else 0
        if n <= 0:
            break
        body += bytes([n]) + rng.randbytes(n)
        remaining -= n + 1
    return head + image + bytes(body) + b"\x00\x3b"


MAKERS = {".png": png, ".jpg": jpeg, ".gif": gif}


def make_picture(rng, folder, name, size):
    ext = os.path.splitext(name)[1]
    data = MAKERS[ext](rng, rng.randint(200, 2400), rng.randint(150, 1800), size)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    return name


def picture_set(rng, folder, prefix, count, size):
    exts = [".png", ".jpg", ".gif"]
    return [make_picture(rng, folder, f"{prefix}{i:04d}{exts[i % 3]}",
                         rng.randint(size * 9 // 10, size * 11 // 10)) for i in range(count)]


# --- documents ------------------------------------------------------------------

def text_paragraph(i):
    return (f'<w:p w14:paraId="{i:08X}" w:rsidR="00A1{i % 65536:04X}" w:rsidRDefault="00A1B2C3">'
            '<w:pPr><w:spacing w:after="120"/></w:pPr><w:r><w:rPr><w:rFonts w:ascii="Calibri" '
            f'w:hAnsi="Calibri"/><w:sz w:val="24"/></w:rPr><w:t xml:space="preserve">第{i}段：'
            'the quick brown fox jumps over the lazy dog, again &amp; again, with &quot;quotes&quot; '
            'and enough words to fill a realistic line. </w:t></w:r><w:r><w:rPr><w:b/></w:rPr>'
            f'<w:t>Bold tail {i}.</w:t></w:r></w:p>')


def placeholder_paragraph(i, name):
    return (f'<w:p w14:paraId="{0x10000000 + i:08X}"><w:r><w:rPr><w:sz w:val="24"/></w:rPr>'
            f'<w:t xml:space="preserve">图{i}如下：[图:{HOST}{name}] 见上图。</w:t></w:r></w:p>')


def write_package(path, body, media=(), compresslevel=6, media_stored=False):
    types = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Default Extension="jpeg" ContentType="image/jpeg"/>'
             '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-'
             'officedocument.wordprocessingml.document.main+xml"/>'
             '<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-'
             'officedocument.wordprocessingml.styles+xml"/></Types>')
    rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{STYLES}" Target="styles.xml"/>')
    for n in range(len(media)):
        rels += f'<Relationship Id="rId{n + 2}" Type="{IMAGE}" Target="media/image{n + 1}.jpeg"/>'
    rels += "</Relationships>"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=compresslevel) as zf:
        z = FixedTimeWriter(zf)
        z.writestr("[Content_Types].xml", DECL + types)
        z.writestr("_rels/.rels", DECL + '<Relationships xmlns="http://schemas.openxmlformats.org/package/'
                   f'2006/relationships"><Relationship Id="rId1" Type="{OFFICE_DOCUMENT}" '
                   'Target="word/document.xml"/></Relationships>')
        z.writestr("word/document.xml", DECL + ROOT + "<w:body>" + body + SECTION + "</w:body></w:document>")
        z.writestr("word/_rels/document.xml.rels", DECL + rels)
        z.writestr("word/styles.xml", DECL + f'<w:styles xmlns:w="{W}"/>')
        for n, data in enumerate(media, start=1):
            z.writestr(f"word/media/image{n}.jpeg", data,
                       zipfile.ZIP_STORED if media_stored else zipfile.ZIP_DEFLATED)


class FixedTimeWriter:
    """Writes entries with a fixed time stamp, so the packages are byte for byte reproducible."""

    def __init__(self, zf):
        self.zf = zf

    def writestr(self, name, data, compress_type=zipfile.ZIP_DEFLATED):
        info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
        info.compress_type = compress_type
        self.zf.writestr(info, data)


def uses_all(rng, pool, count):
    """count picks from pool: every picture once (shuffled), then random repeats."""
    picks = list(pool)
    rng.shuffle(picks)
    picks += [rng.choice(pool) for _ in range(count - len(pool))]
    rng.shuffle(picks)
    return picks


def doc_entry(file, placeholders):
    """placeholders: the picture of every placeholder, in document order; pictures: the distinct ones."""
    return {"file": file, "placeholders": placeholders, "pictures": list(dict.fromkeys(placeholders))}


def make_small(rng, out, pictures):
    pool = picture_set(rng, pictures, "s", 10, 50 * 1024)
    picks = uses_all(rng, pool, 20)
    body = "".join(text_paragraph(i) + placeholder_paragraph(i, name) for i, name in enumerate(picks))
    os.makedirs(os.path.join(out, "small"), exist_ok=True)
    write_package(os.path.join(out, "small", "small.docx"), body)
    return {"dir": "small", "docs": [doc_entry("small.docx", picks)]}


def make_large(rng, out, pictures):
    pool = picture_set(rng, pictures, "l", 200, 100 * 1024)
    picks = uses_all(rng, pool, 500)
    slots = sorted(rng.sample(range(3000), 500))
    by_slot = dict(zip(slots, picks))
    body = "".join(placeholder_paragraph(i, by_slot[i]) if i in by_slot else text_paragraph(i)
                   for i in range(3000))
    os.makedirs(os.path.join(out, "large"), exist_ok=True)
    write_package(os.path.join(out, "large", "large.docx"), body)
    return {"dir": "large", "docs": [doc_entry("large.docx", picks)]}


def make_heavy(rng, out, pictures, megabytes):
    pool = picture_set(rng, pictures, "h", 5, 100 * 1024)
    body = "".join(text_paragraph(i) for i in range(40))
    body += "".join(placeholder_paragraph(40 + i, name) for i, name in enumerate(pool))
    chunk = 5 * 1024 * 1024
    media = [rng.randbytes(chunk) for _ in range(megabytes * 1024 * 1024 // chunk)]
    os.makedirs(os.path.join(out, "heavy"), exist_ok=True)
    # Level 1: the bytes are incompressible either way, and generating is faster.
    write_package(os.path.join(out, "heavy", "heavy.docx"), body, media, compresslevel=1)
    return {"dir": "heavy", "docs": [doc_entry("heavy.docx", pool)]}


def make_stored(rng, out, pictures, megabytes):
    pool = picture_set(rng, pictures, "t", 5, 100 * 1024)
    body = "".join(text_paragraph(i) for i in range(40))
    body += "".join(placeholder_paragraph(40 + i, name) for i, name in enumerate(pool))
    chunk = 5 * 1024 * 1024
    media = [rng.randbytes(chunk) for _ in range(megabytes * 1024 * 1024 // chunk)]
    os.makedirs(os.path.join(out, "stored"), exist_ok=True)
    write_package(os.path.join(out, "stored", "stored.docx"), body, media, compresslevel=6, media_stored=True)
    return {"dir": "stored", "docs": [doc_entry("stored.docx", pool)]}


def make_many(rng, out, pictures):
    pool = picture_set(rng, pictures, "m", 200, 50 * 1024)
    os.makedirs(os.path.join(out, "many"), exist_ok=True)
    docs = []
    for d in range(200):
        picks = rng.sample(pool, 5)
        body = "".join(text_paragraph(i) + placeholder_paragraph(i, name) for i, name in enumerate(picks))
        name = f"doc{d:03d}.docx"
        write_package(os.path.join(out, "many", name), body)
        docs.append(doc_entry(name, picks))
    return {"dir": "many", "docs": docs}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--heavy-megabytes", type=int, default=150)
    args = parser.parse_args()
    pictures = os.path.join(args.out, "pictures")
    os.makedirs(pictures, exist_ok=True)
    rng = random.Random(SEED)
    # One generator per input, so changing one input leaves the others' bytes alone.
    inputs = {
        "small": make_small(random.Random(rng.random()), args.out, pictures),
        "large": make_large(random.Random(rng.random()), args.out, pictures),
        "heavy": make_heavy(random.Random(rng.random()), args.out, pictures, args.heavy_megabytes),
        "many": make_many(random.Random(rng.random()), args.out, pictures),
        "stored": make_stored(random.Random(rng.random()), args.out, pictures, args.heavy_megabytes),
    }
    with open(os.path.join(args.out, "manifest.json"), "w") as f:
        json.dump({"host": HOST, "heavy_megabytes": args.heavy_megabytes, "inputs": inputs}, f, indent=1)


if __name__ == "__main__":
    main()
